/*
 * Turns a request, a hello and the per-frame messages into bytes and back. Numbers go out lowest
 * byte first and texts as a length followed by their bytes, with no field tags, so a decoder must
 * take the fields in exactly the order its encoder puts them. Requests and hellos are pulled
 * through the caller's read function, and the first value out of bounds throws HostError. Frame
 * messages have a fixed size and are coded in the caller's own arrays.
 */
#include "tools/vdfhost/worker_protocol.h"

#include <cstring>

#include "tools/vdfhost/error.h"
#include "tools/vdfhost/picture.h"

namespace {

constexpr char kMagic[4] = {'V', 'D', 'F', 'W'};
constexpr char kHelloMagic[4] = {'V', 'D', 'F', 'H'};
constexpr uint32_t kVersion = 2;
constexpr uint32_t kMostSlots = 64;
constexpr uint32_t kLongestText = 1 << 20;
constexpr uint32_t kMostScripts = 1 << 16;
// One bit each, or-ed into a single number. The decoder takes their union, 7, as the highest
// value, so a new flag must be the next free bit and join that mask too.
constexpr uint32_t kNoMmx = 1, kMemory = 2, kAlone = 4;

void Put(std::vector<uint8_t>& out, uint32_t value) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

void Put(std::vector<uint8_t>& out, const std::string& text) {
    Put(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Keeps only a reference to the read function, which must outlive it.
struct Reader {
    const std::function<bool(void*, size_t)>& read;

    void Bytes(void* data, size_t size) {
        if (!read(data, size)) throw HostError("the worker's request ends early");
    }
    uint32_t Number(uint32_t high, const char* what) {
        uint8_t b[4];
        Bytes(b, 4);
        // Bytes 2, 1, 0, 0 give 258. The top byte is cast first because shifting a promoted int of
        // 128 or more by 24 would leave int's range.
        uint32_t value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        if (value > high) throw HostError(std::string("the worker's request has a bad ") + what);
        return value;
    }
    std::string Text(const char* what) {
        // The length is checked before the string is allocated, so a corrupt one costs at most 1
        // MiB.
        std::string text(Number(kLongestText, what), '\0');
        if (!text.empty()) Bytes(text.data(), text.size());
        return text;
    }
};

}  // namespace

std::vector<uint8_t> EncodeWorkerRequest(const WorkerRequest& r) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    Put(out, kVersion);
    Put(out, r.plugin);
    Put(out, r.pluginName);
    Put(out, r.filter);
    Put(out, (r.noMmx ? kNoMmx : 0) | (r.memory ? kMemory : 0) | (r.alone ? kAlone : 0));
    Put(out, static_cast<uint32_t>(r.w));
    Put(out, static_cast<uint32_t>(r.h));
    Put(out, static_cast<uint32_t>(r.modulo));
    Put(out, static_cast<uint32_t>(r.scripts.size()));
    for (const std::string& line : r.scripts) Put(out, line);
    // Shifted by one so that -1 travels as 0; 0x1F80 goes out as 0x1F81, and the decoder subtracts
    // the one again.
    Put(out, static_cast<uint32_t>(r.mxcsr + 1));
    Put(out, r.frames);
    Put(out, static_cast<uint32_t>(r.slots));
    return out;
}

WorkerRequest DecodeWorkerRequest(const std::function<bool(void*, size_t)>& read) {
    Reader in{read};
    char magic[4];
    in.Bytes(magic, 4);
    if (std::memcmp(magic, kMagic, 4) != 0)
        throw HostError("vdfhost.exe worker reads a request from the Linux vdfhost on its standard input");
    // Number refuses a higher version, the comparison a lower one.
    if (in.Number(kVersion, "version") != kVersion) throw HostError("the worker's request has a bad version");
    WorkerRequest r;
    r.plugin = in.Text("plug-in");
    r.pluginName = in.Text("plug-in name");
    r.filter = in.Text("filter");
    const uint32_t flags = in.Number(kNoMmx | kMemory | kAlone, "flags");
    r.noMmx = flags & kNoMmx;
    r.memory = flags & kMemory;
    r.alone = flags & kAlone;
    r.w = static_cast<int>(in.Number(kMaxPictureSide, "width"));
    r.h = static_cast<int>(in.Number(kMaxPictureSide, "height"));
    // A negative padding fails here as well: -1 arrives as 4294967295.
    r.modulo = static_cast<int>(in.Number(65536, "row padding"));
    if (r.w < 1 || r.h < 1) throw HostError("the worker's request has a bad size");
    for (uint32_t n = in.Number(kMostScripts, "script count"); n > 0; --n) r.scripts.push_back(in.Text("script line"));
    r.mxcsr = static_cast<int>(in.Number(0x10000, "MXCSR")) - 1;
    r.frames = in.Text("frames file");
    r.slots = static_cast<int>(in.Number(kMostSlots, "slot count"));
    if (r.slots < 1) throw HostError("the worker's request has a bad slot count");
    return r;
}

std::vector<uint8_t> EncodeWorkerHello(const WorkerHello& hello) {
    std::vector<uint8_t> out(kHelloMagic, kHelloMagic + 4);
    Put(out, hello.filter);
    Put(out, hello.mmx ? 1u : 0u);
    return out;
}

WorkerHello DecodeWorkerHello(const std::function<bool(void*, size_t)>& read) {
    char magic[4];
    // Read without Reader, so that a worker that ends before its hello gets a message of its own.
    if (!read(magic, 4)) throw HostError("the worker ended before it loaded the plug-in");
    if (std::memcmp(magic, kHelloMagic, 4) != 0) throw HostError("the worker's answer is no hello");
    Reader in{read};
    WorkerHello hello;
    hello.filter = in.Text("filter");
    hello.mmx = in.Number(1, "MMX flag") != 0;
    return hello;
}

namespace {

void PutAt(uint8_t* out, uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out[k] = static_cast<uint8_t>(value >> (8 * k));
}

uint64_t GetAt(const uint8_t* in, int bytes) {
    uint64_t value = 0;
    // Widened before the shift, which reaches 56 bits for an 8-byte value.
    for (int k = 0; k < bytes; ++k) value |= static_cast<uint64_t>(in[k]) << (8 * k);
    return value;
}

uint32_t Slot(const uint8_t* in, int slots) {
    const uint64_t slot = GetAt(in, 4);
    // With 4 slots, 0 to 3 pass. Callers use the result to find a frame in shared memory, so it
    // must be in range.
    if (slot >= static_cast<uint64_t>(slots)) throw HostError("a frame message names slot " + std::to_string(slot) +
                                                              " of " + std::to_string(slots));
    return static_cast<uint32_t>(slot);
}

}  // namespace

void EncodeFrameMessage(uint32_t slot, uint8_t out[kFrameMessageBytes]) { PutAt(out, slot, 4); }

uint32_t DecodeFrameMessage(const uint8_t in[kFrameMessageBytes], int slots) { return Slot(in, slots); }

void EncodeFrameAnswer(uint32_t slot, uint64_t nanoseconds, uint8_t out[kFrameAnswerBytes]) {
    PutAt(out, slot, 4);
    PutAt(out + 4, nanoseconds, 8);
}

uint32_t DecodeFrameAnswer(const uint8_t in[kFrameAnswerBytes], int slots, uint64_t& nanoseconds) {
    // Set before the slot is checked, so it is overwritten even when Slot throws.
    nanoseconds = GetAt(in + 4, 8);
    return Slot(in, slots);
}
