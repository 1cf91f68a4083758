// vdfhost config: the filter's own configuration dialog over a preview window of the host's.
#pragma once

#include "tools/vdfhost/picture.h"
#include "tools/vdfhost/plugin.h"

// Runs configProc with the host's preview object, which shows the picture filtered with the
// instance's current settings. Returns configProc's result: 0 when the user accepted the dialog.
int RunConfigDialog(FilterInstance& instance, const Picture& picture);
