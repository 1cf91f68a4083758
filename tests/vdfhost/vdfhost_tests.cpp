// vdfhost's own parsing and checking, in this process: the command line and the checks the run
// command makes before it loads a plug-in, script lines and script integers, picture headers and
// damaged pictures, raw streams that are not whole frames; and, on Windows, script lines against the
// built Chromelt.vdf. What needs a process of its own (exit statuses, no partial output file, the
// plug-in's own load failures, memory) is in tests/e2e.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/support/hostile_pictures.h"
#include "tools/vdfhost/error.h"
#include "tools/vdfhost/io.h"
#include "tools/vdfhost/options.h"
#include "tools/vdfhost/pattern.h"
#include "tools/vdfhost/picture.h"
#include "tools/vdfhost/plugin.h"
#include "tools/vdfhost/run.h"
#include "tools/vdfhost/script_line.h"
#include "tools/vdfhost/worker_protocol.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Args = std::vector<std::string>;

// The message of the HostError that the call throws, as main prints it; empty when it throws none.
template <typename Call>
std::string ErrorOf(Call call) {
    // Only HostError is caught; any other exception leaves the helper and fails the test. A caught
    // error cannot be mistaken for none, because ErrorLine puts "vdfhost: " in front of the
    // message.
    try {
        call();
    } catch (const HostError& e) {
        return ErrorLine(e.what());
    }
    return "";
}

// The line main prints: "vdfhost: ", the message holding the expected part, one line.
void ExpectErrorLine(const std::string& line, const std::string& part) {
    // Must stop here for an empty line: find would give npos, and size() - 1 would wrap round to
    // the same value, so the one-line check below would pass. The assertion leaves only this
    // helper, and the calling test goes on.
    ASSERT_FALSE(line.empty()) << "no error; expected one with \"" << part << "\"";
    EXPECT_EQ(line.rfind("vdfhost: ", 0), 0u) << line;
    EXPECT_NE(line.find(part), std::string::npos) << line;
    // The first newline has to be the last character, which shows both that the line is ended and
    // that there is no second one.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "not one line: " << line;
}

// A folder of this test program's own, removed at the end.
class VdfhostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder's name joins the test's name with the address of the fixture object, so
        // different tests do not share a folder even when they use the same file names.
        dir_ = std::filesystem::temp_directory_path() / ("vdfhost-tests-" + std::string(info->name()) + "-" +
                                                         std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a file that cannot be deleted does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Save(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before its path is returned. Binary mode keeps newline bytes as they are on
        // Windows, which the picture headers and exact sizes depend on.
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }
    std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) const {
        return Save(name, std::string(bytes.begin(), bytes.end()));
    }
    std::filesystem::path dir_;
};

// ---- the command line ----

TEST(Vdfhost, CommandLinesThatParse) {
    // Takes in both spellings of a value, "--raw=16x8" and "--jobs 3", and the largest frame
    // count. A repeated --script adds to the list in the order given, and the names are collected
    // apart from the options, with the command itself left out.
    const Options raw = ParseCommandLine({"run", "p.vdf", "--raw=16x8", "--jobs", "3", "--frames", "2147483647",
                                          "--script", "Config(1, 2, 3)", "--script", "X()", "in.raw", "out.raw"});
    EXPECT_TRUE(raw.raw);
    EXPECT_EQ(raw.rawW, 16);
    EXPECT_EQ(raw.rawH, 8);
    EXPECT_EQ(raw.jobs, 3);
    EXPECT_EQ(raw.frames, 2147483647);
    EXPECT_EQ(raw.scripts, (std::vector<std::string>{"Config(1, 2, 3)", "X()"}));
    EXPECT_EQ(raw.positional, (std::vector<std::string>{"p.vdf", "in.raw", "out.raw"}));

    const Options pattern = ParseCommandLine({"pattern", "p.png"});
    EXPECT_EQ(pattern.sizeW, kPatternWidth);
    EXPECT_EQ(pattern.sizeH, kPatternHeight);
    // Tells a default size from one that was asked for, which the numbers alone could not do if
    // the user gave the default size.
    EXPECT_FALSE(pattern.sizeGiven);
    // The largest side and the largest modulo are both accepted, the counterparts of the 16385 and
    // 65537 refused in the error cases. A capital X separates the sides as well.
    const Options sized = ParseCommandLine({"bench", "p.vdf", "--size", "16384X1", "--modulo", "65536", "--no-mmx"});
    EXPECT_EQ(sized.sizeW, 16384);
    EXPECT_EQ(sized.sizeH, 1);
    EXPECT_EQ(sized.modulo, 65536);
    EXPECT_TRUE(sized.noMmx);
    // No --mxcsr gives -1, which lies outside the permitted 0 to FFFF and so cannot be confused
    // with a given value, 0 included.
    EXPECT_EQ(sized.mxcsr, -1);
    // The host's MXCSR: four hexadecimal digits at most, with or without 0x.
    for (const auto& [text, value] : {std::pair{"0x0F80", 0x0F80}, std::pair{"ffff", 0xFFFF}, std::pair{"0", 0},
                                      std::pair{"0X9fC0", 0x9FC0}})
        EXPECT_EQ(ParseCommandLine({"bench", "p.vdf", "--mxcsr", text}).mxcsr, value) << text;
    // "-" is a name, not an option; config takes its picture or none.
    EXPECT_EQ(ParseCommandLine({"run", "p.vdf", "--raw", "1x1", "-", "-"}).positional.size(), 3u);
    EXPECT_EQ(ParseCommandLine({"config", "p.vdf"}).positional.size(), 1u);
    EXPECT_EQ(ParseCommandLine({"config", "p.vdf", "in.png"}).positional.size(), 2u);
    // The rules between options hold whatever their order: --raw may come after --jobs.
    EXPECT_EQ(ParseCommandLine({"run", "p.vdf", "--jobs", "2", "--frames", "1", "--raw", "1x1", "a", "b"}).jobs, 2);
}

