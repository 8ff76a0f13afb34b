#pragma once

// Runs a piece of work in a child process and kills it (SIGKILL) at a chosen
// moment of that work: how the tests leave behind what a crash leaves.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace kavus::test {

struct KillOutcome {
    bool forked = false;
    bool killed = false;  // the signal ended the child
    int exitCode = -1;    // when the work finished before the signal
};

// The child runs prepare, tells the parent it is ready, then runs work and
// exits with its result (0 for true). The parent kills it `delay` after the
// ready signal. Nothing of the child's state comes back but its files.
inline KillOutcome ForkAndKill(const std::function<bool()>& prepare, const std::function<bool()>& work,
                               std::chrono::nanoseconds delay) {
    KillOutcome outcome;
    int ready[2];
    if (::pipe(ready) != 0) return outcome;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(ready[0]);
        if (!prepare()) ::_exit(2);
        if (::write(ready[1], "x", 1) != 1) ::_exit(3);
        ::_exit(work() ? 0 : 1);
    }
    outcome.forked = true;
    ::close(ready[1]);
    char byte = 0;
    const bool began = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (began) {
        // A spin, not a sleep: the delays are shorter than a scheduler tick.
        for (const auto until = std::chrono::steady_clock::now() + delay;
             std::chrono::steady_clock::now() < until;) {
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return outcome;
    outcome.killed = WIFSIGNALED(status);
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

}  // namespace kavus::test
