/*
 * Loads one recording and renders it to standard output, either as text for a reader or as one
 * JSON object. runRecordingSummary settles the command line first, then loads the complete
 * summary, and only afterwards calls a renderer, so a recording that fails to load puts nothing on
 * standard output. Both renderers read the same FileSummary without changing it. They treat its
 * texts differently: the plain form masks or quotes them for the terminal, while the JSON form
 * passes them on as they are.
 */
#include "RecordingCommand.h"

#include "ExitStatus.h"
#include "LocalCommands.h"
#include "RecordingSummary.h"
#include "ReplyJson.h"
#include "Terminal.h"
#include "protocol/NumberText.h"

#include "driver/DeviceKinds.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <optional>

namespace {

// Integer division and remainder keep the microseconds exact: 1500042 becomes "1.500042 s". The
// padding to six digits matters, since 1000042 would otherwise read as 1.42 s. The largest 64-bit
// value gives 23 characters, well within the buffer.
std::string secondsText(std::uint64_t us) {
    char text[40];
    std::snprintf(text, sizeof text, "%llu.%06llu s", static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us % 1000000));
    return text;
}

std::string kindOf(std::uint32_t deviceId) {
    if (norvax::isWatchdogDevice(deviceId))
        return "watchdog";
    // Reached only when the watchdog test fails. A group count of zero is false here and falls
    // through to "generic", so that word covers whatever neither test recognises.
    if (const int groups = norvax::cosGroupsOfDevice(deviceId))
        return "cos-" + std::to_string(groups);
    return "generic";
}

void printSummary(const std::string& path, const recording::FileSummary& loaded) {
    using recording::functionCount;
    using recording::functionNames;
    const recording::RecordingSummary& summary = loaded.summary;
    const recording::LibraryIdentity& library = loaded.header.library;
    // What the file says is shown as a reply is: its control bytes would act on a terminal.
    std::cout << "recording " << printable(path) << "\n"
              << "started " << printable(loaded.header.startTimeUtc) << ", lasted "
              << secondsText(loaded.end.endUs) << "\n"
              << "library " << printable(library.path);
    // The hash is nested under the size: a library without a known size shows its path alone. The
    // JSON form reports the two independently.
    if (library.size)
        std::cout << " (" << *library.size << " bytes"
                  << (library.sha256 ? ", sha256 " + printable(*library.sha256) : "") << ")";
    std::cout << "\n"
              << "lines " << loaded.end.lines << ", lost " << loaded.end.lost;
    if (loaded.end.lost != 0)
        std::cout << " (the counts below miss them)";
    std::cout << "\n";

    // A count that was never taken is told apart from a count of 0, which prints as a number.
    std::cout << "cards "
              << (summary.numCards ? std::to_string(*summary.numCards) : "(never counted)") << "\n";
    for (const recording::RecordedCard& card : summary.cards) {
        std::cout << "  " << card.card;
        // Being answered and having a query error are tested separately, so a card can show its
        // name and an error code, or its number alone.
        if (card.answered) {
            std::cout << " " << protocol::quotedText(card.name);
            if (card.deviceId)
                std::cout << " device_id=" << protocol::hexNumberText(*card.deviceId);
            std::cout << " base=" << protocol::hexNumberText(card.base);
            if (card.deviceId)
                std::cout << " " << kindOf(*card.deviceId);
        }
        if (card.queryError != 0)
            std::cout << " query_failed=" << card.queryError;
        std::cout << "\n";
    }

    std::cout << "calls\n";
    for (std::size_t i = 0; i < functionCount; ++i) {
        // The position i ties a count to its name, so calls and functionNames must keep the same
        // order. Functions never called are left out.
        if (summary.calls[i] != 0)
            std::cout << "  " << functionNames[i] << " " << summary.calls[i] << "\n";
    }
    std::cout << "interrupts\n";
    for (const recording::RecordedCard& card : summary.cards) {
        // All three counters are summed so that a card whose waits only aborted or failed still
        // appears: 0 interrupts with 2 aborted waits prints "0 (waits aborted 2, failed 0)".
        if (card.interrupts + card.aborted + card.failed != 0)
            std::cout << "  card " << card.card << ": " << card.interrupts << " (waits aborted "
                      << card.aborted << ", failed " << card.failed << ")\n";
    }
    std::cout << "longest gaps\n";
    for (const recording::InterruptGap& gap : summary.longestGaps)
        std::cout << "  card " << gap.card << ": " << secondsText(gap.lengthUs) << " from "
                  << secondsText(gap.fromUs) << "\n";
}

