// ini.h -- our private-profile (INI) reader and writer.
//
// Semantics the callers rely on:
// - A file named without a directory ("KALMIRAX.INI") lives in
//   windows_directory() (platform/paths.h); a name with a '/' is used as is.
// - Section and key names match case-insensitively; the first matching
//   section and, in it, the first matching key win. Names and values are
//   trimmed of blanks; a value in a matching pair of double quotes loses them.
//   Lines starting with ';' are comments. "\r\n" and "\n" both end a line.
// - While a file named without a directory is missing, it is read from the
//   installation instead: PREFIX/share/kalmirax/NAME for programs in
//   PREFIX/bin (the packaged samples' playlist); writes still go to the
//   user's own file.
// - A missing file, section or key gives the default. A file that is there
//   but cannot be read (no permission, a folder, a FIFO, a symlink loop, too
//   large) is named on stderr once and also gives the defaults; a write never
//   replaces it. A UTF-8 byte-order mark is skipped and kept on writing.
// - Each ini_get_* call reads the file afresh (another program may have
//   written it); an IniSnapshot reads and parses it once for many keys.
// - Reading with a capacity n returns at most n - 1 characters (the capacity
//   counts a terminator, as a buffer's size would); capacity 0 returns "". kNoLimit: no cut.
// - Integers read as "%i" does: blanks, an optional sign, then "0x"/"0X"
//   hexadecimal, a leading 0 octal, else decimal, up to the first character
//   that does not fit; a value with no digits reads 0; a key that is missing
//   or empty gives the default. Out-of-range values saturate to int.
// - Writing rewrites the whole file atomically (io::write_file_atomic: a
//   unique temporary in the same directory, flushed to disk, then renamed
//   over the old one; a symlinked INI stays a link and the file it names gets
//   the text). When anything fails the old file stays exactly as it was.
//   The directory is created when missing. Other sections, keys, comments
//   and the order of lines are kept; a new key goes at the end of its
//   section, a new section at the end of the file. Written lines end "\r\n"
//   only when the file already used "\r\n", else "\n".
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kmx::plat {

constexpr size_t kNoLimit = size_t(-1);

// The one INI every program of the system reads and writes.
inline constexpr const char* kIniFile = "KALMIRAX.INI";

// The file's full path (see above).
std::string ini_path(const std::string& file);

// The file as it was when the snapshot was made, parsed once: reading a
// hundred playlist entries costs one pass over the file, whatever its size.
class IniSnapshot {
public:
    explicit IniSnapshot(const std::string& file);
    std::string get_string(const std::string& section, const std::string& key,
                           const std::string& def, size_t capacity = kNoLimit) const;
    int get_int(const std::string& section, const std::string& key, int def) const;
    // False when a file is there but cannot be read (named on stderr).
    bool readable() const;

    struct Parsed;

private:
    bool find(const std::string& section, const std::string& key, std::string* value) const;
    std::string path_;
    std::shared_ptr<Parsed> p_;
};

std::string ini_get_string(const std::string& file, const std::string& section,
                           const std::string& key, const std::string& def,
                           size_t capacity = kNoLimit);

int ini_get_int(const std::string& file, const std::string& section,
                const std::string& key, int def);

// Sets key in section to value (creating section and key as needed).
// False when the file cannot be written; the old file is then untouched.
bool ini_write_string(const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value);
// Sets every key as ini_write_string does, in order, with one replacement
// of the file: afterwards it holds all of them, or (a write failed, or a name
// or value ini_write_string refuses) it is exactly as it was.
struct IniSetting {
    std::string section, key, value;
};
bool ini_write_all(const std::string& file, const std::vector<IniSetting>& settings);
// One line saying why the last write failed (names the file).
std::string ini_last_error();
// Writes value as decimal text ("%i").
bool ini_write_int(const std::string& file, const std::string& section,
                   const std::string& key, int value);
// Removes the key (all its matching lines) / the whole section. True when the
// file is as asked afterwards (nothing to remove counts as success).
bool ini_delete_key(const std::string& file, const std::string& section, const std::string& key);
bool ini_delete_section(const std::string& file, const std::string& section);

}  // namespace kmx::plat
