#include "vdf/vdfilter.h"

int32_t TCScriptValue::asInt(const CScriptValue& value) { return value.intValue; }

// The host's preview object comes from the host's compiler: its table holds the slots we declare,
// but none of our type information, so the sanitizer's vtable check cannot apply to it.
#define HOST_OBJECT_CALL __attribute__((no_sanitize("vptr")))

TFilterPreview::TFilterPreview(IFilterPreview* host) : hostPreview(host) {}

HOST_OBJECT_CALL void TFilterPreview::InitButton(VDWindow button) {
    if (hostPreview) hostPreview->InitButton(button);
}

HOST_OBJECT_CALL void TFilterPreview::Toggle(VDWindow dialog) {
    if (hostPreview) hostPreview->Toggle(dialog);
}

HOST_OBJECT_CALL void TFilterPreview::RedoFrame() {
    if (hostPreview) hostPreview->RedoFrame();
}
