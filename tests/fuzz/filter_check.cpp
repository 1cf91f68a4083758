/*
 * Plays the host for one filter session decoded from raw bytes and compares the outcome with
 * independently built expectations. TInput decodes the bytes, and TSession::Run turns them into
 * settings, takes the filter from FilterInit to FilterEnd and then rebuilds the expected frame
 * from snapshots taken beforehand. The first broken expectation ends the session with a message
 * that carries the settings; an empty string means success. The host's MMX answer and the
 * allocation counter live in globals, because the callbacks take no context argument, so sessions
 * must not overlap.
 */
#include "tests/fuzz/filter_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/colour.h"
#include "engine/smooth.h"
#include "engine/x86/dispatch.h"
#include "engine/x86/kernels.h"
#include "plugin/filter_data.h"
#include "plugin/frame_callbacks.h"
#include "plugin/script.h"
#include "tests/support/host_frame.h"
#include "tests/support/kernel_override.h"
#include "tests/support/smooth_reference.h"

namespace {

constexpr size_t kGuard = THostFrame::kGuard;
constexpr size_t kInstanceBytes = sizeof(TFilterData);  // 37, or 57 with 8-byte pointers
constexpr size_t kMaxPlainWindowPixels = 400;

struct TInput {
    const uint8_t* data;
    size_t size;
    uint8_t Byte(size_t k) const { return k < size ? data[k] : 0; }
    // Assembled as unsigned, so that shifting the top byte into the sign bit is well defined. An
    // input of just 2C 01 gives 0x012C = 300, and four FF bytes give -1.
    int32_t Int(size_t k) const {
        return static_cast<int32_t>(uint32_t(Byte(k)) | uint32_t(Byte(k + 1)) << 8 | uint32_t(Byte(k + 2)) << 16 |
                                    uint32_t(Byte(k + 3)) << 24);
    }
};

// FilterStart's allocations, the nth of which fails (0: none).
int allocationToFail = 0;
int allocationsMade = 0;
// The counter rises before the comparison, so requests are numbered from 1 and an allocationToFail
// of 0 never matches. Requests after the failing one succeed again, which leaves FilterStart with
// a mix of obtained and missing buffers to deal with.
void* FailingAlloc(size_t bytes) { return ++allocationsMade == allocationToFail ? nullptr : std::malloc(bytes); }

bool hostMMX = false;
bool VDCALL HostMMX() { return hostMMX; }
bool VDCALL HostFPU() { return true; }

// A kernel set without its row driver: every window through its per-pixel kernel.
TEngineKernels PerPixelOf(const TEngineKernels& set) {
    TEngineKernels kernels = set;
    kernels.rows = nullptr;
    return kernels;
}

// The x87 tag word: 0xFFFF when every register is free, as it must be after a plane that
// AccumulateMMX totalled has been closed with EMMS.
uint16_t X87TagWord() {
    // FNSTENV stores a 28-byte environment with the tag word in bytes 8 and 9. It also masks the
    // x87 exceptions as a side effect, so FLDENV loads the same environment back and the probe
    // leaves the unit as it found it.
    uint8_t env[28];
    __asm__ volatile("fnstenv %0\n\tfldenv %0" : "+m"(env) : : "memory");
    return static_cast<uint16_t>(env[8] | env[9] << 8);
}

// The first limit characters of the formatted text, as the bounded text callbacks must write them.
std::string Bounded(const char* text, int limit) { return std::string(text).substr(0, size_t(limit)); }

// One session for one input. Run fills the members in stages, and the order matters: the settings
// first, then the instance record, then the bitmaps that fa_ points to. The input is held by
// reference and must outlive the session.
class TSession {
public:
    explicit TSession(const TInput& in) : in_(in) {}
    std::string Run();

private:
    std::string Fail(const std::string& what) const;
    std::string CheckTexts();

