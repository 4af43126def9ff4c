#include "ControlReply.h"

#include "protocol/NumberText.h"

#include <charconv>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

// The words are views into reply, quotes and backslashes included, so the text behind it must
// outlive them.
std::vector<std::string_view> replyWords(std::string_view reply) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < reply.size()) {
        if (isSpace(reply[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        bool quoted = false;
        while (end < reply.size() && (quoted || !isSpace(reply[end]))) {
            // Skips the escaped character, so that in "a\"b c" the inner quote does not end the
            // text and the whole stays one word. A quote that is never closed runs to the end of
            // the reply.
            if (quoted && reply[end] == '\\' && end + 1 < reply.size())
                ++end;
            else if (reply[end] == '"')
                quoted = !quoted;
            ++end;
        }
        words.push_back(reply.substr(at, end - at));
        at = end;
    }
    return words;
}

namespace {

std::optional<uint64_t> parseDigits(std::string_view digits, int base) {
    uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    // from_chars stops at the first character that is no digit, so "12x" is caught by stop != end;
    // a value beyond 64 bits is caught by error.
    if (digits.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<RackCard> parseCard(const std::vector<std::string_view>& words) {
    if (words.size() < 2)
        return std::nullopt;
    const std::optional<uint32_t> index = parseCardNumber(words[0]);
    const std::string_view name = words[1];
    // The size test is needed because a lone quote is both front and back, and the substr length
    // below would wrap around.
    if (!index || name.size() < 2 || name.front() != '"' || name.back() != '"')
        return std::nullopt;
    RackCard card{*index, std::string(name.substr(1, name.size() - 2)), "generic"};
    // Words that say nothing of the kind, such as device_id=, are passed over. The prefix
    // cos_groups= has 11 characters, so cos_groups=2 gives "cos-2".
    for (std::size_t i = 2; i < words.size(); ++i) {
        if (words[i] == "watchdog")
            card.kind = "watchdog";
        else if (words[i].rfind("cos_groups=", 0) == 0)
            card.kind = "cos-" + std::string(words[i].substr(11));
    }
    return card;
}

} // namespace

std::map<std::string, std::string> replyFields(std::string_view reply) {
    std::map<std::string, std::string> fields;
    for (const std::string_view word : replyWords(reply)) {
        // Cuts at the first '=', so a value may hold more of them; its quotes are kept. When a key
        // comes twice, emplace keeps the first value.
        if (const std::size_t equals = word.find('='); equals != std::string_view::npos)
            fields.emplace(word.substr(0, equals), word.substr(equals + 1));
    }
    return fields;
}

std::optional<std::vector<RackCard>> parseCardList(std::string_view reply) {
    const std::vector<std::string_view> words = replyWords(reply);
    if (words.size() < 2 || words[0] != "ok" || words[1].rfind("cards=", 0) != 0)
        return std::nullopt;
    const std::optional<uint64_t> count = parseDigits(words[1].substr(6), 10);
    if (!count)
        return std::nullopt;
    std::vector<std::vector<std::string_view>> groups; // each card's words follow a "|"
    for (std::size_t i = 2; i < words.size(); ++i) {
        // A bar opens a group, and words before the first bar make the reply invalid.
        if (words[i] == "|")
            groups.emplace_back();
        else if (groups.empty())
            return std::nullopt;
        else
            groups.back().push_back(words[i]);
    }
    std::vector<RackCard> cards;
    for (const std::vector<std::string_view>& group : groups) {
        const std::optional<RackCard> card = parseCard(group);
        if (!card)
            return std::nullopt;
        cards.push_back(*card);
    }
    // Catches a list that was cut short or has extra cards: cards=3 with two groups gives nothing.
    if (cards.size() != *count)
        return std::nullopt;
    return cards;
}

std::optional<uint32_t> parseCardNumber(std::string_view text) {
    const std::optional<uint64_t> value = protocol::parseUnsignedNumber(text);
    if (!value || *value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}
