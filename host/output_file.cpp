#include "host/output_file.h"
#include "host/native_path.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tmhost {

namespace {

constexpr int kMaxLiveTemporaries = 512;   // above the 256 jobs that may run at once
constexpr size_t kMaxPathBytes = 4096;
constexpr int kNameAttempts = 64;          // fresh random names tried before giving up

// What the signal handler may read without locks: a fixed table of slots, each published
// with release once its path is complete.
enum SlotState : int {
    kFree = 0,
    kClaimed = 1,    // being filled or emptied; no file of ours behind it
    kLive = 2,       // our file exists under `path`
    kCreating = 3,   // the file is being created by a thread holding the terminating signals
};
// The path as the system's file functions take it, ready for the handler.
#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
struct Slot {
    std::atomic<int> state{kFree};
    NativeChar path[kMaxPathBytes];
};
Slot slots[kMaxLiveTemporaries];
// Set by the signal handler before it looks at the slots: no temporary is created after it.
std::atomic<bool> exiting{false};

// A slot holding `path`, not yet live (the handler skips it until publishSlot).
int claimSlot(const std::string& name)
{
#ifdef _WIN32
    const std::wstring path = wideText(name);
#else
    const std::string& path = name;
#endif
    if (path.size() >= kMaxPathBytes)
        return -1;
    for (int i = 0; i < kMaxLiveTemporaries; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) {
            std::memcpy(slots[i].path, path.c_str(), (path.size() + 1) * sizeof(NativeChar));
            return i;
        }
    }
    return -1;
}


// Terminating signals held back on this thread while a temporary is created and published.
// The handler may still run on another thread meanwhile (a batch run's worker threads
// create temporaries while the main thread takes the signal; Windows always runs it on a
// thread of its own): it then waits for the slot to leave kCreating, which only a thread
// that cannot be interrupted by the handler holds.
class SignalsHeld {
public:
#ifdef _WIN32
    SignalsHeld() {}
#else
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &previous);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
#endif
};

void releaseSlot(int slot)
{
    if (slot >= 0)
        slots[slot].state.store(kFree, std::memory_order_release);
}

// Safe in a signal handler.
int removeFile(const NativeChar* path)
{
#ifdef _WIN32
    return _wunlink(path);
#else
    return ::unlink(path);
#endif
}

int removeFile(const std::string& name)
{
#ifdef _WIN32
    return _wunlink(wideText(name).c_str());
#else
    return ::unlink(name.c_str());
#endif
}

// A pause of about a millisecond, safe in a signal handler.
void pauseBriefly()
{
#ifdef _WIN32
    Sleep(1);
#else
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
#endif
}

extern "C" void removeTemporariesAndExit(int signal)
{
    exiting.store(true);
    for (auto& slot : slots) {
        int state = slot.state.load();
        while (state == kCreating) {   // another thread is inside createTemporary
            pauseBriefly();
            state = slot.state.load();
        }
        if (state == kLive)
            removeFile(slot.path);
    }
    _exit(128 + signal);
}

std::string randomTag()
{
    static std::atomic<unsigned> counter{0};
    static const uint64_t seed = [] {
        std::random_device device;
        return (static_cast<uint64_t>(device()) << 32) ^ device() ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    std::mt19937_64 mix(seed + counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(mix()));
    return text;
}

#ifdef _WIN32
std::wstring widePath(const std::string& path)
{
    return nativePath(path).native();
}
#endif

// A new file, opened read-write, that did not exist before; -1 with errno otherwise.
int createExclusive(const std::string& path)
{
#ifdef _WIN32
    // Shared for deletion: the signal handler removes the temporary while a worker thread
    // still has it open, and Windows refuses to delete an open file that does not allow it.
    const HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        errno = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS               ? EEXIST
                : code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND          ? ENOENT
                : code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT            ? EACCES
                : code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL             ? ENOSPC
                : code == ERROR_INVALID_NAME || code == ERROR_BAD_PATHNAME              ? EINVAL
                                                                                        : EIO;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        errno = EMFILE;
    }
    return fd;
#else
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

bool replaceAtomically(const std::string& from, const std::string& to, std::string& error)
{
#ifdef _WIN32
    if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = "cannot replace " + to + " (Windows error " + std::to_string(GetLastError()) + ")";
    return false;
#else
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = "cannot replace " + to + ": " + std::strerror(errno);
    return false;
#endif
}

}  // namespace

std::string folderOf(const std::string& path)
{
    const fs::path parent = nativePath(path).parent_path();
    return parent.empty() ? std::string(".") : narrowName(parent);
}