// All of these are refused by ParseCommandLine alone, so none of the files named has to exist.
// Several numbers lie just past a limit: 65 jobs, a side of 16385, a modulo of 65537, or
// 4294967296 frames, which would become 0 if it were cut to 32 bits.
TEST(Vdfhost, CommandLineErrors) {
    const struct {
        Args args;
        const char* message;
    } cases[] = {
        {{"filter", "p.vdf"}, "unknown command \"filter\" (commands: info, run, bench, pattern, config)"},
        {{"info", "p.vdf", "--raw", "16x16"}, "option --raw does not apply to info"},
        {{"run", "p.vdf", "a.png", "b.png", "c.png"}, "vdfhost run takes PLUGIN INPUT OUTPUT"},
        {{"run", "p.vdf", "a.png"}, "vdfhost run takes PLUGIN INPUT OUTPUT"},
        {{"config"}, "vdfhost config takes PLUGIN [INPUT]"},
        {{"run", "p.vdf", "--raw", "0x16", "a.raw", "b.raw"}, "--raw needs a size WxH, each side from 1 to 16384, not \"0x16\""},
        {{"run", "p.vdf", "--raw", "16385x1", "a.raw", "b.raw"}, "--raw needs a size WxH"},
        {{"run", "p.vdf", "--raw", "16x", "a.raw", "b.raw"}, "--raw needs a size WxH"},
        {{"run", "p.vdf", "--raw", "-16x16", "a.raw", "b.raw"}, "--raw needs a size WxH"},
        {{"bench", "p.vdf", "--size", "1234567x1"}, "--size needs a size WxH"},
        {{"run", "p.vdf", "--raw", "16x16", "--frames", "4294967296", "a.raw", "b.raw"},
         "--frames needs a whole number from 1 to 2147483647, not \"4294967296\""},
        {{"run", "p.vdf", "--raw", "16x16", "--frames", "0", "a.raw", "b.raw"}, "--frames needs a whole number"},
        {{"run", "p.vdf", "--raw", "16x16", "--total", "-1", "a.raw", "b.raw"}, "--total needs a whole number"},
        {{"run", "p.vdf", "--raw", "16x16", "--jobs", "0", "a.raw", "b.raw"}, "--jobs needs a whole number from 1 to 64"},
        {{"run", "p.vdf", "--raw", "16x16", "--jobs", "65", "a.raw", "b.raw"}, "--jobs needs a whole number from 1 to 64"},
        {{"bench", "p.vdf", "--modulo", "65537"}, "--modulo needs a whole number from 0 to 65536"},
        {{"run", "p.vdf", "--raw", "16x16", "a.raw", "b.raw", "--frames"}, "option --frames needs a value N"},
        {{"run", "p.vdf", "--fast", "a.png", "b.png"}, "unknown option --fast (see vdfhost --help)"},
        {{"run", "p.vdf", "--no-mmx=1", "a.png", "b.png"}, "option --no-mmx takes no value"},
        {{"bench", "p.vdf", "--mxcsr", "10000"}, "--mxcsr needs a hexadecimal value from 0 to FFFF, not \"10000\""},
        {{"bench", "p.vdf", "--mxcsr", "0x"}, "--mxcsr needs a hexadecimal value from 0 to FFFF, not \"0x\""},
        {{"bench", "p.vdf", "--mxcsr", "-1"}, "--mxcsr needs a hexadecimal value"},
        {{"bench", "p.vdf", "--mxcsr", "1F8G"}, "--mxcsr needs a hexadecimal value"},
        {{"info", "p.vdf", "--mxcsr", "1F80"}, "option --mxcsr does not apply to info"},
    };
    for (const auto& c : cases) {
        // The third argument is mostly the option under test, so it tells the cases of one command
        // apart; the size check is for cases as short as {"config"}.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        ExpectErrorLine(ErrorOf([&] { ParseCommandLine(c.args); }), c.message);
    }
}

