/*
 * Runs the benchmark again as child processes pinned to different sets of cores and gathers their
 * rows. parsePlacedCommand turns the --cores list into core numbers, runPlacements hands each set
 * to a child in an environment variable, and pinIfPlaced reads it there and sets the affinity. The
 * same variable tells the two roles apart: where it is set, parsing yields no placements, so a
 * child has no further runs to start. Rows return as marked lines on the child's standard output;
 * its other lines are printed on.
 */
#include "support/Placements.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <stdexcept>
#include <string_view>

namespace {

constexpr const char* cpusVariable = "NORVAX_BENCH_CPUS";
constexpr std::string_view coresOption = "--cores=";
constexpr const char* rowMark = "placement-row\t";

// Core numbers in ascending order, which need not be contiguous: a process allowed cores 2, 3 and
// 6 gets {2, 3, 6}. In a pinned run these are the pinned cores.
std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        throw std::runtime_error("cannot read this process's cores");
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

// Keeps empty parts: "1,,2" gives "1", "" and "2", and an empty text gives one empty part, which
// placementOf then refuses.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        // For the last part end is npos, and the length is then still larger than what remains, so
        // substr takes the rest.
        parts.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

Placement placementOf(const std::string& name, const std::vector<int>& allowed) {
    std::size_t count = 0;
    if (name == "all") {
        count = allowed.size();
    } else if (name == "half") {
        // Rounds down but never to zero: 5 cores give 2, and 1 core gives 1.
        count = std::max<std::size_t>(1, allowed.size() / 2);
    } else {
        std::size_t used = 0;
        int asked = 0;
        try {
            asked = std::stoi(name, &used);
        } catch (const std::exception&) {
        }
        // Comparing the characters used refuses trailing text: "2x" parses as 2 with only one of
        // two characters used. When stoi throws, asked is still 0, which also refuses the empty
        // name.
        if (used != name.size() || asked < 1)
            throw std::invalid_argument("not a placement: \"" + name +
                                        "\" (a number of cores, \"half\" or \"all\")");
        count = static_cast<std::size_t>(asked);
        if (count > allowed.size())
            throw std::invalid_argument(name + " cores asked for, " +
                                        std::to_string(allowed.size()) + " to be had");
    }
    return {name, std::vector<int>(allowed.begin(), allowed.begin() + static_cast<long>(count))};
}

std::string cpuList(const std::vector<int>& cpus) {
    std::string list;
    for (const int cpu : cpus)
        list += (list.empty() ? "" : ",") + std::to_string(cpu);
    return list;
}

} // namespace

PlacedCommand parsePlacedCommand(int argc, char* argv[]) {
    PlacedCommand command;
    std::string list = "1,2,all";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // The last --cores option wins; everything else is kept in order, since it is passed on to
        // each placement's run.
        if (argument.starts_with(coresOption))
            list = argument.substr(coresOption.size());
        else
            command.arguments.push_back(argument);
    }
    if (qEnvironmentVariableIsSet(cpusVariable))
        return command; // a placement's run: placed already
    const std::vector<int> allowed = allowedCpus();
    for (const std::string& name : split(list, ','))
        command.placements.push_back(placementOf(name, allowed));
    return command;
}

namespace {

// This thread's mask, which every thread and process started from here on inherits.
void pinTo(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        throw std::runtime_error("cannot pin to cores " + cpuList(cpus));
}

} // namespace

bool pinIfPlaced() {
    const QByteArray list = qgetenv(cpusVariable);
    if (list.isEmpty())
        return false;
    std::vector<int> cpus;
    // The text is what cpuList wrote, such as "0,2,3": core numbers rather than a count, so the
    // child gets exactly the cores chosen for it.
    for (const std::string& cpu : split(list.toStdString(), ','))
        cpus.push_back(std::stoi(cpu));
    pinTo(cpus);
    return true;
}

// Read from the calling thread's current mask, so the answer follows any earlier pinning.
int placedCoreCount() {
    return static_cast<int>(allowedCpus().size());
}

void pinToFirstCores(std::size_t count) {
    std::vector<int> cpus = allowedCpus();
    // A count beyond the cores at hand is cut down to them: 8 asked of 4 gives 4. A count of 0
    // leaves an empty mask, which the kernel refuses, so pinTo throws.
    cpus.resize(std::min(count, cpus.size()));
    pinTo(cpus);
}

RunLength runLengthOf(const std::vector<std::string>& arguments, int defaultRepeats) {
    RunLength length;
    // Fractions of a second count: "0.25" gives 250 ms.
    if (arguments.size() > 0)
        length.durationMs = static_cast<int>(std::atof(arguments[0].c_str()) * 1000);
    // atoi gives 0 for text that is no number, which is raised to one repeat.
    length.repeats =
        arguments.size() > 1 ? std::max(1, std::atoi(arguments[1].c_str())) : defaultRepeats;
    return length;
}

// The reader splits at tabs and line breaks, so a field must contain neither.
void reportPlacementRow(const std::vector<std::string>& fields) {
    std::string line = rowMark;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i == 0 ? "" : "\t") + fields[i];
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::vector<PlacedRun> runPlacements(const PlacedCommand& command) {
    QStringList arguments;
    for (const std::string& argument : command.arguments)
        arguments << QString::fromStdString(argument);
    std::vector<PlacedRun> runs;
    for (const Placement& placement : command.placements) {
        PlacedRun run{placement, 0, {}};
        std::printf("=== on %zu core%s (cpus %s) ===\n", placement.cpus.size(),
                    placement.cpus.size() == 1 ? "" : "s", cpuList(placement.cpus).c_str());
        // The child's error output goes straight to the terminal, so the heading must be out
        // before the child starts.
        std::fflush(stdout);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(cpusVariable),
                           QString::fromStdString(cpuList(placement.cpus)));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), arguments);
        // There is no time limit; meanwhile QProcess collects the standard output, which is
        // therefore shown only once the run has ended.
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
            run.exitCode = 2;
        else
            run.exitCode = process.exitCode();
        QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.pop_back(); // what followed the last line break
        for (const QByteArray& line : lines) {
            // A line "placement-row\tbare\t1200" becomes the row {"bare", "1200"} and is not
            // printed here.
            if (line.startsWith(rowMark))
                run.rows.push_back(split(line.mid(qstrlen(rowMark)).toStdString(), '\t'));
            else
                std::printf("%s\n", line.constData());
        }
        if (run.exitCode == 2)
            std::printf("this run did not end normally  MISSED\n");
        std::printf("\n");
        std::fflush(stdout);
        runs.push_back(std::move(run));
    }
    return runs;
}

int runEveryPlacement(int argc, char* argv[], const PlacedCommand& command,
                      void (*printClosingTable)(const std::vector<PlacedRun>& runs)) {
    // Needed for applicationFilePath in runPlacements. Qt allows one application object at a time,
    // so the caller must not hold another.
    QCoreApplication application(argc, argv);
    const std::vector<PlacedRun> runs = runPlacements(command);
    printClosingTable(runs);
    return std::all_of(runs.begin(), runs.end(),
                       [](const PlacedRun& run) { return run.exitCode == 0; })
               ? 0
               : 1;
}
