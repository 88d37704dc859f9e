// kmxrun.h -- kmx render run inside the test process, and what the frame
// tests compare its output with: whole files, their hashes and the tables
// of hashes kept beside the tests.
#pragma once
#include <fcntl.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/env.h"
#include "tools/kmx.h"

namespace kmx::test {

inline std::vector<uint8_t> readbytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// FNV-1a, 64 bits, as 16 hex digits: the hash the frame tables hold.
inline std::string fnv1a(const std::vector<uint8_t>& b) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", (unsigned long long)h);
    return s;
}

// A table of "key,hash" lines ('#' starts a comment): hash by key.
inline std::map<std::string, std::string> readhashes(const std::string& csv) {
    std::map<std::string, std::string> m;
    std::ifstream f(csv);
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t c = line.rfind(',');
        if (c != std::string::npos) m[line.substr(0, c)] = line.substr(c + 1);
    }
    return m;
}

struct RunResult {
    int status;
    std::string err;                    // what it wrote on stderr
};

// kmx render ARGS with cwd as the working folder; stderr is kept in
// cwd/stderr.txt. The user's own INI (its maps folder and background) plays
// no part.
inline RunResult kmxrender(const std::string& cwd, std::vector<std::string> args) {
    namespace fs = std::filesystem;
    args.insert(args.begin(), "render");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string errfile = cwd + "/stderr.txt";
    std::fflush(stderr);
    int saved = dup(2);
    int fd = open(errfile.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    dup2(fd, 2);
    close(fd);
    fs::path old = fs::current_path();
    fs::current_path(cwd);
    setenv("KALMIRAX_WINDIR", (cwd + "/no-windir").c_str(), 1);
    int status = kmx::kmx_render(int(args.size()), argv.data());
    unsetenv("KALMIRAX_WINDIR");
    fs::current_path(old);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);

    std::ifstream f(errfile);
    std::stringstream ss;
    ss << f.rdbuf();
    return {status, ss.str()};
}

}  // namespace kmx::test
