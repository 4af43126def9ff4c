#pragma once
// Reading the control channel's replies: the key=value fields of a reply, and the cards that
// the "cards" reply lists.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RackCard {
    uint32_t index = 0;
    std::string name; // as the reply quotes it, without the quotes: escapes kept, one line
    std::string kind; // "generic", "watchdog" or "cos-N" for a change-of-state card of N groups
};

// The words of a reply, split at white space; a quoted text, which may hold spaces and
// escaped quotes, stays one word.
std::vector<std::string_view> replyWords(std::string_view reply);

// The key=value words of a reply; words without '=' are left out.
std::map<std::string, std::string> replyFields(std::string_view reply);

// The cards of an "ok cards=N | ..." reply; nothing when the reply is not one.
std::optional<std::vector<RackCard>> parseCardList(std::string_view reply);

// A card number as the channel takes it: decimal, or "0x" and hexadecimal digits.
std::optional<uint32_t> parseCardNumber(std::string_view text);
