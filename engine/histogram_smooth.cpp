#include "engine/histogram_smooth.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/average.h"
#include "engine/smooth_frame.h"
#include "engine/smooth.h"

namespace {

// The count and total of the component's bins (bin b holding value lowest + b, `bins` of them)
// within m of own; both are parts of the window's, which fit 32 bits (kHistogramMaxSamples).
int16_t AverageWithin(const int32_t* window, int32_t bins, int32_t lowest, int16_t own, int32_t m) {
    if (m < 0) return own;
    // own lies in the bins' range and m is at most 65535, so neither end overflows.
    const int32_t c = own - lowest;
    int32_t n = 0, sum = 0;
    for (int32_t b = std::max(c - m, 0); b <= std::min(c + m, bins - 1); ++b) {
        n += window[b];
        sum += window[b] * (lowest + b);
    }
    return RoundedAverage(sum, n, own);
}

// Every pixel's change to the window (pixel j's window less pixel j - 1's) and the histogram of
// pixel 0's window, kept together as rows enter and leave the windows. A sample in column x enters
// the window of pixel x - radius and leaves that of pixel x + radius + 1. Change is the changes'
// type (kHistogramChange8Rows): a change is one column's count less another's, and no count
// exceeds the rows counted, which never exceed the window's, nor the column's count over the whole
// plane. Beside them, where windows may hold more than kHistogramNarrowSamples samples and the
// plane more than kHistogramNarrowBin of one value, the histogram of the counted rows across the
// whole plane (rows, else null), whose bins no window's exceed.
template <typename Change>
struct TChanges {
    Change* changes;
    int32_t* first;
    int32_t* rows;
    int32_t w;
    int32_t radius;
    const TChromaSample* plane;

    // Row `in` enters and row `out` leaves, in one pass: each pixel's change then takes both rows'
    // samples while its bins are at hand, which a pass per row would fetch twice.
    void SwapRows(int32_t in, int32_t out) {
        const TChromaSample* enter = plane + static_cast<ptrdiff_t>(in) * w;
        const TChromaSample* leave = plane + static_cast<ptrdiff_t>(out) * w;
        const auto i = [](const TChromaSample& s) { return s.i - kColourIMin; };
        const auto q = [](const TChromaSample& s) { return kHistogramQFirst + s.q - kColourQMin; };
        for (int32_t x = 0; x <= radius; ++x) {
            first[i(enter[x])] += 1, first[q(enter[x])] += 1;
            first[i(leave[x])] -= 1, first[q(leave[x])] -= 1;
        }
        for (int32_t x = 0; rows && x < w; ++x) {
            rows[i(enter[x])] += 1, rows[q(enter[x])] += 1;
            rows[i(leave[x])] -= 1, rows[q(leave[x])] -= 1;
        }
        Columns<true>(enter, leave, 1);
    }

    // Each pixel's change as row `plus` enters its windows by delta (and row `minus` by -delta,
    // kTwo): column j + radius enters pixel j's window (pixels 1 .. w - radius - 1) and column
    // j - radius - 1 leaves it (pixels radius + 1 .. w - 1). The pixels in three runs, each with
    // its own columns, so that no step asks which.
    template <bool kTwo>
    void Columns(const TChromaSample* plus, const TChromaSample* minus, int32_t delta) {
        const int32_t enters = w - radius, leaves = radius + 1;
        const int32_t a = std::min(enters, leaves), b = std::max(enters, leaves);
        Pixels<true, false, kTwo>(plus, minus, delta, 1, a);
        if (enters >= leaves) Pixels<true, true, kTwo>(plus, minus, delta, a, b);
        Pixels<false, true, kTwo>(plus, minus, delta, b, w);
    }

    template <bool kEnters, bool kLeaves, bool kTwo>
    void Pixels(const TChromaSample* plus, const TChromaSample* minus, int32_t delta, int32_t from, int32_t to) {
        const auto move = [](Change* change, TChromaSample s, int32_t by) {
            Change& i = change[s.i - kColourIMin];
            Change& q = change[kHistogramQFirst + s.q - kColourQMin];
            i = static_cast<Change>(i + by), q = static_cast<Change>(q + by);
        };
        Change* change = changes + static_cast<ptrdiff_t>(from) * kHistogramBins;
        for (int32_t j = from; j < to; ++j, change += kHistogramBins) {
            if (kEnters) {
                move(change, plus[j + radius], delta);
                if (kTwo) move(change, minus[j + radius], -delta);
            }
            if (kLeaves) {
                move(change, plus[j - radius - 1], -delta);
                if (kTwo) move(change, minus[j - radius - 1], delta);
            }
        }
    }

