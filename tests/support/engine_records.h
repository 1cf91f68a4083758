// Comparisons and printers for the engine's records, so that gtest compares and shows them whole.
// Beside the records' own namespace, so that comparisons of whole planes find them.
#pragma once

#include <ostream>

#include "engine/accumulate.h"

inline bool operator==(TChromaSample a, TChromaSample b) { return a.i == b.i && a.q == b.q; }
inline bool operator!=(TChromaSample a, TChromaSample b) { return !(a == b); }
inline void PrintTo(const TChromaSample& s, std::ostream* os) { *os << "(" << s.i << ", " << s.q << ")"; }

inline bool operator==(const TWindowSums& a, const TWindowSums& b) {
    return a.sumI == b.sumI && a.sumQ == b.sumQ && a.countI == b.countI && a.countQ == b.countQ;
}
inline bool operator!=(const TWindowSums& a, const TWindowSums& b) { return !(a == b); }
inline void PrintTo(const TWindowSums& s, std::ostream* os) {
    *os << "{" << s.sumI << ", " << s.sumQ << ", " << s.countI << ", " << s.countQ << "}";
}
