#pragma once
// What kind of file a path names, in the same words on every platform ("a FIFO"), which kinds
// a use of a file accepts, and how a file opened for reading is read whole.

#include "protocol/FileAccess.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace protocol {

enum class FileKind { regular, directory, fifo, socket, characterDevice, blockDevice, other };

enum AcceptedFileKinds : unsigned {
    regularFiles = 1u << 0,
    characterDevices = 1u << 1,
};

bool isAccepted(FileKind kind, unsigned acceptedKinds);
// Why a file of that kind is refused: "a FIFO, not a regular file".
std::string wrongKind(FileKind kind, unsigned acceptedKinds);

// Up to size bytes into buffer: how many (0 at the end of the file), or nothing with the
// system's reason in error.
using ReadSome =
    std::function<std::optional<std::size_t>(char* buffer, std::size_t size, std::string& error)>;
// The text of a file that had sizeAtOpen bytes when it was opened, read to its end, unless it
// has or grows to more than maxBytes. identity and the closing of the file are the caller's.
FileText readWhole(uint64_t sizeAtOpen, std::size_t maxBytes, const ReadSome& readSome);

} // namespace protocol
