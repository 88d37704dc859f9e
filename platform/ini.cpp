// ini.cpp -- the private-profile reader and writer (semantics in ini.h).
//
// Every call reads the file afresh: the settings dialog, the installer and
// the loader may write it between two reads of the saver. A write rebuilds
// the whole text in memory and replaces the file in one rename, so a crash
// or a full disk never leaves half a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ini.h"
#include "platform/paths.h"

namespace kmx::plat {

namespace {

constexpr size_t kMaxFile = size_t(64) << 20;   // larger files are not ours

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
};

// False only when the file exists but cannot be read.
bool load(const std::string& path, Doc& doc) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return errno == ENOENT || errno == ENOTDIR;
    std::string text;
    char buf[65536];
    size_t got;
    bool ok = true;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, got);
        if (text.size() > kMaxFile) {
            ok = false;
            break;
        }
    }
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    if (!ok) return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            doc.crlf = true;
        }
        doc.lines.push_back(line);
        start = end + 1;
    }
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

bool find_value(const Doc& doc, const std::string& section, const std::string& key,
                std::string* value) {
    size_t b, e;
    if (!find_section(doc, section, &b, &e)) return false;
    std::string k, v;
    for (size_t i = b + 1; i < e; i++)
        if (key_line(doc.lines[i], &k, &v) && same_name(k, key)) {
            *value = v;
            return true;
        }
    return false;
}

bool make_dirs(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!make_dirs(cut_at_last_separator(dir))) return false;
    return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

bool write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Replaces the file with doc's text: temporary file, flush, rename.
bool store(const std::string& path, const Doc& doc) {
    std::string dir = cut_at_last_separator(path);
    if (!make_dirs(dir)) return false;
    std::string text;
    const char* eol = doc.crlf ? "\r\n" : "\n";
    for (const std::string& l : doc.lines) text += l + eol;
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    struct stat st;
    mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = write_all(fd, text) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

// A name or value that would break the line structure (and so could plant
// other keys) is refused rather than written.
bool line_safe(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

// Applies edit to the file's lines and stores the result.
template <class Edit>
bool modify(const std::string& file, Edit edit) {
    std::string path = ini_path(file);
    Doc doc;
    if (!load(path, doc)) return false;
    if (!edit(doc)) return true;        // nothing to change
    return store(path, doc);
}

}  // namespace

std::string ini_path(const std::string& file) {
    if (file.find('/') != std::string::npos) return file;
    return join_path(windows_directory(), file);
}

std::string ini_get_string(const std::string& file, const std::string& section,
                           const std::string& key, const std::string& def, size_t capacity) {
    Doc doc;
    std::string v;
    if (!load(ini_path(file), doc) || !find_value(doc, section, key, &v)) v = def;
    else if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (capacity == 0) return "";
    if (capacity != kNoLimit && v.size() > capacity - 1) v.resize(capacity - 1);
    return v;
}

int parse_int_i(const char* s, const char** end, bool* ok) {
    char* e = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &e, 0);
    if (end) *end = e;
    if (ok) *ok = e != s;
    if (e == s) return 0;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

int ini_get_int(const std::string& file, const std::string& section, const std::string& key,
                int def) {
    Doc doc;
    std::string v;
    if (!load(ini_path(file), doc) || !find_value(doc, section, key, &v) || v.empty()) return def;
    return parse_int_i(v.c_str());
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
