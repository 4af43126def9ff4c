#include "protocol/FileKind.h"

namespace protocol {

namespace {

std::string kindName(FileKind kind) {
    switch (kind) {
    case FileKind::regular:
        return "a regular file";
    case FileKind::directory:
        return "a directory";
    case FileKind::fifo:
        return "a FIFO";
    case FileKind::socket:
        return "a socket";
    case FileKind::characterDevice:
        return "a character device";
    case FileKind::blockDevice:
        return "a block device";
    case FileKind::other:
        break;
    }
    return "a special file";
}

} // namespace

bool isAccepted(FileKind kind, unsigned acceptedKinds) {
    return ((acceptedKinds & regularFiles) && kind == FileKind::regular) ||
           ((acceptedKinds & characterDevices) && kind == FileKind::characterDevice);
}

std::string wrongKind(FileKind kind, unsigned acceptedKinds) {
    std::string wanted = (acceptedKinds & regularFiles) ? "a regular file" : "";
    if (acceptedKinds & characterDevices)
        wanted += wanted.empty() ? "a character device" : " or a character device";
    return kindName(kind) + ", not " + wanted;
}

FileText readWhole(uint64_t sizeAtOpen, std::size_t maxBytes, const ReadSome& readSome) {
    FileText result;
    if (sizeAtOpen > maxBytes) {
        result.tooLarge = true;
        return result;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(sizeAtOpen));
    char chunk[16384];
    for (;;) {
        const std::optional<std::size_t> got = readSome(chunk, sizeof chunk, result.refusal);
        if (!got)
            return result;
        if (*got == 0)
            break;
        text.append(chunk, *got);
        // The file may grow while it is read.
        if (text.size() > maxBytes) {
            result.tooLarge = true;
            return result;
        }
    }
    result.read = true;
    result.text = std::move(text);
    return result;
}

} // namespace protocol
