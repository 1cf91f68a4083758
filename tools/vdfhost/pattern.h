// The built-in test picture: smooth colour regions, sharp coloured edges, fine luma detail and
// deterministic chroma noise, the kind of frame a chroma smoother exists for. Integer arithmetic
// only, so every build draws the same pixels.
#pragma once

#include "tools/vdfhost/picture.h"

constexpr int kPatternWidth = 720;
constexpr int kPatternHeight = 576;

Picture MakePattern(int w = kPatternWidth, int h = kPatternHeight);
