#include "Watch.h"

#include "ControlClient.h"
#include "ControlReply.h"
#include "ExitStatus.h"
#include "WatchTable.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr unsigned defaultIntervalMs = 250;
constexpr unsigned minimumIntervalMs = 20;
constexpr unsigned maximumIntervalMs = 60000;

struct WatchOptions {
    unsigned intervalMs = defaultIntervalMs;
    uint64_t count = 0;          // 0: until interrupted
    std::vector<uint32_t> cards; // none: every card of the rack
};

// Set, and written to the pipe, by the SIGINT and SIGTERM handler; the pipe wakes the wait
// between refreshes, so a signal that comes just before it cannot be slept through.
volatile std::sig_atomic_t stopRequested = 0;
int stopPipe[2] = {-1, -1};

void requestStop(int) {
    const int savedErrno = errno;
    stopRequested = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], "x", 1);
    errno = savedErrno;
}

// The first SIGINT or SIGTERM ends the watch once the refresh under way is shown. The handler
// is reset after it, so a second one still ends a watch held up by a channel that stopped
// answering.
bool installStopHandlers() {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// True when a stop was requested before the interval was over.
bool sleepUnlessStopped(std::chrono::milliseconds interval) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + interval;
    for (;;) {
        if (stopRequested)
            return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched{stopPipe[0], POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>(left.count()));
    }
}

// Control bytes from the channel would act on a terminal; they are shown as '?'.
std::string printable(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return text;
}

std::vector<RackCard> askCards(ControlClient& client) {
    const std::string reply = client.send("cards");
    std::optional<std::vector<RackCard>> cards = parseCardList(reply);
    if (!cards)
        throw std::runtime_error("unexpected reply to cards: " + printable(reply));
    return *cards;
}

std::string fieldOr(const std::map<std::string, std::string>& fields, const std::string& key,
                    const std::string& absent) {
    const auto found = fields.find(key);
    return printable(found == fields.end() ? absent : found->second);
}

WatchRow askRow(ControlClient& client, uint32_t card, const std::vector<RackCard>& rack) {
    WatchRow row;
    row.card = std::to_string(card);
    row.kind = "-";
    if (card < rack.size()) {
        row.kind = rack[card].kind;
        row.name = rack[card].name;
    }
    const std::string reply = client.send("state " + std::to_string(card));
    if (reply.rfind("ok", 0) != 0) {
        row.error = printable(reply);
        return row;
    }
    const std::map<std::string, std::string> fields = replyFields(reply);
    for (const char* key : {"pending", "latched", "missed", "taken", "raised"})
        row.values.push_back(fieldOr(fields, key, "?"));
    row.missedAny = fieldOr(fields, "missed", "0") != "0";
    // Only a watchdog card's state has these.
    if (fields.count("armed") == 0) {
        row.values.insert(row.values.end(), 4, "-");
        return row;
    }
    const std::string timeLeft = fieldOr(fields, "time_left_ms", "?");
    row.values.push_back(fieldOr(fields, "armed", "?"));
    row.values.push_back(fieldOr(fields, "running", "?"));
    row.values.push_back(timeLeft == "none" ? "-" : timeLeft);
    row.values.push_back(fieldOr(fields, "last_action", "?"));
    return row;
}

std::vector<WatchRow> askRows(ControlClient& client, const std::vector<uint32_t>& selected) {
    const std::vector<RackCard> rack = askCards(client);
    std::vector<uint32_t> cards = selected;
    if (cards.empty()) {
        for (const RackCard& card : rack)
            cards.push_back(card.index);
    }
    std::vector<WatchRow> rows;
    for (const uint32_t card : cards)
        rows.push_back(askRow(client, card, rack));
    return rows;
}

std::string timeOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min,
                  parts.tm_sec, static_cast<int>(milliseconds));
    return text;
}