    const TInput& in_;
    FilterActivation fa_{};
    FilterFunctions ff_{nullptr, nullptr, HostFPU, HostMMX};
    std::unique_ptr<uint8_t[]> instance_;
    // Width and height may be zero or negative, so code below tests both before it sizes a buffer
    // from them.
    int32_t w_ = 0, h_ = 0, srcModulo_ = 0, dstModulo_ = 0, failAllocation_ = 0;
    bool mmx_ = false, shared_ = false, fast_ = true;
    TSimdLevel ceiling_ = kSimdLevels;
    std::string settings_;
};

std::string TSession::Fail(const std::string& what) const { return what + " [" + settings_ + "]"; }

// Builds the expected texts from the record itself, so it has to run after ScriptConfig has stored
// the parameters. The interlaced field is one byte: a script value of 256 is stored as 0 and must
// read "no" and "0" here.
std::string TSession::CheckTexts() {
    const TFilterData* fd = reinterpret_cast<const TFilterData*>(instance_.get());
    const int32_t diameter = fd->diameter, threshold = fd->threshold;
    const uint8_t interlaced = fd->interlaced;
    char full[128];
    std::snprintf(full, sizeof full, " (diam: %d, str: %d, inter: %s)", int(diameter), int(threshold),
                  interlaced ? "yes" : "no");
    const std::string description = full;
    std::snprintf(full, sizeof full, "Config(%d, %d, %u)", int(diameter), int(threshold), unsigned(interlaced));
    const std::string scriptLine = full;

    // Buffers of exactly limit + 1 bytes: a byte written past them is a heap overflow.
    const int limit = in_.Byte(17) % 64;
    std::unique_ptr<char[]> text(new char[size_t(limit) + 1]);
    // The fill is not zero, so a callback that omits the terminator cannot pass by luck. With a
    // limit of 0 the buffer is a single byte, which must become the terminator.
    std::memset(text.get(), 0x55, size_t(limit) + 1);
    FilterString2(&fa_, &ff_, text.get(), limit);
    if (text.get() != Bounded(description.c_str(), limit))
        return Fail("FilterString2 with limit " + std::to_string(limit) + " wrote \"" + text.get() + "\"");
    // Filled again so that the text left by FilterString2 cannot pass for this callback's output.
    std::memset(text.get(), 0x55, size_t(limit) + 1);
    if (!FilterScriptString(&fa_, &ff_, text.get(), limit)) return Fail("FilterScriptString returned false");
    if (text.get() != Bounded(scriptLine.c_str(), limit))
        return Fail("FilterScriptString with limit " + std::to_string(limit) + " wrote \"" + text.get() + "\"");
    // The legacy callback gets no length; the longest description is 50 characters.
    std::unique_ptr<char[]> legacy(new char[51]);
    // The 50 characters are 8 + 11 + 7 + 11 + 9 + 3 + 1: the fixed pieces, two numbers as long as
    // -2147483648, and "yes". The 51st byte holds the terminator, so a longer wording needs a
    // larger buffer.
    FilterString(&fa_, &ff_, legacy.get());
    if (legacy.get() != description) return Fail(std::string("FilterString wrote \"") + legacy.get() + "\"");
    return "";
}

std::string TSession::Run() {
    const int32_t args[3] = {in_.Int(0), in_.Int(4), in_.Int(8)};
    const uint8_t flags = in_.Byte(16);
    w_ = in_.Byte(12) % 44 - 2;
    if (flags & 0x20) w_ *= 8;
    h_ = in_.Byte(13) % 28 - 2;
    // The test on w_ keeps the division away from zero and negative widths. At the widest, 41 * 8
    // = 328, 672 / 328 gives 2, so taller frames are cut to 2 rows; heights of zero or below stay
    // as they are.
    if (w_ > 0 && h_ > kMaxCheckPixels / w_) h_ = std::max(1, kMaxCheckPixels / w_);
    mmx_ = flags & 0x01;
    shared_ = flags & 0x02;
    // No ceiling, then SSE2, MMX and plain C++; a level added above AVX2 changes no seed's meaning.
    const int32_t down = (flags >> 2) & 3;
    // Flags of 0x08 give down = 2, two levels below AVX2.
    ceiling_ = down == 0 ? kSimdLevels : static_cast<TSimdLevel>(kSimdAVX2 - down);
    // This flag adds one more comparison near the end of Run; it does not change which kernels
    // FilterRun uses.
    fast_ = !(flags & 0x10);
    failAllocation_ = flags >> 6;
    srcModulo_ = in_.Byte(14) % 16;
    // A shared frame has one row layout, so byte 15 is ignored then.
    dstModulo_ = shared_ ? srcModulo_ : in_.Byte(15) % 16;
    settings_ = "Config(" + std::to_string(args[0]) + ", " + std::to_string(args[1]) + ", " + std::to_string(args[2]) +
                "), " + std::to_string(w_) + "x" + std::to_string(h_) + ", modulo " + std::to_string(srcModulo_) +
                "/" + std::to_string(dstModulo_) + (shared_ ? ", shared" : "") + (mmx_ ? ", MMX" : ", no MMX") +
                ", kernels up to " + std::to_string(ceiling_) + (fast_ ? "" : ", per-pixel driver") +
                (failAllocation_ ? ", allocation " + std::to_string(failAllocation_) + " fails" : "");

    // The host's instance data: exactly 37 bytes, holding whatever the heap left there.
    instance_.reset(new uint8_t[kInstanceBytes]);
    std::memset(instance_.get(), 0xA3, kInstanceBytes);
    TFilterData* fd = reinterpret_cast<TFilterData*>(instance_.get());
    fa_.filter_data = fd;

    // Must be set before FilterInit, whose choice of accumulator is checked against it.
    hostMMX = mmx_;
    if (FilterInit(&fa_, &ff_) != 0) return Fail("FilterInit did not return 0");
    const TAccumulateProc chosen = fd->accumulate;
    if (chosen != (mmx_ ? AccumulateMMX : AccumulatePlain)) return Fail("FilterInit chose the wrong accumulator");
    if (fd->diameter != 11 || fd->threshold != 200 || fd->interlaced != 0) return Fail("FilterInit's defaults");

    // Three script values, exactly, noise around each integer.
    std::unique_ptr<CScriptValue[]> argv(new CScriptValue[3]);
    for (int k = 0; k < 3; ++k) {
        std::memset(&argv[k], 0x5A, sizeof argv[k]);
        argv[k].intValue = args[k];
    }
    uint8_t before[kInstanceBytes];
    std::memcpy(before, fd, kInstanceBytes);
    ScriptConfig(nullptr, &fa_, argv.get(), 3);
    // Diameter and threshold must arrive unclamped, negative values included, while interlaced
    // keeps the low byte: 511 becomes 255.
    if (fd->diameter != args[0] || fd->threshold != args[1] || fd->interlaced != uint8_t(args[2]))
        return Fail("ScriptConfig stored other values");
    // Compares the bytes before diameter and those from accumulate onwards. This relies on the
    // three parameters lying together between those two offsets; a field added among them would
    // escape the check.
    if (std::memcmp(before, fd, offsetof(TFilterData, diameter)) != 0 ||
        std::memcmp(before + offsetof(TFilterData, accumulate), instance_.get() + offsetof(TFilterData, accumulate),
                    kInstanceBytes - offsetof(TFilterData, accumulate)) != 0)
        return Fail("ScriptConfig wrote fields other than the three parameters");

    std::string failure = CheckTexts();
    if (!failure.empty()) return failure;

    // The source: the input's pixels; padding bytes of their own. The destination: a pattern whose
    // fourth bytes and padding must survive.
    THostFrame src(w_, h_, srcModulo_);
    // When memory is shared this frame is empty and dst refers to src.
    THostFrame ownDst(shared_ ? 0 : w_, shared_ ? 0 : h_, dstModulo_);
    THostFrame& dst = shared_ ? src : ownDst;
    // Clamping keeps the pointer within the input and the subtraction from wrapping when the input
    // is shorter than the header; pixelBytes is then 0 and a formula supplies the picture.
    const uint8_t* pixels = in_.data + std::min(in_.size, kCheckHeaderBytes);
    const size_t pixelBytes = in_.size - std::min(in_.size, kCheckHeaderBytes);
    // Covers the whole frame first; the pixel loop then overwrites the pixels and leaves the
    // pattern in the padding.
    for (size_t t = 0; t < src.frameBytes; ++t) src.Frame()[t] = static_cast<uint8_t>(0xA5 ^ t);
    for (int32_t y = 0; y < h_; ++y)
        for (int32_t x = 0; x < w_; ++x)
            for (int c = 0; c < 4; ++c) {
                // Counts pixel bytes without the padding, so changing the modulo does not shift
                // the picture. With 3 pixel bytes, k = 3 starts again at the first.
                const size_t k = (size_t(y) * size_t(w_) + size_t(x)) * 4 + size_t(c);
                src.Pixel(y, x)[c] = pixelBytes ? pixels[k % pixelBytes] : static_cast<uint8_t>(k * 73 + 11);
            }
    if (!shared_)
        for (size_t t = 0; t < dst.frameBytes; ++t) dst.Frame()[t] = static_cast<uint8_t>(t * 29 + 0x3B);
    // The snapshots include the guard bytes, so comparing whole vectors also catches writes
    // outside the frame.
    const std::vector<uint8_t> srcBefore = src.bytes;
    const std::vector<uint8_t> dstBefore = dst.bytes;

    fa_.src = &src.bitmap;
    fa_.dst = &dst.bitmap;
    std::optional<TKernelOverride> kernels;
    // Held in an optional so that the override can end before the reference is computed.
    kernels.emplace(ceiling_);
    allocationToFail = failAllocation_;
    allocationsMade = 0;
    SetBufferAllocator(FailingAlloc, nullptr);
    src.Poison();
    if (!shared_) dst.Poison();
    const int started = FilterStart(&fa_, &ff_);
    // Read before FilterRun and FilterEnd, to capture what FilterStart itself left in the record.
    const bool hasBuffers = fd->lumaPlane && fd->chromaIn && fd->chromaOut;
    // Called even if FilterStart failed, since the pass-through after a refused allocation is
    // checked too.
    const int ran = FilterRun(&fa_, &ff_);
    // Taken straight after FilterRun, before later calls can alter the x87 state.
    const uint16_t tags = X87TagWord();
    uint8_t record[kInstanceBytes];
    // Keeps the record as FilterRun used it; the reference parameters are derived from this copy
    // after FilterEnd.
    std::memcpy(record, fd, kInstanceBytes);
    const int ended = FilterEnd(&fa_, &ff_);
    src.Unpoison();
    if (!shared_) dst.Unpoison();
    // The kernel override and the allocator are undone before the first return below, so a failed
    // check does not leave them in force for the next input.
    kernels.reset();
    SetBufferAllocator(nullptr, nullptr);

    // An allocation that fails: FilterStart reports it and keeps nothing, and the frames pass through.
    const bool refused = w_ > 0 && h_ > 0 && failAllocation_ > 0;
    // An empty frame is expected to need no buffers, so a requested failure has no effect there
    // and the ordinary checks apply.
    if (refused) {
        if (started != 1 || hasBuffers) return Fail("a failed allocation was not reported, or buffers were kept");
        if (ran != 0 || ended != 0) return Fail("run or end after a failed start did not return 0");
        if (!shared_ && src.bytes != srcBefore) return Fail("FilterRun wrote to the source frame");
        std::vector<uint8_t> expected = dstBefore;
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) {
                // Separate offsets, because the two frames may have different modulos.
                const size_t from = size_t(src.Pixel(y, x) - src.bytes.data()),
                             to = size_t(dst.Pixel(y, x) - dst.bytes.data());
                std::copy_n(srcBefore.begin() + from, 3, expected.begin() + to);
            }
        if (dst.bytes != expected) return Fail("a frame without buffers is not the source's blue, green and red");
        return "";
    }
    if (started != 0 || ran != 0 || ended != 0)
        return Fail("start, run, end returned " + std::to_string(started) + ", " + std::to_string(ran) + ", " +
                    std::to_string(ended));
    if (hasBuffers != (w_ > 0 && h_ > 0)) return Fail("FilterStart's buffers do not match the frame");
    if (tags != 0xFFFF) return Fail("the x87 registers are still in use after FilterRun (tag word " +
                                    std::to_string(tags) + ")");
    if (!shared_ && src.bytes != srcBefore) return Fail("FilterRun wrote to the source frame");