// The summary as one JSON object, its texts as the file holds them (JSON escapes them).
nlohmann::json summaryJson(const std::string& path, const recording::FileSummary& loaded) {
    using nlohmann::json;
    const recording::RecordingSummary& summary = loaded.summary;
    const recording::LibraryIdentity& identity = loaded.header.library;
    // The double braces make an object with one member; a single pair would become a two-element
    // array.
    json library = {{"path", identity.path}};
    // Both arms of the conditional must have one type, hence the json wrapping. An unknown value
    // stays in the object as null, so the key is present either way.
    library["size"] = identity.size ? json(*identity.size) : json(nullptr);
    library["sha256"] = identity.sha256 ? json(*identity.sha256) : json(nullptr);
    // Created as arrays explicitly, because a default json value is null: a recording without
    // cards then gives [] here.
    json cards = json::array();
    json interrupts = json::array();
    for (const recording::RecordedCard& card : summary.cards) {
        // A card no query answered has no name or base to tell.
        json entry = {{"card", card.card},
                      {"name", card.answered ? json(card.name) : json(nullptr)},
                      {"base", card.answered ? json(card.base) : json(nullptr)}};
        entry["device_id"] = card.deviceId ? json(*card.deviceId) : json(nullptr);
        // The kind is derived from the device ID, so the two are null together.
        entry["kind"] = card.deviceId ? json(kindOf(*card.deviceId)) : json(nullptr);
        entry["query_error"] = card.queryError != 0 ? json(card.queryError) : json(nullptr);
        cards.push_back(std::move(entry));
        // The same condition as in the text form, so both forms list the same cards.
        if (card.interrupts + card.aborted + card.failed != 0)
            interrupts.push_back({{"card", card.card},
                                  {"taken", card.interrupts},
                                  {"aborted", card.aborted},
                                  {"failed", card.failed}});
    }
    json calls = json::object();
    for (std::size_t i = 0; i < recording::functionCount; ++i) {
        if (summary.calls[i] != 0)
            calls[std::string(recording::functionNames[i])] = summary.calls[i];
    }
    json gaps = json::array();
    for (const recording::InterruptGap& gap : summary.longestGaps)
        gaps.push_back({{"card", gap.card}, {"length_us", gap.lengthUs}, {"from_us", gap.fromUs}});
    // The json type keeps its keys sorted, so the dumped line has them in alphabetical order, not
    // in the order written here.
    return {{"ok", true},
            {"recording", path},
            {"start", loaded.header.startTimeUtc},
            {"duration_us", loaded.end.endUs},
            {"library", library},
            {"lines", loaded.end.lines},
            {"lost", loaded.end.lost},
            {"num_cards", summary.numCards ? json(*summary.numCards) : json(nullptr)},
            {"cards", cards},
            {"calls", calls},
            {"interrupts", interrupts},
            {"longest_gaps", gaps}};
}

} // namespace

// The first piece is made a std::string because two character pointers cannot be added.
std::string recordingHelp() {
    return std::string("Usage: norvax-bench ") + recordingUsage + "\n\n" + recordingSummary +
           "\n"
           "Prints when it started and how long it lasted, the library recorded, the lines\n"
           "written and lost, the cards, the calls per function, the interrupts per card and\n"
           "the longest gaps between them. A file that is not a whole recording gets one line\n"
           "on standard error and exit status 2.\n";
}

int runRecordingSummary(const std::vector<std::string>& words, bool json) {
    // A value here is the exit status of a run that is already settled. words[1] may be read only
    // once this has come back empty.
    if (const std::optional<int> answered =
            answerUnlessOneFile(words, recordingUsage, recordingHelp))
        return *answered;
    const std::string& path = words[1];
    recording::FileSummary loaded;
    try {
        // Only RecordingError is turned into an exit status here; other exceptions pass to the
        // caller.
        loaded = recording::summariseFile(path);
    } catch (const recording::RecordingError& error) {
        // The failure goes to standard error in either form, so a consumer of standard output
        // never has to tell it from a summary.
        if (json)
            std::cerr << dumped(failureJson(path + ": " + error.what())) << "\n";
        else
            std::cerr << "norvax-bench: " << printable(path + ": " + error.what()) << "\n";
        return exitBadRecording;
    }
    if (json)
        std::cout << dumped(summaryJson(path, loaded)) << "\n";
    else
        printSummary(path, loaded);
    return exitOk;
}
