#include "RecordingCommand.h"

#include "ExitStatus.h"
#include "RecordingSummary.h"
#include "protocol/NumberText.h"

#include "driver/DeviceKinds.h"

#include <cstdio>
#include <iostream>

namespace {

std::string secondsText(std::uint64_t us) {
    char text[40];
    std::snprintf(text, sizeof text, "%llu.%06llu s", static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us % 1000000));
    return text;
}

std::string kindOf(std::uint32_t deviceId) {
    if (norvax::isWatchdogDevice(deviceId))
        return "watchdog";
    if (const int groups = norvax::cosGroupsOfDevice(deviceId))
        return "cos-" + std::to_string(groups);
    return "generic";
}

void printSummary(const std::string& path, const recording::FileSummary& loaded) {
    using recording::functionCount;
    using recording::functionNames;
    const recording::RecordingSummary& summary = loaded.summary;
    const recording::LibraryIdentity& library = loaded.header.library;
    std::cout << "recording " << path << "\n"
              << "started " << loaded.header.startTimeUtc << ", lasted "
              << secondsText(loaded.end.endUs) << "\n"
              << "library " << library.path;
    if (library.size)
        std::cout << " (" << *library.size << " bytes"
                  << (library.sha256 ? ", sha256 " + *library.sha256 : "") << ")";
    std::cout << "\n"
              << "lines " << loaded.end.lines << ", lost " << loaded.end.lost;
    if (loaded.end.lost != 0)
        std::cout << " (the counts below miss them)";
    std::cout << "\n";

    std::cout << "cards "
              << (summary.numCards ? std::to_string(*summary.numCards) : "(never counted)") << "\n";
    for (const recording::RecordedCard& card : summary.cards) {
        std::cout << "  " << card.card;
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
        if (summary.calls[i] != 0)
            std::cout << "  " << functionNames[i] << " " << summary.calls[i] << "\n";
    }
    std::cout << "interrupts\n";
    for (const recording::RecordedCard& card : summary.cards) {
        if (card.interrupts + card.aborted + card.failed != 0)
            std::cout << "  card " << card.card << ": " << card.interrupts << " (waits aborted "
                      << card.aborted << ", failed " << card.failed << ")\n";
    }
    std::cout << "longest gaps\n";
    for (const recording::InterruptGap& gap : summary.longestGaps)
        std::cout << "  card " << gap.card << ": " << secondsText(gap.lengthUs) << " from "
                  << secondsText(gap.fromUs) << "\n";
}

} // namespace

std::string recordingHelp() {
    return std::string("Usage: norvax-bench ") + recordingUsage + "\n\n" + recordingSummary +
           "\n"
           "Prints when it started and how long it lasted, the library recorded, the lines\n"
           "written and lost, the cards, the calls per function, the interrupts per card and\n"
           "the longest gaps between them. A file that is not a whole recording gets one line\n"
           "on standard error and exit status 2.\n";
}

int runRecordingSummary(const std::vector<std::string>& words) {
    if (words.size() == 2 && (words[1] == "--help" || words[1] == "-h")) {
        std::cout << recordingHelp();
        return exitOk;
    }
    if (words.size() != 2 || words[1].empty()) {
        std::cerr << "norvax-bench: usage: norvax-bench " << recordingUsage << "\n";
        return exitUsage;
    }
    const std::string& path = words[1];
    recording::FileSummary loaded;
    try {
        loaded = recording::summariseFile(path);
    } catch (const recording::RecordingError& error) {
        std::cerr << "norvax-bench: " << path << ": " << error.what() << "\n";
        return exitBadRecording;
    }
    printSummary(path, loaded);
    return exitOk;
}
