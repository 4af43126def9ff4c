// Every limit that the rack, its control channel and norvax-bench keep (docs/simulated-rack.md,
// "Limits"), tried at the limit and one step past it: what the limit allows is taken whole,
// and one step more is refused or cut, as the limit says.

#include "Bounds.h"
#include "ChannelClient.h"
#include "RackTestSupport.h"
#include "simrack/control/ControlChannel.h"
#include "simrack/control/ControlCommands.h"
#include "simrack/description/RackFile.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace racktest;
using namespace boundtest;

TEST_P(BoundTest, TakesTheLimitAndRefusesOneStepPastIt) {
    const Outcome at = GetParam().probe(*this, GetParam().at);
    EXPECT_EQ(at.seen, Seen::Within) << GetParam().at << ": " << at.detail;
    simrack::installRack(quietRack());
    const Outcome past = GetParam().probe(*this, GetParam().past);
    EXPECT_EQ(past.seen, Seen::Beyond) << GetParam().past << ": " << past.detail;
}

// --- rack descriptions and rack files ---

Outcome installed(const simrack::RackDescription& rack, const std::string& refusal) {
    try {
        simrack::installRack(rack);
        return {Seen::Within, "installed"};
    } catch (const std::invalid_argument& error) {
        const std::string what = error.what();
        return {what.find(refusal) != std::string::npos ? Seen::Beyond : Seen::Neither, what};
    }
}

Outcome parsed(const std::string& json, const std::string& refusal) {
    try {
        simrack::parseRackJson(json, "rack.json");
        return {Seen::Within, "parsed"};
    } catch (const simrack::RackFileError& error) {
        const std::string what = error.what();
        return {what.find(refusal) != std::string::npos ? Seen::Beyond : Seen::Neither, what};
    }
}

Outcome cardNameBytes(BoundTest&, const std::string& value) {
    return installed({true, true, {card(std::string(sizeOf(value), 'n'), 0x300, genericId)}},
                     "card 0: name is longer than 1024 bytes");
}

Outcome rackFileBytes(BoundTest& test, const std::string& value) {
    const std::string path = test.file("rack.json");
    writeFile(path, "{}" + std::string(sizeOf(value) - 2, ' '));
    try {
        simrack::loadRackFile(path);
        return {Seen::Within, "loaded"};
    } catch (const simrack::RackFileError& error) {
        const std::string what = error.what();
        return {what == path + ": larger than 16 MiB, not a rack description" ? Seen::Beyond
                                                                              : Seen::Neither,
                what};
    }
}

Outcome rackFileNumber(BoundTest&, const std::string& value) {
    return parsed(R"({"cards": [{"name": "A", "device_id": 1, "base": )" + value + "}]}",
                  "rack.json: cards[0].base: must be at most 4294967295");
}

Outcome irqInterval(BoundTest&, const std::string& value) {
    return parsed(R"({"cards": [{"name": "A", "device_id": 1, "irq_every_ms": )" + value + "}]}",
                  "rack.json: card 0: interval longer than a day");
}

Outcome inputsInterval(BoundTest&, const std::string& value) {
    return parsed(R"({"cards": [{"name": "A", "device_id": "0x1A31", "inputs_every_ms": )" + value +
                      "}]}",
                  "rack.json: card 0: interval longer than a day");
}

// --- driver calls ---

// A change-of-state wait for so many groups on a flooded card, which a wait it takes at all
// satisfies at once.
Outcome cosWaitGroups(BoundTest&, const std::string& value) {
    const auto groups = static_cast<uint32_t>(std::stoul(value));
    simrack::setFlood(2, true);
    std::vector<uint8_t> buffer(std::size_t{groups} * 3 + 1, 0xEE);
    uint32_t error = 0;
    const uint32_t result = returnsAtOnce(
        [&] {
            const uint32_t got = COSWaitForIRQ(2, groups, buffer.data());
            error = got == 0 ? GetLastError() : 0;
            return got;
        },
        "the change-of-state wait");
    if (result != 0)
        return {buffer.back() == 0xEE ? Seen::Within : Seen::Neither, "taken"};
    return {error == NORVAX_ERROR_INVALID_PARAMETER ? Seen::Beyond : Seen::Neither,
            "last error " + std::to_string(error)};
}