    // What the frame must hold: the reference passes around the per-pixel path, written over the
    // destination as it was, blue, green and red only.
    std::vector<uint8_t> expected = dstBefore;
    if (w_ > 0 && h_ > 0) {
        const size_t n = size_t(w_) * size_t(h_);
        // The reference starts from the snapshot, since a shared source has been overwritten with
        // the filter's output by now.
        THostFrame srcCopy(w_, h_, srcModulo_);
        std::copy(srcBefore.begin(), srcBefore.end(), srcCopy.bytes.begin());
        std::vector<uint8_t> luma(n);
        // The preset value makes a sample that the smoothing never writes show up as a difference.
        std::vector<TChromaSample> chroma(n), smoothed(n, TChromaSample{0x5A5A, -0x5A5B});
        RgbToYiq(srcCopy.Frame(), srcCopy.modulo, w_, h_, luma.data(), chroma.data());

        TFilterData record37;
        std::memcpy(&record37, record, kInstanceBytes);
        const TSmoothParams reference = SmoothParamsOf(record37);
        // The MMX answer also decides which limit test applies, so the expected picture can depend
        // on flag 0x01.
        if (reference.test != (mmx_ ? kSquareAtMostLimit : kSquareBelowLimit))
            return Fail("the record does not map onto the test of its accumulator");
        SmoothChroma(reference, PerPixelOf(KernelSet(kSimdNone)), w_, h_, chroma.data(), smoothed.data());
        // The windows written out plainly cost many times the engine's work; frames of a few
        // hundred pixels already give windows of every kind (cut, banded, wider than a band).
        if (n <= kMaxPlainWindowPixels && smoothed != ReferenceSmooth(reference, w_, h_, chroma))
            return Fail("the per-pixel path differs from the windows written out plainly");
        if (!fast_) {
            // The same kernels through the per-pixel path alone.
            std::vector<TChromaSample> perPixel(n);
            // The earlier override has ended, so the ceiling is set again for EngineKernels.
            const TKernelOverride ceiling(ceiling_);
            SmoothChroma(reference, PerPixelOf(EngineKernels(mmx_)), w_, h_, chroma.data(), perPixel.data());
            if (perPixel != smoothed)
                return Fail("the per-pixel path of the kernels in use differs from the reference");
        }

        THostFrame out(w_, h_, dstModulo_);
        std::copy(dstBefore.begin(), dstBefore.end(), out.bytes.begin());
        YiqToRgb(luma.data(), smoothed.data(), w_, h_, out.Frame(), out.modulo);
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) {
                // Three bytes are copied per pixel, so the expected fourth byte and padding still
                // come from dstBefore, whatever YiqToRgb did to them in out.
                const size_t at = size_t(out.Pixel(y, x) - out.bytes.data());
                std::copy_n(out.bytes.begin() + at, 3, expected.begin() + at);
            }
    }
    if (dst.bytes != expected) {
        const size_t at = size_t(std::mismatch(dst.bytes.begin(), dst.bytes.end(), expected.begin()).first -
                                 dst.bytes.begin());
        const bool guard = at < kGuard || at >= kGuard + dst.frameBytes;
        // Wraps when the difference lies in the leading guard, so it is used only for positions
        // inside the frame. With w_ = 3, offset 9 in a row is byte 1 of pixel 2, and offsets from
        // 12 on are padding.
        const size_t t = at - kGuard;
        const size_t y = guard ? 0 : t / dst.rowBytes, x = guard ? 0 : t % dst.rowBytes;
        std::string where = guard ? "a guard byte"
                            : x >= 4 * size_t(std::max(w_, 0))
                                ? "row padding of row " + std::to_string(y)
                                : "byte " + std::to_string(x % 4) + " of pixel (" + std::to_string(x / 4) + ", " +
                                      std::to_string(y) + ")";
        return Fail("destination differs from the reference at " + where + ": " + std::to_string(dst.bytes[at]) +
                    " instead of " + std::to_string(expected[at]));
    }
    return "";
}

}  // namespace

// A null pointer with size 0 is acceptable, as data is read only below size.
std::string CheckFilterInput(const uint8_t* data, size_t size) {
    TInput in{data, size};
    TSession session(in);
    return session.Run();
}
