// The progress display of vdfhost run: frames done, frames per second and, with a known total, a
// bar, redrawn on standard error at most five times a second.
#pragma once

#include <chrono>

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
