// rand_s, before the first header that may bring in stdlib.h.
#ifdef _WIN32
#define _CRT_RAND_S
#endif
#include "tools/vdfhost/io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/vdfhost/error.h"
#include "tools/vdfhost/text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#endif

namespace {

// Only a name that is already taken uses up one of these tries; another error from creating the
// file ends the constructor at once.
constexpr int kTemporaryNameTries = 64;
// With the 10 ms sleep after each refused try, 200 tries make Commit wait about two seconds before
// it gives up.
constexpr int kRenameTries = 200;

std::string ShownName(const std::string& path) { return path == "-" ? "standard output" : path; }

// One total for the whole process, shared by the OutputFile objects. It is atomic because a signal
// handler reads it while Write may be adding to it.
std::atomic<long long> toStandardOutput{0};


#ifndef _WIN32
// Keeps the stop signals away while a temporary is made or renamed and the handler's record of it
// changes: one that came in between would leave the file behind.
struct SignalsHeld {
    // The mask changes for the calling thread alone. A stop signal sent to this thread meanwhile
    // stays pending and arrives once the destructor puts the old mask back.
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &old);
    }
    // Restores the saved mask instead of unblocking the four signals, so one that the caller had
    // already blocked stays blocked.
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
    sigset_t old;
};
#endif

// 64 unpredictable bits as hexadecimal.
std::string RandomSuffix() {
    unsigned words[2] = {0, 0};
#ifdef _WIN32
    for (unsigned& w : words)
        if (rand_s(&w) != 0) throw HostError("the system gives no random numbers for a temporary file name");
#else
    std::random_device device;
    for (unsigned& w : words) w = device();
#endif
    // Sixteen digits and the terminating zero. The padding keeps the length fixed, which
    // TemporaryName counts on: words 0x1 and 0xab give 00000001000000ab.
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", words[0], words[1]);
    return text;
}

// NAME.vdfhost-RANDOM.part beside the file, NAME cut where the whole would be longer than a name
// may be (255 bytes on Linux's file systems).
std::string TemporaryName(const std::string& path) {
    // The suffix takes 9 + 16 + 5 = 30 bytes, so a name longer than 225 bytes is cut to its first
    // 225 and the whole comes to exactly 255.
    constexpr size_t kLongestName = 255;
    const std::string suffix = ".vdfhost-" + RandomSuffix() + ".part";
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.rfind('/');
#endif
    // Without a slash start is 0 and the temporary lands in the current folder. For out/a.png
    // start is 4, so the result is out/a.png.vdfhost-RANDOM.part. Staying in the same folder keeps
    // the later rename within one file system.
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(start);
    if (name.size() + suffix.size() > kLongestName) name.resize(kLongestName - suffix.size());
    return path.substr(0, start) + name + suffix;
}

#ifdef _WIN32
std::string SystemReason(DWORD code) {
    switch (code) {
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_NO_DATA: return "the program reading it has closed it (broken pipe)";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "no space left on the device";
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such folder";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_WRITE_PROTECT: return "the device is write-protected";
    }
    wchar_t text[512] = L"";
    // The inserts are ignored because no arguments are passed for placeholders such as %1 in a
    // system message. If the call fails, text stays empty and the caller gets the bare error
    // number.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512, nullptr);
    std::string s = Narrow(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' ')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

HANDLE Handle(void* h) { return static_cast<HANDLE>(h); }

// WriteFile takes a 32-bit count, so a large buffer goes out in pieces of at most 1 GiB: 2.5 GiB
// takes at least three calls. The pointer moves by what was really written, not by what was asked.
bool WriteAll(HANDLE h, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size), written = 0;
        if (!WriteFile(h, p, chunk, &written, nullptr)) return false;
        p += written;
        size -= written;
    }
    return true;
}

