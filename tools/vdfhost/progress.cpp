/*
 * Counts finished frames, redraws a status line on standard error and words the bench summary.
 * Frame calls Show once more than 200 ms have passed since the last drawing; Finish draws the
 * final state regardless of time and ends the line.
 */
#include "tools/vdfhost/progress.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/vdfhost/error.h"

Progress::Progress(bool on, long long total) : on_(on), total_(total), start_(Clock::now()), shown_(start_) {}

void Progress::Frame() {
    if (++done_ == 1) first_ = Clock::now();
    if (on_ && Clock::now() - shown_ > std::chrono::milliseconds(200)) Show();
}

void Progress::Finish() {
    if (!on_) return;
    Show();
    WriteStderr("\n");
}

void Progress::Show() {
    shown_ = Clock::now();
    // The frames' rate, not the set-up's (the plug-in's load, a worker's start): from the first frame
    // out, once there is a second one.
    double seconds = std::chrono::duration<double>(shown_ - (done_ > 1 ? first_ : start_)).count();
    // From the first frame on, n frames span n - 1 intervals: 11 frames over 2 seconds give 10 / 2
    // = 5 fps.
    double fps = seconds > 0 ? (done_ > 1 ? done_ - 1 : done_) / seconds : 0;
    char line[160];
    if (total_ > 0) {
        const int width = 30;
        // Rounds down and stops at the full width: 50 of 200 frames fill 7 of 30 places.
        int filled = static_cast<int>(std::min<long long>(width, done_ * width / total_));
        std::snprintf(line, sizeof line, "\r%lld/%lld frames  %.1f fps  [%s%s]", done_, total_, fps,
                      std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str());
    } else {
        std::snprintf(line, sizeof line, "\r%lld frames  %.1f fps", done_, fps);
    }
    WriteStderr(line);
}

std::string BenchReport(const std::string& filter, int w, int h, bool mmx, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    // An even count averages the middle two: 1, 2, 4 and 9 give 3. No times give 0, and a rate of
    // 0.
    const double median = n == 0 ? 0 : n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    char line[160];
    std::snprintf(line, sizeof line, ", %dx%d pattern, %zu frames, host reports MMX: %s\n", w, h, n, mmx ? "yes" : "no");
    std::string text = "bench: " + filter + line;
    std::snprintf(line, sizeof line, "%.2f ms per frame (median), %.1f frames per second\n", median,
                  median > 0 ? 1000.0 / median : 0.0);
    return text + line;
}