    void CountRow(int32_t y, int32_t delta) {
        const TChromaSample* row = plane + static_cast<ptrdiff_t>(y) * w;
        const auto i = [row](int32_t x) { return row[x].i - kColourIMin; };
        const auto q = [row](int32_t x) { return kHistogramQFirst + row[x].q - kColourQMin; };
        for (int32_t x = 0; x <= radius; ++x) {
            first[i(x)] += delta;
            first[q(x)] += delta;
        }
        for (int32_t x = 0; rows && x < w; ++x) {
            rows[i(x)] += delta;
            rows[q(x)] += delta;
        }
        Columns<false>(row, nullptr, delta);
    }
};

// Counts rows from .. to, step apart, into the changes (delta +1) or out of them (-1).
template <typename Change>
void CountRows(TChanges<Change>& changes, int32_t from, int32_t to, int32_t step, int32_t delta) {
    for (int32_t y = from; y <= to; y += step) changes.CountRow(y, delta);
}

// Moves the changes from the rows of counted (none, or rows step apart) to those of rows (at least
// one): rows of one field share a run, and only the rows at its ends enter or leave. Rows leave
// before others enter, so that no more rows are ever counted than either window has.
template <typename Change>
void MoveRows(TChanges<Change>& changes, const TWindowRows& counted, const TWindowRows& rows, int32_t step) {
    const int32_t a0 = counted.top, b0 = counted.top + (counted.count - 1) * step;
    const int32_t a1 = rows.top, b1 = rows.top + (rows.count - 1) * step;
    if (counted.count == 0 || (a1 - a0) % step != 0) {
        if (counted.count > 0) CountRows(changes, a0, b0, step, -1);
        CountRows(changes, a1, b1, step, +1);
        return;
    }
    // One row in and one out, the window's run moved by one row of its field.
    if (counted.count == rows.count && a1 == a0 + step) {
        changes.SwapRows(b1, a0);
        return;
    }
    CountRows(changes, a0, std::min(b0, a1 - step), step, -1);
    CountRows(changes, std::max(a0, b1 + step), b0, step, -1);
    CountRows(changes, a1, std::min(b1, a0 - step), step, +1);
    CountRows(changes, std::max(a1, b0 + step), b1, step, +1);
}

}  // namespace

namespace {
// Adds pixel j's change to the window.
void AddChange(int32_t* window, const THistogramRow& row, int32_t j) {
    const ptrdiff_t from = static_cast<ptrdiff_t>(j) * kHistogramBins;
    for (int32_t b = 0; b < kHistogramBins; ++b)
        window[b] += row.changes8 ? row.changes8[from + b] : row.changes16[from + b];
}
}  // namespace

void HistogramRow_c(const THistogramRow& row) {
    const int32_t w = row.width, r = row.radius;
    int32_t window[kHistogramBins];
    std::copy(row.first, row.first + kHistogramBins, window);
    for (int32_t j = 0; j < w; ++j) {
        // Where a column enters or leaves, pixel j's window is pixel j - 1's and its change.
        if (j > 0 && (j + r < w || j - 1 - r >= 0)) AddChange(window, row, j);
        const TChromaSample own = row.centre[j];
        row.out[j] = TChromaSample{AverageWithin(window, kHistogramBinsI, kColourIMin, own.i, row.bound),
                                   AverageWithin(window + kHistogramQFirst, kHistogramBinsQ, kColourQMin, own.q, row.bound)};
    }
}

namespace {
// The changes start on a cache line, so that each vector of them lies in one line.
constexpr int64_t kAlignment = 64;
}  // namespace

