/*
 * Polls a rack over the control channel and shows its cards refresh by refresh, until a count is
 * reached, a stop is asked for or something fails. runWatch parses the options, installs the
 * signal handlers, connects and checks the chosen cards before it enters the loop. In the loop
 * readCards gathers the raw replies, the trackers turn them into rates, and both go into table
 * rows or one JSON line. Readings and rates are separate vectors matched by index, and only the
 * trackers carry data from one refresh to the next. Channel failures travel as exceptions, which
 * runWatch turns into exit statuses.
 */
#include "Watch.h"

#include "BenchCommandLine.h"
#include "ControlClient.h"
#include "ControlReply.h"
#include "ExitStatus.h"
#include "ReplyJson.h"
#include "Terminal.h"
#include "WatchRates.h"
#include "WatchStop.h"
#include "WatchTable.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <variant>

namespace {

constexpr unsigned defaultIntervalMs = 250;
// The limits and the default also appear in the help and the error text through these constants,
// so a change here reaches them all.
constexpr unsigned minimumIntervalMs = 20;
constexpr unsigned maximumIntervalMs = 60000;

// What parseOptions fills in. A count of 0 can mean no end because --count accepts nothing below
// 1.
struct WatchOptions {
    unsigned intervalMs = defaultIntervalMs;
    uint64_t count = 0;          // 0: until interrupted
    std::vector<uint32_t> cards; // none: every card of the rack
};

std::vector<RackCard> askCards(ControlClient& client, std::chrono::milliseconds timeout) {
    const std::string reply = client.send("cards", timeout);
    // An unreadable answer becomes an exception, which runWatch reports like a lost connection.
    // The reply is masked since it may end up on a terminal.
    std::optional<std::vector<RackCard>> cards = parseCardList(reply);
    if (!cards)
        throw std::runtime_error("unexpected reply to cards: " + printable(reply));
    return *cards;
}

// One card's state reply, with what the cards reply told of it.
struct CardReading {
    uint32_t card = 0;
    // The dash stays when the card's number lies beyond the list the rack has just given.
    std::string kind = "-";
    std::string name;
    std::string reply;
    // Taken per card right after its own reply, so the time passed to the tracker is not shifted
    // by the cards read after it.
    RateTracker::Clock::time_point readAt;
};

std::vector<CardReading> readCards(ControlClient& client, const std::vector<uint32_t>& selected,
                                   std::chrono::milliseconds timeout) {
    // Asked again on every refresh, so without a selection the cards shown follow the rack. A
    // refresh therefore costs one request for the list and one for each card shown.
    const std::vector<RackCard> rack = askCards(client, timeout);
    std::vector<uint32_t> cards = selected;
    if (cards.empty()) {
        for (const RackCard& card : rack)
            cards.push_back(card.index);
    }
    std::vector<CardReading> readings;
    for (const uint32_t card : cards) {
        CardReading reading;
        reading.card = card;
        // The card number is used as a position in the list. runWatch compared the selection only
        // with the list it got at the start, so this bound still matters if a later list is
        // shorter.
        if (card < rack.size()) {
            reading.kind = rack[card].kind;
            reading.name = rack[card].name;
        }
        reading.reply = client.send("state " + std::to_string(card), timeout);
        reading.readAt = RateTracker::Clock::now();
        readings.push_back(std::move(reading));
    }
    return readings;
}

std::string fieldOr(const std::map<std::string, std::string>& fields, const std::string& key,
                    const std::string& absent) {
    const auto found = fields.find(key);
    // The fallback and the found value both pass through printable, so callers need not mask the
    // result.
    return printable(found == fields.end() ? absent : found->second);
}

WatchRow rowOf(const CardReading& reading, const CardRates& rates, bool unicode) {
    WatchRow row;
    row.card = std::to_string(reading.card);
    row.kind = reading.kind;
    row.name = printable(reading.name);
    // A failed card gets only its error text and no values at all, while the other cards of the
    // refresh are still shown.
    if (reading.reply.rfind("ok", 0) != 0) {
        row.error = printable(reading.reply);
        return row;
    }
    const std::map<std::string, std::string> fields = replyFields(reading.reply);
    // The values are positional: these five, then four for a watchdog, then the rates. Their order
    // has to match the columns of the table.
    for (const char* key : {"pending", "latched", "missed", "taken", "raised"})
        row.values.push_back(fieldOr(fields, key, "?"));
    // The fallback is "0" here, not "?": a reply without the field shows a question mark but does
    // not mark the card as having missed interrupts.
    row.missedAny = fieldOr(fields, "missed", "0") != "0";
    // Only a watchdog card's state has these.
    if (fields.count("armed") == 0) {
        // Four dashes stand in for the four watchdog values pushed below. A different number would
        // move the rates into the wrong columns.
        row.values.insert(row.values.end(), 4, "-");
    } else {
        const std::string timeLeft = fieldOr(fields, "time_left_ms", "?");
        row.values.push_back(fieldOr(fields, "armed", "?"));
        row.values.push_back(fieldOr(fields, "running", "?"));
        row.values.push_back(timeLeft == "none" ? "-" : timeLeft);
        row.values.push_back(fieldOr(fields, "last_action", "?"));
    }
    const std::vector<std::string> rateValues = rateCells(rates, unicode);
    row.values.insert(row.values.end(), rateValues.begin(), rateValues.end());
    return row;
}

std::string timeOfDay() {
    using namespace std::chrono;
    // The system clock counts UTC from 1970 in whole days of 86,400 s.
    const auto now = floor<milliseconds>(system_clock::now());
    // Subtracting the start of the day leaves the time since midnight UTC: 3,723,004 ms into the
    // day is shown as 01:02:03.004.
    const hh_mm_ss time(now - floor<days>(now));
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count()));
    return text;
}