// What the run command refuses from its arguments before it loads the plug-in; the plug-in named
// here does not exist, so arguments that pass every check end at its loading.
TEST_F(VdfhostFiles, RunChecksBeforeThePlugin) {
    const std::string picture = Save("good.png", EncodePicture(MakePattern(8, 6), PictureFormat::Png));
    // One frame of 16 x 16 pixels at 4 bytes each, 1024 bytes.
    const std::string raw = Save("frames.raw", std::string(16 * 16 * 4, 'x'));
#ifdef _WIN32
    // Windows ignores case in file names, so this still names good.png. On Linux another case
    // would be another file, so there only the "./" differs.
    const std::string otherSpelling = Path(".\\GOOD.png");
#else
    const std::string otherSpelling = Path("./good.png");
#endif
    const std::string plugin = Path("missing.vdf");
    const struct {
        const char* name;
        Args args;
        std::string message;
    } cases[] = {
        {"raw frames into a PNG name", {"--raw", "16x16", raw, Path("out.png")}, "out.png is named as a PNG picture"},
        {"raw frames from a BMP name", {"--raw", "16x16", Path("in.bmp"), Path("out.raw")}, "in.bmp is named as a BMP picture"},
        {"jobs on a picture", {"--jobs", "2", picture, Path("out.png")}, "--jobs applies to raw frames"},
        {"frames on a picture", {"--frames", "2", picture, Path("out.png")}, "--frames and --total apply to raw frames"},
        {"standard input as a picture", {"-", Path("out.png")}, "'-' stands for raw frames: give --raw WxH"},
        {"no picture format", {picture, Path("out.gif")}, "cannot tell the picture format of"},
        {"a grey OUTPUT name", {picture, Path("out.pgm")}, "out.pgm is named as a grey one (use .ppm or .pnm)"},
        {"total on a picture", {picture, Path("out.png"), "--total", "3"}, "--frames and --total apply to raw frames"},
        {"input is output", {picture, picture}, "INPUT and OUTPUT are the same file"},
        {"input is output, spelt otherwise", {picture, otherSpelling}, "are the same file: vdfhost does not overwrite its input"},
        {"raw input is output, spelt otherwise", {"--raw", "16x16", raw, Path("./frames.raw")}, "are the same file"},
        {"a picture that passes", {picture, Path("out.png")}, "cannot load plug-in " + plugin},
        {"raw frames that pass", {"--raw", "16x16", raw, "-"}, "cannot load plug-in " + plugin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases list only what follows the plug-in's name, so every one of them runs with the
        // same missing plug-in.
        Args args = {"run", plugin};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ExpectErrorLine(ErrorOf([&] { RunCommand(ParseCommandLine(args)); }), c.message);
        // Checked for the arguments that pass as well: a plug-in that fails to load must leave no
        // output file behind.
        EXPECT_FALSE(std::filesystem::exists(Path("out.png")));
        EXPECT_FALSE(std::filesystem::exists(Path("out.raw")));
    }
}

// ---- the worker's request ----

TEST(Vdfhost, WorkerRequests) {
    // The values are chosen to be hard to carry: names with UTF-8 bytes, a script line of 40000
    // bytes, and the largest width, modulo and slot count. The memory flag stays unset between two
    // set ones, so flags that got mixed up would show.
    WorkerRequest r;
    r.plugin = "Z:\\tmp\\\xc3\xbcn\xc3\xaf.vdf";
    r.pluginName = "/tmp/\xc3\xbcn\xc3\xaf.vdf";
    r.filter = "Chromelt";
    r.scripts = {"Config(1, 2, 3)", std::string(40000, 'x')};
    r.noMmx = true;
    r.w = 16384;
    r.h = 1;
    r.modulo = 65536;
    r.mxcsr = 0x0F80;
    r.alone = true;
    r.frames = "Z:\\proc\\123\\fd\\4";
    r.slots = 64;
    const std::vector<uint8_t> bytes = EncodeWorkerRequest(r);
    // Plays the part of the stream the request comes from. A read that asks for more than is left
    // returns false and takes nothing, which is how the decoder learns of a request that ends
    // early.
    auto decode = [](std::vector<uint8_t> data) {
        size_t at = 0;
        return DecodeWorkerRequest([&](void* out, size_t size) {
            // Written as a subtraction because at never exceeds the size, while at + size could
            // wrap round for a very large request.
            if (data.size() - at < size) return false;
            std::copy(data.begin() + at, data.begin() + at + size, static_cast<uint8_t*>(out));
            at += size;
            return true;
        });
    };
    const WorkerRequest back = decode(bytes);
    EXPECT_EQ(back.plugin, r.plugin);
    EXPECT_EQ(back.pluginName, r.pluginName);
    EXPECT_EQ(back.filter, r.filter);
    EXPECT_EQ(back.scripts, r.scripts);
    EXPECT_TRUE(back.noMmx);
    EXPECT_FALSE(back.memory);
    EXPECT_EQ(back.w, 16384);
    EXPECT_EQ(back.h, 1);
    EXPECT_EQ(back.modulo, 65536);
    EXPECT_EQ(back.mxcsr, 0x0F80);
    EXPECT_TRUE(back.alone);
    EXPECT_EQ(back.frames, r.frames);
    EXPECT_EQ(back.slots, 64);
    // The value for "not given" is negative and has to survive the encoding, next to the 16-bit
    // values that are checked for range.
    r.mxcsr = -1;
    EXPECT_EQ(decode(EncodeWorkerRequest(r)).mxcsr, -1);

    // Byte 8 on: the plug-in's length; the size's words follow the three texts and the flags.
    const size_t flags = 8 + 4 + r.plugin.size() + 4 + r.pluginName.size() + 4 + r.filter.size();
    // Gives a copy of the good request with one 32-bit field replaced, low byte first: 0x10001 is
    // written as 01 00 01 00. With everything else intact, the error can come only from that
    // field.
    auto with = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = bytes;
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(value >> (8 * k));
        return b;
    };
    // The late fields are found from the end: the slot count is the last 4 bytes, before it come
    // the frames text and its 4-byte length, and before those the MXCSR. That way the offsets do
    // not depend on the script lines.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"nothing", {}, "the worker's request ends early"},
        {"cut in a script line", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), "the worker's request ends early"},
        {"no request at all", std::vector<uint8_t>(bytes.size(), 'x'), "reads a request from the Linux vdfhost"},
        {"another version", with(4, 1), "bad version"},
        {"a text longer than any", with(8, 0xffffffffu), "bad plug-in"},
        {"unknown flags", with(flags, 8), "bad flags"},
        {"no width", with(flags + 4, 0), "bad size"},
        {"too wide", with(flags + 4, 16385), "bad width"},
        {"too much padding", with(flags + 12, 65537), "bad row padding"},
        {"no slot", with(bytes.size() - 4, 0), "bad slot count"},
        {"too many slots", with(bytes.size() - 4, 65), "bad slot count"},
        {"an MXCSR beyond 16 bits", with(bytes.size() - 8 - 4 - r.frames.size(), 0x10001), "bad MXCSR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectErrorLine(ErrorOf([&] { decode(c.bytes); }), c.message);
    }
}

