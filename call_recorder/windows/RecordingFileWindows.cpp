#include "call_recorder/RecordingFile.h"

#include "protocol/windows/SystemText.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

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

} // namespace

std::optional<RecordingFile> openRecordingFile() {
    const char* named = std::getenv("NORVAX_RECORD_FILE");
    if (!named || !*named)
        return std::nullopt;
    const std::string path = named;
    // A pipe without a server fails at once rather than waiting for one.
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        refuseRecordingFile(path, "cannot write: " + simrack::systemMessage(::GetLastError()));
    const DWORD type = ::GetFileType(file);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
        ::CloseHandle(file);
        refuseRecordingFile(path, "cannot write: not a regular file or a character device");
    }
    // Binary: the lines end with \n alone, as everywhere.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        refuseRecordingFile(path, "cannot write: no file descriptor for it");
    }
    return RecordingFile{fd, path};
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
