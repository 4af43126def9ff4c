// The label's announcements to assistive technology: each change, with the text before and
// after, once it is painted, so a flood is announced no more often than it repaints. Qt's
// accessibility is active only on a platform with a bridge to assistive technology, so these
// run on X with an accessibility bus (their main starts both); a recorder takes the
// announcements in the bridge's place.

#include "LabelFlood.h"
#include "LabelInGroup.h"
#include "support/AccessibleEventRecorder.h"

namespace {

TEST_F(LabelInGroupTest, EachChangeIsAnnouncedWithTheTextBeforeAndAfter) {
    AccessibleEventRecorder recorder;
    struct Step {
        const char* text;
        QAccessible::Event textEvent;
        const char* removed;
        const char* inserted;
    };
    for (const Step& step :
         {Step{"1 IRQ(s) detected", QAccessible::TextInserted, "", "1 IRQ(s) detected"},
          Step{"2 IRQ(s) detected", QAccessible::TextUpdated, "1 IRQ(s) detected",
               "2 IRQ(s) detected"},
          Step{"", QAccessible::TextRemoved, "2 IRQ(s) detected", ""}}) {
        SCOPED_TRACE(step.text);
        const std::size_t before = recorder.about(label).size();
        label->setText(step.text);
        ASSERT_TRUE(runEventsUntil([&] { return recorder.about(label).size() >= before + 2; }));
        const std::vector<RecordedAnnouncement> made = recorder.about(label);
        ASSERT_EQ(made.size(), before + 2);
        EXPECT_EQ(made[before].type, QAccessible::NameChanged);
        EXPECT_EQ(made[before].nameThen, step.text);
        EXPECT_EQ(made[before + 1].type, step.textEvent);
        EXPECT_EQ(made[before + 1].removed, step.removed);
        EXPECT_EQ(made[before + 1].inserted, step.inserted);
    }
}

TEST_F(LabelInGroupTest, AFloodIsAnnouncedNoMoreOftenThanItIsPaintedAndEndsWithTheLastText) {
    AccessibleEventRecorder recorder;
    const int paintsBefore = paints.paints;
    const auto [texts, floodMs] = floodLabel(label, "%1 IRQ(s) detected");
    const int floodPaints = paints.paints - paintsBefore;

    ASSERT_GT(texts, 100) << "the flood must outrun the frame rate to show anything";
    const auto nameChanges = [&] {
        return recorder.about(label, QAccessible::NameChanged);
    };
    EXPECT_GE(nameChanges().size(), 1u);
    EXPECT_LE(static_cast<int>(nameChanges().size()), floodPaints);
    EXPECT_LE(static_cast<qint64>(nameChanges().size()), floodMs / TLabel::minRepaintGapMs + 2);
    // The last text is announced once painted; nothing is announced twice.
    const QString last = label->text();
    EXPECT_TRUE(runEventsUntil([&] { return nameChanges().back().nameThen == last; }));
    const std::vector<RecordedAnnouncement> announced = nameChanges();
    for (std::size_t i = 1; i < announced.size(); ++i)
        EXPECT_NE(announced[i].nameThen, announced[i - 1].nameThen);
}

} // namespace
