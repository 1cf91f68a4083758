/*
 * Runs the filter in a Windows process on frames that another process keeps in a shared file.
 * WorkerCommand reads one request from standard input, maps the file, sets up the filter and
 * answers with a hello; from then on SharedEnds feeds RunPipeline. For each frame only small
 * messages pass through the standard streams, while the picture stays in the mapping and is
 * filtered in place. The end of standard input ends the run.
 */
#include "tools/vdfhost/worker.h"

#include <string>

#include "tools/vdfhost/address_space.h"
#include "tools/vdfhost/error.h"
#include "tools/vdfhost/options.h"
#include "tools/vdfhost/plugin.h"
#include "tools/vdfhost/progress.h"
#include "tools/vdfhost/run.h"
#include "tools/vdfhost/session.h"
#include "tools/vdfhost/text.h"
#include "tools/vdfhost/worker_protocol.h"

#include <windows.h>

namespace {

// Exactly size bytes, unbuffered (the messages after the request are the front end's frames); false
// at the end of the input.
bool ReadExactly(HANDLE h, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        DWORD got = 0;
        // ReadFile may return fewer bytes than asked, as on a pipe, so the loop asks for the rest;
        // a failure counts as the end too.
        if (!ReadFile(h, p, static_cast<DWORD>(size), &got, nullptr) || got == 0) return false;
        p += got;
        size -= got;
    }
    return true;
}

void WriteExactly(HANDLE h, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(h, p, static_cast<DWORD>(size), &put, nullptr) || put == 0)
            throw HostError("the Linux vdfhost has closed the worker's output");
        p += put;
        size -= put;
    }
}

// The front end's file of frames, mapped: slots of frameBytes each.
class SharedFrames {
public:
    SharedFrames(const std::string& path, size_t bytes) {
        file_ = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) Fail(path);
        mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READWRITE, 0, 0, nullptr);
        if (!mapping_) Fail(path);
        view_ = static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes));
        if (!view_) Fail(path);
    }
    ~SharedFrames() {
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    uint8_t* data() const { return view_; }

private:
    [[noreturn]] void Fail(const std::string& path) {
        throw HostError("the worker cannot map the frames' memory " + path + " (error " + std::to_string(GetLastError()) +
                        ")");
    }
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
    uint8_t* view_ = nullptr;
};

// The frames as the front end hands them: a slot's number in, the slot filtered in place, its number
// and the filter's time out.
class SharedEnds : public FrameEnds {
public:
    // Keeps a reference to frames, which must outlive it.
    SharedEnds(const SharedFrames& frames, size_t frameBytes, int slots)
        : frames_(frames), frameBytes_(frameBytes), slots_(slots), in_(GetStdHandle(STD_INPUT_HANDLE)),
          out_(GetStdHandle(STD_OUTPUT_HANDLE)) {}
    // 0 because each picture lies in the mapping; Next and Place ignore the buffer they get.
    size_t BufferBytes() const override { return 0; }
    const uint8_t* Next(std::vector<uint8_t>&, uint32_t& tag) override {
        uint8_t message[kFrameMessageBytes];
        if (!ReadExactly(in_, message, sizeof message)) return nullptr;
        tag = DecodeFrameMessage(message, slots_);
        return At(tag);
    }
    // The same address that Next gave, so the output replaces the input in its slot.
    uint8_t* Place(std::vector<uint8_t>&, uint32_t tag) override { return At(tag); }
    void Put(const uint8_t*, uint32_t tag, uint64_t nanoseconds) override {
        uint8_t answer[kFrameAnswerBytes];
        EncodeFrameAnswer(tag, nanoseconds, answer);
        WriteExactly(out_, answer, sizeof answer);
    }

private:
    // Slots lie end to end: at 640x480 a frame is 1228800 bytes, so slot 2 starts at byte 2457600.
    uint8_t* At(uint32_t slot) const { return frames_.data() + slot * frameBytes_; }
    const SharedFrames& frames_;
    size_t frameBytes_;
    int slots_;
    HANDLE in_, out_;
};

}  // namespace

int WorkerCommand() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    WorkerRequest r = DecodeWorkerRequest([&](void* data, size_t size) { return ReadExactly(in, data, size); });
    Options o;
    o.command = "run";
    // The two '-' fill the places of INPUT and OUTPUT; frames come through SharedEnds, and Session
    // reads only the plug-in's path.
    o.positional = {r.plugin, "-", "-"};
    o.pluginName = r.pluginName;
    o.filter = r.filter;
    o.scripts = r.scripts;
    o.noMmx = r.noMmx;
    o.memory = r.memory;
    o.mxcsr = r.mxcsr;
    o.raw = true;
    o.rawW = r.w;
    o.rawH = r.h;
    o.modulo = r.modulo;
    const bool mmx = !o.noMmx && ProcessorHasMMX();
    // Set before Session, which loads the plug-in and runs the script lines.
    SetHostMMX(mmx);
    if (o.mxcsr >= 0 && !ProcessorHasSSE()) throw HostError("--mxcsr needs a processor with SSE");
    SetHostMxcsr(o.mxcsr);

    // Widened before the first multiplication, so the whole product is formed in size_t; four
    // bytes a pixel.
    const size_t frameBytes = static_cast<size_t>(o.rawW) * o.rawH * 4;
    // No more frames can be on their way than the front end's slots.
    const int depth = r.alone ? 1 : r.slots;
    std::vector<uint64_t> blocks = PipelineBlocks(o, 0, depth);
    // PipelineBlocks was told 0 buffer bytes, so the mapping of all slots is added here and
    // checked before it is made.
    blocks.push_back(static_cast<uint64_t>(frameBytes) * static_cast<uint64_t>(r.slots));
    RequireAddressSpace(std::to_string(o.rawW) + "x" + std::to_string(o.rawH) + " frames", blocks);
    // Declared before s and ends, so it is unmapped only after both are gone.
    SharedFrames frames(r.frames, frameBytes * static_cast<size_t>(r.slots));
    Session s(o);
    WorkerHello hello;
    hello.filter = std::string(s.instance->name()) + s.instance->Description();
    hello.mmx = mmx;
    const std::vector<uint8_t> said = EncodeWorkerHello(hello);
    // Goes out before RunPipeline starts, since Put writes its answers to the same stream. If the
    // plug-in or a script line throws in Session, no hello is sent.
    WriteExactly(GetStdHandle(STD_OUTPUT_HANDLE), said.data(), said.size());

    SharedEnds ends(frames, frameBytes, r.slots);
    Progress quiet(false, 0);
    bool cut = false;
    RunPipeline(o, s, ends, quiet, cut, depth);
    return kExitDone;
}
