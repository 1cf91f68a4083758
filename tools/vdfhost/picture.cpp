#include "tools/vdfhost/picture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/vdfhost/alloc_fault.h"
#include "tools/vdfhost/error.h"
#include "tools/vdfhost/io.h"

#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS kMaxPictureSide
#define STBI_MALLOC(size) HostMalloc(size)
#define STBI_REALLOC(block, size) HostRealloc(block, size)
#define STBI_FREE(block) HostFree(block)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

// stb_image_write does not test every allocation it makes: it would write through the null pointer of
// a failed one. Its allocations throw instead, and the command ends with "out of memory".
namespace {
void* EncoderMalloc(size_t size) {
    if (void* block = HostMalloc(size)) return block;
    throw std::bad_alloc();
}
void* EncoderRealloc(void* block, size_t size) {
    if (void* grown = HostRealloc(block, size)) return grown;
    throw std::bad_alloc();
}
}  // namespace
#define STBI_WRITE_NO_STDIO
#define STBIW_MALLOC(size) EncoderMalloc(size)
#define STBIW_REALLOC(block, size) EncoderRealloc(block, size)
#define STBIW_FREE(block) HostFree(block)
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

[[noreturn]] void Unreadable(const std::string& path, const std::string& why) {
    throw HostError("cannot read picture " + path + ": " + why);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadWholeFile(path, bytes, why)) Unreadable(path, why);
    if (bytes.empty()) Unreadable(path, "the file is empty");
    return bytes;
}

uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint32_t Be32(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// What the header promises: the picture's size, and for formats whose pixels are stored plainly the
// number of bytes the file must hold (0 where the decoder finds out itself).
struct Header {
    int64_t w = 0;
    int64_t h = 0;
    uint64_t needed = 0;
    // PPM only: where the samples begin, the largest sample value, samples per pixel.
    size_t data = 0;
    uint32_t maxValue = 0;
    uint32_t channels = 0;
};

Header PngHeader(const std::string& path, const std::vector<uint8_t>& b) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0) Unreadable(path, "not a PNG file");
    if (b.size() < 33 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) Unreadable(path, "truncated or corrupt PNG header");
    return {Be32(b.data() + 16), Be32(b.data() + 20), 0};
}

// The decoder checks neither the chunks' CRCs nor the compressed data's own checksum, so a damaged
// file would decode into a damaged picture. Every chunk up to IEND must be whole and match its CRC.
void CheckPngChunks(const std::string& path, const std::vector<uint8_t>& b) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    for (size_t at = 8;;) {
        if (b.size() - at < 12) Unreadable(path, "truncated PNG (it ends before its IEND chunk)");
        const uint64_t length = Be32(b.data() + at);
        const std::string type(reinterpret_cast<const char*>(b.data() + at + 4), 4);
        if (length > b.size() - at - 12) Unreadable(path, "truncated PNG (chunk " + type + " runs past the end of the file)");
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t k = at + 4; k < at + 8 + length; ++k) crc = table[(crc ^ b[k]) & 0xFF] ^ (crc >> 8);
        if ((crc ^ 0xFFFFFFFFu) != Be32(b.data() + at + 8 + length))
            Unreadable(path, "corrupt PNG (chunk " + type + " does not match its CRC)");
        if (type == "IEND") return;
        at += 12 + length;
    }
}

Header BmpHeader(const std::string& path, const std::vector<uint8_t>& b) {
    if (b.size() < 2 || b[0] != 'B' || b[1] != 'M') Unreadable(path, "not a BMP file");
    if (b.size() < 26) Unreadable(path, "truncated BMP header");
    uint32_t offset = Le32(b.data() + 10);
    uint32_t infoSize = Le32(b.data() + 14);
    Header hd;
    uint32_t bpp, compression = 0;
    if (infoSize == 12) {
        hd.w = Le16(b.data() + 18);
        hd.h = Le16(b.data() + 20);
        bpp = Le16(b.data() + 24);
    } else {
        if (b.size() < 34) Unreadable(path, "truncated BMP header");
        hd.w = static_cast<int32_t>(Le32(b.data() + 18));
        hd.h = static_cast<int32_t>(Le32(b.data() + 22));
        bpp = Le16(b.data() + 28);
        compression = Le32(b.data() + 30);
    }
    if (compression == 1 || compression == 2) Unreadable(path, "RLE-compressed BMP files are not supported");
    if (hd.h < 0) hd.h = -hd.h;  // a negative height marks a top-down BMP
    if (hd.w < 0) Unreadable(path, "corrupt BMP header (negative width)");
    // Uncompressed rows (and bit-field rows) are padded to 4 bytes; the decoder would read a missing
    // tail as black, so a short file is refused here.
    if (compression == 0 || compression == 3) {
        uint64_t row = (static_cast<uint64_t>(hd.w) * bpp + 31) / 32 * 4;
        hd.needed = offset + row * static_cast<uint64_t>(hd.h);
    }
    return hd;
}

