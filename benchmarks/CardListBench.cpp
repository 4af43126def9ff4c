// Opening the card list: the time from the window's CardCombo being told to show its popup to
// the list's first drawing, on a private X display, for racks of 4 and of 65,536 cards (every
// card number the driver can name), against Qt's own drop-down list of as many entries with
// its defaults, measured in the same run, interleaved round by round.
//
//   card_list_bench [rounds, default 11]

#include "app/MainUnit.h"
#include "platform/MainThreadHandover.h"
#include "support/BenchRacks.h"
#include "support/EventLoopRun.h"
#include "support/PrivateDisplay.h"
#include "support/Statistics.h"

#include "simrack/control/RackControl.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int manyCards = 65536;
constexpr double openLimitMs = 200;

// Notes the first drawing of a list after it was armed.
class FirstPaint : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Milliseconds from showPopup to the list's first drawing; the popup is closed again after.
double openOnce(QComboBox& combo) {
    FirstPaint paint;
    combo.view()->viewport()->installEventFilter(&paint);
    QElapsedTimer elapsed;
    elapsed.start();
    combo.showPopup();
    const bool drawn = runEventsUntil([&paint] { return paint.painted; }, 30000);
    const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
    combo.view()->viewport()->removeEventFilter(&paint);
    combo.hidePopup();
    runEventsFor(50);
    if (!drawn)
        throw std::runtime_error("the list was not drawn within 30 s");
    return ms;
}

struct Contender {
    std::string name;
    QComboBox* combo;
    std::vector<double> ms;
};

} // namespace

int main(int argc, char* argv[]) try {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const std::unique_ptr<XvfbDisplay> display = startPrivateDisplay(argc, argv);
    QApplication application(argc, argv);
    MainThreadHandover::open();

    // The program's window holds the one card table, so each rack gets a window of its own
    // in turn, made once; the table is that of the window made last, which is all its
    // combo's entries need.
    simrack::installRack(genericRack(4));
    auto fewWindow = std::make_unique<TMainForm>();
    fewWindow->show();
    QComboBox* fewCombo = fewWindow->CardCombo;
    runEventsFor(200);
    simrack::installRack(genericRack(manyCards));
    Cards.clear();
    auto manyWindow = std::make_unique<TMainForm>();
    manyWindow->show();
    runEventsFor(200);

    QWidget bareWindow;
    bareWindow.resize(600, 40);
    auto* bareCombo = new QComboBox(&bareWindow);
    bareCombo->setGeometry(8, 8, 584, 21);
    QStringList entries;
    for (int card = 0; card < manyCards; ++card)
        entries << manyWindow->CardCombo->itemText(card);
    bareCombo->addItems(entries);
    bareWindow.show();
    runEventsFor(200);

    std::vector<Contender> contenders = {
        {"Qt's drop-down list, 65,536 entries", bareCombo, {}},
        {"sample, 4 cards", fewCombo, {}},
        {"sample, 65,536 cards", manyWindow->CardCombo, {}},
    };
    for (int round = 0; round < rounds; ++round)
        for (std::size_t c = 0; c < contenders.size(); ++c) {
            Contender& contender =
                contenders[(c + static_cast<std::size_t>(round)) % contenders.size()];
            contender.combo->window()->activateWindow();
            contender.ms.push_back(openOnce(*contender.combo));
        }

    std::printf("%-38s %10s %10s %10s\n", "popup opened and drawn", "median ms", "max ms",
                "target");
    bool met = true;
    for (const Contender& contender : contenders) {
        const bool judged = contender.combo == manyWindow->CardCombo;
        const bool within = median(contender.ms) <= openLimitMs;
        if (judged)
            met = within;
        std::printf("%-38s %10.1f %10.1f %10s%s\n", contender.name.c_str(), median(contender.ms),
                    quantile(contender.ms, 1.0), judged ? "200 ms" : "",
                    judged && !within ? "  MISSED" : "");
    }
    manyWindow->close();
    fewWindow->close();
    MainThreadHandover::close();
    manyWindow.reset();
    fewWindow.reset();
    Cards.clear();
    return met ? 0 : 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "card_list_bench: %s\n", error.what());
    return 2;
}
