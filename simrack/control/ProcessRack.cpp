#include "simrack/control/ProcessRack.h"

#include "protocol/NumberText.h"
#include "simrack/abi/Trace.h"
#include "simrack/control/ControlChannel.h"
#include "simrack/control/ForkedChild.h"
#include "simrack/description/DemoRack.h"
#include "simrack/description/RackFile.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace simrack {

using protocol::FileIdentity;
using protocol::quotedToken;

namespace {

const char* environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

[[noreturn]] void refuseToStart(const std::string& line) {
    // The program cannot run on a rack it was not given: one line, and out before anything
    // of the program happens.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

ReplayRack* replay = nullptr;

// Never destroyed, as the rack: waits still pending at exit sleep on its condition variable.
ReplayRack* createReplay(const char* path) {
    if (environmentValue("NORVAX_SIM_RACK"))
        refuseToStart("NORVAX_SIM_REPLAY: give a rack file (NORVAX_SIM_RACK) or a recording to "
                      "replay, not both");
    ReplaySpeed speed;
    if (const char* text = environmentValue("NORVAX_SIM_REPLAY_SPEED")) {
        const std::optional<ReplaySpeed> parsed = parseReplaySpeed(text);
        if (!parsed)
            refuseToStart(std::string("NORVAX_SIM_REPLAY_SPEED: ") + quotedToken(text) +
                          " is not max or a number above 0, at most 1000000");
        speed = *parsed;
    }
    try {
        return ReplayRack::ofFile(path, speed).release();
    } catch (const std::exception& error) {
        refuseToStart(replayFileRefusal(path, error));
    }
}

RackModel* createRack() {
    watchForForks();
    RackDescription description = demoRack();
    std::optional<FileIdentity> rackFile;
    // Made once, also when a call before failed to make the rack.
    if (const char* path = replay ? nullptr : environmentValue("NORVAX_SIM_REPLAY"))
        replay = createReplay(path);
    if (const char* path = environmentValue("NORVAX_SIM_RACK")) {
        try {
            description = loadRackFile(path, &rackFile.emplace());
        } catch (const std::exception& error) {
            // Whatever else goes wrong with the file still stops the start the same way.
            refuseToStart(rackFileRefusal(path, error));
        }
    }
    // A call before may have opened it already, and then failed to make the rack (no thread
    // for its timing, say): the rack is made again at the next call, on the same trace.
    const char* tracePath = Trace::active() ? nullptr : environmentValue("NORVAX_SIM_TRACE");
    if (const char* path = tracePath) {
        try {
            Trace::open(path, rackFile);
        } catch (const std::runtime_error& error) {
            refuseToStart(std::string("NORVAX_SIM_TRACE: ") + error.what());
        }
    }
    // Lives until the process ends, never destroyed: the program's threads may still be
    // blocked in a wait on it at exit, sleeping on its condition variables, and would wake in
    // freed memory. So its scheduler's thread ends with the process.
    auto* rack = new RackModel(description);
    if (const char* path = environmentValue("NORVAX_SIM_CONTROL")) {
        try {
            // Lives as long as the rack it controls, which the program may call into until
            // exit: never destroyed, its thread ends with the process and the socket goes at
            // exit.
            static ControlChannel* const channel = new ControlChannel(startControlChannel(path));
            (void)channel;
        } catch (const std::exception& error) {
            // The program runs on without remote control, whatever stopped the channel.
            std::fprintf(stderr, "NORVAX_SIM_CONTROL: %s\n", error.what());
        }
    }
    return rack;
}

} // namespace

RackModel& theRack() {
    static RackModel* const rack = createRack();
    return *rack;
}

ReplayRack* theReplay() {
    theRack();
    return replay;
}

} // namespace simrack