Outcome cardNumber(BoundTest&, const std::string& value) {
    uint32_t deviceId = 0, base = 0, size = 256;
    char name[256] = {};
    if (QueryCardInfo(static_cast<uint32_t>(std::stoul(value)), &deviceId, &base, &size, name))
        return {Seen::Within, name};
    const uint32_t error = GetLastError();
    return {error == NORVAX_ERROR_DEVICE_NOT_CONNECTED ? Seen::Beyond : Seen::Neither,
            "last error " + std::to_string(error)};
}

// So many writes, each to a port of its own number: whether the record still holds the first.
Outcome recordedPortWrites(BoundTest&, const std::string& value) {
    const auto writes = static_cast<uint32_t>(sizeOf(value));
    for (uint32_t port = 0; port < writes; ++port)
        OutPortB(port, static_cast<uint8_t>(port));
    const std::vector<simrack::PortWrite> record = simrack::portWrites();
    const std::string detail = std::to_string(record.size()) + " recorded, the first to port " +
                               (record.empty() ? "none" : std::to_string(record.front().port));
    if (record.size() == writes && record.front().port == 0 && record.back().port == writes - 1)
        return {Seen::Within, detail};
    // The oldest go: the last 65536 are kept.
    if (record.size() == 65536 && record.front().port == writes - 65536 &&
        record.back().port == writes - 1)
        return {Seen::Beyond, detail};
    return {Seen::Neither, detail};
}

Outcome watchdogTimeout(BoundTest&, const std::string& value) {
    const double milliseconds = std::strtod(value.c_str(), nullptr);
    const double answer = WDGSetTimeout(3, milliseconds, 1.0);
    if (answer == milliseconds && stateOf(3).timeoutMs == milliseconds)
        return {Seen::Within, "set"};
    const uint32_t error = GetLastError();
    return {answer == 0 && error == NORVAX_ERROR_INVALID_PARAMETER && stateOf(3).timeoutMs == 2000
                ? Seen::Beyond
                : Seen::Neither,
            "answered " + std::to_string(answer) + ", last error " + std::to_string(error)};
}

// --- control commands ---

// The command line with the value in place of the "N"; within when its reply starts so.
std::function<Outcome(BoundTest&, const std::string&)>
command(std::string line, std::string withinReply, std::string refusal) {
    return [line, withinReply, refusal](BoundTest&, const std::string& value) {
        std::string text = line;
        text.replace(text.find('N'), 1, value);
        const std::string reply = simrack::executeCommand(text);
        if (startsWith(reply, withinReply))
            return Outcome{Seen::Within, reply};
        return Outcome{startsWith(reply, refusal) ? Seen::Beyond : Seen::Neither, reply};
    };
}

Outcome portValue(BoundTest& test, const std::string& value) {
    Outcome outcome = command("port 0x378 N", "ok", "error: bad value")(test, value);
    if (outcome.seen == Seen::Within && InPortB(0x378) != std::stoul(value))
        outcome = {Seen::Neither, "reads " + std::to_string(InPortB(0x378))};
    return outcome;
}

Outcome reportedCardCount(BoundTest& test, const std::string& value) {
    Outcome outcome = command("numcards N", "ok", "error: bad count")(test, value);
    if (outcome.seen == Seen::Within && GetNumCards() != std::stoul(value))
        outcome = {Seen::Neither, "GetNumCards answers " + std::to_string(GetNumCards())};
    return outcome;
}

Outcome echoedCharacters(BoundTest&, const std::string& value) {
    const std::string token(sizeOf(value), 'x');
    const std::string reply = simrack::executeCommand("flood 0 " + token);
    if (reply == "error: bad switch \"" + token + "\": expected on or off")
        return {Seen::Within, reply};
    return {reply == "error: bad switch \"" + token.substr(0, 60) + "\"...: expected on or off"
                ? Seen::Beyond
                : Seen::Neither,
            reply};
}

Outcome inputBytes(BoundTest&, const std::string& value) {
    std::string line = "inputs 1";
    for (std::size_t i = 0; i < sizeOf(value); ++i)
        line += " 0" + std::to_string(i);
    const std::string reply = simrack::executeCommand(line);
    if (reply == "ok")
        return {Seen::Within, reply};
    return {reply == "error: card 1 takes 3 input bytes, not " + value ? Seen::Beyond
                                                                       : Seen::Neither,
            reply};
}

// --- the control channel ---

