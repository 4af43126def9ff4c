#include "call_recorder/RecordingFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recorder {

namespace {

constexpr const char* ownerVariable = "NORVAX_RECORD_OWNER";

void (*closeRecording)() = nullptr;
std::atomic<bool> forkedChild{false};
// Started by a process that records into this NORVAX_RECORD_FILE (the path as named).
bool startedByRecorder = false;

void markForkedChild() {
    forkedChild.store(true);
}

// At the library's load, before the program's threads: a process told by its environment
// that its parent records into the same file knows it is a child; the children of this one
// are told so of it. The marker is "PID:PATH". Only a program linked with the driver marks
// its children: a shell or a script that starts the recorded program is no recorder.
__attribute__((constructor)) void markRecordingOwner() {
    ::pthread_atfork(nullptr, nullptr, markForkedChild);
    const char* named = std::getenv("NORVAX_RECORD_FILE");
    if (!named || !*named || !::dlsym(RTLD_NEXT, "GetNumCards"))
        return;
    const std::string self = std::to_string(::getpid());
    if (const char* owner = std::getenv(ownerVariable)) {
        const std::string marker = owner;
        const std::size_t colon = marker.find(':');
        startedByRecorder = colon != std::string::npos && marker.substr(0, colon) != self &&
                            marker.substr(colon + 1) == named;
    }
    ::setenv(ownerVariable, (self + ":" + named).c_str(), 1);
}

// At the process's end (exit, or the return from main), and at dlclose.
__attribute__((destructor)) void closeAtEnd() {
    if (closeRecording && !forkedChild.load())
        closeRecording();
}

struct Identity {
    dev_t device;
    ino_t file;
};

std::optional<Identity> identityOf(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

void refuseIfOther(const std::string& path, const struct stat& status,
                   const std::vector<OtherFile>& others) {
    for (const OtherFile& other : others) {
        const std::optional<Identity> identity = identityOf(other.path);
        if (identity && identity->device == status.st_dev && identity->file == status.st_ino)
            refuseRecordingFile(path, "it is " + other.what + ", not a recording");
    }
}

enum class Opened { ready, taken };

// The file opened, checked and locked, or taken by another process's recording.
Opened openChecked(const std::string& path, const std::vector<OtherFile>& others,
                   RecordingFile& file) {
    struct stat status {};
    // Checked before it is opened too: opening a FIFO or a device may already act on it.
    if (::stat(path.c_str(), &status) == 0)
        refuseIfOther(path, status, others);
    // Without O_NONBLOCK, opening a FIFO waits for a reader, for ever if none comes. Not
    // emptied here: only once every check has passed.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        // A FIFO without a reader, or a socket: ENXIO, which would tell a user nothing.
        const int error = errno;
        if (error == ENXIO && ::stat(path.c_str(), &status) == 0)
            refuseRecordingFile(path, "cannot write: not a regular file or a character device");
        refuseRecordingFile(path, std::string("cannot write: ") + std::strerror(error));
    }
    if (::fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISCHR(status.st_mode))) {
        ::close(fd);
        refuseRecordingFile(path, "cannot write: not a regular file or a character device");
    }
    refuseIfOther(path, status, others);
    file = RecordingFile{fd, path, S_ISREG(status.st_mode)};
    // Held until the process ends, and by its forked children: another program recording into
    // the same file finds it taken.
    if (file.regular && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return Opened::taken;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return Opened::ready;
}

} // namespace

RecordingFile openRecordingFile(const std::string& path, const std::vector<OtherFile>& others) {
    RecordingFile file{-1, path, false};
    if (!startedByRecorder && openChecked(path, others, file) == Opened::ready)
        return file;
    const std::string own = path + "." + std::to_string(::getpid());
    if (openChecked(own, others, file) == Opened::taken)
        refuseRecordingFile(own, "cannot write: another process records into it");
    std::fprintf(stderr, "norvax-record: %s: %s records into it: this process records into %s\n",
                 path.c_str(),
                 startedByRecorder ? "the process that started this one" : "another process",
                 own.c_str());
    return file;
}

bool emptyRecordingFile(const RecordingFile& file) {
    return !file.regular || ::ftruncate(file.fd, 0) == 0;
}

bool reserveRoom(const RecordingFile& file, std::uint64_t offset, std::uint64_t bytes) {
    if (!file.regular)
        return true;
    if (::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(bytes)) == 0)
        return true;
    return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINTR;
}

void cutBack(const RecordingFile& file, std::uint64_t size) {
    if (!file.regular)
        return;
    (void)!::ftruncate(file.fd, static_cast<off_t>(size));
    ::lseek(file.fd, static_cast<off_t>(size), SEEK_SET);
}

void closeAtProcessEnd(void (*close)()) {
    closeRecording = close;
}

void holdAcrossForks(void (*lock)(), void (*unlock)()) {
    ::pthread_atfork(lock, unlock, unlock);
}

bool isForkedChild() {
    return forkedChild.load(std::memory_order_relaxed);
}

} // namespace recorder
