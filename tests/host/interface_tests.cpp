// The declarations of the host's records and the two adapters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vdf/vdfilter.h"

namespace {

TEST(Host, AsIntReadsTheIntegerOfEachArgument) {
    // Three arguments as the host lays them out: 16 bytes each with the integer at offset 8, or 24
    // with it at 16 on x64. Some hosts write a 64-bit integer there; its low half is the value.
    const size_t size = kHost64 ? 24 : 16, at = kHost64 ? 16 : 8;
    const int32_t values[3] = {7, -1, -2147483647 - 1};
    for (bool wide : {false, true}) {
        unsigned char raw[72];
        std::memset(raw, 0xA5, sizeof raw);
        for (int k = 0; k < 3; ++k) {
            const int64_t value = values[k];  // little-endian: the low half comes first
            std::memcpy(raw + size * k + at, &value, wide ? 8 : 4);
        }
        CScriptValue argv[3];
        static_assert(sizeof argv <= sizeof raw);
        std::memcpy(argv, raw, sizeof argv);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(TCScriptValue::asInt(argv[k]), values[k]) << k << (wide ? ", 64-bit" : "");
    }
}

// A preview object built by hand: a table of nine raw entries, each recording which slot the
// adapter reached and with what window, so the slot order is checked at the binary level.
#if defined(_WIN32) && !defined(__x86_64__)
#define MEMBERCALL __attribute__((thiscall))
#else
#define MEMBERCALL
#endif

struct RawPreview {
    void* const* vtable;
    std::vector<std::pair<int, VDWindow>> calls;
};

template <int Slot>
void MEMBERCALL RecordWindow(RawPreview* self, VDWindow window) {
    self->calls.emplace_back(Slot, window);
}
template <int Slot>
void MEMBERCALL RecordNothing(RawPreview* self) {
    self->calls.emplace_back(Slot, nullptr);
}

void* const kRawTable[9] = {
    reinterpret_cast<void*>(RecordNothing<0>), reinterpret_cast<void*>(RecordNothing<1>),
    reinterpret_cast<void*>(RecordNothing<2>), reinterpret_cast<void*>(RecordWindow<3>),
    reinterpret_cast<void*>(RecordNothing<4>), reinterpret_cast<void*>(RecordNothing<5>),
    reinterpret_cast<void*>(RecordNothing<6>), reinterpret_cast<void*>(RecordNothing<7>),
    reinterpret_cast<void*>(RecordWindow<8>),
};

TEST(Host, PreviewAdapterCallsSlotsEightThreeAndFive) {
    RawPreview raw{kRawTable, {}};
    TFilterPreview adapter(reinterpret_cast<IFilterPreview*>(&raw));
    EXPECT_EQ(adapter.hostPreview, reinterpret_cast<IFilterPreview*>(&raw));

    VDWindow button = reinterpret_cast<VDWindow>(0x1234);
    VDWindow dialog = reinterpret_cast<VDWindow>(0x5678);
    adapter.InitButton(button);
    adapter.Toggle(dialog);
    adapter.RedoFrame();

    ASSERT_EQ(raw.calls.size(), 3u);
    EXPECT_EQ(raw.calls[0], std::make_pair(8, button));
    EXPECT_EQ(raw.calls[1], std::make_pair(3, dialog));
    EXPECT_EQ(raw.calls[2], std::make_pair(5, VDWindow{}));
}

TEST(Host, PreviewAdapterWithoutHostObjectCallsNothing) {
    TFilterPreview adapter(nullptr);
    adapter.InitButton(nullptr);
    adapter.Toggle(nullptr);
    adapter.RedoFrame();
    EXPECT_EQ(adapter.hostPreview, nullptr);
}

}  // namespace
