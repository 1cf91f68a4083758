// Hostile pictures for vdfhost's decoders: headers alone with any size, PNG files whose chunks are
// all sound around whatever header values and compressed data they are given.
#pragma once

#include <cstdint>
#include <string>

namespace e2e {

std::string PngHeaderOnly(uint32_t w, uint32_t h);
std::string BmpHeaderOnly(int32_t w, int32_t h);
std::string PngWith(uint32_t w, uint32_t h, char bitDepth, const std::string& idat);
std::string Compressed(const std::string& data);  // zlib, as PNG's IDAT holds it

}  // namespace e2e
