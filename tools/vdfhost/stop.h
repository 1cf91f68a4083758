// The Linux front end's stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT), handled from the first
// instruction on: the workers ended, the temporary output removed, one line said. SIGINT ends the
// command with status 1; the others end it by the same signal, as the shell expects of a kill.
#pragma once

#include <sys/types.h>

void HandleStopSignals();

// The worker processes a stop ends with the command.
void AddWorkerProcess(pid_t pid);
void RemoveWorkerProcess(pid_t pid);

// While pid is not 0, a stop signal sent to this process goes on to that child instead, which says
// and does what it does (a Ctrl-C typed at the terminal reaches it by its process group already).
void ForwardStopsTo(pid_t pid);
