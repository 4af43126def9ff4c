/*
 * The two sides of the assisted measurement, joined by an environment variable and by marked lines
 * on standard output. The measuring side starts a display and an accessibility bus, runs the
 * program with the variable set and parses the marked lines into rates. The assisted side
 * recognises the variable, registers a listener that adds to one process-wide counter, and prints
 * the marked lines. The row format in reportAssistedRate and the parser in
 * measureWithAssistiveTechnology must change together.
 */
#include "support/AssistiveTechnology.h"

#include "harness/AccessibilityBus.h"
#include "harness/XvfbDisplay.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <atspi/atspi.h>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

constexpr const char* assistedVariable = "NORVAX_BENCH_ASSISTED_RUN";
constexpr const char* rowMark = "assisted-rate\t";

// Never set back here, so the count for one period is the difference of two readings. Relaxed
// order is enough because the counter guards no other data.
std::atomic<std::uint64_t> heard{0};

void count(AtspiEvent* event, void*) {
    heard.fetch_add(1, std::memory_order_relaxed);
    // The callback owns the event it is given; without this call every event heard would leak.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

} // namespace

bool isAssistedRun() {
    return qEnvironmentVariableIsSet(assistedVariable);
}

bool startListening() {
    QElapsedTimer waited;
    waited.start();
    // Qt learns over D-Bus that accessibility is wanted, so events are processed between the
    // checks; the wait gives up after 30 seconds.
    while (!QAccessible::isActive() && waited.elapsed() < 30000) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    // The loop also ends on its time limit, so the state is asked again. atspi_init gives 0 on
    // success and 1 when it was already initialised; both will do.
    if (!QAccessible::isActive() || atspi_init() > 1)
        return false;
    // What a screen reader follows; libatspi's connection is served by the GLib main loop
    // that Qt's event loop runs.
    AtspiEventListener* listener = atspi_event_listener_new(count, nullptr, nullptr);
    for (const char* event : {"object:property-change", "object:text-changed",
                              "object:state-changed", "object:children-changed", "focus:"})
        atspi_event_listener_register(listener, event, nullptr);
    return true;
}

std::uint64_t announcementsHeard() {
    return heard.load(std::memory_order_relaxed);
}

void reportAssistedRate(const AssistedRate& rate) {
    std::printf("%s%s\t%.1f\t%.1f\t%llu\n", rowMark, rate.name.c_str(), rate.perSecond,
                rate.yardstickPerSecond, static_cast<unsigned long long>(rate.announcementsHeard));
    std::fflush(stdout);
}

std::vector<AssistedRate> measureWithAssistiveTechnology(const QString& program,
                                                         const QStringList& arguments,
                                                         std::string& error) {
    std::vector<AssistedRate> rates;
    try {
        // Destruction runs backwards through these three: the process object goes first, then the
        // bus, then the display.
        XvfbDisplay display;
        AccessibilityBus bus;
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(bus.environment());
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QString::fromLatin1(assistedVariable), QStringLiteral("1"));
        // An address inherited from the desktop session would lead the run to that session's bus
        // instead of the private one.
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(program, arguments);
        // Waits without a time limit. A non-zero exit code alone is no failure: the rows of such a
        // run are still used.
        if (!run.waitForFinished(-1) || run.exitStatus() != QProcess::NormalExit) {
            error = "the assisted run did not end normally";
            return {};
        }
        for (const QByteArray& line : run.readAllStandardOutput().split('\n')) {
            if (!line.startsWith(rowMark))
                continue;
            // With the mark cut off, "bare\t1200.0\t1500.0\t42" gives four fields; a tab inside
            // the name would make five, and the row would be dropped.
            const QList<QByteArray> fields = line.mid(qstrlen(rowMark)).split('\t');
            if (fields.size() == 4)
                rates.push_back({fields[0].toStdString(), fields[1].toDouble(),
                                 fields[2].toDouble(), fields[3].toULongLong()});
        }
        if (rates.empty())
            error = "the assisted run printed no rates (exit code " +
                    std::to_string(run.exitCode()) + ")";
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    return rates;
}

std::vector<AssistedRate> measureThisProgramWithAssistiveTechnology(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    std::string error;
    std::vector<AssistedRate> rates =
        measureWithAssistiveTechnology(QCoreApplication::applicationFilePath(), arguments, error);
    if (rates.empty())
        std::printf("with assistive technology: not measured (%s)  MISSED\n", error.c_str());
    return rates;
}
