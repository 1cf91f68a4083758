// Pictures in and out of vdfhost: PNG, BMP and PPM, chosen by the file's extension.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Larger pictures are refused from their header, before anything is allocated for their pixels.
constexpr int kMaxPictureSide = 16384;

// Pixels top row first, 4 bytes each: blue, green, red and the fourth byte (alpha where the file
// has it, else 255).
struct Picture {
    int w = 0;
    int h = 0;
    bool alpha = false;  // the file carries a fourth channel worth keeping
    std::vector<uint8_t> bgra;
};

enum class PictureFormat { Png, Bmp, Ppm };

// The format a path's extension names; throws HostError for any other extension, and for a name of
// a format vdfhost reads but does not write when forWriting.
PictureFormat PictureFormatOf(const std::string& path, bool forWriting = false);

// Reads and decodes a picture; throws HostError naming the file and what is wrong with it. The
// check, when given, sees the size the header announces before any pixel is decoded, and may throw.
Picture ReadPicture(const std::string& path, const std::function<void(int64_t w, int64_t h)>& check = {});

// The file's bytes for a picture in the given format. PPM has no fourth channel; PNG and BMP keep
// it when the picture has alpha.
std::vector<uint8_t> EncodePicture(const Picture& picture, PictureFormat format);
