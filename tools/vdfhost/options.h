// vdfhost's command line: one table of commands and one of options, from which the parsing, the
// checks and the help text all come.
#pragma once

#include <string>
#include <vector>

// bench's frames unless --frames says.
constexpr int kDefaultBenchFrames = 30;

struct Options {
    std::string command;
    std::vector<std::string> positional;
    std::string pluginName;  // the plug-in as messages name it (the worker's); default its path
    std::string filter;
    std::vector<std::string> scripts;
    bool noMmx = false;
    int mxcsr = -1;  // the host's MXCSR for runProc; -1: vdfhost's own
    bool raw = false;
    int rawW = 0, rawH = 0;
    bool sizeGiven = false;
    int sizeW = 0, sizeH = 0;  // the pattern's size unless given
    long long frames = -1;     // at most this many frames; -1: all
    long long total = -1;      // the progress bar's total; -1: from --frames or the input's size
    bool progress = false;
    bool memory = false;
    int modulo = 0;
    int jobs = 1;
    bool force = false;  // replace a read-only OUTPUT
};

// The parsed command line; throws HostError naming what is wrong. "--help" and "--version" are
// handled before, by main.
Options ParseCommandLine(const std::vector<std::string>& args);

// The full help text: every command, every option with what it does, the exit statuses and the
// environment variables.
std::string HelpText();

// "vdfhost 1.0.0"
std::string VersionText();
