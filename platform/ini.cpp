// ini.cpp -- the private-profile reader and writer (semantics in ini.h).
//
// Every call reads the file afresh: the settings dialog, the installer and
// the loader may write it between two reads of the saver. A write rebuilds
// the whole text in memory and replaces the file in one rename, so a crash
// or a full disk never leaves half a file.
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "io/files.h"
#include "io/read.h"
#include "io/scan.h"
#include "io/system.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/signals.h"

namespace kmx::plat {

namespace {

std::string last_error;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) b++;
    while (e > b && is_blank(s[e - 1])) e--;
    return s.substr(b, e - b);
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

struct Doc {
    std::vector<std::string> lines;
    bool crlf = false;
    bool bom = false;                   // a UTF-8 byte-order mark opens the file
};

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// One line on stderr per path and cause: a saver reads dozens of keys at
// start and must not repeat the same complaint for each.
void complain(const std::string& path, const std::string& why) {
    static std::string last;
    std::string line = path + ": " + why + "; using the defaults";
    if (line == last) return;
    last = line;
    std::fprintf(stderr, "%s: %s\n", io::program_name(), line.c_str());
}

void split_lines(const std::string& text, Doc& doc) {
    size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        doc.bom = true;
        start = 3;
    }
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            doc.crlf = true;
        }
        doc.lines.push_back(std::move(line));
        start = end + 1;
    }
}

// Reads the whole file into *text. Ok: read; Missing: there is no file (a
// missing INI reads as the defaults); Bad: there is something we cannot
// read (*why says what): named on stderr, also read as the defaults, but a
// write must not replace it.
enum class Load { Ok, Missing, Bad };

Load read_text(const std::string& path, std::string* text, std::string* why) {
    io::ReadError err;
    if (io::read_file(path, text, &err, io::kMaxIniBytes)) return Load::Ok;
    switch (err.fault) {
    case io::ReadFault::missing: return Load::Missing;
    case io::ReadFault::folder:
    case io::ReadFault::not_regular: *why = "it is " + io::non_regular_kind(err.mode) + ", not a regular file"; break;
    case io::ReadFault::too_large:
        *why = "larger than " + std::to_string(io::kMaxIniBytes >> 20) + " MB, not an INI of ours";
        break;
    default: *why = err.err == ELOOP ? "a loop of symbolic links" : err.reason; break;
    }
    return Load::Bad;
}

bool section_header(const std::string& line, std::string* name);
bool key_line(const std::string& line, std::string* key, std::string* value);

}  // namespace

// The file read and split once, with every section's first occurrence and
// its keys' first values indexed: one pass over the file however many keys
// are read from it.
struct IniSnapshot::Parsed {
    Load state = Load::Missing;
    Doc doc;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> values;
};

namespace {

// A user without an INI of their own plays what the installation brought:
// the samples' playlist installed beside the programs (PREFIX/share/kalmirax
// for programs in PREFIX/bin). Only read: writes go to the user's own file.
std::string installed_ini(const std::string& file) {
    const std::string prefix = cut_at_last_separator(cut_at_last_separator(program_file()));
    return prefix.empty() ? std::string() : prefix + "/share/kalmirax/" + file;
}

}  // namespace

IniSnapshot::IniSnapshot(const std::string& file) : path_(ini_path(file)), p_(std::make_shared<Parsed>()) {
    std::string text, why;
    p_->state = read_text(path_, &text, &why);
    if (p_->state == Load::Missing && file.find('/') == std::string::npos) {
        const std::string installed = installed_ini(file);
        if (!installed.empty() && read_text(installed, &text, &why) == Load::Ok) p_->state = Load::Ok;
    }
    if (p_->state == Load::Bad) complain(path_, why);
    if (p_->state != Load::Ok) return;
    split_lines(text, p_->doc);
    std::string().swap(text);
    std::unordered_map<std::string, std::string>* cur = nullptr;
    std::unordered_set<std::string> seen;
    std::string name, k, v;
    for (const std::string& line : p_->doc.lines) {
        if (section_header(line, &name)) {
            std::string l = lower(name);
            cur = seen.insert(l).second ? &p_->values[l] : nullptr;   // the first one wins
        } else if (cur && key_line(line, &k, &v)) {
            cur->try_emplace(lower(k), v);
        }
    }
}