size_t HistogramWorkBytes(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || int64_t(w) * h > kHistogramMaxSamples) return 0;
    // The first window, the counted rows' histogram and a change for each pixel of the row but the
    // first; no more than a signed 32-bit size, which a 32-bit process could not hold anyway.
    const int64_t bytes = 2 * kHistogramBins * int64_t(sizeof(int32_t)) + int64_t(w) * kHistogramBins * int64_t(sizeof(int16_t)) + kAlignment;
    return bytes <= INT32_MAX ? static_cast<size_t>(bytes) : 0;
}

int64_t InteriorWindowRows(const TSmoothParams& params, int32_t h) {
    if (h <= 0 || params.radius < 0) return 0;
    // A field holds every other row; a diameter below 1 leaves interlaced windows without rows.
    return params.interlaced ? std::min<int64_t>(std::max<int64_t>(params.diameter, 0), (int64_t(h) + 1) / 2)
                             : std::min<int64_t>(2 * int64_t(params.radius) + 1, h);
}

int64_t InteriorWindowSamples(const TSmoothParams& params, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || params.radius < 0) return 0;
    return InteriorWindowRows(params, h) * std::min<int64_t>(2 * int64_t(params.radius) + 1, w);
}

bool HistogramPays(const TSmoothParams& params, int32_t w, int32_t h, int32_t fromDiameter) {
    return HistogramWorkBytes(w, h) > 0 && InteriorWindowSamples(params, w, h) >= int64_t(fromDiameter) * fromDiameter;
}

namespace {
// Whether no bin of the plane's histogram holds more than kHistogramNarrowBin samples: then no
// window's does either, and every row is narrow. Counts in histogram (kHistogramBins bins, zero
// on entry) and leaves it zero.
bool PlaneFitsNarrowBins(const TChromaSample* plane, int32_t w, int32_t h, int32_t* histogram) {
    const ptrdiff_t n = static_cast<ptrdiff_t>(w) * h;
    for (ptrdiff_t k = 0; k < n; ++k) {
        ++histogram[plane[k].i - kColourIMin];
        ++histogram[kHistogramQFirst + plane[k].q - kColourQMin];
    }
    const bool fits = *std::max_element(histogram, histogram + kHistogramBins) <= kHistogramNarrowBin;
    std::fill(histogram, histogram + kHistogramBins, 0);
    return fits;
}

// Whether no column of the plane holds more than kHistogramChange8Rows samples of one value: then
// no change exceeds that in size, whatever the window's rows, since a change is a column's count
// over some of the plane's rows less another's. The columns in strips of kStrip, each strip's
// histograms in `counts` (kStrip * kHistogramBins bytes, which stay in the first-level cache),
// looked at after every 127 rows: a row adds at most 1 to a bin, so no count wraps in between.
bool ColumnsFitByteChanges(const TChromaSample* plane, int32_t w, int32_t h, uint8_t* counts) {
    static_assert(kHistogramChange8Rows == 127);
    constexpr int32_t kStrip = 16;
    for (int32_t x0 = 0; x0 < w; x0 += kStrip) {
        const int32_t columns = std::min(kStrip, w - x0);
        const size_t bytes = size_t(columns) * kHistogramBins;
        std::memset(counts, 0, bytes);
        for (int32_t y0 = 0; y0 < h; y0 += kHistogramChange8Rows) {
            const int32_t y1 = std::min<int32_t>(h, y0 + kHistogramChange8Rows);
            for (int32_t y = y0; y < y1; ++y) {
                const TChromaSample* row = plane + static_cast<ptrdiff_t>(y) * w + x0;
                for (int32_t x = 0; x < columns; ++x) {
                    ++counts[x * kHistogramBins + row[x].i - kColourIMin];
                    ++counts[x * kHistogramBins + kHistogramQFirst + row[x].q - kColourQMin];
                }
            }
            uint8_t any = 0;
            for (size_t k = 0; k < bytes; ++k) any |= counts[k];
            if (any & 0x80) return false;
        }
    }
    return true;
}

// The working memory from its first cache line on.
int32_t* AlignedWork(void* work) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(work);
    return reinterpret_cast<int32_t*>((address + kAlignment - 1) / kAlignment * kAlignment);
}

void SetChanges(THistogramRow& row, const int8_t* changes) { row.changes8 = changes; }
void SetChanges(THistogramRow& row, const int16_t* changes) { row.changes16 = changes; }

