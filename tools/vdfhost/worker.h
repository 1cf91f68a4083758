// vdfhost.exe worker: the filter on the frames the Linux front end hands it (worker_protocol.h).
#pragma once

int WorkerCommand();
