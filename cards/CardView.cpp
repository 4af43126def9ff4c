// The view refresh: the whole view rebuilt from the selected card's record.

#include "app/MainUnit.h"
#include "cards/NumberFormats.h"
#include "driver/NORVAX.h"
#include "driver/Ports.h"

void TMainForm::CardComboChange(QObject*) {
    const int selected = CardCombo->currentIndex();
    if (selected < 0 || static_cast<std::size_t>(selected) >= Cards.size())
        return;
    const TCardData& card = Cards[static_cast<std::size_t>(selected)];

    // The log only grows and stays in place, so the view takes just what was appended; the
    // caret goes to the end, scrolling the newest message into view.
    LogMemo->showGrowingText(card.Log);
    const IrqCountText count(card.IRQCount);
    GenIRQLabel->setText(
        QLatin1String(count.text().data(), static_cast<qsizetype>(count.text().size())));

    if (card.COSGroups != 0) {
        COSDataLabel->setText(QString::fromLatin1(cosDataText(card.COSData)));
        COSGroup->show();
        OutPortB(card.Base + NORVAX_COS_REFRESH_OFFSET, 0);
    } else {
        COSGroup->hide();
    }
    WDGGroup->setVisible(card.IsWDG);

    TempLabel->setText(QString());
    StatusLabel->setText(QString());
}
