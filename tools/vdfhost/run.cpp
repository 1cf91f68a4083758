#include "tools/vdfhost/run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/vdfhost/address_space.h"
#include "tools/vdfhost/error.h"
#include "tools/vdfhost/frame.h"
#include "tools/vdfhost/io.h"
#include "tools/vdfhost/memory.h"
#include "tools/vdfhost/picture.h"
#include "tools/vdfhost/progress.h"
#include "tools/vdfhost/run_checks.h"
#include "tools/vdfhost/session.h"

namespace {

// One instance of the filter and the two frame records it is started with.
struct FilterJob {
    FilterJob(std::unique_ptr<FilterInstance> instance, int w, int h, int modulo)
        : instance(std::move(instance)), src(w, h, modulo, false), dst(w, h, modulo, false) {}
    std::unique_ptr<FilterInstance> instance;
    HostFrame src, dst;  // records only, pointed at each frame's pixels in turn
};

// A frame on its way: the picture as read and written (top row first, rows without padding: in
// picture, or where the pipeline's ends keep it), and the host's two frames for it.
struct FrameSlot {
    FrameSlot(std::vector<uint8_t> picture, int w, int h, int modulo)
        : picture(std::move(picture)), src(w, h, modulo), dst(w, h, modulo) {}
    std::vector<uint8_t> picture;
    const uint8_t* in = nullptr;  // the picture read
    uint8_t* out = nullptr;       // where the output picture goes
    uint64_t nanoseconds = 0;     // the filter's time on it
    HostFrame src, dst;
};

// The per-frame step, the same for a picture and for every raw frame, in its three parts: the
// picture into the source frame and the output frame prepared from it; the filter on the two; the
// output back into the picture. The pipeline runs the parts on different threads.
void LoadFrame(FrameSlot& slot) { LoadFrames(slot.in, slot.src, slot.dst); }

void FilterFrame(FilterJob& job, FrameSlot& slot) {
    job.src.PointAt(slot.src);
    job.dst.PointAt(slot.dst);
    const auto start = std::chrono::steady_clock::now();
    job.instance->Run();
    slot.nanoseconds = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

void StoreFrame(FrameSlot& slot) { slot.dst.Store(slot.out); }

void ReportMemory(const Options& o, long long frame) {
    if (o.memory)
        WriteStderr("memory after frame " + std::to_string(frame) + ": " + DescribeMemory(CurrentMemoryUse()) + "\n");
}

// ---- the pipeline of raw frames ----

// Frames move through slots: the reader fills a free one, the job whose turn the frame is filters it
// in place, and the writer writes the slots out in frame order and frees them. Frame n belongs to
// job n mod J, so every instance sees its frames in order, and all are called by their own thread only.
class FramePipeline {
public:
    FramePipeline(std::vector<std::unique_ptr<FilterJob>>& jobs, FrameEnds& ends, const Options& o, size_t slots)
        : jobs_(jobs), ends_(ends), o_(o), copiesInJobs_(jobs.size() > 1) {
        for (size_t k = 0; k < slots; ++k)
            slots_.push_back(std::make_unique<Slot>(std::vector<uint8_t>(ends.BufferBytes()), o.rawW, o.rawH, o.modulo));
    }

    // Enough for the reader and the writer to work while every job filters a frame, and one frame
    // queued for each job; fewer when asked.
    static size_t SlotCount(size_t jobs, int asked) {
        return asked > 0 ? std::min(static_cast<size_t>(asked), jobs * 2 + 2) : jobs * 2 + 2;
    }

    // Frames read (and written, when nothing failed).
    long long Run(Progress& progress) {
        progress_ = &progress;
        std::vector<std::thread> threads;
        try {
            for (size_t j = 0; j < jobs_.size(); ++j) threads.emplace_back([this, j] { Guarded([&] { Filter(j); }); });
            threads.emplace_back([this] { Guarded([&] { Write(); }); });
        } catch (...) {
            Fail(std::current_exception());
        }
        Guarded([&] { Read(); });
        for (std::thread& t : threads) t.join();
        if (error_) std::rethrow_exception(error_);
        return read_;
    }

    // Whether the input held more frames than --frames let through.
    bool cut() const { return cut_; }

private:
    enum class State { Free, Reading, Filled, Done };
    struct Slot : FrameSlot {
        using FrameSlot::FrameSlot;
        State state = State::Free;
        long long frame = -1;
        uint32_t tag = 0;
    };

    template <typename Work>
    void Guarded(Work work) {
        try {
            work();
        } catch (...) {
            Fail(std::current_exception());
        }
    }

    void Fail(std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = e;
        changed_.notify_all();
    }

    bool Stopped() const { return error_ != nullptr; }

    Slot* Find(State state, long long frame) {
        for (auto& s : slots_)
            if (s->state == state && (frame < 0 || s->frame == frame)) return s.get();
        return nullptr;
    }

    void Read() {
        for (long long n = 0; o_.frames < 0 || n < o_.frames; ++n) {
            Slot* slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return Stopped() || Find(State::Free, -1); });
                if (Stopped()) break;
                slot = Find(State::Free, -1);
                slot->state = State::Reading;
            }
            slot->in = ends_.Next(slot->picture, slot->tag);
            const bool got = slot->in != nullptr;
            if (got && !copiesInJobs_) LoadFrame(*slot);
            std::lock_guard<std::mutex> lock(mutex_);
            if (!got) {
                slot->state = State::Free;
                break;
            }
            slot->frame = n;
            slot->state = State::Filled;
            read_ = n + 1;
            changed_.notify_all();
        }
        if (o_.frames >= 0 && read_ == o_.frames && !Stopped()) cut_ = ends_.MoreAfter();
        std::lock_guard<std::mutex> lock(mutex_);
        inputEnded_ = true;
        changed_.notify_all();
    }

    void Filter(size_t j) {
        FilterJob& job = *jobs_[j];
        StartedRun started(*job.instance, job.src.bitmap(), job.dst.bitmap());
        for (long long n = static_cast<long long>(j);; n += static_cast<long long>(jobs_.size())) {
            Slot* slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return Stopped() || Find(State::Filled, n) || (inputEnded_ && n >= read_); });
                slot = Find(State::Filled, n);
                if (Stopped() || !slot) break;
            }
            if (copiesInJobs_) LoadFrame(*slot);
            FilterFrame(job, *slot);
            if (copiesInJobs_) {
                slot->out = ends_.Place(slot->picture, slot->tag);
                StoreFrame(*slot);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            slot->state = State::Done;
            changed_.notify_all();
        }
        // The instance keeps its buffers until the last frame is out, for the memory report.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return Stopped() || written_; });
    }

    void Write() {
        for (long long n = 0;; ++n) {
            Slot* slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return Stopped() || Find(State::Done, n) || (inputEnded_ && n >= read_); });
                slot = Find(State::Done, n);
                if (Stopped() || !slot) break;
            }
            if (!copiesInJobs_) {
                slot->out = ends_.Place(slot->picture, slot->tag);
                StoreFrame(*slot);
            }
            ends_.Put(slot->out, slot->tag, slot->nanoseconds);
            progress_->Frame();
            if (n == 0) ReportMemory(o_, 1);
            std::lock_guard<std::mutex> lock(mutex_);
            slot->state = State::Free;
            slot->frame = -1;
            changed_.notify_all();
        }
        if (read_ > 1 && !Stopped()) ReportMemory(o_, read_);
        std::lock_guard<std::mutex> lock(mutex_);
        written_ = true;
        changed_.notify_all();
    }

    std::vector<std::unique_ptr<FilterJob>>& jobs_;
    FrameEnds& ends_;
    const Options& o_;
    Progress* progress_ = nullptr;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::exception_ptr error_;
    long long read_ = 0;
    bool inputEnded_ = false;
    bool written_ = false;
    bool cut_ = false;
    // With one job the reader and the writer copy the frames in and out, beside the filter; with
    // more, the jobs do, or the reader alone would hold them all back.
    const bool copiesInJobs_;
};