// The netpbm variants vdfhost does not read, by their magic number.
const char* UnreadNetpbm(uint8_t magic) {
    switch (magic) {
    case '1': return "P1 (ASCII PBM)";
    case '2': return "P2 (ASCII PGM)";
    case '3': return "P3 (ASCII PPM)";
    case '4': return "P4 (binary PBM)";
    case '7': return "P7 (PAM)";
    case 'F': return "PF (PFM)";
    case 'f': return "Pf (PFM)";
    }
    return nullptr;
}

Header PpmHeader(const std::string& path, const std::vector<uint8_t>& b) {
    if (b.size() >= 2 && b[0] == 'P' && UnreadNetpbm(b[1]))
        Unreadable(path, std::string(UnreadNetpbm(b[1])) + " is not supported; vdfhost reads binary PPM (P6) and PGM (P5)");
    if (b.size() < 2 || b[0] != 'P' || (b[1] != '6' && b[1] != '5')) Unreadable(path, "not a PPM file");
    size_t pos = 2;
    int64_t fields[3];
    for (int64_t& field : fields) {
        for (;;) {  // blanks and comments before each number
            while (pos < b.size() && std::isspace(b[pos])) ++pos;
            if (pos < b.size() && b[pos] == '#') {
                while (pos < b.size() && b[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        if (pos >= b.size()) Unreadable(path, "truncated PPM header");
        if (!std::isdigit(b[pos])) Unreadable(path, "corrupt PPM header");
        field = 0;
        while (pos < b.size() && std::isdigit(b[pos])) {
            field = field * 10 + (b[pos++] - '0');
            if (field > 0x7fffffff) Unreadable(path, "corrupt PPM header (number too large)");
        }
    }
    if (pos >= b.size()) Unreadable(path, "truncated PPM header");
    ++pos;  // the single blank after the largest value
    int64_t maxValue = fields[2];
    if (maxValue < 1 || maxValue > 65535) Unreadable(path, "corrupt PPM header (largest value out of range)");
    Header hd;
    hd.w = fields[0];
    hd.h = fields[1];
    hd.data = pos;
    hd.maxValue = static_cast<uint32_t>(maxValue);
    hd.channels = b[1] == '6' ? 3 : 1;
    hd.needed = pos + static_cast<uint64_t>(hd.w) * static_cast<uint64_t>(hd.h) * hd.channels * (maxValue > 255 ? 2 : 1);
    return hd;
}

// Binary PPM (P6) and PGM (P5) samples, 8 or 16 bits, scaled to 8 bits.
void DecodePpm(const std::vector<uint8_t>& b, const Header& hd, Picture& picture) {
    const bool wide = hd.maxValue > 255;
    const uint8_t* p = b.data() + hd.data;
    auto sample = [&]() -> uint8_t {
        uint32_t v = wide ? (p[0] << 8 | p[1]) : p[0];
        p += wide ? 2 : 1;
        if (v > hd.maxValue) v = hd.maxValue;
        return static_cast<uint8_t>((v * 255 + hd.maxValue / 2) / hd.maxValue);
    };
    for (size_t k = 0; k < picture.bgra.size(); k += 4) {
        uint8_t r = sample(), g = r, bl = r;
        if (hd.channels == 3) {
            g = sample();
            bl = sample();
        }
        picture.bgra[k] = bl;
        picture.bgra[k + 1] = g;
        picture.bgra[k + 2] = r;
        picture.bgra[k + 3] = 255;
    }
}

// stb reads through these rather than straight from memory: its memory reader moves its position
// by whatever a header or chunk length says, past the end of the buffer and around the address
// space, where the callbacks keep every skip inside the file.
struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t position;
};

int ReadBytes(void* user, char* data, int size) {
    auto* r = static_cast<MemoryReader*>(user);
    size_t n = std::min(static_cast<size_t>(size), r->bytes->size() - r->position);
    std::memcpy(data, r->bytes->data() + r->position, n);
    r->position += n;
    return static_cast<int>(n);
}

void SkipBytes(void* user, int n) {
    auto* r = static_cast<MemoryReader*>(user);
    if (n < 0) r->position -= std::min(r->position, static_cast<size_t>(-static_cast<int64_t>(n)));
    else r->position += std::min(static_cast<size_t>(n), r->bytes->size() - r->position);
}

int AtEnd(void* user) {
    auto* r = static_cast<MemoryReader*>(user);
    return r->position >= r->bytes->size();
}

const stbi_io_callbacks kReader = {ReadBytes, SkipBytes, AtEnd};

void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

PictureFormat PictureFormatOf(const std::string& path, bool forWriting) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : Lower(path.substr(dot));
    if (ext == ".png") return PictureFormat::Png;
    if (ext == ".bmp") return PictureFormat::Bmp;
    if (ext == ".ppm" || ext == ".pnm") return PictureFormat::Ppm;
    // A grey picture (P5) is read by any of the names the Netpbm family gives it; written, it would
    // be colour under a grey name.
    if (ext == ".pgm") {
        if (forWriting)
            throw HostError("vdfhost writes colour pictures, and " + path + " is named as a grey one (use .ppm or .pnm)");
        return PictureFormat::Ppm;
    }
    throw HostError("cannot tell the picture format of " + path +
                    " (use .png, .bmp, .ppm, .pnm or .pgm, or --raw WxH for raw frames)");
}

Picture ReadPicture(const std::string& path, const std::function<void(int64_t w, int64_t h)>& check) {
    const PictureFormat format = PictureFormatOf(path);
    const std::vector<uint8_t> bytes = ReadFile(path);

    Header hd = format == PictureFormat::Png   ? PngHeader(path, bytes)
                : format == PictureFormat::Bmp ? BmpHeader(path, bytes)
                                               : PpmHeader(path, bytes);
    if (hd.w > kMaxPictureSide || hd.h > kMaxPictureSide)
        Unreadable(path, std::to_string(hd.w) + "x" + std::to_string(hd.h) + " is larger than " +
                             std::to_string(kMaxPictureSide) + "x" + std::to_string(kMaxPictureSide));
    if (hd.w == 0 || hd.h == 0) Unreadable(path, "the picture has no pixels");
    if (hd.needed > bytes.size()) Unreadable(path, "truncated file");
    if (format == PictureFormat::Png) CheckPngChunks(path, bytes);
    if (check) check(hd.w, hd.h);

    Picture picture;
    if (format == PictureFormat::Ppm) {
        picture.w = static_cast<int>(hd.w);
        picture.h = static_cast<int>(hd.h);
        picture.bgra.resize(static_cast<size_t>(picture.w) * picture.h * 4);
        DecodePpm(bytes, hd, picture);
        return picture;
    }

    int w = 0, h = 0, channels = 0;
    MemoryReader reader = {&bytes, 0};
    // A failure of the decoder's own allocations is no fault of the file. The decoder reports some
    // as "outofmem" and some with no reason at all.
    const long long failedBefore = FailedAllocations();
    const auto reason = [&] {
        const char* why = stbi_failure_reason();
        if (FailedAllocations() != failedBefore || (why && std::strcmp(why, "outofmem") == 0)) throw std::bad_alloc();
        return std::string(why ? why : "no reason given");
    };
    if (!stbi_info_from_callbacks(&kReader, &reader, &w, &h, &channels))
        Unreadable(path, "corrupt or unsupported file (" + reason() + ")");
    reader.position = 0;
    stbi_uc* rgba = stbi_load_from_callbacks(&kReader, &reader, &w, &h, &channels, 4);
    if (!rgba) Unreadable(path, "corrupt or truncated file (" + reason() + ")");

    picture.w = w;
    picture.h = h;
    picture.alpha = channels == 2 || channels == 4;
    try {
        picture.bgra.assign(rgba, rgba + static_cast<size_t>(w) * h * 4);
    } catch (...) {
        stbi_image_free(rgba);
        throw;
    }
    stbi_image_free(rgba);
    for (size_t k = 0; k < picture.bgra.size(); k += 4) std::swap(picture.bgra[k], picture.bgra[k + 2]);
    return picture;
}

std::vector<uint8_t> EncodePicture(const Picture& picture, PictureFormat format) {
    const int channels = format != PictureFormat::Ppm && picture.alpha ? 4 : 3;
    const size_t pixels = static_cast<size_t>(picture.w) * picture.h;
    std::vector<uint8_t> samples(pixels * channels);
    for (size_t k = 0; k < pixels; ++k) {
        const uint8_t* p = &picture.bgra[k * 4];
        uint8_t* q = &samples[k * channels];
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        if (channels == 4) q[3] = p[3];
    }

    std::vector<uint8_t> out;
    bool ok = true;
    switch (format) {
    case PictureFormat::Png:
        ok = stbi_write_png_to_func(Append, &out, picture.w, picture.h, channels, samples.data(), picture.w * channels);
        break;
    case PictureFormat::Bmp:
        ok = stbi_write_bmp_to_func(Append, &out, picture.w, picture.h, channels, samples.data());
        break;
    case PictureFormat::Ppm: {
        std::string header = "P6\n" + std::to_string(picture.w) + " " + std::to_string(picture.h) + "\n255\n";
        out.assign(header.begin(), header.end());
        out.insert(out.end(), samples.begin(), samples.end());
        break;
    }
    }
    if (!ok) throw HostError("cannot encode a " + std::to_string(picture.w) + "x" + std::to_string(picture.h) + " picture");
    return out;
}
