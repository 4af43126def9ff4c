#pragma once
// Files named from outside (rack files, the trace), used only when they are of a kind the rack
// can use, never blocking on a FIFO or a device on the way, and saying in words what they are
// when they are not. How differs by platform (posix/); what callers see does not.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// Which file a path led to, whatever the path's spelling or links: equal for the same file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The whole text of a regular file, or why it was not read.
struct FileText {
    bool read = false;
    std::string text;
    FileIdentity identity; // of the file read
    bool tooLarge = false; // larger than the limit, when opened or as it grew while read
    // When neither read nor too large: "a FIFO, not a regular file", or the system's own words.
    std::string refusal;
};
FileText readRegularFile(const std::string& path, std::size_t maxBytes);

// A regular file read a piece at a time, for files too large to hold whole.
class FileReader {
public:
    // Null, and the reason in refusal, when the path is not a regular file that can be read.
    static std::unique_ptr<FileReader> open(const std::string& path, std::string& refusal);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Up to size bytes at offset: how many (0 at the end of the file), or nothing with the
    // system's reason in error.
    std::optional<std::size_t> readAt(uint64_t offset, char* buffer, std::size_t size,
                                      std::string& error);
    const FileIdentity& identity() const { return identity_; }

private:
    FileReader(std::intptr_t handle, const FileIdentity& identity)
        : handle_(handle)
        , identity_(identity) {}
    std::intptr_t handle_;
    FileIdentity identity_;
};

// A regular file or a character device that lines are appended to, each in one write, so that
// lines of concurrent writers never mix. Created when missing; closed with the object.
class AppendFile {
public:
    // Null, and the reason in refusal, when the path cannot be used.
    static std::unique_ptr<AppendFile> open(const std::string& path, std::string& refusal);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Nothing when the bytes went out whole, else the reason they did not.
    std::optional<std::string> append(std::string_view bytes);
    const FileIdentity& identity() const { return identity_; }

private:
    AppendFile(std::intptr_t handle, const FileIdentity& identity)
        : handle_(handle)
        , identity_(identity) {}
    std::intptr_t handle_; // the platform's file handle
    FileIdentity identity_;
};

} // namespace protocol
