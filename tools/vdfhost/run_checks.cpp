/*
 * Throws HostError for a pair of paths that a run cannot use. Equal or aliased files are refused
 * first, in either mode; then raw mode refuses names with a picture extension, while picture mode
 * requires such names and rejects '-'. The extension test rests on PictureFormatOf throwing for a
 * name it does not accept.
 */
#include "tools/vdfhost/run_checks.h"

#include "tools/vdfhost/error.h"
#include "tools/vdfhost/io.h"
#include "tools/vdfhost/picture.h"

namespace {

bool HasPictureExtension(const std::string& path) {
    try {
        PictureFormatOf(path);
        return true;
    } catch (const HostError&) {
        return false;
    }
}

const char* FormatName(PictureFormat format) {
    return format == PictureFormat::Png ? "PNG" : format == PictureFormat::Bmp ? "BMP" : "PPM";
}

}  // namespace

void CheckRunArguments(const Options& o) {
    const std::string& input = o.positional[1];
    const std::string& output = o.positional[2];
    // Two '-' are the two standard streams, not one file, so they pass.
    if (input == output && input != "-")
        throw HostError("INPUT and OUTPUT are the same file (" + input + "): vdfhost does not overwrite its input");
    if (SameFile(input, output))
        throw HostError("INPUT " + input + " and OUTPUT " + output + " are the same file: vdfhost does not overwrite its input");
    if (o.raw) {
        for (const std::string& path : {input, output})
            if (HasPictureExtension(path))
                throw HostError("--raw reads and writes raw frames, but " + path + " is named as a " +
                                FormatName(PictureFormatOf(path)) + " picture (name it .raw, or use '-')");
        return;
    }
    if (input == "-" || output == "-") throw HostError("'-' stands for raw frames: give --raw WxH");
    // Called for the exception alone; the formats found are dropped.
    PictureFormatOf(input);
    PictureFormatOf(output, true);
}
