// manifest.h -- the distribution's manifest (MANIFEST, written by the dist
// target): the SHA-256 and the size of every file as it is installed, and
// the manifest's own checksum on its last line. The installer checks every
// expanded file against it before it replaces anything.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kmx::setup {

constexpr const char* kManifestName = "MANIFEST";

struct ManifestEntry {
    uint64_t size = 0;
    std::string sha256;                 // 64 lower-case hexadecimal digits
};

struct Manifest {
    bool present = false;               // false: a hand-made distribution, nothing to check
    std::map<std::string, ManifestEntry> files;   // by installed name

    // "" when bytes are what the manifest says name holds; else the fault
    // in words ("not in the manifest", "is 0 bytes, the manifest says 803408", ...).
    std::string check(const std::string& name, const std::vector<uint8_t>& bytes) const;
};

// The text of a manifest for the files (installed name, expanded bytes).
std::string manifest_text(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files);

// Reads srcdir's MANIFEST into *m. No manifest: true, m->present false. A
// manifest that cannot be read or whose checksum or lines are wrong: false
// with *why saying so.
bool read_manifest(const std::string& srcdir, Manifest* m, std::string* why);

}  // namespace kmx::setup
