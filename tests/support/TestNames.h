#pragma once
// Names for the cases of parameterised tests, as ctest lists them and -R selects them:
// letters, digits and underscores only, and no printed parameter.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace testnames {

// A number in upper-case hexadecimal digits, for names such as "Device1A31".
inline std::string hexName(unsigned long long value) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llX", value);
    return digits;
}

// A text as a name: letters and digits kept, each run of blanks an underscore, a minus sign
// "Minus", a point "Point", any other byte "x" and its two hexadecimal digits; "Empty" for
// no text and "Blank" for blanks only; past 48 characters, the start and a digest.
inline std::string nameOf(std::string_view text) {
    std::string name;
    bool blanks = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ' || c == '\t') {
            blanks = true;
            continue;
        }
        if (blanks)
            name += '_';
        blanks = false;
        if (std::isalnum(byte)) {
            name += c;
        } else if (c == '-') {
            name += "Minus";
        } else if (c == '.') {
            name += "Point";
        } else {
            constexpr char digits[] = "0123456789ABCDEF";
            name += 'x';
            name += digits[byte >> 4];
            name += digits[byte & 0xF];
        }
    }
    if (name.empty())
        return text.empty() ? "Empty" : "Blank";
    if (blanks)
        name += '_';
    // A long text keeps its start and a digest of the whole, which tells it from the others.
    constexpr std::size_t longest = 48;
    if (name.size() > longest) {
        uint32_t digest = 2166136261u; // FNV-1a
        for (const char c : text)
            digest = (digest ^ static_cast<unsigned char>(c)) * 16777619u;
        name = name.substr(0, longest - 9) + "_" + hexName(digest);
    }
    return name;
}

// The generator that names each case by its `name` member.
inline constexpr auto byName = [](const auto& info) {
    return std::string(info.param.name);
};

} // namespace testnames
