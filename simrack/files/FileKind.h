#pragma once
// What kind of file a path names, in the same words on every platform ("a FIFO"), and which
// kinds a use of a file accepts.

#include <string>

namespace simrack {

enum class FileKind { regular, directory, fifo, socket, characterDevice, blockDevice, other };

enum AcceptedFileKinds : unsigned {
    regularFiles = 1u << 0,
    characterDevices = 1u << 1,
};

bool isAccepted(FileKind kind, unsigned acceptedKinds);
// Why a file of that kind is refused: "a FIFO, not a regular file".
std::string wrongKind(FileKind kind, unsigned acceptedKinds);

} // namespace simrack
