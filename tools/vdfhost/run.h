// vdfhost run: the filter on one picture, or on a stream of raw frames through a pipeline in which
// reading, filtering (by one or more instances, each on its own thread) and writing overlap.
#pragma once

#include "tools/vdfhost/options.h"

int RunCommand(const Options& o);
