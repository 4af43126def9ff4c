#pragma once
// A card's log read back as messages: each one is stored followed by an empty line.

#include "support/MainFormFixture.h"

#include <cstddef>
#include <string>
#include <vector>

// The messages appended to card's log after its first `from` characters.
inline std::vector<std::string> messagesSince(int card, std::size_t from) {
    const std::string& log = cardLog(card);
    std::vector<std::string> messages;
    const std::string separator = "\r\n\r\n";
    std::size_t start = from;
    while (start < log.size()) {
        const std::size_t end = log.find(separator, start);
        if (end == std::string::npos) {
            messages.push_back(log.substr(start)); // unterminated: shows up as a fault
            break;
        }
        messages.push_back(log.substr(start, end - start));
        start = end + separator.size();
    }
    return messages;
}
