#include "protocol/NumberText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace protocol {

namespace {

std::optional<uint64_t> parseDigits(std::string_view digits, int base) {
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

bool isHexPrefixed(std::string_view text) {
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Echoed tokens are cut here, so that a reply or message stays short whatever was typed.
constexpr std::size_t maxEchoedCharacters = 60;

// Where the text is cut for echoing it: after its first characters, whole UTF-8 sequences.
std::size_t echoedLength(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A character starts at every byte that does not continue a UTF-8 sequence.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 &&
            ++characters > maxEchoedCharacters)
            return at;
    }
    return text.size();
}

// Whether the decimal number, which from_chars found out of a double's range, is too large
// rather than too small: the power of ten of its first nonzero digit.
bool isBeyondLargestDouble(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    int64_t integerDigits = 0;
    int64_t leadingZeros = 0; // zeros before the first nonzero digit, after the point too
    bool nonzeroSeen = false;
    bool afterPoint = false;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
        if (text[at] == '.') {
            afterPoint = true;
            continue;
        }
        if (!afterPoint)
            ++integerDigits;
        if (text[at] != '0')
            nonzeroSeen = true;
        else if (!nonzeroSeen)
            ++leadingZeros;
    }
    int64_t exponent = 0;
    if (at < text.size()) {
        ++at;
        bool negative = false;
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            negative = text[at++] == '-';
        for (; at < text.size(); ++at)
            // Far beyond any double either way; the cap keeps the sum from overflowing.
            exponent = std::min<int64_t>(exponent * 10 + (text[at] - '0'), int64_t{1} << 40);
        if (negative)
            exponent = -exponent;
    }
    return integerDigits - leadingZeros - 1 + exponent > 0;
}

} // namespace

std::optional<uint64_t> parseHexNumber(std::string_view text) {
    if (!isHexPrefixed(text))
        return std::nullopt;
    // from_chars would take a second sign or prefix as no digits at all, which is what we want.
    return parseDigits(text.substr(2), 16);
}

std::optional<uint64_t> parseUnsignedNumber(std::string_view text) {
    if (isHexPrefixed(text))
        return parseHexNumber(text);
    return parseDigits(text, 10);
}

bool isWholeNumberText(std::string_view text) {
    if (isHexPrefixed(text))
        return std::all_of(text.begin() + 2, text.end(), isHexDigit);
    return !text.empty() && std::all_of(text.begin(), text.end(), isDecimalDigit);
}

std::optional<double> parseFiniteNumber(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string finiteNumberFault(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error == std::errc::result_out_of_range && stop == end)
        return isBeyondLargestDouble(text) ? "out of range: larger in size than 1.8e308"
                                           : "too small to represent: nearer to 0 than 4.9e-324";
    return "expected a finite number";
}

std::optional<std::vector<uint8_t>> parseHexBytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        if (isSpace(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !isSpace(text[end]))
            ++end;
        const std::string_view word = text.substr(at, end - at);
        const std::optional<uint64_t> value =
            word.size() <= 2 ? parseDigits(word, 16) : std::nullopt;
        if (!value)
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(*value));
        at = end;
    }
    return bytes;
}

std::string hexBytesText(const uint8_t* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0xF]);
    }
    return text;
}

std::string hexBytesText(const std::vector<uint8_t>& bytes) {
    return hexBytesText(bytes.data(), bytes.size());
}

std::string hexNumberText(uint64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, 16);
    std::string text = "0x";
    for (const char* c = buffer.data(); c != result.ptr; ++c)
        text.push_back(*c >= 'a' ? static_cast<char>(*c - 'a' + 'A') : *c);
    return text;
}

std::string quotedText(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
            quoted.push_back(c);
        } else if (byte < 0x20 || byte == 0x7F) {
            quoted += "\\x" + hexBytesText(&byte, 1);
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('"');
    return quoted;
}

std::string cutToken(std::string_view text) {
    const std::size_t length = echoedLength(text);
    return std::string(text.substr(0, length)) + (length < text.size() ? "..." : "");
}

std::string withQuotedTextCut(const std::string& reason, const std::string& opening) {
    const std::size_t start = reason.find(opening);
    if (start == std::string::npos)
        return reason;
    const std::size_t tokenStart = start + opening.size();
    // The quote closes the reason or comes before "; expected ...".
    std::size_t tokenEnd = reason.rfind("'; expected ");
    if (tokenEnd == std::string::npos || tokenEnd < tokenStart)
        tokenEnd = reason.size() > tokenStart && reason.back() == '\'' ? reason.size() - 1
                                                                       : std::string::npos;
    if (tokenEnd == std::string::npos)
        return reason;
    const std::string token = reason.substr(tokenStart, tokenEnd - tokenStart);
    return reason.substr(0, tokenStart) + cutToken(token) + cutToken(reason.substr(tokenEnd));
}

std::string quotedToken(std::string_view text) {
    const std::size_t length = echoedLength(text);
    return quotedText(text.substr(0, length)) + (length < text.size() ? "..." : "");
}

std::string shortestDoubleText(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

} // namespace protocol
