#include "tools/vdfhost/worker.h"

#include "tools/vdfhost/error.h"
#include "tools/vdfhost/options.h"
#include "tools/vdfhost/plugin.h"
#include "tools/vdfhost/run.h"
#include "tools/vdfhost/worker_protocol.h"

#include <windows.h>

int WorkerCommand() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // Unbuffered: the frames that follow the request are the raw stream's.
    WorkerRequest r = DecodeWorkerRequest([&](void* data, size_t size) {
        auto* p = static_cast<uint8_t*>(data);
        while (size > 0) {
            DWORD got = 0;
            if (!ReadFile(in, p, static_cast<DWORD>(size), &got, nullptr) || got == 0) return false;
            p += got;
            size -= got;
        }
        return true;
    });
    Options o;
    o.command = "run";
    o.positional = {r.plugin, "-", "-"};
    o.pluginName = r.pluginName;
    o.filter = r.filter;
    o.scripts = r.scripts;
    o.noMmx = r.noMmx;
    o.memory = r.memory;
    o.raw = true;
    o.rawW = r.w;
    o.rawH = r.h;
    o.modulo = r.modulo;
    SetHostMMX(!o.noMmx && ProcessorHasMMX());
    return RunCommand(o);
}
