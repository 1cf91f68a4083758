// The Linux front end's stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT), handled from the first
// instruction on: the workers ended, the temporary output removed, one line said. SIGINT ends the
// command with status 1; the others end it by the same signal, as the shell expects of a kill.
#pragma once

#include <sys/types.h>

// A stop signal that is ignored when the program starts (as in a shell's background job) stays so;
// one blocked is unblocked, after its handler is set.
void HandleStopSignals();

// Ends the process by sig's own action, as the shell expects of a kill, saying nothing.
[[noreturn]] void EndBySignal(int sig);

// The worker processes a stop ends with the command.
void AddWorkerProcess(pid_t pid);
void RemoveWorkerProcess(pid_t pid);

// While pid is not 0, a stop signal sent to this process goes on to that child instead, which says
// and does what it does (a Ctrl-C typed at the terminal reaches it by its process group already).
void ForwardStopsTo(pid_t pid);

// The last stop signal that came while stops went on to a child (0 if none), cleared by asking.
int StopWhileForwarding();
