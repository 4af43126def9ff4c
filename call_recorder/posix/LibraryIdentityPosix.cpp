#include "call_recorder/LibraryIdentity.h"

#include <nettle/sha2.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recorder {

namespace {

// Nettle rather than a library with process-wide state: the hash is taken on the writer
// thread, which may still run while a short program exits.
std::optional<std::string> sha256OfFile(int fd) {
    sha256_ctx context;
    sha256_init(&context);
    unsigned char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        sha256_update(&context, static_cast<std::size_t>(got), chunk);
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

} // namespace

recording::LibraryIdentity identifyLibrary(const std::string& path) {
    recording::LibraryIdentity identity;
    char resolved[PATH_MAX];
    identity.path = ::realpath(path.c_str(), resolved) ? resolved : path;
    const int fd = ::open(identity.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return identity;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        identity.size = static_cast<std::uint64_t>(status.st_size);
        identity.sha256 = sha256OfFile(fd);
    }
    ::close(fd);
    return identity;
}

} // namespace recorder