// Needs a handle opened with DELETE access, which is why the constructor asks for it. While the
// mark is set, closing the handle removes the file.
bool MarkForDeletion(HANDLE h, bool remove) {
    FILE_DISPOSITION_INFO info = {static_cast<BOOLEAN>(remove)};
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// What renaming the open file takes, made before the temporary loses its mark for deletion: from
// then on nothing may fail on the way that would leave it behind.
std::vector<uint8_t> RenameRecord(const std::string& target) {
    std::wstring full = Widen(target);
    // Room for the longest path Windows takes. If the full path cannot be had or does not fit, the
    // name is used as it was given.
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetFullPathNameW(full.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n > 0 && n < buffer.size()) full.assign(buffer.data(), n);
    std::vector<uint8_t> record(sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    // Counted in bytes, not characters, and without a terminating zero: a path of 8 characters
    // gives 16.
    info->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, full.data(), full.size() * sizeof(wchar_t));
    return record;
}

#else
std::string SystemReason(int code) {
    switch (code) {
    case EPIPE: return "the program reading it has closed it (broken pipe)";
    case ENOSPC: return "no space left on the device";
    }
    return std::strerror(code);
}

#endif

// Holds the reason for a failed WriteAll only as long as no other system call has come in between,
// so ask for it straight after the failure.
int LastError() {
#ifdef _WIN32
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}

}  // namespace

#ifndef _WIN32
// A pipe or a nearly full disk may take fewer bytes than offered, so the loop goes on from where
// the last call stopped. A result of 0 counts as failure, or the loop could spin forever. With
// size 0 nothing is called and the result is true.
bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
#endif

void UseBinaryStdio() {
#ifdef _WIN32
    // Text mode would write each line feed as two bytes and take a 0x1A byte in the input for its
    // end, which would damage raw frames. The modes must be set before the first byte is read or
    // written.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
#endif
}

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// ---- OutputFile ----

long long BytesToStandardOutput() { return toStandardOutput.load(); }

// Ends in one of two states: direct_, with the target itself open, or a new temporary open under
// temp_. An exception thrown here means the destructor never runs, so the failing branches must
// release by themselves what they have opened.
OutputFile::OutputFile(const std::string& path, bool replaceReadOnly) : path_(path) {
    (void)replaceReadOnly;
    if (path == "-") {
        standardOutput_ = direct_ = true;
#ifdef _WIN32
        // Text still waiting in stdio's buffer must go out before the bytes that Write sends past
        // that buffer, or the two would change places.
        std::fflush(stdout);
        handle_ = GetStdHandle(STD_OUTPUT_HANDLE);
#else
        std::fflush(stdout);
        // Borrowed, not owned: neither Commit nor the destructor closes it.
        fd_ = 1;
#endif
        return;
    }
#ifndef _WIN32
    mode_t keep = 0;
    bool replacing = false;
    struct stat st;
    // stat follows links, so a link to a FIFO is treated as the FIFO. When stat fails, mostly
    // because there is no such file yet, the code goes on to the temporary, and a real problem
    // with the folder shows up when that is created.
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            // A FIFO, a terminal or a descriptor's name: what reads it reads it now; no file to rename.
            if (S_ISDIR(st.st_mode)) throw HostError("cannot write " + path + ": it is a folder");
            // Neither created nor truncated, since it exists already. Opening a FIFO this way
            // waits until a reader has opened its end.
            fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) throw HostError("cannot write " + path + ": " + SystemReason(errno));
            direct_ = true;
            return;
        }
        // Read-only by its mode too, which the superuser's access() would look past.
        if ((::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0) && !replaceReadOnly)
            throw HostError("cannot write " + path + ": it is read-only (--force replaces it)");
        // Keeps the permission bits along with set-user-ID, set-group-ID and sticky, and drops the
        // file type: 0100644 becomes 0644.
        keep = st.st_mode & 07777;
        replacing = true;
    }
#endif
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        temp_ = TemporaryName(path);
#ifdef _WIN32
        // CREATE_NEW fails on any existing name, a link included, so no other file is ever written.
        HANDLE h = CreateFileW(Widen(temp_).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = h;
            // Without the mark a killed process would leave the file behind, so a temporary that
            // cannot be marked is removed here and the output refused.
            if (!MarkForDeletion(h, true)) {
                CloseHandle(h);
                DeleteFileW(Widen(temp_).c_str());
                handle_ = nullptr;
                throw HostError("cannot write " + path + ": the temporary file cannot be marked for removal");
            }
            return;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            throw HostError("cannot write " + path + ": " + SystemReason(error));
#else
        SignalsHeld held;
        // 0666 and the umask, as any new file of the caller's; a file replaced keeps its own mode.
        int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            // Passes the address of a member, which stays put because the class cannot be copied.
            // The record must be cleared before temp_ goes away; the failure branch below, the
            // destructor and Commit each do that.
            SetPendingOutput(&temp_);
            // The mode is set after the file is made because the umask would take bits away from a
            // mode given to open. errno is saved first, as close and unlink may change it.
            if (replacing && ::fchmod(fd, keep) != 0) {
                const int error = errno;
                ::close(fd);
                ::unlink(temp_.c_str());
                SetPendingOutput(nullptr);
                throw HostError("cannot write " + path + ": " + SystemReason(error));
            }
            return;
        }
        if (errno != EEXIST) throw HostError("cannot write " + path + ": " + SystemReason(errno));