// A raw stream in and out: each frame read into its slot's buffer and written from there.
class StreamEnds : public FrameEnds {
public:
    StreamEnds(RawInput& in, OutputFile& out, size_t frameBytes) : in_(in), out_(out), frameBytes_(frameBytes) {}
    size_t BufferBytes() const override { return frameBytes_; }
    const uint8_t* Next(std::vector<uint8_t>& buffer, uint32_t&) override {
        return in_.Next(buffer.data()) ? buffer.data() : nullptr;
    }
    bool MoreAfter() override { return in_.MoreAfter(); }
    uint8_t* Place(std::vector<uint8_t>& buffer, uint32_t) override { return buffer.data(); }
    void Put(const uint8_t* picture, uint32_t, uint64_t) override { out_.Write(picture, frameBytes_); }

private:
    RawInput& in_;
    OutputFile& out_;
    size_t frameBytes_;
};

int RunRaw(const Options& o) {
    const std::string& input = o.positional[1];
    const std::string& output = o.positional[2];
    const size_t frameBytes = static_cast<size_t>(o.rawW) * o.rawH * 4;
    RequireAddressSpace(std::to_string(o.rawW) + "x" + std::to_string(o.rawH) + " frames with --jobs " +
                            std::to_string(o.jobs),
                        PipelineBlocks(o, frameBytes));
    Session s(o);
    RawInput in(input, frameBytes);
    OutputFile out(output, o.force);
    long long total = o.total > 0 ? o.total : o.frames;
    if (o.total <= 0 && in.frames() >= 0) total = total < 0 ? in.frames() : std::min(total, in.frames());
    StreamEnds ends(in, out, frameBytes);
    // Counted from here: the rate is the frames', not the set-up's.
    Progress progress(o.progress || StderrIsTerminal(), total);
    bool cut = false;
    long long done = RunPipeline(o, s, ends, progress, cut);
    out.Commit();
    progress.Finish();
    if (cut)
        WriteStderr("vdfhost: stopped after " + std::to_string(done) + " frames (--frames " + std::to_string(o.frames) +
                    "); the input holds more\n");
    return kExitDone;
}

