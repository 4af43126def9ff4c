#include "call_recorder/RecordingFile.h"

#include "protocol/windows/SystemText.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <optional>
#include <string>

namespace recorder {

namespace {

void (*closeRecording)() = nullptr;
// Set when the DLL is detached from a process that ends: its other threads, the writer among
// them, are gone by then, and a lock one of them held stays held.
std::atomic<bool> threadsGone{false};

void closeOnce() {
    static std::atomic<bool> closed{false};
    if (closeRecording && !threadsGone.load() && !closed.exchange(true))
        closeRecording();
}

int __cdecl closeFromOnExit() {
    closeOnce();
    return 0;
}

struct Identity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

std::optional<Identity> identityOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information))
        return std::nullopt;
    return Identity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                    information.nFileIndexLow};
}

std::optional<Identity> identityOf(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    // No access asked: the file's identity only, whoever holds it open.
    const HANDLE file =
        ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<Identity> identity = identityOf(file);
    ::CloseHandle(file);
    return identity;
}

void refuseIfOther(const std::string& path, const std::optional<Identity>& identity,
                   const std::vector<OtherFile>& others) {
    if (!identity)
        return;
    for (const OtherFile& other : others) {
        const std::optional<Identity> theirs = identityOf(other.path);
        if (theirs && theirs->volume == identity->volume &&
            theirs->indexHigh == identity->indexHigh && theirs->indexLow == identity->indexLow)
            refuseRecordingFile(path, "it is " + other.what + ", not a recording");
    }
}

enum class Opened { ready, taken };

Opened openChecked(const std::string& path, const std::vector<OtherFile>& others,
                   RecordingFile& file) {
    refuseIfOther(path, identityOf(path), others);
    // Opened, not emptied: only once every check has passed. Shared for reading only, so that
    // another process recording into the same file finds it taken. A pipe without a server
    // fails at once rather than waiting for one.
    const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            return Opened::taken;
        refuseRecordingFile(path, "cannot write: " + protocol::systemMessage(error));
    }
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
        ::CloseHandle(handle);
        refuseRecordingFile(path, "cannot write: not a regular file or a character device");
    }
    if (type == FILE_TYPE_DISK)
        refuseIfOther(path, identityOf(handle), others);
    // Binary: the lines end with \n alone, as everywhere.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        refuseRecordingFile(path, "cannot write: no file descriptor for it");
    }
    file = RecordingFile{fd, path, type == FILE_TYPE_DISK};
    return Opened::ready;
}

} // namespace

RecordingFile openRecordingFile(const std::string& path, const std::vector<OtherFile>& others) {
    RecordingFile file{-1, path, false};
    if (openChecked(path, others, file) == Opened::ready)
        return file;
    const std::string own = path + "." + std::to_string(::GetCurrentProcessId());
    if (openChecked(own, others, file) == Opened::taken)
        refuseRecordingFile(own, "cannot write: another process records into it");
    std::fprintf(stderr,
                 "norvax-record: %s: another process records into it: this process "
                 "records into %s\n",
                 path.c_str(), own.c_str());
    return file;
}

bool emptyRecordingFile(const RecordingFile& file) {
    return !file.regular || ::_chsize_s(file.fd, 0) == 0;
}

bool reserveRoom(const RecordingFile&, std::uint64_t, std::uint64_t) {
    // No room is kept ahead here: a write that finds the disk full is cut back.
    return true;
}

void cutBack(const RecordingFile& file, std::uint64_t size) {
    if (!file.regular)
        return;
    ::_chsize_s(file.fd, static_cast<__int64>(size));
    ::_lseeki64(file.fd, static_cast<__int64>(size), SEEK_SET);
}

void holdAcrossForks(void (*)(), void (*)()) {}

bool isForkedChild() {
    return false;
}

void closeAtProcessEnd(void (*close)()) {
    closeRecording = close;
    // The recording is closed from the exit table of the C run-time that the program's exit
    // runs, before the system stops the process's threads. Not from this DLL's own atexit
    // table, nor from DllMain: those run at the DLL's detach, when the writer is stopped
    // already, and joining a thread there waits for ever. The program's run-time is either the
    // universal one or msvcrt; a program that ends otherwise (ExitProcess, TerminateProcess)
    // leaves a recording without its closing line, which the reader reports as not ended
    // normally.
    if (const HMODULE crt = ::GetModuleHandleA("ucrtbase.dll")) {
        using Register = int(__cdecl*)(void(__cdecl*)());
        if (const FARPROC symbol = ::GetProcAddress(crt, "_crt_atexit"))
            reinterpret_cast<Register>(reinterpret_cast<void (*)()>(symbol))([] { closeOnce(); });
    }
    if (const HMODULE crt = ::GetModuleHandleA("msvcrt.dll")) {
        using Register = void*(__cdecl*)(int(__cdecl*)());
        if (const FARPROC symbol = ::GetProcAddress(crt, "_onexit"))
            reinterpret_cast<Register>(reinterpret_cast<void (*)()>(symbol))(closeFromOnExit);
    }
}

} // namespace recorder

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A non-null reserved: the process ends, rather than a FreeLibrary.
    if (reason == DLL_PROCESS_DETACH && reserved)
        recorder::threadsGone.store(true);
    return TRUE;
}
