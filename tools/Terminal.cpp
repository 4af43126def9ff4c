/*
 * Settles width, emphasis and character set from environment variables, and masks control bytes in
 * text. Only the width falls back on the terminal itself.
 */
#include "Terminal.h"

#include "protocol/NumberText.h"

#include <cctype>
#include <cstdlib>

std::optional<std::size_t> outputColumns() {
    if (const char* columns = std::getenv("COLUMNS")) {
        const std::optional<uint64_t> value = protocol::parseUnsignedNumber(columns);
        // Zero, a number above 100000 or no number at all falls through to the terminal's width.
        if (value && *value > 0 && *value <= 100000)
            return static_cast<std::size_t>(*value);
    }
    return terminalColumns();
}

bool emphasisAllowed() {
    const char* noColor = std::getenv("NO_COLOR");
    return noColor == nullptr || *noColor == '\0';
}

std::string printable(std::string text) {
    for (char& c : text) {
        // Unsigned, so bytes from 0x80 up are not negative and UTF-8 passes unchanged. Newlines
        // and tabs are masked.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return text;
}

bool charactersAreUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // Empty counts as unset; the first variable with a value decides alone.
        if (value == nullptr || *value == '\0')
            continue;
        std::string lower(value);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    }
    return false;
}
