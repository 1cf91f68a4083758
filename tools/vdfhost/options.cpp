/*
 * Turns the argument list into an Options record and builds the usage and version texts.
 * ParseCommandLine looks the first argument up in kCommands, then walks the rest: an option found
 * in kOptions has its set function write into the record, and other arguments are collected as
 * positional. What one argument can show to be wrong throws HostError during the walk; what needs
 * the whole line, the raw-only options and the number of positionals, is checked after it.
 * HelpText goes through the same two tables, so a new row reaches both parsing and help.
 */
#include "tools/vdfhost/options.h"

#include <cstring>

#include "tools/vdfhost/error.h"
#include "tools/vdfhost/pattern.h"
#include "tools/vdfhost/picture.h"

#ifndef VDFHOST_VERSION
// Used when the build defines no version; VersionText then gives "vdfhost unknown".
#define VDFHOST_VERSION "unknown"
#endif

namespace {

constexpr int kMaxModulo = 65536;
constexpr int kMaxJobs = 64;

// One row per command. The positional text serves both the usage lines and the error for a wrong
// number of arguments, so it has to agree with the two limits.
struct Command {
    const char* name;
    size_t minPositional, maxPositional;
    const char* positional;
    const char* what;
};

// HelpText pads the names to fixed columns by subtracting their length from 8 in an unsigned type:
// a name of 8 characters would touch its arguments, and a longer one would wrap around to a huge
// count.
const Command kCommands[] = {
    {"info", 1, 1, "PLUGIN", "what the plug-in registers, and the instance's settings and script line"},
    {"run", 3, 3, "PLUGIN INPUT OUTPUT", "the filter on a picture or on raw video frames"},
    {"bench", 1, 1, "PLUGIN", "milliseconds per frame of the filter alone, on the built-in pattern"},
    {"pattern", 1, 1, "OUTPUT", "writes the built-in test picture"},
    {"config", 1, 2, "PLUGIN [INPUT]", "the filter's dialog over a live preview of INPUT (or the pattern);\n"
                                       "OK prints the new script line"},
};

// Splits at the first x, so "720x576" gives 720 and 576, while "1x2x3" fails because "2x3" is not
// all digits. w may already be written when h is refused, but the throw ends the parsing anyway.
void ParseSize(const std::string& option, const std::string& text, int& w, int& h) {
    size_t x = text.find_first_of("xX");
    auto number = [&](const std::string& s, int& out) {
        // The length limit comes before the conversion: six digits fit an int, so std::stoi cannot
        // throw its own exception in place of the HostError below. Signs and blanks are refused as
        // non-digits.
        if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        out = std::stoi(s);
        return out >= 1 && out <= kMaxPictureSide;
    };
    // The test for a missing x must come first: npos + 1 wraps to 0, and the whole text would be
    // taken as the height.
    if (x == std::string::npos || !number(text.substr(0, x), w) || !number(text.substr(x + 1), h))
        throw HostError(option + " needs a size WxH, each side from 1 to " + std::to_string(kMaxPictureSide) +
                        ", not \"" + text + "\"");
}

// Both limits are inclusive. Leading zeros are accepted, as in "007", as long as the text has no
// more than 12 characters.
long long ParseCount(const std::string& option, const std::string& text, long long low, long long high) {
    // The order matters: std::stoll runs only on 1 to 12 digits, at most 999999999999, which a
    // long long holds, so it neither throws nor overflows.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoll(text) < low || std::stoll(text) > high)
        throw HostError(option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                        ", not \"" + text + "\"");
    return std::stoll(text);
}

// Four hexadecimal digits at most, with or without 0x: the register's upper half is reserved.
int ParseMxcsr(const std::string& option, const std::string& text) {
    // The prefix is cut only when something follows it. A bare "0x" stays whole and is refused
    // below, because x is no hexadecimal digit.
    const std::string digits = text.size() > 2 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0)
                                   ? text.substr(2)
                                   : text;
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw HostError(option + " needs a hexadecimal value from 0 to FFFF, not \"" + text + "\"");
    // "0F80" and "0x0F80" both give 3968. The result is never negative, so it cannot be confused
    // with the -1 in Options that means no value was given.
    return static_cast<int>(std::stoul(digits, nullptr, 16));
}

struct Option {
    const char* name;
    const char* value;     // what the value stands for in the help; null for an option without one
    const char* commands;  // the commands that take it, each between blanks
    const char* what;
    // Receives the option's name for use in error messages, and an empty value when the option
    // takes none. A plain function pointer is enough because the lambdas in the table capture
    // nothing.
    void (*set)(Options& o, const std::string& name, const std::string& value);
    // For run: what is said when it is given without --raw (null: it applies to pictures too).
    const char* rawOnly = nullptr;
};

constexpr const char* kFramesOnRaw = "--frames and --total apply to raw frames (--raw WxH)";

