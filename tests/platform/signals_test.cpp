// The end signals, in a child process each: SIGTERM, SIGINT and SIGHUP end
// it at once with status 0, and a hold makes the end wait for the work in
// hand.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/signals.h"

namespace kmx::plat {
namespace {

using namespace std::chrono_literals;

// Forks a child that runs body and then waits for ever; the parent reads
// one byte the child writes when it is ready and returns the pid and the
// read end of its pipe.
template <class F>
pid_t child(F body, int* from_child) {
    int fd[2];
    if (pipe(fd) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        body(fd[1]);
        for (;;) pause();
    }
    close(fd[1]);
    char c;
    if (read(fd[0], &c, 1) != 1) return -1;
    *from_child = fd[0];
    return pid;
}

// Status of the child's end within limit; -1 when it is still running (it is then killed).
int ended(pid_t pid, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    do {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < until);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(EndSignals, EachEndsAtOnceWithStatusZero) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        int from = -1;
        pid_t pid = child([](int to) {
            end_on_signals();
            end_on_signals();               // a second call changes nothing
            (void)!write(to, "r", 1);
        }, &from);
        ASSERT_GT(pid, 0);
        kill(pid, sig);
        EXPECT_EQ(ended(pid, 1000ms), 0) << strsignal(sig);
        close(from);
    }
}

TEST(EndSignals, AHoldFinishesItsWorkFirst) {
    int from = -1;
    pid_t pid = child([](int to) {
        end_on_signals();
        {
            EndSignalHold outer;
            {
                EndSignalHold inner;
                (void)!write(to, "r", 1);
                std::this_thread::sleep_for(200ms);   // the signal comes meanwhile
            }
            (void)!write(to, "1", 1);               // one hold still lives: no end yet
        }
        (void)!write(to, "2", 1);                   // never: the last hold ended the program
    }, &from);
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    EXPECT_EQ(ended(pid, 1000ms), 0);
    char got[4] = {};
    EXPECT_EQ(read(from, got, sizeof got), 1);
    EXPECT_EQ(got[0], '1');
    close(from);
}

}  // namespace
}  // namespace kmx::plat