// HistogramSmooth with changes of one type; columnsFit: no column of a window holds more than
// kHistogramChange8Rows samples of one value.
template <typename Change>
void SmoothRows(const TSmoothParams& params, int32_t bound, THistogramRowProc rowKernel, void* work, int32_t w, int32_t h,
                const TChromaSample* chromaIn, TChromaSample* chromaOut, bool columnsFit) {
    // A radius of w - 1 or more gives every pixel the whole row.
    const int32_t radius = std::min<int32_t>(+params.radius, w - 1);
    int32_t* first = AlignedWork(work);
    int32_t* rowsHistogram = first + kHistogramBins;
    // Pixel 0 has no change: the changes begin one pixel's worth before the rows' histogram ends.
    Change* changes = reinterpret_cast<Change*>(rowsHistogram + kHistogramBins) - kHistogramBins;
    std::memset(first, 0, 2 * kHistogramBins * sizeof(int32_t) + size_t(w - 1) * kHistogramBins * sizeof(Change));
    // Every row is narrow where no window holds more samples than a bin can, or no window's columns
    // together hold that many of one value, or no bin of the plane does; the counted rows'
    // histogram decides each row of the other planes.
    const int64_t columns = std::min<int64_t>(2 * int64_t(radius) + 1, w);
    const bool narrowWindows = InteriorWindowSamples(params, w, h) <= kHistogramNarrowSamples ||
                               (columnsFit && kHistogramChange8Rows * columns <= kHistogramNarrowBin) ||
                               PlaneFitsNarrowBins(chromaIn, w, h, rowsHistogram);
    TChanges<Change> histograms = {changes, first, narrowWindows ? nullptr : rowsHistogram, w, radius, chromaIn};
    THistogramRow row = {};
    SetChanges(row, changes);
    row.first = first, row.width = w, row.radius = radius, row.bound = bound;

    // Each field in turn in interlaced mode, so that the windows of one row and the next share all
    // but a row at each end; rows enter and leave the changes as the windows move.
    const int32_t step = params.interlaced ? 2 : 1;
    TWindowRows counted = {0, 0, 0};
    for (int32_t field = 0; field < step; ++field) {
        for (int32_t i = field; i < h; i += step) {
            const TChromaSample* centre = chromaIn + static_cast<ptrdiff_t>(i) * w;
            TChromaSample* out = chromaOut + static_cast<ptrdiff_t>(i) * w;
            const TWindowRows rows = WindowRows(params, i, w, h);
            // No rows or no columns: every pixel keeps its own sample.
            if (rows.count == 0 || params.radius < 0) {
                std::copy(centre, centre + w, out);
                continue;
            }
            MoveRows(histograms, counted, rows, step);
            counted = rows;
            // No bin of a window exceeds the counted rows' bin.
            row.narrow = narrowWindows || *std::max_element(rowsHistogram, rowsHistogram + kHistogramBins) <= kHistogramNarrowBin;
            row.out = out, row.centre = centre;
            rowKernel(row);
        }
    }
}
}  // namespace

void HistogramSmooth(const TSmoothParams& params, int32_t bound, THistogramRowProc rowKernel, void* work, int32_t w,
                     int32_t h, const TChromaSample* chromaIn, TChromaSample* chromaOut) {
    if (w <= 0 || h <= 0) return;
    // The changes in bytes where no change can pass 127 in size: where no column of a window
    // holds more than 127 samples of one value (windows of at most 127 rows, or columns of the
    // plane that hold no more, counted in the memory of the changes), or in windows as wide as the
    // row (no column enters or leaves one, and every change stays 0).
    const bool wholeRows = params.radius >= w - 1;
    const bool columnsFit = InteriorWindowRows(params, h) <= kHistogramChange8Rows ||
                            (!wholeRows && ColumnsFitByteChanges(chromaIn, w, h, reinterpret_cast<uint8_t*>(AlignedWork(work) + 2 * kHistogramBins)));
    if (columnsFit || wholeRows) {
        SmoothRows<int8_t>(params, bound, rowKernel, work, w, h, chromaIn, chromaOut, columnsFit);
    } else {
        SmoothRows<int16_t>(params, bound, rowKernel, work, w, h, chromaIn, chromaOut, columnsFit);
    }
}
