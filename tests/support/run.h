// run.h -- runs one of our built programs as a user would, for tests of
// whole-program behaviour: arguments, extra environment, working folder,
// stdout and stderr captured, and a time limit after which the program (and
// its process group) is killed, so a hang fails the test instead of stalling it.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

extern char** environ;

namespace kmx::test {

struct Run {
    int status = -1;            // exit status; 128 + signal when killed by one
    bool timed_out = false;
    std::string out, err;
};

inline std::string program_path(const std::string& name) { return std::string(KMX_BINARY_DIR) + "/" + name; }

struct RunOptions {
    std::vector<std::string> env;       // "NAME=value" added or replacing; "NAME" alone removes
    std::string cwd;                    // "" = the test's own
    double timeout_s = 30;
    std::string scratch;                // where stdout/stderr go; "" = /tmp
};

// Starts program with args; returns its pid (0 on failure). The child leads
// its own process group.
inline pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                           const RunOptions& o, const std::string& outfile, const std::string& errfile) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string v = *e;
        bool replaced = false;
        for (const std::string& n : o.env) {
            std::string name = n.substr(0, n.find('='));
            if (v.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        }
        if (!replaced) env.push_back(v);
    }
    for (const std::string& n : o.env)
        if (n.find('=') != std::string::npos) env.push_back(n);
    std::vector<char*> envp, argv;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    a.insert(a.begin(), program);
    for (std::string& v : a) argv.push_back(v.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&at, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &fa, &at, argv.data(), envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    return pid;
}

// Waits for pid up to timeout_s; kills its group when it is over time.
inline int wait_program(pid_t pid, double timeout_s, bool* timed_out) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    int st = 0;
    for (;;) {
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) break;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > end) {
            if (timed_out) *timed_out = true;
            kill(-pid, SIGKILL);
            waitpid(pid, &st, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

inline Run run_program(const std::string& program, const std::vector<std::string>& args,
                       const RunOptions& o = {}) {
    std::string base = (o.scratch.empty() ? std::string("/tmp") : o.scratch) + "/run-" +
                       std::to_string(getpid()) + "-" + std::to_string(std::rand());
    Run r;
    pid_t pid = start_program(program, args, o, base + ".out", base + ".err");
    if (pid > 0) r.status = wait_program(pid, o.timeout_s, &r.timed_out);
    r.out = slurp(base + ".out");
    r.err = slurp(base + ".err");
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return r;
}

inline int count_lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace kmx::test