#endif
    }
    throw HostError("cannot write " + path + ": no free name for a temporary file beside it");
}

// Without a successful Commit the output is thrown away: the temporary is removed and the target
// never touched. Bytes already written directly cannot be taken back.
OutputFile::~OutputFile() {
    if (direct_ && !standardOutput_ && !committed_) {
#ifndef _WIN32
        ::close(fd_);
#endif
    }
    if (direct_ || committed_) return;
#ifdef _WIN32
    if (handle_) CloseHandle(Handle(handle_));  // removes it: it is marked for deletion
#else
    // fd_ is -1 here when Commit closed the file but then failed; the temporary still has to be
    // removed.
    if (fd_ >= 0) ::close(fd_);
    SignalsHeld held;
    ::unlink(temp_.c_str());
    SetPendingOutput(nullptr);
#endif
}

// A failure may leave part of the data written. Nothing is undone here: the exception is expected
// to end the output, and the destructor then drops a temporary.
void OutputFile::Write(const void* data, size_t size) {
    // Counted first: a stop that comes as the reader gets these bytes must know they went out.
    if (standardOutput_) toStandardOutput += static_cast<long long>(size);
#ifdef _WIN32
    bool ok = WriteAll(Handle(handle_), data, size);
#else
    bool ok = WriteAll(fd_, data, size);
#endif
    if (!ok) throw HostError("cannot write " + ShownName(path_) + ": " + SystemReason(LastError()));
}

// To be called once, after the last Write. Until committed_ is set the destructor treats the
// output as failed, so it is set last on the way through a temporary.
void OutputFile::Commit() {
    if (direct_) {
#ifndef _WIN32
        // Some file systems report a failed write only at close, so its result counts as part of
        // the output.
        if (!standardOutput_ && ::close(fd_) != 0) {
            // Set although the close failed: the descriptor is given up by then, and a second
            // close in the destructor could hit another file that has been given the same number.
            committed_ = true;
            throw HostError("cannot write " + path_ + ": " + SystemReason(errno));
        }
#endif
        committed_ = true;
        return;
    }
#ifdef _WIN32
    HANDLE h = Handle(handle_);
    std::vector<uint8_t> record = RenameRecord(path_);
    // Renamed while open, replacing what the name holds (a link itself, never what it points to).
    if (!MarkForDeletion(h, false)) throw HostError("cannot write " + path_ + ": " + SystemReason(GetLastError()));
    // Another program may hold the file of that name open for a moment (another vdfhost finishing
    // the same output): the rename waits for it a little.
    DWORD error = 0;
    for (int attempt = 0; attempt < kRenameTries; ++attempt, Sleep(10)) {
        if (SetFileInformationByHandle(h, FileRenameInfo, record.data(), static_cast<DWORD>(record.size()))) {
            // Clears the code left by an earlier refused try, which would otherwise be reported as
            // a failure below.
            error = 0;
            break;
        }
        error = GetLastError();
        // Only these two codes can mean that someone holds the target for a moment; waiting would
        // not help with others.
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
    }
    if (error != 0) {
        // Puts the mark back, so that the destructor's CloseHandle removes the temporary.
        MarkForDeletion(h, true);
        throw HostError("cannot write " + path_ + ": " + SystemReason(error));
    }
    CloseHandle(h);
    handle_ = nullptr;
#else
    // Closed before the rename, so a write error that shows up only now leaves the earlier file in
    // place. fd_ is reset before the throw to keep the destructor from closing it again.
    int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) throw HostError("cannot write " + path_ + ": " + SystemReason(errno));
    SignalsHeld held;
    // rename replaces the target in one step: a reader opening the name gets the old file or the
    // whole new one. If it fails, the pending record stays until the destructor has removed the
    // temporary.
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) throw HostError("cannot write " + path_ + ": " + SystemReason(errno));
    SetPendingOutput(nullptr);
#endif
    committed_ = true;
}

// ---- RawInput ----

