// What vdfhost run refuses from its arguments alone, before any file is opened or plug-in loaded;
// shared by the Linux front end and vdfhost.exe.
#pragma once

#include "tools/vdfhost/options.h"

void CheckRunArguments(const Options& o);