Outcome lineBytes(BoundTest& test, const std::string& value) {
    ChannelClient client(test.channel());
    const std::string line = "state 0" + std::string(sizeOf(value) - 7, ' ');
    const std::string reply = client.ask(line).value_or("closed");
    if (startsWith(reply, "ok pending=none"))
        return {Seen::Within, reply};
    return {reply == "error: line too long" ? Seen::Beyond : Seen::Neither, reply};
}

// So many clients at once on a channel of their own: whether the last one is served.
Outcome connections(BoundTest& test, const std::string& value) {
    const std::string path = test.file("connections-" + value + ".sock");
    const simrack::ControlChannel channel = simrack::startControlChannel(path);
    std::vector<std::unique_ptr<ChannelClient>> clients;
    for (std::size_t i = 1; i < sizeOf(value); ++i) {
        clients.push_back(std::make_unique<ChannelClient>(path));
        if (!startsWith(clients.back()->ask("state 0").value_or(""), "ok"))
            return {Seen::Neither, "client " + std::to_string(i) + " was not served"};
    }
    ChannelClient last(path);
    const std::string reply = last.askOrHearRefusal("state 0").value_or("closed");
    if (startsWith(reply, "ok pending=none"))
        return {Seen::Within, reply};
    return {reply == "error: too many connections" ? Seen::Beyond : Seen::Neither, reply};
}

// A client that sends lines and reads none of the replies. Once its socket holds all it can
// take, every reply waits in the channel; once the replies waiting there come to value bytes,
// whether the channel runs one more line, which came with the last of them. Each "inputs" line
// raises an interrupt of card 1, so the card counts the lines run.
Outcome pendingOutputBytes(BoundTest& test, const std::string& value) {
    const std::size_t held = sizeOf(value);
    ChannelClient client(test.channel());
    ChannelClient other(test.channel());
    const std::string raising = "inputs 1 00 00 00\n";
    const std::size_t okBytes = std::string("ok\n").size();
    uint64_t linesRun = 0;      // lines that raise, once the channel has run them
    std::size_t replyBytes = 0; // of the replies to every line sent
    const auto sendRaising = [&](std::size_t count) {
        std::string batch;
        for (std::size_t i = 0; i < count; ++i)
            batch += raising;
        client.send(batch);
        linesRun += count;
        replyBytes += count * okBytes;
    };
    // Every line sent has run and its reply has been sent or kept: the channel answers a
    // line's reply before it serves another client.
    const auto settled = [&] {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (stateOf(1).raised < linesRun && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return stateOf(1).raised == linesRun && startsWith(other.ask("state 0").value_or(""), "ok");
    };
    const auto heldByTheChannel = [&] {
        return replyBytes - client.unreadBytes();
    };
    // Until the socket is full: from then on nothing more gets into it.
    for (int batch = 0; batch < 50 && heldByTheChannel() == 0; ++batch) {
        sendRaising(2000);
        if (!settled())
            return {Seen::Neither, "the lines that fill the socket were not all run"};
    }
    if (heldByTheChannel() == 0)
        return {Seen::Neither, "the socket never filled"};
    // Up to exactly held bytes but the last "ok": one unknown command, whose reply echoes a
    // word of a length chosen so that "ok" replies make up the rest.
    const std::size_t missing = held - okBytes - heldByTheChannel();
    std::string word = "w";
    while ((missing - simrack::executeCommand(word).size() - 1) % okBytes != 0)
        word += "w";
    client.send(word + "\n");
    replyBytes += simrack::executeCommand(word).size() + 1;
    sendRaising((missing - simrack::executeCommand(word).size() - 1) / okBytes);
    if (!settled() || heldByTheChannel() != held - okBytes)
        return {Seen::Neither, std::to_string(heldByTheChannel()) + " bytes held, not " +
                                   std::to_string(held - okBytes)};
    // The last line that fills it and one more, read at once: whether the channel runs the
    // second of them, with held bytes waiting.
    sendRaising(2);
    // Two round trips of another client: the channel has polled the first client since the
    // line arrived, and run it if it reads that client at all.
    for (int trip = 0; trip < 2; ++trip) {
        if (!startsWith(other.ask("state 0").value_or(""), "ok"))
            return {Seen::Neither, "the other client was not served"};
    }
    const uint64_t raised = stateOf(1).raised;
    const std::string detail = std::to_string(raised) + " of " + std::to_string(linesRun) + " run";
    if (raised == linesRun)
        return {Seen::Within, detail};
    return {raised == linesRun - 1 ? Seen::Beyond : Seen::Neither, detail};
}

Outcome socketPathBytes(BoundTest& test, const std::string& value) {
    const std::string path = test.pathOfSize(sizeOf(value), 's');
    std::optional<simrack::ControlChannel> channel;
    try {
        channel.emplace(simrack::startControlChannel(path));
    } catch (const std::runtime_error& error) {
        const std::string what = error.what();
        return {what == path + ": not a usable socket path (1 to 107 bytes)" ? Seen::Beyond
                                                                             : Seen::Neither,
                what};
    }
    ChannelClient client(path);
    const std::string reply = client.ask("version").value_or("closed");
    return {reply == "ok version=3" ? Seen::Within : Seen::Neither, reply};
}

// --- norvax-bench ---

std::vector<std::string> bench(const BoundTest& test, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {NORVAX_BENCH, "--socket", test.channel()});
    return arguments;
}