// The worker's hello, and each frame's message and answer: what the front end trusts of them.
TEST(Vdfhost, WorkerAnswers) {
    // Each call returns a reader that owns its copy of the bytes and its own position, so it can
    // outlive the call and always starts at the first byte. It is mutable because reading moves
    // the position it holds.
    auto reader = [](std::vector<uint8_t> data) {
        return [data, at = size_t(0)](void* out, size_t size) mutable {
            if (data.size() - at < size) return false;
            std::copy(data.begin() + at, data.begin() + at + size, static_cast<uint8_t*>(out));
            at += size;
            return true;
        };
    };
    WorkerHello hello;
    hello.filter = "Chromelt (diam: 11, str: 200, inter: no)";
    hello.mmx = true;
    const std::vector<uint8_t> bytes = EncodeWorkerHello(hello);
    const WorkerHello back = DecodeWorkerHello(reader(bytes));
    EXPECT_EQ(back.filter, hello.filter);
    EXPECT_TRUE(back.mmx);
    // A stream with nothing in it gets a message of its own, since it means that the worker
    // stopped before it could answer.
    ExpectErrorLine(ErrorOf([&] { DecodeWorkerHello(reader({})); }), "the worker ended before it loaded the plug-in");
    // As long as a real hello, so it is refused for what it holds and not for its length.
    ExpectErrorLine(ErrorOf([&] { DecodeWorkerHello(reader(std::vector<uint8_t>(bytes.size(), 0))); }), "no hello");
    std::vector<uint8_t> twoFlags = bytes;
    // The flag is the last 4 bytes, low byte first, so this turns 1 into 2. A flag must be 0 or 1;
    // another nonzero value is not taken for true.
    twoFlags[twoFlags.size() - 4] = 2;
    ExpectErrorLine(ErrorOf([&] { DecodeWorkerHello(reader(twoFlags)); }), "bad MMX flag");

    uint8_t message[kFrameMessageBytes], answer[kFrameAnswerBytes];
    EncodeFrameMessage(3, message);
    // Slots count from 0, so slot 3 is the last of 4. The same message is refused when there are
    // only 3 slots, since the index has to be below the count.
    EXPECT_EQ(DecodeFrameMessage(message, 4), 3u);
    ExpectErrorLine(ErrorOf([&] { DecodeFrameMessage(message, 3); }), "a frame message names slot 3 of 3");
    uint64_t ns = 0;
    // The time needs more than 32 bits, so a field or a shift that dropped the upper half would
    // change it.
    EncodeFrameAnswer(2, 0x123456789ull, answer);
    EXPECT_EQ(DecodeFrameAnswer(answer, 4, ns), 2u);
    EXPECT_EQ(ns, 0x123456789ull);
    ExpectErrorLine(ErrorOf([&] { DecodeFrameAnswer(answer, 2, ns); }), "names slot 2 of 2");
}

#ifndef _WIN32
// ---- output files on Linux ----

