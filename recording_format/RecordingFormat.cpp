/*
 * Converts between the values of a recording and their text: function names to enum values,
 * doubles to and from hexadecimal text, and digit pairs to bytes. The parsers answer nullopt on
 * text they don't accept instead of throwing, so the caller words the complaint.
 */
#include "RecordingFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace recording {

std::optional<Function> functionNamed(std::string_view name) {
    for (std::size_t i = 0; i < functionCount; ++i) {
        // The index doubles as the enum value, so functionNames must stay in the order of
        // Function.
        if (functionNames[i] == name)
            return static_cast<Function>(i);
    }
    return std::nullopt;
}

std::string doubleText(double value) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%a", value);
    return std::string(text, static_cast<std::size_t>(length));
}

std::optional<double> parseDoubleText(std::string_view text) {
    // strtod would also take decimal text, "inf" or leading blanks: only what doubleText
    // writes is a double of the format.
    const std::size_t signLength = (!text.empty() && text[0] == '-') ? 1 : 0;
    const std::string_view unsignedText = text.substr(signLength);
    // For example "0x1.f4p+10" is 1.953125 * 1024 = 2000; a leading "+" fails this test.
    const bool isHexadecimal = unsignedText.substr(0, 2) == "0x";
    const bool isSpecial = unsignedText == "nan" || unsignedText == "inf";
    if (!isHexadecimal && !isSpecial)
        return std::nullopt;
    if (isSpecial)
        return unsignedText == "nan" ? std::nan("") : (signLength ? -HUGE_VAL : HUGE_VAL);
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // strtod must consume the whole text: trailing characters or an embedded zero byte leave end
    // short.
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    return value;
}

// "4F6b" gives the two bytes 79 and 107; empty text gives an empty string, not nullopt.
std::optional<std::string> parseHexText(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

} // namespace recording
