/*
 * Converts the text replies of the control channel into JSON objects. replyJson tries the known
 * forms in a fixed order (error, not ok, command list, card list, then fields with optional
 * groups) and the first that fits decides. The type of a field comes from valueJson, which looks
 * at both its key and its raw text. Splitting into cards or groups respects quotes and escapes, so
 * a bar inside a quoted name stays part of that name. No state is kept between calls.
 */
#include "ReplyJson.h"

#include "ControlReply.h"

#include "protocol/NumberText.h"

#include <cstdint>

namespace {

using nlohmann::json;

// A quoted text of the reply without its quotes and escapes (\" \\ \xHH).
std::string unquoted(std::string_view quoted) {
    std::string text;
    // Needs at least two characters, since size() - 2 would wrap below that. isQuoted ensures it
    // for valueJson, and unescapedName adds the quotes itself.
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as a character.
        if (inner[i] != '\\' || i + 1 == inner.size()) {
            text.push_back(inner[i]);
        } else if (inner[i + 1] == 'x' && i + 3 < inner.size() &&
                   protocol::parseHexNumber("0x" + std::string(inner.substr(i + 2, 2)))) {
            text.push_back(static_cast<char>(
                *protocol::parseHexNumber("0x" + std::string(inner.substr(i + 2, 2)))));
            // Together with the loop's own step this passes four characters, so \x41 yields a
            // single A.
            i += 3;
        } else {
            // Any other escaped character stands for itself. An \x without two hexadecimal digits
            // lands here too, giving an x followed by the rest as plain text.
            text.push_back(inner[++i]);
        }
    }
    return text;
}

bool isQuoted(std::string_view word) {
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    return word.size() >= 2 && word.front() == '"' && word.back() == '"';
}

json valueJson(std::string_view key, std::string_view value) {
    // "none" is a value of its own only where it names the pending request.
    if (value == "none" && key != "pending")
        return nullptr;
    // Tested before the numbers, so a quoted "12" remains a text.
    if (isQuoted(value))
        return unquoted(value);
    // Must come before the number parsing: "1234" here means the bytes [18, 52], not the number
    // 1234. A pair that is not hexadecimal returns the whole value as text.
    if (key == "inputs") {
        json bytes = json::array();
        for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
            const auto byte = protocol::parseHexNumber("0x" + std::string(value.substr(i, 2)));
            if (!byte)
                return std::string(value);
            bytes.push_back(*byte);
        }
        return bytes;
    }
    // Whole numbers are tried before floating point, because a double cannot hold every integer
    // above 2^53 exactly.
    if (const std::optional<uint64_t> number = protocol::parseUnsignedNumber(value))
        return *number;
    if (const std::optional<double> number = protocol::parseFiniteNumber(value))
        return *number;
    return std::string(value);
}

json cardJson(const RackCard& card, std::string_view words) {
    json object = {{"index", card.index}, {"name", unescapedName(card.name)}};
    const std::map<std::string, std::string> fields = replyFields(words);
    for (const char* key : {"device_id", "base"}) {
        if (const auto found = fields.find(key); found != fields.end())
            object[key] = valueJson(key, found->second);
    }
    // Shortens a kind such as "cos-4" to "cos"; the group count has a field of its own when the
    // reply gives one.
    object["kind"] = card.kind.rfind("cos-", 0) == 0 ? "cos" : card.kind;
    if (const auto found = fields.find("cos_groups"); found != fields.end())
        object["cos_groups"] = valueJson("cos_groups", found->second);
    const std::vector<std::string_view> cardWords = replyWords(words);
    // Counts only as the last word, so the same text earlier in the card's words does not set it.
    object["query_fails"] = !cardWords.empty() && cardWords.back() == "query_fails";
    return object;
}

