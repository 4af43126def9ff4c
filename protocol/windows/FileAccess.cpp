// Files named from outside, on Windows. Opening never blocks there: a named pipe without a
// free instance answers at once, and a device opens as a file does. What the handle then is
// (a disk file, a pipe, a character device) decides whether the rack takes it.

#include "protocol/FileAccess.h"

#include "protocol/FileKind.h"
#include "protocol/windows/SystemText.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

namespace protocol {

namespace {

struct OpenedFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    uint64_t size = 0;
    FileIdentity identity;
    std::string refusal;
};

OpenedFile refused(std::string reason) {
    return OpenedFile{INVALID_HANDLE_VALUE, 0, {}, std::move(reason)};
}

FileKind kindOf(HANDLE handle) {
    switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
        return FileKind::regular;
    case FILE_TYPE_PIPE:
        return FileKind::fifo;
    case FILE_TYPE_CHAR:
        return FileKind::characterDevice;
    default:
        return FileKind::other;
    }
}

// access: GENERIC_READ, or FILE_APPEND_DATA (then created when missing).
OpenedFile openFileOfKind(const std::string& path, DWORD access, unsigned acceptedKinds) {
    const std::wstring wide = widened(path);
    if (wide.empty())
        return refused(systemMessage(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME));
    // A directory opens only with backup semantics, and fails otherwise with "access denied",
    // which would tell a user nothing.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return refused(wrongKind(FileKind::directory, acceptedKinds));
    const DWORD disposition = access == FILE_APPEND_DATA ? OPEN_ALWAYS : OPEN_EXISTING;
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A named pipe whose every instance is taken.
        if (error == ERROR_PIPE_BUSY)
            return refused(wrongKind(FileKind::fifo, acceptedKinds));
        return refused(systemMessage(error));
    }
    const FileKind kind = kindOf(handle);
    if (!isAccepted(kind, acceptedKinds)) {
        ::CloseHandle(handle);
        return refused(wrongKind(kind, acceptedKinds));
    }
    // A disk file is known by its volume and its index there, whatever path led to it.
    BY_HANDLE_FILE_INFORMATION information{};
    if (kind == FileKind::regular && !::GetFileInformationByHandle(handle, &information)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        return refused(systemMessage(error));
    }
    const uint64_t size = (uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    const FileIdentity identity{information.dwVolumeSerialNumber,
                                (uint64_t{information.nFileIndexHigh} << 32) |
                                    information.nFileIndexLow};
    return OpenedFile{handle, size, identity, {}};
}

} // namespace

FileText readRegularFile(const std::string& path, std::size_t maxBytes) {
    const OpenedFile opened = openFileOfKind(path, GENERIC_READ, regularFiles);
    if (opened.handle == INVALID_HANDLE_VALUE) {
        FileText refusal;
        refusal.refusal = opened.refusal;
        return refusal;
    }
    const HANDLE handle = opened.handle;
    FileText result = readWhole(
        opened.size, maxBytes, [handle](char* buffer, std::size_t size, std::string& error) {
            DWORD got = 0;
            if (!::ReadFile(handle, buffer, static_cast<DWORD>(size), &got, nullptr)) {
                error = systemMessage(::GetLastError());
                return std::optional<std::size_t>();
            }
            return std::optional<std::size_t>(got);
        });
    ::CloseHandle(handle);
    if (result.read)
        result.identity = opened.identity;
    return result;
}

std::unique_ptr<FileReader> FileReader::open(const std::string& path, std::string& refusal) {
    const OpenedFile opened = openFileOfKind(path, GENERIC_READ, regularFiles);
    if (opened.handle == INVALID_HANDLE_VALUE) {
        refusal = opened.refusal;
        return nullptr;
    }
    return std::unique_ptr<FileReader>(
        new FileReader(reinterpret_cast<intptr_t>(opened.handle), opened.identity));
}

FileReader::~FileReader() {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<std::size_t> FileReader::readAt(uint64_t offset, char* buffer, std::size_t size,
                                              std::string& error) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, asked, &got, &at)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF)
            return 0;
        error = systemMessage(code);
        return std::nullopt;
    }
    return got;
}

std::unique_ptr<AppendFile> AppendFile::open(const std::string& path, std::string& refusal) {
    // With the right to append only, every write lands whole at the end of the file, whoever
    // else appends to it, as O_APPEND does on POSIX.
    const OpenedFile opened =
        openFileOfKind(path, FILE_APPEND_DATA, regularFiles | characterDevices);
    if (opened.handle == INVALID_HANDLE_VALUE) {
        refusal = opened.refusal;
        return nullptr;
    }
    return std::unique_ptr<AppendFile>(
        new AppendFile(reinterpret_cast<intptr_t>(opened.handle), opened.identity));
}

AppendFile::~AppendFile() {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<std::string> AppendFile::append(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<DWORD>::max())
        return systemMessage(ERROR_INVALID_PARAMETER);
    // Windows appends each write whole; Wine does not between the threads of one process,
    // where two writes may land at the same end and one overwrite the other.
    static std::mutex oneWriteAtATime;
    const std::lock_guard lock(oneWriteAtATime);
    DWORD written = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(),
                     static_cast<DWORD>(bytes.size()), &written, nullptr))
        return systemMessage(::GetLastError());
    if (written == bytes.size())
        return std::nullopt;
    // A short write leaves a piece behind; it is lost all the same.
    return systemMessage(ERROR_DISK_FULL);
}

} // namespace protocol