// On a terminal the view is redrawn in place: the cursor goes home, every line clears what
// is left of the previous drawing, and the end clears the lines below.
std::string terminalFrame(const std::string& table, const std::string& socketPath,
                          const WatchOptions& options, uint64_t refresh) {
    std::string frame = refresh == 1 ? "\033[2J\033[H" : "\033[H";
    frame += "norvax-bench watch " + printable(socketPath) + ", every " +
             std::to_string(options.intervalMs) + " ms, refresh " + std::to_string(refresh) +
             " at " + timeOfDay() + " UTC (Ctrl-C ends)\033[K\n\033[K\n";
    std::size_t at = 0;
    while (at < table.size()) {
        const std::size_t end = table.find('\n', at);
        frame += table.substr(at, end - at) + "\033[K\n";
        at = end + 1;
    }
    return frame + "\033[J";
}

std::string plainBlock(const std::string& table, uint64_t refresh) {
    return "refresh " + std::to_string(refresh) + " at " + timeOfDay() + " UTC\n" + table + "\n";
}

bool isTerminal() {
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) == 1 && !(term && std::string(term) == "dumb");
}

// Parses the watch's own arguments; an exit status when the watch is not to run.
std::optional<int> parseOptions(const std::vector<std::string>& arguments, WatchOptions& options) {
    CLI::App app{"Shows the rack's cards, read through the control channel and refreshed until "
                 "SIGINT or SIGTERM: per card its kind, pending request, latched, missed, taken "
                 "and raised interrupts, and for a watchdog card armed, running, the time left "
                 "and the last action. A card that missed interrupts is marked with '!'.",
                 "norvax-bench watch"};
    app.add_option("--interval", options.intervalMs,
                   "Milliseconds between refreshes (default " + std::to_string(defaultIntervalMs) +
                       ")")
        ->check(CLI::Range(minimumIntervalMs, maximumIntervalMs));
    app.add_option("--count", options.count, "Refreshes to show before ending (default: no end)")
        ->check(CLI::Range(uint64_t{1}, UINT64_MAX));
    std::vector<std::string> cardWords;
    app.add_option("CARD", cardWords, "Cards to show (default: every card)");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return exitUnreachable;
    }
    for (const std::string& word : cardWords) {
        const std::optional<uint32_t> card = parseCardNumber(word);
        if (!card) {
            std::cerr << "norvax-bench: bad card \"" << printable(word)
                      << "\": expected a number from 0 to " << UINT32_MAX << "\n";
            return exitUnreachable;
        }
        options.cards.push_back(*card);
    }
    return std::nullopt;
}

} // namespace

int runWatch(const std::string& socketPath, const std::vector<std::string>& arguments) {
    WatchOptions options;
    if (const std::optional<int> status = parseOptions(arguments, options))
        return *status;
    if (socketPath.empty()) {
        std::cerr << "norvax-bench: no socket: give --socket PATH or set NORVAX_SIM_CONTROL\n";
        return exitUnreachable;
    }
    if (!installStopHandlers()) {
        std::perror("norvax-bench: signal handlers");
        return exitUnreachable;
    }
    const bool terminal = isTerminal();
    try {
        ControlClient client(socketPath);
        const std::size_t rackSize = askCards(client).size();
        for (const uint32_t card : options.cards) {
            if (card >= rackSize) {
                std::cerr << "norvax-bench: no card " << card << " (the rack has " << rackSize
                          << ")\n";
                return exitNoSuchCard;
            }
        }
        for (uint64_t refresh = 1;; ++refresh) {
            const std::string table = renderWatchTable(askRows(client, options.cards), terminal);
            std::cout << (terminal ? terminalFrame(table, socketPath, options, refresh)
                                   : plainBlock(table, refresh))
                      << std::flush;
            if (!std::cout) {
                std::cerr << "norvax-bench: cannot write the view\n";
                return exitUnreachable;
            }
            if (refresh == options.count ||
                sleepUnlessStopped(std::chrono::milliseconds(options.intervalMs)))
                return exitOk;
        }
    } catch (const std::runtime_error& error) {
        // A rack that ends on the same signal as the watch is no failure of the watch.
        if (stopRequested)
            return exitOk;
        std::cerr << "norvax-bench: " << error.what() << "\n";
        return exitUnreachable;
    }
}
