// The configuration callback: the modal dialog FILTER_CONFIG, with live preview through the host.
#pragma once

#include "vdf/vdfilter.h"

// The definition's configProc. Returns 0 when the user accepted the dialog and 1 when the user
// cancelled it or it could not be shown; then the record is as it was on entry, except for the
// three working-buffer fields, which keep what the host's preview runs left in them.
// The preview adapter lives only while the dialog runs: afterwards the record's preview field is
// null when the changes were kept, and its earlier value when they were undone.
int VDCALL FilterConfig(FilterActivation* fa, const FilterFunctions* ff, VDWindow parent);