// The text of each card in an "ok cards=N | ... | ..." reply, split at the bars that stand
// outside quotes.
std::vector<std::string_view> cardTexts(std::string_view reply) {
    // Text before the first bar is not returned: "ok cards=2 | 0 a | 1 b" gives " 0 a " and " 1
    // b". The views point into reply, which must outlive them.
    std::vector<std::string_view> texts;
    bool quoted = false;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        // Skips the escaped character, so \" inside a name does not end the quoting.
        if (quoted && reply[i] == '\\') {
            ++i;
        } else if (reply[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && reply[i] == '|') {
            if (start != std::string_view::npos)
                texts.push_back(reply.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start != std::string_view::npos)
        texts.push_back(reply.substr(start));
    return texts;
}

// The key=value fields of words into object, and the words that are none under "message".
void addFields(json& object, std::string_view words) {
    std::string message;
    for (const auto& [key, value] : replyFields(words))
        object[key] = valueJson(key, value);
    for (const std::string_view word : replyWords(words)) {
        if (word.find('=') == std::string_view::npos)
            message += (message.empty() ? "" : " ") + std::string(word);
    }
    if (!message.empty())
        object["message"] = message;
}

} // namespace

std::string dumped(const nlohmann::json& object) {
    // The arguments before the handler are the defaults, spelled out only to reach it. The default
    // handler would throw on bytes that are not UTF-8.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json failureJson(std::string_view reason) {
    return {{"ok", false}, {"error", std::string(reason)}};
}

std::string unescapedName(std::string_view escaped) {
    return unquoted("\"" + std::string(escaped) + "\"");
}

std::string actionName(uint64_t code) {
    static const char* const restarts[] = {"no_restart", "soft_restart", "mostly_soft_restart"};
    // Bit 0 says disable and the rest selects the restart: 3 gives "soft_restart_disable", 4 gives
    // "mostly_soft_restart", and 6 is "unknown". The range check must precede the array access.
    const uint64_t restart = code >> 1;
    if (restart > 2)
        return "unknown";
    return std::string(restarts[restart]) + ((code & 1) ? "_disable" : "");
}

nlohmann::json replyJson(std::string_view reply) {
    const std::string_view errorPrefix = "error: ";
    if (reply.rfind("error:", 0) == 0) {
        std::string_view reason = reply.substr(6);
        if (reply.rfind(errorPrefix, 0) == 0)
            reason = reply.substr(errorPrefix.size());
        return {{"ok", false}, {"error", std::string(reason)}};
    }
    // The space in the second test keeps a word that merely starts with ok from passing. Any reply
    // that fails both tests is reported whole as the error.
    json object = {{"ok", reply == "ok" || reply.rfind("ok ", 0) == 0}};
    if (!object["ok"]) {
        object["error"] = std::string(reply);
        return object;
    }
    const std::string_view commandsPrefix = "ok commands:";
    if (reply.rfind(commandsPrefix, 0) == 0) {
        json commands = json::array();
        std::string_view rest = reply.substr(commandsPrefix.size());
        while (!rest.empty()) {
            // Without a further semicolon find gives npos, and the minimum turns that into the end
            // of the text, so the last usage needs no terminator.
            const std::size_t end = std::min(rest.find(';'), rest.size());
            std::string_view usage = rest.substr(0, end);
            while (!usage.empty() && usage.front() == ' ')
                usage.remove_prefix(1);
            if (!usage.empty())
                commands.push_back(std::string(usage));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        object["commands"] = commands;
        return object;
    }
    if (const std::optional<std::vector<RackCard>> cards = parseCardList(reply)) {
        const std::vector<std::string_view> texts = cardTexts(reply);
        object["cards"] = json::array();
        // Cards and texts are paired by position, so parseCardList has to yield its cards in the
        // order of the bars.
        for (std::size_t i = 0; i < cards->size(); ++i)
            object["cards"].push_back(cardJson((*cards)[i], texts[i]));
        return object;
    }
    // Bars outside quotes part the groups; the words before the first are the reply's own.
    const std::vector<std::string_view> texts = cardTexts(reply);
    // The head runs from after "ok" up to the bar, which stands one before the first group: in "ok
    // a=1 | 0" the group starts at 8, and 8 - 3 = 5 characters give " a=1 ".
    const std::string_view head =
        texts.empty() ? reply.substr(2) : reply.substr(2, texts.front().data() - reply.data() - 3);
    addFields(object, head);
    for (const std::string_view group : texts) {
        const std::vector<std::string_view> words = replyWords(group);
        if (words.empty())
            continue;
        json fields = json::object();
        // Cuts off the leading word, which names the group, so it does not end up in the message.
        addFields(fields, group.substr(group.find(words.front()) + words.front().size()));
        if (words.front() == "rack") {
            object["rack"] = fields;
        } else if (const std::optional<uint64_t> card =
                       protocol::parseUnsignedNumber(words.front())) {
            fields["card"] = *card;
            // The first push_back turns the missing entry, which is null, into an array; a reply
            // without card groups has no "cards" key.
            object["cards"].push_back(fields);
        } else {
            fields["group"] = std::string(words.front());
            object["groups"].push_back(fields);
        }
    }
    // Only an unsigned number is translated, so null or text stays as it is. The code is copied
    // out first because the name then replaces it. Codes inside groups are not translated.
    if (object.contains("last_action") && object["last_action"].is_number_unsigned()) {
        const uint64_t code = object["last_action"];
        object["last_action_code"] = code;
        object["last_action"] = actionName(code);
    }
    return object;
}
