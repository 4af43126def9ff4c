// Fuzzes the control channel's commands as the channel hands them to executeCommand: the
// input split at line breaks, over-long lines left out. Every line gets one reply line,
// "ok ..." or "error: ...", and the rack goes on.

#include "driver/NORVAX.h"

#include "protocol/ControlCommandTable.h"

#include "simrack/control/ControlCommands.h"
#include "simrack/control/RackControl.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The channel refuses longer lines before they reach the parser.
constexpr std::size_t maxLineBytes = 1024;
// A command that waits for each of COUNT things (irq delivers its interrupts one by one) runs
// for minutes by design at larger counts, which is no finding.
constexpr uint64_t maxWaitedCount = 8;

// One card of each kind and no timed sources, so nothing happens that a command did not ask.
simrack::RackDescription fuzzRack() {
    simrack::RackDescription rack;
    const std::array<std::pair<uint32_t, uint32_t>, 4> cards = {
        {{0x2F10, 0x300}, {0x1A31, 0x2C0}, {0x1A40, 0x2E0}, {0x3B20, 0x340}}};
    for (const auto& [deviceId, base] : cards) {
        simrack::CardDescription card;
        card.name = "Card " + std::to_string(base);
        card.deviceId = deviceId;
        card.base = base;
        card.temperature = 40.0;
        rack.cards.push_back(card);
    }
    return rack;
}

// A worker on every card, as the program keeps them, so that an irq command finds a wait
// to take each interrupt instead of giving up after seconds.
void startWaiters(const simrack::RackDescription& rack) {
    for (uint32_t card = 0; card < rack.cards.size(); ++card) {
        std::thread([card] {
            std::array<uint8_t, 6> buffer{};
            for (;;) {
                if (card == 1 || card == 2)
                    COSWaitForIRQ(card, card, buffer.data());
                else
                    WaitForIRQ(card);
            }
        }).detach();
    }
}

// The words of a line as the parser takes them: split at spaces and tabs, one carriage return
// at the end dropped, as a terminal sends it.
std::vector<std::string_view> parsedWords(std::string_view line) {
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

bool asksForManyWaits(const std::vector<std::string_view>& words) {
    const protocol::ControlCommand* command =
        words.empty() ? nullptr : protocol::findControlCommand(words[0]);
    if (!command || !mayWait(*command))
        return false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const protocol::CommandArgument* argument = argumentAt(*command, i - 1);
        if (!argument || argument->kind != protocol::ArgumentKind::count)
            continue;
        std::string_view count = words[i];
        int base = 10;
        if (count.size() > 2 && count[0] == '0' && (count[1] == 'x' || count[1] == 'X')) {
            count.remove_prefix(2);
            base = 16;
        }
        uint64_t value = 0;
        const auto [end, error] =
            std::from_chars(count.data(), count.data() + count.size(), value, base);
        // Out of range counts too large; anything else the parser refuses at once.
        if (error == std::errc::result_out_of_range ||
            (error == std::errc() && end == count.data() + count.size() && value > maxWaitedCount))
            return true;
    }
    return false;
}

[[noreturn]] void fault(const char* what, const std::string& line, const std::string& reply) {
    std::fprintf(stderr, "%s\n  command: %s\n  reply: %s\n", what, line.c_str(), reply.c_str());
    std::abort();
}

// An error reply quotes at most 60 characters of what was sent, so it stays short.
constexpr std::size_t maxErrorReplyBytes = 512;

// What the table of commands says of a line, against the rack's reply: a command it lacks is
// unknown, and one given too few or too many words gets its usage.
void checkAgainstTable(const std::vector<std::string_view>& words, const std::string& line,
                       const std::string& reply) {
    if (words.empty())
        return;
    const protocol::ControlCommand* command = protocol::findControlCommand(words[0]);
    if (!command) {
        if (reply.rfind("error: unknown command ", 0) != 0)
            fault("a command the table lacks not refused as unknown", line, reply);
        return;
    }
    const std::size_t count = words.size() - 1;
    const bool wrongCount =
        count < minimumArguments(*command) || count > maximumArguments(*command);
    if (wrongCount && reply.rfind("error: usage: ", 0) != 0 &&
        reply.rfind("error: a recording is replayed", 0) != 0)
        fault("a wrong number of arguments not answered with the usage", line, reply);
    if (wrongCount && reply.rfind("error: usage: ", 0) == 0 &&
        reply != "error: usage: " + usageOf(*command))
        fault("a usage other than the table's", line, reply);
}

void checkReply(const std::string& line, const std::string& reply) {
    if (reply.rfind("ok", 0) != 0 && reply.rfind("error: ", 0) != 0)
        fault("a reply neither ok nor error", line, reply);
    if (reply.rfind("error: ", 0) == 0 && reply.size() > maxErrorReplyBytes)
        fault("an error reply too long", line, reply);
    if (reply.find_first_of("\r\n") != std::string::npos)
        fault("a reply of more than one line", line, reply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const simrack::RackDescription rack = fuzzRack();
    static std::once_flag waitersStarted;
    // Every input begins on a fresh rack; its waits end as aborted and the waiters wait anew.
    simrack::installRack(rack);
    std::call_once(waitersStarted, [] { startWaiters(rack); });

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t begin = 0;
    while (begin < input.size()) {
        std::size_t end = input.find('\n', begin);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string line(input.substr(begin, end - begin));
        begin = end + 1;
        const std::vector<std::string_view> words = parsedWords(line);
        if (line.size() > maxLineBytes || asksForManyWaits(words))
            continue;
        std::string reply;
        try {
            reply = simrack::executeCommand(line);
        } catch (const std::exception& error) {
            fault("an exception escaped the command", line, error.what());
        }
        checkReply(line, reply);
        // The parser takes spaces and tabs only between words; other blanks stay in a word.
        checkAgainstTable(words, line, reply);
    }
    return 0;
}