// Giving an option twice is no error: the later value replaces the earlier one, except for
// --script, whose lines add up in the order given.
const Option kOptions[] = {
    {"--filter", "NAME", " info run bench config ", "the plug-in's filter of that name (default: its first)",
     [](Options& o, const std::string&, const std::string& v) { o.filter = v; }},
    {"--script", "LINE", " info run bench config ",
     "runs a script line such as \"Config(11, 200, 0)\" (or as VirtualDub saves it) before the\n"
     "filter starts; may be given more than once",
     [](Options& o, const std::string&, const std::string& v) { o.scripts.push_back(v); }},
    {"--no-mmx", nullptr, " info run bench config ", "the host reports a processor without MMX",
     [](Options& o, const std::string&, const std::string&) { o.noMmx = true; }},
    {"--mxcsr", "HEX", " run bench config ",
     "runs the filter's frames with the host's MXCSR set to HEX (0 to FFFF, such as 0F80, which\n"
     "unmasks the precision exception); a filter that returns another MXCSR or x87 control word\n"
     "than it was given is an error",
     [](Options& o, const std::string& n, const std::string& v) { o.mxcsr = ParseMxcsr(n, v); }},
    {"--raw", "WxH", " run ",
     "INPUT and OUTPUT are raw 32-bit frames of W by H pixels (bytes blue, green, red, fourth;\n"
     "rows top to bottom), as many as INPUT holds; '-' is standard input or output",
     [](Options& o, const std::string& n, const std::string& v) {
         ParseSize(n, v, o.rawW, o.rawH);
         o.raw = true;
     }},
    {"--frames", "N", " run bench ",
     "run: at most N frames (the rest of the input is left unread), and the bar's total;\n"
     "bench: how many frames to time (default 30)",
     [](Options& o, const std::string& n, const std::string& v) { o.frames = ParseCount(n, v, 1, 0x7fffffff); },
     kFramesOnRaw},
    {"--total", "N", " run ",
     "the progress bar's total, without cutting the run (a file's total is known by itself)",
     [](Options& o, const std::string& n, const std::string& v) { o.total = ParseCount(n, v, 1, 0x7fffffff); },
     kFramesOnRaw},
    {"--jobs", "N", " run ",
     "N instances of the filter working side by side, frames kept in order (default 1)",
     [](Options& o, const std::string& n, const std::string& v) {
         // The cast loses nothing, since ParseCount has already held the number to 1 through
         // kMaxJobs.
         o.jobs = static_cast<int>(ParseCount(n, v, 1, kMaxJobs));
     },
     "--jobs applies to raw frames (--raw WxH): one picture is one frame"},
    {"--progress", nullptr, " run ",
     "frames done, frames per second and, with a known total, a bar, on standard error\n"
     "(on by default when standard error is a terminal)",
     [](Options& o, const std::string&, const std::string&) { o.progress = true; }},
    {"--memory", nullptr, " run ", "the process's memory use after the first frame and after the last one",
     [](Options& o, const std::string&, const std::string&) { o.memory = true; }},
    {"--modulo", "BYTES", " run bench ", "padding after each row of the host's frames (default 0)",
     [](Options& o, const std::string& n, const std::string& v) {
         o.modulo = static_cast<int>(ParseCount(n, v, 0, kMaxModulo));
     }},
    {"--force", nullptr, " run pattern ", "replaces an OUTPUT that is read-only (refused without it)",
     [](Options& o, const std::string&, const std::string&) { o.force = true; }},
    {"--size", "WxH", " bench pattern ", "the pattern's size, for bench the frame size (default 720x576)",
     [](Options& o, const std::string& n, const std::string& v) {
         ParseSize(n, v, o.sizeW, o.sizeH);
         // Kept apart from the numbers because "--size 720x576" leaves the same ones as the
         // default does.
         o.sizeGiven = true;
     }},
};

// Searches for the name with a blank on each side, so that only a whole word matches: " run " is
// found in " run bench ". A command list in kOptions therefore needs its leading and trailing
// blank too.
bool Takes(const char* commands, const std::string& command) {
    return std::strstr(commands, (" " + command + " ").c_str()) != nullptr;
}

}  // namespace

