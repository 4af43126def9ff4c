#include "watchdog/StatusText.h"

#include <array>
#include <cctype>
#include <charconv>

std::string statusText(uint32_t status) {
    std::array<char, 8> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), status, 16);
    std::string text(digits.data(), result.ptr);
    if (text.size() < 2) {
        text.insert(text.begin(), 2 - text.size(), '0');
    }
    for (char& digit : text) {
        digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
    }
    return text;
}
