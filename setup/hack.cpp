// hack.cpp -- the programs list of ~/.xscreensaver and the ~/.local/bin link.
//
// The list is one resource value over many lines: each line but the last
// ends in a backslash, entries are separated by the two characters "\n",
// and an entry reads "[-] [VISUAL:] COMMAND ARGS" ("-": present but off).
// The daemon's settings program ends every entry's line in "\n\" and the
// list with an empty line.
#include "setup/hack.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/files.h"
#include "io/read.h"

namespace kmx::setup {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// A line without its end ("\n", or nothing at the very end of the file).
struct Line {
    std::string body;
    bool ended;
};

std::vector<Line> split_lines(const std::string& text) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) {
            lines.push_back({text.substr(at), false});
            break;
        }
        lines.push_back({text.substr(at, nl - at), true});
        at = nl + 1;
    }
    return lines;
}

bool continues(const std::string& body) { return !body.empty() && body.back() == '\\'; }

// The start of a "programs:" resource line ("*programs:" too): the offset
// just past the colon, or npos.
size_t programs_value(const std::string& body) {
    size_t i = 0;
    while (i < body.size() && blank(body[i])) i++;
    if (i < body.size() && body[i] == '*') i++;
    static const char kName[] = "programs";
    if (body.compare(i, sizeof kName - 1, kName) != 0) return std::string::npos;
    i += sizeof kName - 1;
    while (i < body.size() && blank(body[i])) i++;
    return i < body.size() && body[i] == ':' ? i + 1 : std::string::npos;
}

// Whether one entry of the list runs kalmirax (from any folder).
bool runs_kalmirax(std::string e) {
    // Continuations join the lines of the value with a backslash and a newline.
    auto space = [](char c) { return blank(c) || c == '\\' || c == '\n'; };
    size_t i = 0;
    auto skip = [&] {
        while (i < e.size() && space(e[i])) i++;
    };
    skip();
    if (i < e.size() && e[i] == '-') i++;
    skip();
    // A visual name ends in a colon: "GL:", "default:".
    size_t word_end = i;
    while (word_end < e.size() && !space(e[word_end])) word_end++;
    if (word_end > i && e[word_end - 1] == ':') {
        i = word_end;
        skip();
        word_end = i;
        while (word_end < e.size() && !space(e[word_end])) word_end++;
    }
    std::string program = e.substr(i, word_end - i);
    size_t slash = program.rfind('/');
    if (slash != std::string::npos) program = program.substr(slash + 1);
    return program == "kalmirax";
}

std::string join(const std::vector<Line>& lines) {
    std::string s;
    for (const Line& l : lines) {
        s += l.body;
        if (l.ended) s += '\n';
    }
    return s;
}

// What a link at path is: 0 nothing there, 1 a symbolic link, 2 anything else.
int link_state(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return 0;
    return S_ISLNK(st.st_mode) ? 1 : 2;
}

bool make_dirs(const std::string& dir) {
    for (size_t at = 1; at <= dir.size(); at++) {
        if (at != dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

HackList add_hack_line(const std::string& text, std::string* out) {
    *out = text;
    std::vector<Line> lines = split_lines(text);
    size_t first = 0;
    size_t value_at = std::string::npos;
    for (; first < lines.size(); first++)
        if ((value_at = programs_value(lines[first].body)) != std::string::npos) break;
    if (first == lines.size()) return HackList::NoList;
    size_t last = first;
    while (last + 1 < lines.size() && continues(lines[last].body)) last++;

    std::string value = lines[first].body.substr(value_at);
    for (size_t i = first + 1; i <= last; i++) value += "\n" + lines[i].body;
    for (size_t at = 0;;) {
        size_t sep = value.find("\\n", at);
        if (runs_kalmirax(value.substr(at, sep == std::string::npos ? std::string::npos : sep - at)))
            return HackList::AlreadyThere;
        if (sep == std::string::npos) break;
        at = sep + 2;
    }

    const Line entry{std::string("\t\t\t\t") + kHackCommand + "\t\t\t\t    \\n\\", true};
    std::string& end = lines[last].body;
    size_t content = end.find_first_not_of(" \t");
    if (last > first && content == std::string::npos) {
        // The settings program's layout: the list ends in an empty line,
        // the entry before it in "\n\".
        lines.insert(lines.begin() + long(last), entry);
    } else if (continues(end)) {
        // The file ends inside the list: ours follows and ends it.
        Line mine = entry;
        mine.body.pop_back();
        mine.ended = false;
        lines[last].ended = true;
        lines.insert(lines.begin() + long(last) + 1, mine);
    } else {
        // A list whose last line holds an entry: that line continues into ours.
        size_t trim = end.find_last_not_of(" \t");
        bool separated = trim != std::string::npos && trim >= 1 && end.compare(trim - 1, 2, "\\n") == 0;
        bool empty_value = last == first && end.find_first_not_of(" \t", value_at) == std::string::npos;
        if (empty_value) end += "\t\\";
        else end += separated ? "\\" : " \\n\\";
        Line mine = entry;
        mine.body.pop_back();               // the list's end: no continuation
        mine.ended = lines[last].ended;
        lines[last].ended = true;
        lines.insert(lines.begin() + long(last) + 1, mine);
    }
    *out = join(lines);
    return HackList::Added;
}

StepResult offer_to_xscreensaver(const std::string& home) {
    StepResult r;
    if (home.empty()) return r;
    const std::string path = home + "/.xscreensaver";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return r;        // no daemon settings of this user
    std::string text;
    io::ReadError err;
    if (!io::read_file(path, &text, &err, io::kMaxIniBytes)) {
        r.ok = false;
        r.said = "Cannot read " + path + ": " + err.reason + ".";
        return r;
    }
    std::string changed;
    switch (add_hack_line(text, &changed)) {
    case HackList::AlreadyThere:
        r.said = "XScreenSaver already lists kalmirax (" + path + ").";
        return r;
    case HackList::NoList:
        r.said = path + " has no programs list of its own; add \"" + kHackCommand +
                 "\" with xscreensaver-settings.";
        return r;
    case HackList::Added: break;
    }
    std::string why;
    if (!io::write_file_atomic(path, changed, &why)) {
        r.ok = false;
        r.said = why;
        return r;
    }
    r.said = std::string("Added \"") + kHackCommand + "\" to the screen savers of XScreenSaver (" + path + ").";
    return r;
}

StepResult link_into_local_bin(const std::string& home, const std::string& program) {
    StepResult r;
    if (home.empty()) {
        r.ok = false;
        r.said = "No home folder: kalmirax was not linked into ~/.local/bin.";
        return r;
    }
    const std::string dir = home + "/.local/bin", link = dir + "/kalmirax";
    if (link_state(link) == 2) {
        r.said = link + " is a file of your own; it was left as it is.";
        return r;
    }
    if (!make_dirs(dir)) {
        r.ok = false;
        r.said = "Cannot create " + dir + ": " + std::strerror(errno) + ".";
        return r;
    }
    // A fresh link under a temporary name, renamed over the old one: the
    // command is there all the time, old or new.
    const std::string tmp = dir + "/.kalmirax.link-" + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(program.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), link.c_str()) != 0) {
        const int e = errno;
        unlink(tmp.c_str());
        r.ok = false;
        r.said = "Cannot link " + link + ": " + std::strerror(e) + ".";
        return r;
    }
    r.said = "Linked " + link + " to " + program + ".";
    return r;
}

std::string home_directory() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "";
}

}  // namespace kmx::setup
