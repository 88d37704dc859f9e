// process.h -- starting a program of ours in a test and waiting for its end.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kmx::test {

// Starts argv[0] (a path, or a name found on PATH) with the environment plus
// extra ("NAME=value"; a NAME given here wins). Its standard error goes to
// stderr_file when one is named. -1 when it cannot start.
inline pid_t start_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {},
                           const std::string& stderr_file = "") {
    std::vector<std::string> env(extra);
    for (char** e = environ; *e; e++) {
        const std::string kv = *e;
        bool replaced = false;
        for (const std::string& x : extra)
            if (kv.compare(0, kv.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
        if (!replaced) env.push_back(kv);
    }
    std::vector<char*> a, en;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    for (const std::string& s : env) en.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    en.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!stderr_file.empty())
        posix_spawn_file_actions_addopen(&fa, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), en.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// The exit status once the program ended within limit (128 + n for signal
// n); -1 when it still runs, and it is then killed, so no test leaves one behind.
inline int wait_for_end(pid_t pid, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    do {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace kmx::test
