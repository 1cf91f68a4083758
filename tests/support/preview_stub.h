// A host preview object that does nothing: test doubles derive from it and override the calls they
// watch. The nine slots stand in the host's order (vdf/vdfilter.h).
#pragma once

#include "vdf/vdfilter.h"

class TPreviewStub : public IFilterPreview {
public:
    void HostSlot0() override {}
    void HostSlot1() override {}
    void HostSlot2() override {}
    void Toggle(VDWindow) override {}
    void HostSlot4() override {}
    void RedoFrame() override {}
    void HostSlot6() override {}
    void HostSlot7() override {}
    void InitButton(VDWindow) override {}
};
