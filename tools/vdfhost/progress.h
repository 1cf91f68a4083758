// The progress display of vdfhost run: frames done, frames per second and, with a known total, a
// bar, redrawn on standard error at most five times a second.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class Progress {
public:
    // total <= 0: unknown, no bar.
    Progress(bool on, long long total);
    void Frame();   // one more frame done
    void Finish();  // the last state, and the line ended

private:
    using Clock = std::chrono::steady_clock;
    void Show();

    bool on_;
    long long total_;
    long long done_ = 0;
    Clock::time_point start_, shown_, first_;
};

// What bench prints: the filter (its name and settings), the frame size, the frames timed, whether
// the host reported MMX, and the median of the filter's times on them (ms, in any order).
std::string BenchReport(const std::string& filter, int w, int h, bool mmx, std::vector<double> ms);
