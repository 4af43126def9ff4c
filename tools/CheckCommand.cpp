#include "CheckCommand.h"

#include "ExitStatus.h"
#include "LocalCommands.h"
#include "RecordingFormat.h"
#include "RecordingReader.h"
#include "RecordingSummary.h"
#include "ReplyJson.h"
#include "Terminal.h"

#include "driver/DeviceKinds.h"
#include "protocol/FileAccess.h"
#include "simrack/description/RackFile.h"
#include "simrack/replay/ReplayRack.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

namespace {

using nlohmann::json;

// A recording's first line is its header, a JSON object of its own that names the format; a
// rack file is one JSON value, whose first line alone is no whole object with a "format". Only
// the first line is read, as long as a recording's line may be, whatever the file's size.
bool looksLikeRecording(const std::string& path) {
    std::string refusal;
    const std::unique_ptr<protocol::FileReader> reader = protocol::FileReader::open(path, refusal);
    if (!reader)
        return false;
    std::string head(recording::maxLineBytes + 1, '\0');
    std::string error;
    const std::optional<std::size_t> read = reader->readAt(0, head.data(), head.size(), error);
    if (!read)
        return false;
    head.resize(*read);
    const std::string firstLine = head.substr(0, head.find('\n'));
    if (firstLine.find(recording::formatName) != std::string::npos)
        return true;
    const json header = json::parse(firstLine, nullptr, false);
    return header.is_object() && header.contains("format");
}

std::string secondsText(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

std::string counted(uint64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

int refused(const std::string& kind, const std::string& line, bool asJson) {
    if (asJson)
        std::cerr << dumped({{"ok", false}, {"kind", kind}, {"error", line}}) << "\n";
    else
        std::cerr << printable(line) << "\n";
    return exitBadFile;
}

int checkRackFile(const std::string& path, bool asJson) {
    simrack::RackDescription rack;
    try {
        rack = simrack::loadRackFile(path);
    } catch (const std::exception& error) {
        return refused("rack", simrack::rackFileRefusal(path, error), asJson);
    }
    std::size_t generic = 0, changeOfState = 0, watchdog = 0;
    for (const simrack::CardDescription& card : rack.cards) {
        if (norvax::isWatchdogDevice(card.deviceId))
            ++watchdog;
        else if (norvax::cosGroupsOfDevice(card.deviceId) != 0)
            ++changeOfState;
        else
            ++generic;
    }
    if (asJson) {
        std::cout << dumped({{"ok", true},
                             {"kind", "rack"},
                             {"path", path},
                             {"cards", rack.cards.size()},
                             {"generic", generic},
                             {"cos", changeOfState},
                             {"watchdog", watchdog}})
                  << "\n";
    } else {
        std::cout << printable(path) << ": a rack file of " << counted(rack.cards.size(), "card")
                  << " (" << generic << " generic, " << changeOfState << " change-of-state, "
                  << watchdog << " watchdog)\n";
    }
    return exitOk;
}

int checkRecording(const std::string& path, bool asJson) {
    // Read as a replay reads it (NORVAX_SIM_REPLAY), line by line and every line checked, so
    // that check refuses what the replay refuses, in the same words.
    recording::FileSummary loaded;
    try {
        loaded = recording::summariseFile(path);
    } catch (const std::exception& error) {
        return refused("recording", simrack::replayFileRefusal(path, error), asJson);
    }
    const recording::RecordingSummary& summary = loaded.summary;
    const double seconds = static_cast<double>(loaded.end.endUs) / 1e6;
    if (asJson) {
        std::cout << dumped({{"ok", true},
                             {"kind", "recording"},
                             {"path", path},
                             {"calls", loaded.calls},
                             {"lines", loaded.end.lines},
                             {"lost", loaded.end.lost},
                             {"cards", summary.numCards ? json(*summary.numCards) : json(nullptr)},
                             {"seconds", seconds}})
                  << "\n";
    } else {
        std::cout << printable(path) << ": a recording of " << counted(loaded.calls, "call")
                  << " over " << secondsText(seconds) << ", "
                  << (summary.numCards ? counted(*summary.numCards, "card")
                                       : std::string("cards never counted"))
                  << ", " << loaded.end.lost << " lost\n";
    }
    return exitOk;
}

} // namespace

std::string checkHelp() {
    return std::string("Usage: norvax-bench ") + checkUsage + "\n\n" + checkSummary +
           "\n"
           "A file whose first line is a recording's header is checked as a recording\n"
           "(NORVAX_SIM_REPLAY), any other as a rack file (NORVAX_SIM_RACK), by the code\n"
           "that loads it when a program starts. A good file gets one line of summary and\n"
           "exit status 0; a bad one the line the program would print on standard error,\n"
           "and exit status 2, as the program's.\n";
}

int runCheck(const std::vector<std::string>& words, bool json) {
    if (const std::optional<int> answered = answerUnlessOneFile(words, checkUsage, checkHelp))
        return *answered;
    const std::string& path = words[1];
    return looksLikeRecording(path) ? checkRecording(path, json) : checkRackFile(path, json);
}
