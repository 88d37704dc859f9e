// manifest.cpp -- reading and checking the distribution's manifest.
#include "setup/manifest.h"

#include <sstream>

#include "io/read.h"
#include "setup/install.h"
#include "setup/sha256.h"

namespace kmx::setup {

namespace {

// Starts with '#', so read_manifest skips it like any other comment line, though the checksum
// still covers it.
constexpr const char* kHeading = "# Kalmirax distribution: SHA-256, expanded size in bytes, installed name\n";

// Upper-case digits are refused because the sums are later compared as plain strings with
// sha256_hex, which returns lower case.
bool hex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

// The size is compared before the digest, so a truncated file is reported with both byte counts
// and no hash is computed for it. An empty string means success, so callers test for emptiness.
std::string Manifest::check(const std::string& name, const std::vector<uint8_t>& bytes) const {
    auto it = files.find(name);
    if (it == files.end()) return "not in the distribution's manifest";
    if (bytes.size() != it->second.size)
        return "is " + std::to_string(bytes.size()) + " bytes expanded, the manifest says " +
               std::to_string(it->second.size);
    if (sha256_hex(bytes.data(), bytes.size()) != it->second.sha256)
        return "its SHA-256 differs from the manifest's: the file is damaged";
    return "";
}

// The closing sum is taken over the heading and all file lines, including the last newline.
// read_manifest cuts the text at the same point, so a change to the layout here must be matched
// there.
std::string manifest_text(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
    std::string text = kHeading;
    for (const auto& [name, bytes] : files)
        text += sha256_hex(bytes.data(), bytes.size()) + " " + std::to_string(bytes.size()) + " " + name + "\n";
    return text + "manifest " + sha256_hex(text.data(), text.size()) + "\n";
}

// Clearing *m first keeps entries of an earlier read from surviving. On failure m->present may
// already be true and some entries filled in, so the return value has to be tested before *m is
// used.
bool read_manifest(const std::string& srcdir, Manifest* m, std::string* why) {
    *m = {};
    const std::string path = find_in_directory(srcdir, kManifestName);
    std::string text;
    io::ReadError err;
    if (!io::read_file(path, &text, &err, 1 << 20)) {
        if (err.fault == io::ReadFault::missing) return true;
        *why = path + ": " + err.reason;
        return false;
    }
    m->present = true;
    // The last line holds the checksum of everything before it.
    const size_t last = text.rfind("manifest ");
    if (last == std::string::npos || (last > 0 && text[last - 1] != '\n')) {
        *why = path + ": no checksum line";
        return false;
    }
    // 9 is the length of "manifest " with its space. Trailing line ends are then stripped, since
    // hex64 accepts exactly 64 characters.
    std::string sum = text.substr(last + 9);
    while (!sum.empty() && (sum.back() == '\n' || sum.back() == '\r')) sum.pop_back();
    const std::string body = text.substr(0, last);
    if (!hex64(sum) || sha256_hex(body.data(), body.size()) != sum) {
        *why = path + ": its checksum does not match: the manifest is damaged";
        return false;
    }
    std::istringstream lines(body);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        n++;
        // Skipped lines are still counted in n, so the number in the error message matches what an
        // editor shows.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string sha, name;
        uint64_t size = 0;
        // The name is the rest of the line after the blanks, so it may contain spaces: "<sum>
        // 803408 MY FILE" gives the name "MY FILE".
        if (!(f >> sha >> size) || !hex64(sha) || !std::getline(f >> std::ws, name) || name.empty()) {
            *why = path + ": line " + std::to_string(n) + " is not \"SHA-256 SIZE NAME\"";
            return false;
        }
        // A name listed twice keeps its last entry.
        m->files[name] = {size, sha};
    }
    return true;
}

}  // namespace kmx::setup
