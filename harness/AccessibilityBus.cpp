#include "harness/AccessibilityBus.h"

#include "harness/ProcessStop.h"

#include <QFile>
#include <chrono>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <sys/prctl.h>
#include <thread>

namespace {

constexpr auto startTimeout = std::chrono::seconds(30);
const char* const launcherProgram = "/usr/libexec/at-spi-bus-launcher";

// One method call by dbus-send on the bus at `busAddress`, with its reply as literal text;
// nothing when the call fails. Asked by dbus-send: Qt's own D-Bus connections live with the
// first application object of the process, which may be gone before the one that Qt's
// accessibility bridge needs is made.
std::optional<QString> callOnBus(const QString& busAddress, const QStringList& call) {
    QProcess ask;
    ask.setProgram(QStringLiteral("dbus-send"));
    ask.setArguments(QStringList{QStringLiteral("--bus=") + busAddress,
                                 QStringLiteral("--print-reply=literal")} +
                     call);
    ask.setStandardErrorFile(QProcess::nullDevice());
    ask.start();
    if (!ask.waitForFinished(10000) || ask.exitStatus() != QProcess::NormalExit ||
        ask.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(ask.readAllStandardOutput()).trimmed();
}

// Whether the launcher has taken its name on the session bus. Asked of the bus itself, so the
// question never has the bus start a launcher of its own by activation, which would put its
// socket where every launcher of the user does.
bool launcherOwnsItsName(const QString& sessionAddress) {
    const std::optional<QString> reply =
        callOnBus(sessionAddress, {QStringLiteral("--dest=org.freedesktop.DBus"),
                                   QStringLiteral("/org/freedesktop/DBus"),
                                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                   QStringLiteral("string:org.a11y.Bus")});
    return reply && reply->contains(QLatin1String("true"));
}

// The accessibility bus's address as the launcher tells it on the session bus; empty until
// the launcher is ready to tell it.
QString askAccessibilityBusAddress(const QString& sessionAddress) {
    return callOnBus(sessionAddress,
                     {QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                      QStringLiteral("org.a11y.Bus.GetAddress")})
        .value_or(QString());
}

// Whether the registry, which the accessibility bus starts on the first request for it,
// answers; it is where programs register and where clients find them.
bool registryAnswers(const QString& accessibilityAddress) {
    return callOnBus(accessibilityAddress, {QStringLiteral("--dest=org.a11y.atspi.Registry"),
                                            QStringLiteral("/org/a11y/atspi/accessible/root"),
                                            QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                            QStringLiteral("string:org.a11y.atspi.Accessible"),
                                            QStringLiteral("string:ChildCount")})
        .has_value();
}

// A test or benchmark that is killed leaves no daemons behind.
void endWithParent(QProcess& process) {
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace

AccessibilityBus::AccessibilityBus() {
    endWithParent(sessionBus_);
    endWithParent(launcher_);
    sessionBus_.setProgram(QStringLiteral("dbus-daemon"));
    sessionBus_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--print-address")});
    // Services the bus starts by activation inherit its environment: with the runtime directory
    // of this bus they keep their sockets out of the paths that other tests' buses use.
    QProcessEnvironment sessionEnvironment = QProcessEnvironment::systemEnvironment();
    sessionEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), logDirectory_.path());
    sessionBus_.setProcessEnvironment(sessionEnvironment);
    sessionBus_.setStandardErrorFile(logDirectory_.filePath(QStringLiteral("dbus.log")));
    sessionBus_.start();
    if (!sessionBus_.waitForStarted(30000))
        fail("dbus-daemon did not start");
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (!sessionBus_.canReadLine()) {
        if (std::chrono::steady_clock::now() >= deadline ||
            sessionBus_.state() == QProcess::NotRunning)
            fail("dbus-daemon told no address");
        sessionBus_.waitForReadyRead(100);
    }
    sessionAddress_ = QString::fromLocal8Bit(sessionBus_.readLine()).trimmed();

    QProcessEnvironment launcherEnvironment = QProcessEnvironment::systemEnvironment();
    launcherEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress_);
    // On a display it would also leave the bus's address there, where it outlives the bus.
    launcherEnvironment.remove(QStringLiteral("DISPLAY"));
    // The bus's socket goes into the runtime directory, else into one path of the user's
    // that every other launcher of the user takes too.
    launcherEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), logDirectory_.path());
    launcher_.setProcessEnvironment(launcherEnvironment);
    launcher_.setProgram(QString::fromLatin1(launcherProgram));
    launcher_.setArguments({QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")});
    launcher_.setStandardOutputFile(QProcess::nullDevice());
    launcher_.setStandardErrorFile(logDirectory_.filePath(QStringLiteral("launcher.log")));
    launcher_.start();
    if (!launcher_.waitForStarted(30000))
        fail("at-spi-bus-launcher did not start");
    while (!launcherOwnsItsName(sessionAddress_) ||
           (accessibilityAddress_ = askAccessibilityBusAddress(sessionAddress_)).isEmpty()) {
        if (std::chrono::steady_clock::now() >= deadline ||
            launcher_.state() == QProcess::NotRunning)
            fail("the accessibility bus did not come up");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Started now, the registry is there before the first program looks for it.
    while (!registryAnswers(accessibilityAddress_)) {
        if (std::chrono::steady_clock::now() >= deadline)
            fail("the accessibility registry did not answer");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

AccessibilityBus::~AccessibilityBus() {
    // The launcher ends the accessibility bus it started, and with it the registry that bus
    // started for its clients.
    stopProcess(launcher_);
    stopProcess(sessionBus_);
}

QProcessEnvironment AccessibilityBus::environment() const {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress_);
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return environment;
}

void AccessibilityBus::enterIntoThisProcess() const {
    const QProcessEnvironment variables = environment();
    for (const QString& name : variables.keys())
        qputenv(name.toLocal8Bit().constData(), variables.value(name).toLocal8Bit());
}

void AccessibilityBus::fail(const std::string& reason) {
    stopProcess(launcher_);
    stopProcess(sessionBus_);
    std::string logs;
    for (const char* name : {"dbus.log", "launcher.log"}) {
        QFile log(logDirectory_.filePath(QLatin1String(name)));
        if (log.open(QIODevice::ReadOnly))
            logs += std::string(" ") + name + ": " + log.readAll().trimmed().toStdString();
    }
    throw std::runtime_error(reason + ":" + logs);
}
