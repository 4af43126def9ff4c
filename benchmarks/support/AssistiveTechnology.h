#pragma once
// Interrupt delivery with assistive technology active, for the interrupt benchmarks: the
// benchmark runs itself again on a private X display with a private accessibility bus, Qt's
// accessibility switched on and a listener of the kind a screen reader registers (every
// name, text and state change of every object), which counts what it hears. That run prints
// its rates, and the first run shows them in its own table.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

struct AssistedRate {
    std::string name;
    double perSecond = 0;
    double yardstickPerSecond = 0;        // the yardstick, measured in the same assisted run
    std::uint64_t announcementsHeard = 0; // by the listener during the run
};

// The first run's side: runs program with arguments in the assisted setting and returns the
// rates it printed; empty, with the reason in error, when that failed.
std::vector<AssistedRate> measureWithAssistiveTechnology(const QString& program,
                                                         const QStringList& arguments,
                                                         std::string& error);
// The same for a benchmark's main: runs this program with the arguments it was given; when
// that failed, prints the reason as a missed row and returns no rates.
std::vector<AssistedRate> measureThisProgramWithAssistiveTechnology(int argc, char* argv[]);

// The assisted run's side. Whether this process is the assisted run.
bool isAssistedRun();
// Call after the application object exists: waits until Qt's accessibility is active and
// registers the listener; false when Qt's accessibility did not come up.
bool startListening();
std::uint64_t announcementsHeard();
// Prints one rate for the first run to read.
void reportAssistedRate(const AssistedRate& rate);