// One line of JSON per refresh: the refresh, its time and every card's state as the state
// reply gives it, with the card's number, kind, name and rates.
std::string jsonLine(const std::vector<CardReading>& readings,
                     const std::vector<const CardRates*>& rates, uint64_t refresh) {
    nlohmann::json cards = nlohmann::json::array();
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const CardReading& reading = readings[i];
        // A reply that is an error still gives an object, with ok false, and it gets its number
        // and rates like the others.
        nlohmann::json card = replyJson(reading.reply);
        // Set after the reply is converted, so these keys replace any of the same name that came
        // from the reply.
        card["card"] = reading.card;
        card["kind"] = reading.kind;
        // JSON gets the name with its escapes undone, whereas the table shows them as the reply
        // wrote them.
        card["name"] = unescapedName(reading.name);
        card["rates"] = ratesJson(*rates[i]);
        cards.push_back(std::move(card));
    }
    const nlohmann::json refreshObject = {
        {"refresh", refresh}, {"time", timeOfDay() + "Z"}, {"cards", std::move(cards)}};
    return dumped(refreshObject) + "\n";
}

// A line no wider than width characters (of UTF-8), when there is a width.
std::string fitted(const std::string& line, std::optional<std::size_t> width) {
    if (!width)
        return line;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut falls
        // before a whole character. With width 2, "aéb" is four bytes; the count reaches 3 at b
        // and the result is "aé".
        if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80 && ++characters > *width)
            return line.substr(0, at);
    }
    return line;
}

// On a terminal the view is redrawn in place: the cursor goes home, every line clears what
// is left of the previous drawing, and the end clears the lines below.
std::string terminalFrame(const std::string& table, const std::string& socketPath,
                          const WatchOptions& options, uint64_t refresh,
                          std::optional<std::size_t> width) {
    // Only the first frame wipes the screen. Later ones overwrite it from the top left corner,
    // which avoids a blank screen between refreshes.
    std::string frame = refresh == 1 ? "\033[2J\033[H" : "\033[H";
    // The title is cut to the width because a wrapped one would take a second row and push the
    // table down.
    frame += fitted("norvax-bench watch " + printable(socketPath) + ", every " +
                        std::to_string(options.intervalMs) + " ms, refresh " +
                        std::to_string(refresh) + " at " + timeOfDay() + " UTC (Ctrl-C ends)",
                    width) +
             "\033[K\n\033[K\n";
    std::size_t at = 0;
    while (at < table.size()) {
        // Relies on the table ending with a newline: the loop moves to just past the newline it
        // found.
        const std::size_t end = table.find('\n', at);
        frame += table.substr(at, end - at) + "\033[K\n";
        at = end + 1;
    }
    return frame + "\033[J";
}

