/*
 * Builds and recognises the numbered pet message, and cuts a log into its messages. splitLog does
 * the cutting and keeps an unfinished rest apart; messagesOf appends that rest as a last message.
 */
#include "harness/LogMessages.h"

namespace logmessages {

namespace {

constexpr int pets = 3;
constexpr std::string_view petBefore = "Petting watchdog, pet ";
constexpr std::string_view petAfter = " of 3...";

} // namespace

std::string petMessage(int pet) {
    return std::string(petBefore) + std::to_string(pet) + std::string(petAfter);
}

bool isPetMessage(std::string_view message) {
    // The exact size leaves room for one digit and makes the index below valid: pets 1 to 3 pass,
    // while 0, 4 and 10 fail.
    if (message.size() != petBefore.size() + 1 + petAfter.size() ||
        !message.starts_with(petBefore) || !message.ends_with(petAfter))
        return false;
    const char count = message[petBefore.size()];
    return count >= '1' && count < '1' + pets;
}

const std::vector<std::string>& typicalMessages() {
    static const std::vector<std::string> messages = {
        std::string(genericStart),
        std::string(aborting),
        std::string(abortedEnd),
        std::string(nothingToAbort),
    };
    return messages;
}

SplitLog splitLog(std::string_view log) {
    SplitLog split;
    while (!log.empty()) {
        const std::size_t end = log.find(separator);
        if (end == std::string_view::npos) {
            // This is a view into the caller's log, not a copy, so the log must outlive the
            // result. "a\r\n\r\nb" gives message "a" and rest "b".
            split.unterminated = log;
            break;
        }
        split.messages.emplace_back(log.substr(0, end));
        log.remove_prefix(end + separator.size());
    }
    return split;
}

std::vector<std::string> messagesOf(std::string_view log) {
    SplitLog split = splitLog(log);
    if (!split.unterminated.empty())
        split.messages.emplace_back(split.unterminated);
    return std::move(split.messages);
}

} // namespace logmessages