// args must hold at least the command, as args[0] is read unchecked. The result is complete or an
// exception leaves; no half-filled record is returned.
Options ParseCommandLine(const std::vector<std::string>& args) {
    Options o;
    // Options itself starts with a size of 0 by 0; the pattern's size goes in before the options
    // are read so that --size can replace it.
    o.sizeW = kPatternWidth;
    o.sizeH = kPatternHeight;
    o.command = args[0];
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (o.command == c.name) command = &c;
    // The names in this message are written out by hand, so a change to kCommands has to be
    // repeated here.
    if (!command) throw HostError("unknown command \"" + o.command + "\" (commands: info, run, bench, pattern, config)");

    std::vector<const char*> rawOnly;
    for (size_t k = 1; k < args.size(); ++k) {
        std::string arg = args[k];
        // A lone "-" has to get through as a positional, since it stands for standard input or
        // output. So do "--" and anything with a single dash, such as "-x".
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            o.positional.push_back(arg);
            continue;
        }
        std::string value;
        bool hasValue = false;
        // Cuts at the first equals sign only: "--script=a=b" gives the option --script and the
        // value "a=b".
        size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        const Option* option = nullptr;
        for (const Option& candidate : kOptions)
            if (arg == candidate.name) option = &candidate;
        if (!option) throw HostError("unknown option " + arg + " (see vdfhost --help)");
        if (!Takes(option->commands, o.command)) throw HostError("option " + arg + " does not apply to " + o.command);
        if (!option->value) {
            // Tests hasValue rather than the text, so that "--force=" is refused as well as
            // "--force=1".
            if (hasValue) throw HostError("option " + arg + " takes no value");
        } else if (!hasValue) {
            if (k + 1 >= args.size()) throw HostError("option " + arg + " needs a value " + option->value);
            // Takes the next argument whatever it looks like, even one that begins with dashes,
            // and moves k on so that the loop does not read it again.
            value = args[++k];
        }
        option->set(o, arg, value);
        // Only noted here, since --raw may still follow. The test for run leaves bench free to use
        // --frames, which needs no --raw there.
        if (option->rawOnly && o.command == "run") rawOnly.push_back(option->rawOnly);
    }
    // Rules between options, once all are read: --raw may come last.
    if (!o.raw && !rawOnly.empty()) throw HostError(rawOnly.front());
    if (o.positional.size() < command->minPositional || o.positional.size() > command->maxPositional)
        throw HostError("vdfhost " + o.command + " takes " + command->positional + " (see vdfhost --help)");
    return o;
}

std::string HelpText() {
    std::string text = "vdfhost: a host for VirtualDub filter plug-ins.\n\nusage:\n";
    constexpr size_t kWidth = 100;
    for (const Command& c : kCommands) {
        std::string line = std::string("  vdfhost ") + c.name + std::string(8 - std::strlen(c.name), ' ') + c.positional;
        // One less than the 18 characters before the positionals (10 for "  vdfhost ", 8 for the
        // padded name), because each option brings its own leading blank.
        const std::string indent(17, ' ');
        for (const Option& o : kOptions) {
            if (!Takes(o.commands, c.name)) continue;
            const std::string option = std::string(" [") + o.name + (o.value ? std::string(" ") + o.value : "") + "]";
            // Breaks before an option that would pass the width, so its name and value stay on one
            // line.
            if (line.size() + option.size() > kWidth) {
                text += line + "\n";
                line = indent;
            }
            line += option;
        }
        text += line + "\n";
    }
    text += "  vdfhost --help | --version\n\ncommands:\n";
    // Puts blanks as wide as the first column after each line break in the description, so its
    // further lines align under the first.
    auto indented = [](const std::string& first, const char* what) {
        std::string out = first, rest(first.size(), ' ');
        for (const char* p = what; *p; ++p) {
            out += *p;
            if (*p == '\n') out += rest;
        }
        return out + "\n";
    };
    for (const Command& c : kCommands) {
        std::string name = std::string("  ") + c.name;
        text += indented(name + std::string(12 - name.size(), ' '), c.what);
    }
    text += "\noptions:\n";
    for (const Option& o : kOptions) {
        std::string name = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
        const std::string what = std::string(o.what) + (o.rawOnly ? "\n(run: raw frames only, with --raw)" : "");
        // Pads to column 20. A longer entry gets a single blank, as the unsigned subtraction would
        // otherwise wrap around.
        text += indented(name + std::string(name.size() < 20 ? 20 - name.size() : 1, ' '), what.c_str());
    }
    text +=
        "\nPictures are PNG, BMP or PPM (binary P6; P5 grey is read from .pgm, .ppm or .pnm), chosen by the\n"
        "file name's extension, each side up to " + std::to_string(kMaxPictureSide) + " pixels as far as the worker's memory goes (a\n"
        "32-bit worker for a 32-bit plug-in); a picture too large for it is refused before any work. Output\n"
        "goes to a temporary file beside OUTPUT, renamed into place only when whole: a failure or an\n"
        "interruption leaves no partial file. A new OUTPUT gets the umask's mode, a replaced one keeps its\n"
        "own, a read-only one is refused without --force; an OUTPUT that is no regular file (a FIFO,\n"
        "/dev/stdout) is written in place. INPUT and OUTPUT must be different files.\n"
        "\nexit status:\n"
        "  0  done\n"
        "  1  cancelled: the dialog's Cancel, or Ctrl-C (SIGINT)\n"
        "  2  an error, described in one line on standard error\n"
        "  SIGTERM, SIGHUP and SIGQUIT end vdfhost by the same signal, after one line saying so\n"
        "\nenvironment:\n"
        "  VDFHOST_EXE          (tools/vdfhost/vdfhost) the vdfhost.exe to run (default: the work tree's build)\n"
        "  VDFHOST_WINEPREFIX   (tools/vdfhost/vdfhost) the wine prefix to use (default: beside vdfhost.exe);\n"
        "                       its first use prepares it, in about 20 s and 1.3 GB of disk, and later\n"
        "                       commands start in about 0.3 s (as the latest make bench-pipeline measured)\n"
        "  VDFHOST_FAIL_ALLOCATION=N  makes the Nth allocation fail, for tests (0: count them)\n";
    return text;
}

std::string VersionText() { return std::string("vdfhost ") + VDFHOST_VERSION + "\n"; }