// A watch that shows one refresh and ends is within; one refused with exit status 2 and a
// reason, beyond. One that runs on is stopped by SIGINT.
Outcome watchRuns(BoundTest& test, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "watch");
    RunningProcess watch(bench(test, arguments), {});
    const std::optional<std::string> first = watch.readLine();
    if (first && startsWith(*first, "refresh 1 at ")) {
        watch.sendSignal(SIGINT);
        const ProcessResult end = watch.finish();
        return {end.exitCode == 0 ? Seen::Within : Seen::Neither,
                "exit status " + std::to_string(end.exitCode)};
    }
    const ProcessResult end = watch.finish();
    return {end.exitCode == 2 && !end.errors.empty() ? Seen::Beyond : Seen::Neither,
            "exit status " + std::to_string(end.exitCode) + ": " + end.errors};
}

Outcome watchInterval(BoundTest& test, const std::string& value) {
    return watchRuns(test, {"--interval", value, "--count", "1", "0"});
}

Outcome watchCount(BoundTest& test, const std::string& value) {
    return watchRuns(test, {"--count", value, "0"});
}

Outcome watchCard(BoundTest& test, const std::string& value) {
    const ProcessResult result = runProcess(bench(test, {"watch", "--count", "1", value}));
    if (result.exitCode == 1 &&
        result.errors == "norvax-bench: no card " + value + " (the rack has 4)\n")
        return {Seen::Within, result.errors};
    return {result.exitCode == 2 &&
                    startsWith(result.errors, "norvax-bench: bad card \"" + value + "\"")
                ? Seen::Beyond
                : Seen::Neither,
            "exit status " + std::to_string(result.exitCode) + ": " + result.errors};
}

// The row of a card whose name has so many characters: whether it ends with the whole name.
Outcome watchNameCharacters(BoundTest& test, const std::string& value) {
    const std::string name(sizeOf(value), 'n');
    simrack::installRack({true, true, {card(name, 0x300, genericId)}});
    const ProcessResult result = runProcess(bench(test, {"watch", "--count", "1"}));
    const std::size_t rowStart = result.output.find("\n0 ");
    const std::string row =
        rowStart == std::string::npos
            ? ""
            : result.output.substr(rowStart + 1,
                                   result.output.find('\n', rowStart + 1) - rowStart - 1);
    const auto endsWith = [&row](const std::string& end) {
        return row.size() > end.size() &&
               row.compare(row.size() - end.size() - 2, std::string::npos, "  " + end) == 0;
    };
    if (endsWith(name))
        return {Seen::Within, row};
    return {endsWith(std::string(37, 'n') + "...") ? Seen::Beyond : Seen::Neither, row};
}

Outcome benchSocketPathBytes(BoundTest& test, const std::string& value) {
    const std::string path = test.pathOfSize(sizeOf(value), 'b');
    std::optional<simrack::ControlChannel> channel;
    if (path.size() < 108)
        channel.emplace(simrack::startControlChannel(path));
    const ProcessResult result = runProcess({NORVAX_BENCH, "--socket", path, "version"});
    if (result.exitCode == 0 && result.output == "ok version=3\n")
        return {Seen::Within, result.output};
    return {result.exitCode == 2 &&
                    result.errors ==
                        "norvax-bench: " + path + ": not a usable socket path (1 to 107 bytes)\n"
                ? Seen::Beyond
                : Seen::Neither,
            "exit status " + std::to_string(result.exitCode) + ": " + result.errors};
}