bool IniSnapshot::readable() const { return p_->state != Load::Bad; }

bool IniSnapshot::find(const std::string& section, const std::string& key, std::string* value) const {
    auto sec = p_->values.find(lower(section));
    if (sec == p_->values.end()) return false;
    auto it = sec->second.find(lower(key));
    if (it == sec->second.end()) return false;
    *value = it->second;
    return true;
}

std::string IniSnapshot::get_string(const std::string& section, const std::string& key,
                                    const std::string& def, size_t capacity) const {
    std::string v;
    if (!find(section, key, &v)) v = def;
    else if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (capacity == 0) return "";
    if (capacity != kNoLimit && v.size() > capacity - 1) v.resize(capacity - 1);
    return v;
}

int IniSnapshot::get_int(const std::string& section, const std::string& key, int def) const {
    std::string v;
    if (!find(section, key, &v) || v.empty()) return def;
    return io::parse_int_i(v.c_str());
}

namespace {

// The lines of the file for an edit. False when it exists but cannot be
// read: it is then never replaced.
bool load(const std::string& path, Doc& doc) {
    std::string text, why;
    if (read_text(path, &text, &why) == Load::Bad) {
        last_error = "cannot write " + path + ": " + why;
        return false;
    }
    split_lines(text, doc);
    return true;
}

bool section_header(const std::string& line, std::string* name) {
    std::string t = trim(line);
    if (t.empty() || t[0] != '[') return false;
    size_t close = t.find(']');
    *name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

bool key_line(const std::string& line, std::string* key, std::string* value) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = t.find('=');
    *key = trim(t.substr(0, eq));
    *value = eq == std::string::npos ? std::string() : trim(t.substr(eq + 1));
    return !key->empty();
}

// Lines [begin, end) of the first section with the name; begin is the
// header line. False when there is none.
bool find_section(const Doc& doc, const std::string& section, size_t* begin, size_t* end) {
    std::string name;
    for (size_t i = 0; i < doc.lines.size(); i++) {
        if (!section_header(doc.lines[i], &name) || !same_name(name, section)) continue;
        size_t j = i + 1;
        while (j < doc.lines.size() && !section_header(doc.lines[j], &name)) j++;
        *begin = i;
        *end = j;
        return true;
    }
    return false;
}

#ifdef _WIN32
bool make_dirs(const std::string& dir) {
    if (dir.empty() || (dir.size() <= 3 && dir.size() >= 2 && dir[1] == ':')) return true;
    const io::FileKind k = io::file_kind(dir.c_str());
    if (k != io::FileKind::missing) return k == io::FileKind::directory;
    if (!make_dirs(cut_at_last_separator(dir))) return false;
    return CreateDirectoryW(io::widen(dir).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}
#else
bool make_dirs(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!make_dirs(cut_at_last_separator(dir))) return false;
    return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}
#endif

// Replaces the file with doc's text in one atomic write; a symlinked INI
// stays a link and the file it names gets the text.
bool store(const std::string& path, const Doc& doc) {
    std::string dir = cut_at_last_separator(io::write_target(path));
    if (!make_dirs(dir)) {
        last_error = "cannot write " + path + ": cannot make its folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    const char* eol = doc.crlf ? "\r\n" : "\n";
    if (doc.bom) text = "\xEF\xBB\xBF";
    for (const std::string& l : doc.lines) text += l + eol;
    io::WriteOptions o;
    o.new_mode = 0644;
    std::string why;
    // An end signal waits until the file is replaced, or left as it was.
    EndSignalHold hold;
    if (io::write_file_atomic(path, text, &why, o)) return true;
    last_error = why;
    return false;
}

// A name or value that would break the line structure (and so could plant
// other keys) is refused rather than written.
bool line_safe(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

// Applies edit to the file's lines and stores the result.
template <class Edit>
bool modify(const std::string& file, Edit edit) {
    std::string path = ini_path(file);
    if (path.empty()) {
        last_error = "cannot write " + file + ": no folder for it (HOME, XDG_CONFIG_HOME and KALMIRAX_WINDIR are unset)";
        return false;
    }
    Doc doc;
    if (!load(path, doc)) return false;
    if (!edit(doc)) return true;        // nothing to change
    return store(path, doc);
}

}  // namespace

std::string ini_path(const std::string& file) {
    if (file.find('/') != std::string::npos) return file;
    // No folder at all: no file either, never one beside the working folder.
    const std::string dir = windows_directory();
    return dir.empty() ? std::string() : join_path(dir, file);
}

std::string ini_get_string(const std::string& file, const std::string& section,
                           const std::string& key, const std::string& def, size_t capacity) {
    return IniSnapshot(file).get_string(section, key, def, capacity);
}

int ini_get_int(const std::string& file, const std::string& section, const std::string& key,
                int def) {
    return IniSnapshot(file).get_int(section, key, def);
}

namespace {

// What a write may not contain: a name or value that would break the line
// structure or end a section or key early.
bool writable(const IniSetting& s) {
    return !s.section.empty() && !s.key.empty() && line_safe(s.section) && line_safe(s.key) &&
           line_safe(s.value) && s.section.find(']') == std::string::npos &&
           s.key.find('=') == std::string::npos;
}

// Sets one key in doc (creating section and key as needed).
void set_key(Doc& doc, const IniSetting& s) {
    std::string k = trim(s.key), line = k + "=" + s.value;
    size_t b, e;
    if (!find_section(doc, s.section, &b, &e)) {
        doc.lines.push_back("[" + s.section + "]");
        doc.lines.push_back(line);
        return;
    }
    std::string lk, lv;
    for (size_t i = b + 1; i < e; i++)
        if (key_line(doc.lines[i], &lk, &lv) && same_name(lk, k)) {
            doc.lines[i] = line;
            return;
        }
    size_t at = e;
    while (at > b + 1 && trim(doc.lines[at - 1]).empty()) at--;
    doc.lines.insert(doc.lines.begin() + long(at), line);
}

}  // namespace

std::string ini_last_error() { return last_error; }

bool ini_write_string(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value) {
    return ini_write_all(file, {{section, key, value}});
}

bool ini_write_all(const std::string& file, const std::vector<IniSetting>& settings) {
    for (const IniSetting& s : settings)
        if (!writable(s)) return false;
    return modify(file, [&](Doc& doc) {
        for (const IniSetting& s : settings) set_key(doc, s);
        return true;
    });
}

bool ini_write_int(const std::string& file, const std::string& section, const std::string& key,
                   int value) {
    return ini_write_string(file, section, key, std::to_string(value));
}

bool ini_delete_key(const std::string& file, const std::string& section, const std::string& key) {
    return modify(file, [&](Doc& doc) {
        size_t b, e;
        if (!find_section(doc, section, &b, &e)) return false;
        bool any = false;
        std::string lk, lv;
        for (size_t i = e; i-- > b + 1;)
            if (key_line(doc.lines[i], &lk, &lv) && same_name(lk, key)) {
                doc.lines.erase(doc.lines.begin() + long(i));
                any = true;
            }
        return any;
    });
}

bool ini_delete_section(const std::string& file, const std::string& section) {
    return modify(file, [&](Doc& doc) {
        size_t b, e;
        if (!find_section(doc, section, &b, &e)) return false;
        doc.lines.erase(doc.lines.begin() + long(b), doc.lines.begin() + long(e));
        return true;
    });
}

}  // namespace kmx::plat
