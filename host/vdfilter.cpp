/*
 * Passes preview calls on to the host's object and reads integers from its script values.
 */
#include "host/vdfilter.h"

// Checks no type: the caller must know the argument is an integer.
int32_t TCScriptValue::asInt(const CScriptValue& value) { return value.intValue; }

// The host's object must outlive this wrapper.
TFilterPreview::TFilterPreview(IFilterPreview* host) : hostPreview(host) {}

void TFilterPreview::InitButton(VDWindow button) {
    if (hostPreview) hostPreview->InitButton(button);
}

void TFilterPreview::Toggle(VDWindow dialog) {
    if (hostPreview) hostPreview->Toggle(dialog);
}

void TFilterPreview::RedoFrame() {
    if (hostPreview) hostPreview->RedoFrame();
}
