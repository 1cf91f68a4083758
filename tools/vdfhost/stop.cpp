/*
 * Cleans up and ends the process on a stop signal, or passes the signal on to one child.
 * HandleStopSignals installs OnStop, which finds its state in atomics that ordinary code sets
 * beforehand: the child to forward to and the table of workers to kill. Without a child, OnStop
 * does not return: it kills, unlinks, reports, then exits or raises the signal again through
 * EndBySignal.
 */
#include "tools/vdfhost/stop.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include "tools/vdfhost/error.h"
#include "tools/vdfhost/io.h"

namespace {

constexpr int kMostWorkers = 128;
// 0 marks a free slot. AddWorkerProcess and RemoveWorkerProcess change a slot by
// compare-and-exchange, so the handler can read the table at any moment without a lock.
std::atomic<pid_t> workers[kMostWorkers];

// Only async-signal-safe calls from here on.
void Say(const char* text) {
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t k = ::write(2, text, n);
        if (k <= 0) return;
        text += k;
        n -= static_cast<size_t>(k);
    }
}

void SayNumber(long long value) {
    // Filled from the end backwards; 24 bytes hold the 19 digits of the largest long long and the
    // terminator.
    char digits[24];
    int at = sizeof digits;
    digits[--at] = '\0';
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && at > 0);
    Say(digits + at);
}

std::atomic<pid_t> forwardTo{0};
std::atomic<int> stopWhileForwarding{0};

void OnStop(int sig, siginfo_t* info, void*) {
    if (pid_t child = forwardTo.load()) {
        stopWhileForwarding = sig;
        // A typed SIGINT has already reached the child, and one sent from here would be a
        // duplicate; it is still recorded above.
        if (sig != SIGINT || info->si_code <= 0) ::kill(child, sig);  // si_code <= 0: sent by a process
        return;
    }
    for (auto& w : workers) {
        pid_t pid = w.load();
        if (pid > 0) ::kill(pid, SIGKILL);
    }
    if (const char* temporary = PendingOutput()) ::unlink(temporary);
    Say(sig == SIGINT    ? "vdfhost: cancelled"
        : sig == SIGTERM ? "vdfhost: stopped by SIGTERM"
        : sig == SIGHUP  ? "vdfhost: stopped by SIGHUP (the terminal closed)"
                         : "vdfhost: stopped by SIGQUIT");
    const long long sent = BytesToStandardOutput();
    if (sent > 0) {
        Say("; ");
        SayNumber(sent);
        Say(" bytes had already gone to standard output\n");
    } else {
        Say("; no output written\n");
    }
    if (sig == SIGINT) ::_exit(kExitCancelled);
    EndBySignal(sig);
}

}  // namespace

void HandleStopSignals() {
    struct sigaction action = {};
    action.sa_sigaction = OnStop;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigfillset(&action.sa_mask);  // one stop at a time
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // Ignored stays ignored: the shell's way of keeping a background job out of a Ctrl-C.
        struct sigaction before = {};
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
    // The wrapper starts this program with the stops blocked, so that one that came while bash
    // started is held until now: its handler runs here.
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, sig);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

void EndBySignal(int sig) {
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(sig, &plain, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // Within OnStop the signal is blocked by sa_mask, so without this raise would leave it
    // pending. The default action must be in place first, or OnStop would run again.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

// Read and cleared in one step, so a signal arriving in between is not lost.
int StopWhileForwarding() { return stopWhileForwarding.exchange(0); }

void AddWorkerProcess(pid_t pid) {
    for (auto& w : workers) {
        pid_t none = 0;
        if (w.compare_exchange_strong(none, pid)) return;
    }
}

void RemoveWorkerProcess(pid_t pid) {
    for (auto& w : workers) {
        pid_t same = pid;
        if (w.compare_exchange_strong(same, 0)) return;
    }
}

void ForwardStopsTo(pid_t pid) { forwardTo = pid; }