std::string plainBlock(const std::string& table, uint64_t refresh) {
    // Carries no cursor sequences, so successive blocks simply follow one another in a file or
    // pipe.
    return "refresh " + std::to_string(refresh) + " at " + timeOfDay() + " UTC\n" + table + "\n";
}

// A whole decimal number from minimum to maximum; negative and overlong numbers do not wrap.
std::optional<uint64_t> boundedNumber(const std::string& text, uint64_t minimum, uint64_t maximum) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Parsing must stop exactly at the end: "250" is accepted, "250ms" stops at the m and is
    // refused. from_chars skips no spaces and takes no minus sign for an unsigned type, and it
    // reports a number too large as an error.
    if (text.empty() || error != std::errc() || stop != end || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// The watch's own options, read into the texts given.
constexpr const char* watchDescription =
    "Shows the rack's cards, read through the control channel and refreshed until SIGINT or "
    "SIGTERM: per card its kind, pending request, latched, missed, taken and raised "
    "interrupts, and for a watchdog card armed, running, the time left and the last action. A "
    "card that missed interrupts is marked with '!'. Then the interrupts taken and missed per "
    "second over the last interval (TAKEN/S, MISSED/S) and smoothed over about 3 s (~TAKEN/S, "
    "~MISSED/S), and the trend of the taken rate over the last 6 s, one character a second "
    "scaled to the highest (a level line is a steady rate). On a terminal narrower than the "
    "table, the most useful columns stay. With --json, one JSON object per refresh.";

// The text in lines of at most 79 characters, broken at spaces.
std::string wrapped(std::string_view text) {
    std::string lines, line;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        // The 1 is the space before the word. After 75 characters a word of 3 still fits, giving
        // 79, while one of 4 starts a new line. A word longer than 79 would stand unbroken on its
        // own line.
        if (!line.empty() && line.size() + 1 + word.size() > 79) {
            lines += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
        start = end + 1;
    }
    return lines + line + "\n";
}

// Parses the watch's own arguments; an exit status when the watch is not to run.
std::optional<int> parseOptions(const std::vector<std::string>& arguments, WatchOptions& options) {
    const std::variant<WatchArguments, int> parsed = parseWatchArguments(arguments);
    // The int alternative is an exit status already decided by the argument parser, so it is
    // passed on without a further message.
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    const WatchArguments& given = std::get<WatchArguments>(parsed);
    if (given.help) {
        std::cout << watchHelp();
        return exitOk;
    }
    // An empty value is a bad one, not the default.
    if (given.interval) {
        const std::optional<uint64_t> value =
            boundedNumber(*given.interval, minimumIntervalMs, maximumIntervalMs);
        if (!value) {
            std::cerr << "norvax-bench: bad interval \"" << printable(*given.interval)
                      << "\": expected milliseconds from " << minimumIntervalMs << " to "
                      << maximumIntervalMs << "\n";
            return exitUsage;
        }
        // The upper limit of 60000 makes this narrowing lossless.
        options.intervalMs = static_cast<unsigned>(*value);
    }
    if (given.count) {
        const std::optional<uint64_t> value = boundedNumber(*given.count, 1, UINT64_MAX);
        if (!value) {
            std::cerr << "norvax-bench: bad count \"" << printable(*given.count)
                      << "\": expected a number from 1 to " << UINT64_MAX << "\n";
            return exitUsage;
        }
        options.count = *value;
    }
    for (const std::string& word : given.cards) {
        // Only the form of the number can be judged here. Whether the card exists is known after
        // the rack has been asked, in runWatch.
        const std::optional<uint32_t> card = parseCardNumber(word);
        if (!card) {
            std::cerr << "norvax-bench: bad card \"" << printable(word)
                      << "\": expected a number from 0 to " << UINT32_MAX << "\n";
            return exitUsage;
        }
        options.cards.push_back(*card);
    }
    // Empty means the watch may run. On an early return options may be partly filled and is not to
    // be used.
    return std::nullopt;
}

} // namespace

std::string watchHelp() {
    return "Usage: norvax-bench [OPTIONS] watch [--interval MS] [--count N] [CARD...]\n\n" +
           wrapped(watchDescription) +
           "\n"
           "  --interval MS  Milliseconds between refreshes, " +
           std::to_string(minimumIntervalMs) + " to " + std::to_string(maximumIntervalMs) +
           " (default " + std::to_string(defaultIntervalMs) +
           ")\n"
           "  --count N      Refreshes to show before ending, at least 1 (default: no end)\n"
           "  CARD...        Cards to show (default: every card)\n"
           "\nCards are numbered from 0; numbers are decimal, or hexadecimal with 0x.\n"
           "norvax-bench --help lists the options and the other commands.\n";
}

