#include "platform/Interruption.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/FsPath.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavus {

namespace {

struct Unfinished {
    std::string path;
    bool noted = false;
#ifndef _WIN32
    // What was at the name when it was noted: another file that has taken
    // the name since (or a link to one) is not ours to remove.
    dev_t device = 0;
    ino_t inode = 0;
    bool folder = false;
#endif
};

// Never destroyed: an interruption or a file's end may come while the
// program's statics are being torn down.
std::mutex& Lock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<Unfinished>& Notes() {
    static auto* notes = new std::vector<Unfinished>;
    return *notes;
}

#ifndef _WIN32

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveNoted() {
    const std::lock_guard<std::mutex> hold(Lock());
    for (Unfinished& u : Notes()) {
        if (!u.noted) continue;
        u.noted = false;
        struct stat st;
        if (::lstat(u.path.c_str(), &st) != 0 || st.st_dev != u.device || st.st_ino != u.inode) continue;
        std::error_code ec;
        if (u.folder)
            std::filesystem::remove_all(FsPath(u.path), ec);
        else
            ::unlink(u.path.c_str());
    }
}

// Waits for an interruption on a thread of its own, where the removal may
// take locks and allocate as no signal handler may; then ends the program
// by the same signal, so that the shell sees what ended it.
void WaitForInterruption(sigset_t signals) {
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    RemoveNoted();
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

#endif

}  // namespace

void EndAsBrokenPipe() {
#ifndef _WIN32
    RemoveNoted();
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
#endif
    std::_Exit(128 + 13);
}

bool IsBrokenPipe(int errorNumber) {
#ifdef _WIN32
    if (errorNumber == EINVAL) {
        const DWORD last = GetLastError();
        return last == ERROR_NO_DATA || last == ERROR_BROKEN_PIPE || last == ERROR_PIPE_NOT_CONNECTED;
    }
#endif
    return errorNumber == EPIPE;
}

int NoteUnfinished(const std::string& path) {
    Unfinished u;
    u.path = path;
    u.noted = true;
#ifndef _WIN32
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return -1;
    u.device = st.st_dev;
    u.inode = st.st_ino;
    u.folder = S_ISDIR(st.st_mode);
#endif
    const std::lock_guard<std::mutex> hold(Lock());
    std::vector<Unfinished>& notes = Notes();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!notes[i].noted) {
            notes[i] = std::move(u);
            return static_cast<int>(i);
        }
    }
    notes.push_back(std::move(u));
    return static_cast<int>(notes.size() - 1);
}

void NoteFinished(int note) {
    if (note < 0) return;
    const std::lock_guard<std::mutex> hold(Lock());
    std::vector<Unfinished>& notes = Notes();
    if (static_cast<std::size_t>(note) < notes.size()) notes[static_cast<std::size_t>(note)].noted = false;
}

void RemoveUnfinishedOnInterruption() {
#ifndef _WIN32
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : kInterruptions) {
        // An ignored one (nohup) stays ignored.
        struct sigaction now {};
        if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&signals, s);
    }
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
    try {
        std::thread(WaitForInterruption, signals).detach();
    } catch (const std::system_error&) {
        // Without the thread the signals end the program as they always did.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
#endif
}

}  // namespace kavus