RawInput::RawInput(const std::string& path, size_t frameBytes)
    : name_(path == "-" ? "standard input" : path), standardInput_(path == "-"), frameBytes_(frameBytes) {
    // Stays -1 for a pipe or a terminal, whose length is not known ahead. frames_ is then -1 too,
    // and an incomplete last frame is found only by Next.
    long long size = -1;
#ifdef _WIN32
    HANDLE h = standardInput_ ? GetStdHandle(STD_INPUT_HANDLE)
                              : CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw HostError("cannot read " + path + ": " + SystemReason(GetLastError()));
    handle_ = h;
    LARGE_INTEGER bytes;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &bytes)) size = bytes.QuadPart;
#else
    fd_ = standardInput_ ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw HostError("cannot read " + path + ": " + SystemReason(errno));
    struct stat st;
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
#endif
    if (size >= 0) {
        // frameBytes must not be 0. With frames of 1000 bytes, 3000 bytes make 3 frames, 3500 are
        // refused before any frame is read, and an empty file makes 0 frames. The file is closed
        // here because the destructor does not run after a throw from the constructor.
        if (size % static_cast<long long>(frameBytes) != 0) {
            std::string message = "raw input " + name_ + " holds " + std::to_string(size) +
                                  " bytes, not a whole number of frames of " + std::to_string(frameBytes) + " bytes";
#ifdef _WIN32
            if (!standardInput_) CloseHandle(h);
#else
            if (!standardInput_) ::close(fd_);
#endif
            throw HostError(message);
        }
        frames_ = size / static_cast<long long>(frameBytes);
    }
}

RawInput::~RawInput() {
    if (standardInput_) return;
#ifdef _WIN32
    CloseHandle(Handle(handle_));
#else
    ::close(fd_);
#endif
}

// May give fewer bytes than asked for, so callers that need a full frame must loop. size must be
// above 0, or the result could not be told from the end of the input.
size_t RawInput::ReadSome(uint8_t* data, size_t size) {
#ifdef _WIN32
    DWORD got = 0;
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!ReadFile(Handle(handle_), data, chunk, &got, nullptr)) {
        DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the writer is done
        throw HostError("cannot read " + name_ + ": " + SystemReason(error));
    }
    return got;
#else
    for (;;) {
        ssize_t n = ::read(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw HostError("cannot read " + name_ + ": " + SystemReason(errno));
        return static_cast<size_t>(n);
    }
#endif
}

// frame must have room for frameBytes_ bytes. A pipe may deliver a frame in pieces, such as 600
// and then 400 bytes of 1000, so reading goes on until the frame is full or the input ends.
bool RawInput::Next(uint8_t* frame) {
    size_t got = 0;
    while (got < frameBytes_) {
        size_t n = ReadSome(frame + got, frameBytes_ - got);
        if (n == 0) break;
        got += n;
    }
    if (got == frameBytes_) {
        ++read_;
        return true;
    }
    // An end exactly between two frames is the normal one. With 2 frames read and 300 bytes of
    // 1000 following, the error below names frame 3 and 300 of 1000 bytes.
    if (got == 0) return false;
    throw HostError("raw input " + name_ + " ends inside frame " + std::to_string(read_ + 1) + " (" +
                    std::to_string(got) + " of " + std::to_string(frameBytes_) +
                    " bytes): not a whole number of frames");
}

bool RawInput::MoreAfter() {
    if (frames_ >= 0) return read_ < frames_;
    uint8_t byte;
    // The byte is not given back. After a true answer from a pipe, Next would start one byte late,
    // so ask this only when no more frames will be read.
    return ReadSome(&byte, 1) > 0;
}

// ---- whole files ----

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
#ifdef _WIN32
    FILE* f = _wfopen(Widen(path).c_str(), L"rb");
#else
    FILE* f = std::fopen(path.c_str(), "rb");
#endif
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    // Cleared only once the file is open: after a failed open bytes keeps its old content, after a
    // read error it holds the part that was read.
    bytes.clear();
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before fclose.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) why = "read error";
    return !failed;
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
#ifdef _WIN32
    auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        // Access 0 asks for the file's attributes alone, so this works without the right to read
        // the content. The backup flag is what lets a folder be opened too.
        HANDLE h = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION x, y;
    // A path that cannot be opened, such as an output not yet made, counts as a different file.
    if (!identity(a, x) || !identity(b, y)) return false;
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
#else
    struct stat x, y;
    // Inode numbers repeat from one file system to another, so the device must match as well. stat
    // follows links, which makes a link equal to its target.
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}
