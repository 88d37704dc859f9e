// spawn.cpp -- starting programs with an argument vector, never a shell.
#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/spawn.h"

extern char** environ;

namespace kmx::plat {

namespace {

// Children we started and do not wait for are reaped whenever we start the
// next one, so a long run leaves no zombies behind.
std::vector<pid_t> unreaped;

void reap_finished() {
    std::erase_if(unreaped, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
}

pid_t start(const std::string& program, const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv.empty() ? std::vector<std::string>{program} : argv;
    std::vector<char*> ptrs;
    for (std::string& a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn reports a failed exec as its result (the child never runs
    // the program), so success means the new program is running.
    int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, ptrs.data(), environ);
    if (rc != 0) {
        // Named by the program that failed to start it: the loader and the
        // installer start programs too.
        std::fprintf(stderr, "%s: cannot start %s: %s\n", program_invocation_short_name, program.c_str(),
                     std::strerror(rc));
        return -1;
    }
    return pid;
}

}  // namespace

bool spawn_real(const std::string& program, const std::vector<std::string>& argv) {
    reap_finished();
    pid_t pid = start(program, argv);
    if (pid < 0) return false;
    unreaped.push_back(pid);
    return true;
}

bool replace_real(const std::string& program, const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv.empty() ? std::vector<std::string>{program} : argv;
    std::vector<char*> ptrs;
    for (std::string& a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    // The display connection and every other file of ours close at the
    // exec; the server then frees what the old program held.
    if (close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 1024; fd++) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    execv(program.c_str(), ptrs.data());
    std::fprintf(stderr, "%s: cannot start %s: %s\n", program_invocation_short_name, program.c_str(),
                 std::strerror(errno));
    return false;
}

int run_program(const std::string& program, const std::vector<std::string>& argv) {
    pid_t pid = start(program, argv);
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kmx::plat