Outcome benchTimeout(BoundTest& test, const std::string& value) {
    const ProcessResult result = runProcess(bench(test, {"--timeout", value, "version"}));
    if (result.exitCode == 0 && result.output == "ok version=3\n")
        return {Seen::Within, result.output};
    return {result.exitCode == 2 && startsWith(result.errors, "norvax-bench: bad timeout")
                ? Seen::Beyond
                : Seen::Neither,
            "exit status " + std::to_string(result.exitCode) + ": " + result.errors};
}

const std::string largestDouble = "1.7976931348623157e308";

INSTANTIATE_TEST_SUITE_P(
    Limits, BoundTest,
    ::testing::Values(
        // Rack descriptions and files.
        Bound{"CardNameBytes", "1024", "1025", cardNameBytes},
        Bound{"RackFileBytes", "16777216", "16777217", rackFileBytes},
        Bound{"RackFileNumber", "4294967295", "4294967296", rackFileNumber},
        Bound{"RackFileHexNumber", "\"0xFFFFFFFF\"", "\"0x100000000\"", rackFileNumber},
        Bound{"IrqEveryMs", "86400000", "86400001", irqInterval},
        Bound{"InputsEveryMs", "86400000", "86400001", inputsInterval},
        // Driver calls.
        Bound{"CosWaitGroupsMost", "255", "256", cosWaitGroups},
        Bound{"CosWaitGroupsFewest", "1", "0", cosWaitGroups},
        Bound{"CardNumber", "3", "4", cardNumber},
        Bound{"RecordedPortWrites", "65536", "65537", recordedPortWrites},
        Bound{"WatchdogTimeoutMs", "86400000", "86400000.00001", watchdogTimeout},
        Bound{"WatchdogTimeoutAboveZero", "4.9e-324", "0", watchdogTimeout},
        // Control commands.
        Bound{"CommandCard", "4294967295", "4294967296",
              command("state N", "error: no card 4294967295", "error: bad card")},
        Bound{"IrqCount", "18446744073709551615", "18446744073709551616",
              command("irq 9 N", "error: no card 9", "error: bad count")},
        Bound{"PortNumber", "0xFFFFFFFF", "0x100000000",
              command("port N 1", "ok", "error: bad port")},
        Bound{"PortValue", "65535", "65536", portValue},
        Bound{"Status", "4294967295", "4294967296",
              command("status 3 N", "ok", "error: bad status")},
        Bound{"FailCode", "4294967295", "4294967296",
              command("fail 0 N", "ok the next wait fails", "error: bad code")},
        Bound{"ReportedCardCount", "4294967295", "4294967296", reportedCardCount},
        Bound{"TemperatureLargest", largestDouble, "1.8e308",
              command("temp 3 N", "ok", "error: bad temperature \"1.8e308\": out of range")},
        Bound{"TemperatureSmallest", "4.9e-324", "2.4e-324",
              command("temp 3 N", "ok", "error: bad temperature \"2.4e-324\": too small")},
        Bound{"InputByte", "FF", "100",
              command("inputs 1 00 00 N", "ok", "error: bad byte \"100\"")},
        Bound{"InputBytesMost", "3", "4", inputBytes},
        Bound{"InputBytesFewest", "3", "2", inputBytes},
        Bound{"EchoedCharacters", "60", "61", echoedCharacters},
        // The control channel.
        Bound{"LineBytes", "1024", "1025", lineBytes},
        Bound{"Connections", "64", "65", connections},
        Bound{"PendingOutputBytes", "65535", "65536", pendingOutputBytes},
        Bound{"SocketPathBytes", "107", "108", socketPathBytes},
        // norvax-bench.
        Bound{"WatchIntervalMost", "60000", "60001", watchInterval},
        Bound{"WatchIntervalLeast", "20", "19", watchInterval},
        Bound{"WatchCountLeast", "1", "0", watchCount},
        Bound{"WatchCountMost", "18446744073709551615", "18446744073709551616", watchCount},
        Bound{"WatchCard", "4294967295", "4294967296", watchCard},
        Bound{"WatchNameCharacters", "40", "41", watchNameCharacters},
        Bound{"BenchSocketPathBytes", "107", "108", benchSocketPathBytes},
        Bound{"BenchTimeoutSeconds", "86400", "86400.001", benchTimeout}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
