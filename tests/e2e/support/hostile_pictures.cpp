/*
 * Builds PNG and BMP bytes in memory, with sizes and depths that need not match the data behind
 * them. PngWith assembles its file through PngChunk, which relies on Be32 and Crc32, while the
 * header-only builders write their bytes directly. Compressed can supply the zlib stream that
 * PngWith takes as idat.
 */
#include "tests/e2e/support/hostile_pictures.h"

#include <cstdlib>

// stb_image_write's compressor, which its header declares only in its implementation part.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

namespace e2e {

namespace {

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

std::string Be32(uint32_t v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
    return s;
}

std::string PngChunk(const std::string& type, const std::string& data) {
    // The length counts the data alone, but the CRC covers type and data: an empty IEND has length
    // 0 and a CRC over its four letters.
    return Be32(static_cast<uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

}  // namespace

std::string PngHeaderOnly(uint32_t w, uint32_t h) {
    // The explicit length keeps the NULs: 8 signature bytes, 4 for the chunk length 13 and 4
    // letters make 16.
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
    s += std::string("\x08\x06\0\0\0", 5);
    s += std::string("\0\0\0\0", 4);  // the CRC, never reached
    return s;
}

std::string BmpHeaderOnly(int32_t w, int32_t h) {
    // A 14-byte file header and a 40-byte info header; the numbers in them are little-endian.
    std::string s(54, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
    };
    s[0] = 'B';
    s[1] = 'M';
    put(10, 54);
    put(14, 40);
    put(18, static_cast<uint32_t>(w));
    put(22, static_cast<uint32_t>(h));
    s[26] = 1;
    s[28] = 24;
    return s;
}

// A PNG whose chunks are all sound, around whatever header values and compressed data it is given.
std::string PngWith(uint32_t w, uint32_t h, char bitDepth, const std::string& idat) {
    // bitDepth is appended as a raw byte, so 8 bits is the value 8, not the digit.
    const std::string ihdr = Be32(w) + Be32(h) + bitDepth + std::string("\x06\0\0\0", 4);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) + PngChunk("IEND", "");
}

std::string Compressed(const std::string& data) {
    int n = 0;
    unsigned char* z = stbi_zlib_compress(reinterpret_cast<unsigned char*>(const_cast<char*>(data.data())),
                                          static_cast<int>(data.size()), &n, 8);
    std::string out(reinterpret_cast<const char*>(z), static_cast<size_t>(n));
    // The compressor's buffer comes from malloc, so it is freed here once its bytes are copied.
    std::free(z);
    return out;
}

}  // namespace e2e
