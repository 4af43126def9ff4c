#include "call_recorder/LibraryIdentity.h"

#include <windows.h>

#include <bcrypt.h>

namespace recorder {

namespace {

class Sha256 {
public:
    Sha256() {
        if (!BCRYPT_SUCCESS(
                ::BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            algorithm_ = nullptr;
        else if (!BCRYPT_SUCCESS(::BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0)))
            hash_ = nullptr;
    }
    ~Sha256() {
        if (hash_)
            ::BCryptDestroyHash(hash_);
        if (algorithm_)
            ::BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool add(unsigned char* bytes, ULONG size) {
        return hash_ && BCRYPT_SUCCESS(::BCryptHashData(hash_, bytes, size, 0));
    }
    std::optional<std::string> digest() {
        unsigned char digest[32];
        if (!hash_ || !BCRYPT_SUCCESS(::BCryptFinishHash(hash_, digest, sizeof digest, 0)))
            return std::nullopt;
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (const unsigned char byte : digest) {
            text += digits[byte >> 4];
            text += digits[byte & 0x0F];
        }
        return text;
    }

private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

std::optional<std::string> sha256OfFile(HANDLE file) {
    Sha256 sha;
    unsigned char chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, chunk, sizeof chunk, &got, nullptr))
            return std::nullopt;
        if (got == 0)
            break;
        if (!sha.add(chunk, got))
            return std::nullopt;
    }
    return sha.digest();
}

} // namespace

recording::LibraryIdentity identifyLibrary(const std::string& path) {
    recording::LibraryIdentity identity;
    identity.path = path;
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return identity;
    LARGE_INTEGER size{};
    if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size)) {
        identity.size = static_cast<std::uint64_t>(size.QuadPart);
        identity.sha256 = sha256OfFile(file);
    }
    ::CloseHandle(file);
    return identity;
}

} // namespace recorder