PendingOutput::PendingOutput(std::string target, std::string temporary, std::FILE* stream, int slot)
    : target(std::move(target)), temporary(std::move(temporary)), stream(stream), slot(slot)
{
}

std::unique_ptr<PendingOutput> PendingOutput::openDirect(const std::string& target, std::string& error)
{
    std::FILE* stream = openFile(target, "wb");
    if (stream == nullptr) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<PendingOutput>(new PendingOutput(target, std::string(), stream, -1));
}

std::unique_ptr<PendingOutput> PendingOutput::create(const std::string& requested, std::string& error)
{
    std::error_code ec;
    const fs::file_status status = fs::status(nativePath(requested), ec);   // through links
    if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))
        return openDirect(requested, error);
    std::string target = requested;
    if (fs::is_symlink(fs::symlink_status(nativePath(requested), ec)) && fs::is_regular_file(status)) {
        const fs::path real = fs::canonical(nativePath(requested), ec);
        if (!ec)
            target = narrowName(real);
    }
    const fs::path t = nativePath(target);
    const std::string folder = folderOf(target);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temporary =
            narrowName(t.parent_path() / nativePath("." + narrowName(t.filename()) + "." + randomTag() + ".part"));
        const int slot = claimSlot(temporary);
        if (slot < 0) {
            error = "too many outputs at once";
            return nullptr;
        }
        int fd = -1;
        int code = 0;
        {
            const SignalsHeld held;
            // Seen as kCreating by a handler on another thread, which waits for the outcome;
            // once the handler has begun, no new file is made (the process is ending).
            slots[slot].state.store(kCreating);
            if (!exiting.load()) {
                fd = createExclusive(temporary);
                code = errno;
            }
            // Only a file we created is ever removed by the handler.
            slots[slot].state.store(fd >= 0 ? kLive : kClaimed);
        }
        if (fd < 0) {
            if (exiting.load()) {
                // The handler is ending the process on another thread: this thread makes no file.
                for (;;)
                    pauseBriefly();
            }
            releaseSlot(slot);
            if (code == EEXIST)
                continue;   // someone's file of that name: never touched, try another name
            if (code == ENOENT || !fs::is_directory(nativePath(folder), ec))
                error = "folder " + folder + " does not exist";
            else
                error = "cannot write in folder " + folder + ": " + std::strerror(code);
            return nullptr;
        }
#ifdef _WIN32
        std::FILE* stream = _fdopen(fd, "w+b");
#else
        std::FILE* stream = fdopen(fd, "w+b");
#endif
        if (stream == nullptr) {
            error = "cannot write in folder " + folder + ": " + std::strerror(errno);
#ifdef _WIN32
            _close(fd);
#else
            ::close(fd);
#endif
            removeFile(temporary);
            releaseSlot(slot);
            return nullptr;
        }
        return std::unique_ptr<PendingOutput>(new PendingOutput(target, temporary, stream, slot));
    }
    error = "cannot find a free temporary name in folder " + folder;
    return nullptr;
}

PendingOutput::~PendingOutput()
{
    if (stream != nullptr)
        std::fclose(stream);
    if (!committed && !temporary.empty())
        removeFile(temporary);
    releaseSlot(slot);
}

std::FILE* PendingOutput::takeStream()
{
    std::FILE* s = stream;
    stream = nullptr;
    return s;
}

bool PendingOutput::commit(std::string& error)
{
    if (stream != nullptr) {
        std::fclose(stream);
        stream = nullptr;
    }
    if (temporary.empty()) {
        committed = true;   // written in place: nothing to rename
        return true;
    }
    if (!replaceAtomically(temporary, target, error))
        return false;   // the destructor removes the temporary
    committed = true;
    return true;
}

bool writeOutputFile(const std::string& target, const AudioData& audio, SampleFormat format, std::string& error)
{
    const std::unique_ptr<PendingOutput> pending = PendingOutput::create(target, error);
    if (!pending)
        return false;
    const std::unique_ptr<AudioWriter> writer =
        createAudioWriter(pending->takeStream(), target, audio.channels, audio.sampleRate, format, error,
                          static_cast<int64_t>(audio.frames()));
    return writer && writer->write(audio.samples.data(), audio.frames(), error) && writer->finish(error) &&
           pending->commit(error);
}

void installSignalCleanup()
{
    std::signal(SIGINT, removeTemporariesAndExit);
    std::signal(SIGTERM, removeTemporariesAndExit);
#ifndef _WIN32
    std::signal(SIGHUP, removeTemporariesAndExit);
    // Writing a summary into a pipe whose reader has gone (| head) ends the run like the
    // others, not by the default action that would leave every running job's temporary.
    std::signal(SIGPIPE, removeTemporariesAndExit);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace tmhost