int RunPicture(const Options& o) {
    const std::string& input = o.positional[1];
    const std::string& output = o.positional[2];
    const PictureFormat outputFormat = PictureFormatOf(output, true);

    Session s(o);
    // Everything the command holds at its peak: the decoded picture, the two frames, and the encoder's
    // samples and output.
    Picture picture = ReadPicture(input, [&](int64_t w, int64_t h) {
        const uint64_t pixels = static_cast<uint64_t>(w) * h;
        const uint64_t frame = static_cast<uint64_t>(w * 4 + o.modulo) * h;
        RequireAddressSpace("a " + std::to_string(w) + "x" + std::to_string(h) + " picture",
                            {pixels * 4, pixels * 4, frame, frame, pixels * 3, pixels * 4});
    });
    FilterJob job(std::move(s.instance), picture.w, picture.h, o.modulo);
    FrameSlot slot(std::move(picture.bgra), picture.w, picture.h, o.modulo);
    slot.in = slot.out = slot.picture.data();
    OutputFile out(output, o.force);
    {
        StartedRun started(*job.instance, job.src.bitmap(), job.dst.bitmap());
        LoadFrame(slot);
        FilterFrame(job, slot);
        ReportMemory(o, 1);
    }
    StoreFrame(slot);
    picture.bgra = std::move(slot.picture);
    std::vector<uint8_t> bytes = EncodePicture(picture, outputFormat);
    out.Write(bytes.data(), bytes.size());
    out.Commit();
    Progress progress(o.progress || StderrIsTerminal(), 1);
    progress.Frame();
    progress.Finish();
    return kExitDone;
}

}  // namespace

std::vector<uint64_t> PipelineBlocks(const Options& o, uint64_t bufferBytes, int slots) {
    const uint64_t frame = static_cast<uint64_t>(o.rawW * 4 + o.modulo) * o.rawH;
    std::vector<uint64_t> blocks;
    for (size_t k = 0; k < FramePipeline::SlotCount(static_cast<size_t>(o.jobs), slots); ++k) {
        if (bufferBytes > 0) blocks.push_back(bufferBytes);
        blocks.insert(blocks.end(), {frame, frame});
    }
    return blocks;
}

long long RunPipeline(const Options& o, Session& s, FrameEnds& ends, Progress& progress, bool& cut, int slots) {
    std::vector<std::unique_ptr<FilterJob>> jobs;
    jobs.push_back(std::make_unique<FilterJob>(std::move(s.instance), o.rawW, o.rawH, o.modulo));
    for (int j = 1; j < o.jobs; ++j)
        jobs.push_back(std::make_unique<FilterJob>(ConfiguredInstance(s.plugin, *s.filter, o), o.rawW, o.rawH, o.modulo));
    FramePipeline pipeline(jobs, ends, o, FramePipeline::SlotCount(jobs.size(), slots));
    const long long done = pipeline.Run(progress);
    cut = pipeline.cut();
    return done;
}

int RunCommand(const Options& o) {
    CheckRunArguments(o);
    return o.raw ? RunRaw(o) : RunPicture(o);
}
