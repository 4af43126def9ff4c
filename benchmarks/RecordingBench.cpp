// What a long recording costs to read: a recording of the given size written as the recorder
// writes one (a flood of waits on four cards, with port reads, watchdog calls and, now and then,
// queries and change-of-state data, which go to the JSON reader), then, each in a child process
// of its own so that its peak resident memory is its own:
//   - the summary of norvax-bench recording, read line by line;
//   - the replay in the rack's place (NORVAX_SIM_REPLAY) up to its first answer.
// Prints a table with the targets; exits with 1 when one is missed.
//
//   recording_bench [MiB, default 1024] [folder, default the temporary folder]

#include "RecordingLines.h"
#include "RecordingSummary.h"
#include "simrack/replay/ReplayRack.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using recording::CallRecord;
using recording::Function;
using Clock = std::chrono::steady_clock;

constexpr double summaryTargetSeconds = 15;
constexpr double summaryTargetMegabytes = 100;
constexpr double replayTargetSeconds = 5;

CallRecord callOf(Function function, uint32_t cardOrPort, uint32_t thread, uint64_t atUs,
                  uint32_t result) {
    CallRecord record;
    record.function = function;
    record.thread = thread;
    record.arguments[0] = cardOrPort;
    record.startUs = atUs;
    record.endUs = atUs + 3;
    record.result = result;
    record.errorBefore = 0;
    return record;
}

// The lines of one round: each card's wait, its begin line first, and the calls between.
void appendRound(std::string& text, uint64_t round, uint64_t& lines) {
    const uint64_t atUs = round * 32;
    for (uint32_t card = 0; card < 4; ++card) {
        CallRecord wait = callOf(card == 1 ? Function::COSWaitForIRQ : Function::WaitForIRQ, card,
                                 2 + card, atUs + card * 4, 1);
        if (card == 1) {
            wait.arguments[1] = 1;
            wait.hasBytes = true;
            wait.bytes = std::string("\x01\x02", 2) + static_cast<char>(round);
        }
        CallRecord begin = wait;
        begin.isBegin = true;
        // Change-of-state data now and then; most of a flood is the plain waits.
        if (card == 1 && round % 50 != 0)
            continue;
        recording::appendCallLine(text, begin);
        recording::appendCallLine(text, wait);
        lines += 2;
    }
    recording::appendCallLine(text, callOf(Function::InPortB, 0x344, 1, atUs + 16, 1));
    recording::appendCallLine(text, callOf(Function::WDGReadStatus, 3, 1, atUs + 20, 0xA3));
    lines += 2;
    if (round % 100 == 0) {
        CallRecord query = callOf(Function::QueryCardInfo, 0, 1, atUs + 24, 1);
        query.arguments[1] = 256;
        query.hasDeviceId = query.hasBase = query.hasNameSize = query.hasBytes = true;
        query.deviceId = 0x2F10;
        query.base = 0x300;
        query.bytes = std::string("Counter card\0", 13);
        query.nameSize = 13;
        recording::appendCallLine(text, query);
        ++lines;
    }
}

uint64_t writeRecording(const std::string& path, uint64_t bytes, uint64_t& linesWritten) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::string text;
    recording::appendHeaderLine(text, {"/usr/lib/x86_64-linux-gnu/libNORVAX.so.1", 1, std::nullopt},
                                "2027-01-01T00:00:00.000000Z");
    recording::appendCallLine(text, callOf(Function::GetNumCards, 0, 1, 0, 4));
    uint64_t lines = 1;
    uint64_t written = 0;
    uint64_t round = 1;
    while (written + text.size() + 1024 < bytes) {
        appendRound(text, round++, lines);
        if (text.size() >= (1u << 20)) {
            file << text;
            written += text.size();
            text.clear();
        }
    }
    recording::appendEndLine(text, round * 32 + 100, lines, 0);
    linesWritten = lines;
    file << text;
    written += text.size();
    return written;
}

double peakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024;
    }
    return -1;
}

struct Measured {
    double seconds = -1;
    double megabytes = -1;
    bool ok = false;
    uint64_t lines = 0; // read, as the closing line counts them
};

// Runs measure in a child process; it reports its time and its own peak resident memory.
template <typename Measure> Measured inChild(Measure measure) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        Measured result;
        try {
            const Clock::time_point start = Clock::now();
            result.ok = measure(result.lines);
            result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "recording_bench: %s\n", error.what());
        }
        result.megabytes = peakResidentMegabytes();
        (void)!::write(pipeEnds[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    Measured result;
    if (::read(pipeEnds[0], &result, sizeof result) != sizeof result)
        result = {};
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char** argv) {
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::filesystem::path folder =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    const std::string path =
        (folder / ("recording-bench-" + std::to_string(::getpid()) + ".jsonl")).string();
    uint64_t written = 0;
    const uint64_t bytes = writeRecording(path, megabytes << 20, written);

    const Measured summary = inChild([&](uint64_t& lines) {
        const recording::FileSummary read = recording::summariseFile(path);
        lines = read.end.lines;
        return read.summary.calls[static_cast<std::size_t>(Function::WaitForIRQ)] != 0;
    });
    const Measured replay = inChild([&](uint64_t&) {
        const std::unique_ptr<simrack::ReplayRack> rack =
            simrack::ReplayRack::ofFile(path, simrack::ReplaySpeed{true, 1});
        return rack->getNumCards().result == 4;
    });
    std::filesystem::remove(path);

    const bool summaryMet = summary.ok && summary.lines == written &&
                            summary.seconds <= summaryTargetSeconds &&
                            summary.megabytes <= summaryTargetMegabytes;
    const bool replayMet = replay.ok && replay.seconds <= replayTargetSeconds;
    std::printf("recording of %llu bytes (%.0f MiB), %llu lines written, %llu read\n",
                static_cast<unsigned long long>(bytes), static_cast<double>(bytes) / (1 << 20),
                static_cast<unsigned long long>(written),
                static_cast<unsigned long long>(summary.lines));
    std::printf("| Measurement | time | peak resident | target |\n|---|---:|---:|---|\n");
    std::printf("| summary (norvax-bench recording) | %.2f s | %.1f MB | at most %.0f s and "
                "%.0f MB: %s |\n",
                summary.seconds, summary.megabytes, summaryTargetSeconds, summaryTargetMegabytes,
                verdict(summaryMet));
    std::printf("| replay, loaded to its first answer | %.2f s | %.1f MB | at most %.0f s: %s |\n",
                replay.seconds, replay.megabytes, replayTargetSeconds, verdict(replayMet));
    return summaryMet && replayMet ? 0 : 1;
}