TEST_F(VdfhostFiles, OutputFilesKeepLinuxRules) {
    // Goes through the whole life of an output file: open, write three bytes, commit. When the
    // constructor refuses the path, the exception leaves before anything is written.
    auto write = [&](const std::string& path, bool force = false) {
        OutputFile out(path, force);
        out.Write("new", 3);
        out.Commit();
    };
    auto mode = [](const std::string& path) {
        // Only the permission bits are compared; -1 stands for a file that is not there, which no
        // real mode can equal.
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    // A new file is expected to get 0666 less the umask: 0600 under 077 and 0644 under 022. The
    // umask belongs to the whole process, so the old one is kept and put back before the other
    // checks.
    const mode_t old = ::umask(077);
    write(Path("private"));
    ::umask(022);
    write(Path("public"));
    ::umask(old);
    EXPECT_EQ(mode(Path("private")), 0600);
    EXPECT_EQ(mode(Path("public")), 0644);
    // A file replaced keeps its mode.
    ::chmod(Path("public").c_str(), 0640);
    // The umask alone would give 0644 again, so finding 0640 afterwards shows that the mode came
    // from the file that was replaced.
    write(Path("public"));
    EXPECT_EQ(mode(Path("public")), 0640);
    // A read-only one is refused unless asked, and then keeps its mode too.
    const std::string kept = Save("kept", std::string("kept"));
    ::chmod(kept.c_str(), 0444);
    ExpectErrorLine(ErrorOf([&] { write(kept); }), "cannot write " + kept + ": it is read-only (--force replaces it)");
    // Reads the file back to show that the refusal came before its contents were touched.
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    write(kept, true);
    EXPECT_EQ(mode(kept), 0444);
    // A name as long as a name may be still has a temporary beside it.
    write(Path(std::string(255, 'n')));
    // 255 bytes is the usual limit for a Linux file name, so a temporary named by adding a suffix
    // to this name could not be created. The size of 3 shows that the bytes of "new" arrived.
    EXPECT_EQ(std::filesystem::file_size(Path(std::string(255, 'n'))), 3u);
    // A FIFO is written in place: no temporary, no rename over it.
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO waits until the other end is opened too, so the reading side needs its own
    // thread, started before the write; on one thread the open would wait for good.
    std::thread reader([&] {
        std::ifstream f(fifo, std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(f), {});
    });
    write(fifo);
    // The join comes before got is looked at, since the thread fills it until the writer closes
    // the FIFO.
    reader.join();
    EXPECT_EQ(got, "new");
    // A rename over the path would have left a regular file here.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // No temporary left behind by any of them.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) EXPECT_NE(entry.path().extension(), ".part");
}
#endif

// ---- script lines ----

TEST(Vdfhost, ScriptLinesThatParse) {
    // Arguments stay as text: spaces around them go, but quotes and backslashes remain, and a
    // comma or parenthesis inside quotes does not split. An empty place between commas counts as
    // an argument, so the later ones keep their positions, while "()" gives none at all. Of a
    // dotted path only the last name is the function.
    const struct {
        const char* line;
        const char* function;
        std::vector<std::string> arguments;
    } cases[] = {
        {"Config(11, 200, 0)", "Config", {"11", "200", "0"}},
        {"VirtualDub.video.filters.instance[0].Config(11, 200, 0);", "Config", {"11", "200", "0"}},
        {"  Config ( 7 ,\t120,1 ) ; ", "Config", {"7", "120", "1"}},
        {"Reset()", "Reset", {}},
        {"Name(\"a, (b)\", 2)", "Name", {"\"a, (b)\"", "2"}},
        {"Name(\"say \\\"hi\\\"\")", "Name", {"\"say \\\"hi\\\"\""}},
        {"Config(11, , 0)", "Config", {"11", "", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ScriptCall call = ParseScriptLine(c.line);
        EXPECT_EQ(call.function, c.function);
        EXPECT_EQ(call.arguments, c.arguments);
    }
}

// The reason given is the first thing that does not fit. In the line with the UTF-8 letter the
// name ends after "C", because the next byte cannot be part of a name, so what is missed there is
// the '('.
TEST(Vdfhost, ScriptLinesThatAreNoCall) {
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"Config(11, 200, 0", "missing ')'"},
        {"Config 11, 200, 0)", "expected '(' after the name"},
        {"Config", "expected '(' after the name"},
        {"Config(11, 200, 0))", "text after the call"},
        {"Config(11, 200, 0); more", "text after the call"},
        {"Config((11), 200, 0)", "nested parentheses"},
        {"", "expected a function name"},
        {"11(1)", "expected a function name"},
        {"C\xc3\xb6nfig(11, 200, 0)", "expected '(' after the name"},
        {"a[0x].Config(1)", "the index is not a number"},
        {"a[-1].Config(1)", "the index is not a number"},
        {"a[].Config(1)", "empty index"},
        {"a[0]Config(1)", "expected '.' after the index"},
        {"a[0", "unclosed index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The message is expected to quote the whole line before the reason, even when the line is
        // empty.
        ExpectErrorLine(ErrorOf([&] { ParseScriptLine(c.line); }),
                        std::string("script line \"") + c.line + "\" is not a function call: " + c.why);
    }
}

// Decimal numbers must fit a signed 32-bit integer. Hexadecimal ones take no minus sign and may
// fill all 32 bits, so 0xFFFFFFFF is accepted as -1 while 4294967295 in decimal would be beyond
// the range.
TEST(Vdfhost, ScriptIntegers) {
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"+5", true, 5},
        {"-8", true, -8},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"0x7fffffff", true, 2147483647},
        {"0xFFFFFFFF", true, -1},  // the 32-bit pattern
        {"0X10", true, 16},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"0x100000000", false, 0},
        {"99999999999999999999", false, 0},
        {"-0x1", false, 0},
        {"0x", false, 0},
        {"1.5", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"x", false, 0},
        {"1 2", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // None of the cases expects 12345, so a parser that reports success without storing a
        // number is found out. After a failure the value is not looked at.
        int32_t value = 12345;
        EXPECT_EQ(ParseScriptInt(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

#ifdef _WIN32
// The built plug-in beside this program, loaded and instanced as the run command does.
std::string BuiltPlugin() {
    char path[MAX_PATH];
    // The call returns the length of the path, which the constructor takes as the number of
    // characters to copy.
    const std::string self(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    // Keeps everything up to and including the last separator: "C:\out\tests.exe" gives
    // "C:\out\Chromelt.vdf". Without a separator npos + 1 is 0, and the bare name is left.
    return self.substr(0, self.find_last_of("\\/") + 1) + "Chromelt.vdf";
}

TEST(Vdfhost, ScriptLinesAgainstThePlugin) {
    // Declared before the instances made from it, so it is destroyed after them.
    Plugin plugin(BuiltPlugin());
    ExpectErrorLine(ErrorOf([&] { plugin.Filter("Blur"); }), "has no filter named \"Blur\" (it has: Chromelt)");
    // The checks come in steps with messages of their own: the function's name, the number of
    // arguments, then each argument, counted from 1. A number that is well formed but too large is
    // reported as out of range, not as no integer.
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"Smooth(3)", "filter Chromelt has no script function Smooth (it has: Config)"},
        {"config(11, 200, 0)", "filter Chromelt has no script function config"},
        {"Config(11, 200)", "script function Config takes 3 arguments, not 2: Config(11, 200)"},
        {"Config(11, 200, 0, 1)", "script function Config takes 3 arguments, not 4"},
        {"Config()", "script function Config takes 3 arguments, not 0"},
        {"Config(11, x, 0)", "argument 2 of Config is not an integer: \"x\""},
        {"Config(1.5, 200, 0)", "argument 1 of Config is not an integer: \"1.5\""},
        {"Config(11, , 0)", "argument 2 of Config is not an integer: \"\""},
        {"Config(11, 200, 4294967296)", "argument 3 of Config is out of range for a 32-bit integer"},
        {"Config(-2147483649, 200, 0)", "argument 1 of Config is out of range"},
        {"Config(11, 0x100000000, 0)", "argument 2 of Config is out of range"},
        {"Config(11, 200, 99999999999999999999)", "argument 3 of Config is out of range"},
        {"Config(11, 200, 0", "missing ')'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A new instance for each line, so nothing an earlier line may have set can affect the
        // next.
        FilterInstance instance(plugin, plugin.Filter(""));
        ExpectErrorLine(ErrorOf([&] { instance.RunScript(c.line); }), c.message);
    }
    // A filter is found by its name in any case, a script function by its exact name.
    FilterInstance instance(plugin, plugin.Filter("chromelt"));
    // The index in the path does not choose an instance: instance[3] still acts on this one. 0x78
    // is 120, and -1 is read back as 255, its low eight bits.
    instance.RunScript("VirtualDub.video.filters.instance[3].Config(7, 0x78, -1);");
    EXPECT_EQ(instance.ScriptLine(), "Config(7, 120, 255)");
}
#endif

// ---- pictures and raw streams ----

TEST_F(VdfhostFiles, DamagedAndHostilePictures) {
    const std::vector<uint8_t> png = EncodePicture(MakePattern(32, 24), PictureFormat::Png);
    const std::vector<uint8_t> bmp = EncodePicture(MakePattern(32, 24), PictureFormat::Bmp);
    // BMP offsets count from the start of the file, with 14 bytes of file header first: the pixel
    // offset is at 10 to 13, the bits per pixel at 28 and the compression at 30. The edits below
    // change one of these bytes each and leave the rest of the header as it was.
    std::string rle = e2e::BmpHeaderOnly(4, 4);
    rle[30] = 1;  // compression: RLE8
    // A PNG starts with 8 bytes of signature, then IHDR with 4 of length, 4 of type and 13 of
    // data, so its CRC fills bytes 29 to 32 and the next chunk begins at 33. Flipping one bit
    // leaves the size readable but the sum wrong.
    std::string badCrc(png.begin(), png.end());
    badCrc[29] ^= 0x10;  // the IHDR chunk's CRC
    // A valid header, then an ancillary chunk that claims almost 2 GiB.
    std::string longChunk(reinterpret_cast<const char*>(png.data()), 33);
    // The length field says 0x7ffffff0 but only 64 bytes follow. The claim has to be checked
    // against the file's real size before it is used to skip or to allocate.
    longChunk += std::string("\x7f\xff\xff\xf0teXt", 8) + std::string(64, 'x');
    std::string bpp7 = e2e::BmpHeaderOnly(32, 24);
    // No BMP has 7 bits per pixel, so the header has a believable size but a depth that cannot be
    // decoded.
    bpp7[28] = 7;
    std::string farOffset = e2e::BmpHeaderOnly(32, 24);
    // The offset is stored low byte first, so its last byte counts in steps of 16 MiB.
    farOffset[13] = '\x7f';  // the pixels start 2 GiB into the file

    // Sizes have to be judged in 64 bits. A negative BMP height means rows from the top down and
    // is reported without its sign, and for INT32_MIN that is 2147483648, which no int32_t can
    // hold. The short PPM lacks a single byte of its 2304, and depth3.png has the 24 rows of 1 +
    // 96 bytes that 8-bit RGB would need, so its depth is what is wrong.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"short.png", std::string(png.begin(), png.begin() + png.size() / 2), "truncated PNG"},
        {"short.bmp", std::string(bmp.begin(), bmp.end() - 7), "truncated file"},
        {"short.ppm", "P6\n32 24\n255\n" + std::string(32 * 24 * 3 - 1, 'x'), "truncated"},
        {"huge.png", e2e::PngHeaderOnly(20000, 20000), "20000x20000 is larger than 16384x16384"},
        {"huge.bmp", e2e::BmpHeaderOnly(100, -20000), "100x20000 is larger than 16384x16384"},
        {"huge.ppm", "P6\n16385 16\n255\n", "16385x16 is larger than 16384x16384"},
        {"text.png", "this is not a picture\n", "not a PNG file"},
        {"text.bmp", "this is not a picture\n", "not a BMP file"},
        {"chunk.png", longChunk, "truncated PNG (chunk teXt runs past the end of the file)"},
        {"rle.bmp", rle + std::string(64, '\0'), "RLE-compressed BMP files are not supported"},
        {"crc.png", badCrc, "corrupt PNG (chunk IHDR does not match its CRC)"},
        {"garbage.png", e2e::PngWith(32, 24, 8, std::string("\x78\x9c", 2) + std::string(200, '\xA5')), "corrupt or truncated file"},
        {"depth3.png", e2e::PngWith(32, 24, 3, e2e::Compressed(std::string(24 * 97, '\0'))), "corrupt or unsupported file"},
        {"little.png", e2e::PngWith(32, 24, 8, e2e::Compressed(std::string(100, '\0'))), "corrupt or truncated file"},
        {"widest.png", e2e::PngHeaderOnly(0xFFFFFFFFu, 24), "4294967295x24 is larger than"},
        {"empty.png", e2e::PngHeaderOnly(0, 24), "the picture has no pixels"},
        {"bpp7.bmp", bpp7 + std::string(32 * 24, '\x40'), "corrupt or truncated file"},
        {"offset.bmp", farOffset + std::string(32 * 24 * 3, '\x40'), "truncated file"},
        {"widest.bmp", e2e::BmpHeaderOnly(0x7FFFFFFF, 4) + std::string(64, '\0'), "2147483647x4 is larger than"},
        {"tallest.bmp", e2e::BmpHeaderOnly(16, INT32_MIN) + std::string(64, '\0'), "16x2147483648 is larger than"},
        {"empty.bmp", e2e::BmpHeaderOnly(0, 24), "the picture has no pixels"},
        {"ascii.ppm", "P3\n2 1\n255\n255 0 0  0 255 0\n", "P3 (ASCII PPM) is not supported"},
        {"nothing.png", "", "the file is empty"},
        {"nothing.ppm", "", "the file is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name matters as much as the bytes: the same line of text is "not a PNG file" under
        // one extension and "not a BMP file" under another.
        const std::string path = Save(c.name, c.bytes);
        bool checked = false;
        // The callback only notes that it was called and lets the picture go on, so the error has
        // to come from ReadPicture itself.
        const std::string line = ErrorOf([&] { ReadPicture(path, [&](int64_t, int64_t) { checked = true; }); });
        ExpectErrorLine(line, std::string("cannot read picture ") + path + ": ");
        // Looked for apart from the path, because some messages have more words between the path
        // and this part.
        EXPECT_NE(line.find(c.message), std::string::npos) << line;
        // Refused from what the file holds, before the command's own check of the size.
        EXPECT_FALSE(checked && std::string(c.message).find("larger than") != std::string::npos);
    }
    ExpectErrorLine(ErrorOf([&] { ReadPicture(Path("missing.png")); }), "cannot read picture " + Path("missing.png"));
}

// A grey picture by any of its family's names; .png or .bmp names are no PPM.
TEST_F(VdfhostFiles, GreyPicturesByTheirNames) {
    for (const char* name : {"grey.pgm", "grey.ppm", "grey.pnm", "GREY.PGM"}) {
        SCOPED_TRACE(name);
        // The length of 13 is 11 bytes of header and two grey samples.
        const Picture p = ReadPicture(Save(name, std::string("P5\n2 1\n255\n\x10\x20", 13)));
        EXPECT_EQ(p.w, 2);
        EXPECT_EQ(p.h, 1);
        // Each sample is repeated for blue, green and red, and the alpha is filled with 255, since
        // the file has none.
        EXPECT_EQ(p.bgra, (std::vector<uint8_t>{0x10, 0x10, 0x10, 255, 0x20, 0x20, 0x20, 255}));
    }
}

TEST_F(VdfhostFiles, PicturesSayTheirSizeBeforeDecoding) {
    for (PictureFormat format : {PictureFormat::Png, PictureFormat::Bmp, PictureFormat::Ppm}) {
        const char* ext = format == PictureFormat::Png ? "p.png" : format == PictureFormat::Bmp ? "p.bmp" : "p.ppm";
        SCOPED_TRACE(ext);
        const std::string path = Save(ext, EncodePicture(MakePattern(37, 5), format));
        // Start at 0, so a callback that is never called is noticed. Width and height differ, so a
        // format that swapped them would be noticed too.
        int64_t w = 0, h = 0;
        const Picture p = ReadPicture(path, [&](int64_t cw, int64_t ch) { w = cw, h = ch; });
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 5);
        EXPECT_EQ(p.w, 37);
        EXPECT_EQ(p.h, 5);
        // The command's check may refuse the picture before any pixel is decoded.
        ExpectErrorLine(ErrorOf([&] { ReadPicture(path, [](int64_t, int64_t) { throw HostError("too large"); }); }),
                        "too large");
    }
}

TEST_F(VdfhostFiles, RawFilesOfPartFrames) {
    // A frame is 1024 bytes at 4 bytes a pixel. The first file has 2058, two frames and 10 bytes
    // over, and the second has less than one frame, so rounding down would hide the fault in both.
    const size_t frame = 16 * 16 * 4;
    const struct {
        const char* name;
        size_t bytes;
        const char* message;
    } cases[] = {
        {"odd.raw", frame * 2 + 10, "not a whole number of frames"},
        {"part.raw", 100, "not a whole number of frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Save(c.name, std::string(c.bytes, '\0'));
        // Constructing the input is enough: the size is checked before any frame is asked for.
        ExpectErrorLine(ErrorOf([&] { RawInput in(path, frame); }), c.message);
    }
    // Whole frames are counted from the file's size, and read one by one.
    RawInput whole(Save("whole.raw", std::string(frame * 3, '\1')), frame);
    // 3072 bytes in frames of 1024.
    EXPECT_EQ(whole.frames(), 3);
    std::vector<uint8_t> buffer(frame);
    int read = 0;
    while (whole.Next(buffer.data())) ++read;
    // Next fills one frame in each call and returns false once there are no more, so the loop ends
    // after exactly as many frames as were counted.
    EXPECT_EQ(read, 3);
    ExpectErrorLine(ErrorOf([&] { RawInput in(Path("missing.raw"), frame); }), "cannot read " + Path("missing.raw"));
}

// ---- messages ----

TEST(Vdfhost, ErrorLinesShortenLongArgumentsAndHideControlCharacters) {
    // 7 + 10000 + 6 = 10013 bytes, the number the shortened message has to give.
    const std::string longLine = "Config(" + std::string(10000, '7') + ", 200)";
    // The arguments stay where the message's maker finds them, as main's do.
    static std::vector<std::string> args;
    args = {"info", "p.vdf", "--script", longLine};
    SetArguments(args);
    // The message holds the long argument word for word, and that is the part to be cut: its
    // beginning stays readable, then come the dots and the full length.
    const std::string line = ErrorLine("script function Config takes 3 arguments, not 2: " + longLine);
    EXPECT_EQ(line.rfind("vdfhost: script function Config takes 3 arguments, not 2: Config(777", 0), 0u) << line;
    EXPECT_NE(line.find("... (10013 bytes)"), std::string::npos) << line.substr(0, 300);
    EXPECT_LT(line.size(), 400u);
    // Empties the vector that was handed to SetArguments, so the short messages below are formed
    // without the long argument.
    args.clear();
    // Each control character turns into one '?', and the only newline is the one ErrorLine adds at
    // the end. The literal is split after \x1b because a hexadecimal escape takes in every hex
    // digit that follows, and the c of "controls" is one.
    EXPECT_EQ(ErrorLine("a\nname\twith\x1b" "controls"), "vdfhost: a?name?with?controls\n");
    // Bytes of 0x80 and above are no control characters here, so UTF-8 names pass through
    // unchanged.
    EXPECT_EQ(ErrorLine("C\xc3\xb6nfig \xce\xbb"), "vdfhost: C\xc3\xb6nfig \xce\xbb\n");
}

}  // namespace