int runWatch(const BenchSettings& settings, const std::vector<std::string>& arguments) {
    WatchOptions options;
    if (const std::optional<int> status = parseOptions(arguments, options))
        return *status;
    // Checked after the options, so asking for help works without a socket.
    if (settings.socketPath.empty()) {
        std::cerr << "norvax-bench: no socket: give --socket PATH or set NORVAX_SIM_CONTROL\n";
        return exitUsage;
    }
    // Done before connecting: without handlers a signal would end the process by its default
    // action, and the stop check in the catch block below would never be reached.
    if (!installStopHandlers()) {
        std::perror("norvax-bench: signal handlers");
        return exitUnreachable;
    }
    // With JSON the terminal is not even asked, which on Windows also leaves the console mode
    // untouched.
    const bool terminal = !settings.json && outputIsTerminal();
    const bool emphasis = terminal && emphasisAllowed();
    const bool unicode = charactersAreUtf8();
    // Lives outside the loop because rates need the readings of earlier refreshes.
    CardRateTrackers trackers;
    try {
        ControlClient client(settings.socketPath, std::chrono::milliseconds(0), settings.timeout);
        // Asked once before the loop so that a wrong card number gets its own exit status before
        // anything is shown.
        const std::size_t rackSize = askCards(client, settings.timeout).size();
        for (const uint32_t card : options.cards) {
            // Numbers start at 0, so a rack of 4 accepts 0 to 3 and refuses 4.
            if (card >= rackSize) {
                const std::string reason = "no card " + std::to_string(card) + " (the rack has " +
                                           std::to_string(rackSize) + ")";
                if (settings.json)
                    std::cerr << dumped(failureJson(reason)) << "\n";
                else
                    std::cerr << "norvax-bench: " << reason << "\n";
                return exitNoSuchCard;
            }
        }
        for (uint64_t refresh = 1;; ++refresh) {
            const std::vector<CardReading> readings =
                readCards(client, options.cards, settings.timeout);
            std::vector<const CardRates*> rates;
            // The pointers are kept while further cards are added and until the refresh is
            // rendered, so what add returns must stay in place as the trackers grow.
            for (const CardReading& reading : readings)
                rates.push_back(&trackers.add(reading.card, reading.reply, reading.readAt));
            std::string shown;
            if (settings.json) {
                shown = jsonLine(readings, rates, refresh);
            } else {
                std::vector<WatchRow> rows;
                for (std::size_t i = 0; i < readings.size(); ++i)
                    rows.push_back(rowOf(readings[i], *rates[i], unicode));
                // Asked anew each refresh: the terminal may have been resized.
                const std::optional<std::size_t> width = outputColumns();
                const std::string table = renderWatchTable(rows, emphasis, width);
                shown = terminal
                            ? terminalFrame(table, settings.socketPath, options, refresh, width)
                            : plainBlock(table, refresh);
            }
            // The refresh is written as one finished string and flushed, so a reader on a pipe
            // gets it without waiting for the next.
            std::cout << shown << std::flush;
            if (!std::cout)
                return exitCannotWrite; // and main says why

            // The count is tested first, so the last refresh is not followed by a wait: a count of
            // 3 sleeps twice. Since refresh starts at 1, a count of 0 does not match. The interval
            // is a pause after the output, so the time between refreshes also includes reading the
            // cards.
            if (refresh == options.count ||
                sleepUnlessStopped(std::chrono::milliseconds(options.intervalMs)))
                return exitOk;
        }
    } catch (const std::runtime_error& error) {
        // A rack that ends on the same signal as the watch is no failure of the watch.
        if (stopRequested())
            return exitOk;
        // Standard error carries the failure even with JSON, so standard output holds nothing but
        // refreshes.
        if (settings.json)
            std::cerr << dumped(failureJson(error.what())) << "\n";
        else
            std::cerr << "norvax-bench: " << printable(error.what()) << "\n";
        return exitUnreachable;
    }
}
