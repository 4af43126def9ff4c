// Start-up: the cards the driver library reports, listed, sorted into kinds and introduced.

#include "app/MainUnit.h"
#include "cards/CardNames.h"
#include "cards/IntroductionTexts.h"
#include "cards/NumberFormats.h"
#include "driver/DeviceKinds.h"
#include "driver/NORVAX.h"
#include "driver/Ports.h"
#include "platform/MessageBox.h"
#include "platform/TPanel.h"

namespace {

// Change-of-state is tested first, and a card that matches neither kind keeps its defaults and
// counts as generic. COSData gets its full size here, so the view has zeros to show before the
// first interrupt: 0x1A40 has two groups, hence six zero bytes.
void classify(TCardData& card, uint32_t cardIndex, uint32_t deviceId) {
    if (const int32_t groups = norvax::cosGroupsOfDevice(deviceId); groups != 0) {
        card.COSGroups = groups;
        card.COSData.assign(static_cast<std::size_t>(groups), TCOSGroup{});
    } else if (norvax::isWatchdogDevice(deviceId)) {
        card.IsWDG = true;
        WDGInit(cardIndex);
    }
}

} // namespace

void TMainForm::FormCreate(QObject*) {
    CardCombo->clear();
    const uint32_t cardCount = reportedCardCount();
    Cards.assign(cardCount, TCardData{});

    if (cardCount == 0) {
        GenGroup->hide();
        COSGroup->hide();
        WDGGroup->hide();
        if (InPortB(NORVAX_PORT_DRIVER_PROBE_PORT) == NORVAX_NO_PORT_DRIVER_ANSWER)
            MessageBox::show(QStringLiteral("Warning"),
                             QStringLiteral("OSKELNT.SYS not detected. Please copy OSKELNT.SYS "
                                            "into [NT]/system32/drivers and re-run this sample."),
                             QMessageBox::Ok | QMessageBox::Cancel);
        // The group boxes stay enabled; everything inside them is disabled.
        for (QWidget* group : ControlPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            for (QWidget* control : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                control->setEnabled(false);
        LogMemo->showPlainText(
            QStringLiteral("No cards found. The cards may not be installed, or they may be "
                           "installed using a driver other than NORVAX.sys."));
        return;
    }

    // Handed to the list at once: one insertion, not one per card.
    QStringList entries;
    entries.reserve(static_cast<qsizetype>(cardCount));
    for (uint32_t i = 0; i < cardCount; ++i) {
        char name[cardNameBufferSize] = {};
        uint32_t nameSize = cardNameBufferSize;
        uint32_t deviceId = 0;
        uint32_t base = 0;
        const uint32_t found = QueryCardInfo(i, &deviceId, &base, &nameSize, name);
        // The size and base are taken after a failure too.
        const QString entry =
            cardName(name, nameSize) + QString::fromLatin1("[" + baseAddressText(base) + "]");
        if (found == 0) {
            entries.append(QStringLiteral("Error getting data: ") + entry);
            continue;
        }
        entries.append(entry);
        TCardData& card = Cards[i];
        card.Base = base;
        classify(card, i, deviceId);
        card.Log = introductionText(card);
    }

    CardCombo->addItems(entries);

    // Selecting from code fires no change event, so the first view is shown here.
    CardCombo->setCurrentIndex(0);
    CardComboChange(CardCombo);
}
