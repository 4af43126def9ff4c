// The group boxes as drawn: a frame of one line in the mid shade, 6 pixels down, broken where
// the caption sits on it; the controls' room inside; the window's font in every control.

#include "support/MainFormFixture.h"
#include "support/TestNames.h"
#include "support/TestRacks.h"

#include <QImage>
#include <QTest>

using namespace testracks;

namespace {

struct GroupRow {
    const char* name;
};

void PrintTo(const GroupRow& row, std::ostream* out) {
    *out << row.name;
}

const GroupRow groupRows[] = {{"WDGGroup"}, {"COSGroup"}, {"GenGroup"}};

constexpr int frameTop = 6;

bool isDark(QRgb pixel) {
    return qGray(pixel) < 128;
}

} // namespace

class GroupFrameTest : public MainFormFixture, public ::testing::WithParamInterface<GroupRow> {
protected:
    QGroupBox* shownGroup() {
        TMainForm& form = startWindow(rackOf({watchdogCard("Watchdog", 0x340)}));
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        return form.findChild<QGroupBox*>(QLatin1String(GetParam().name));
    }
};

TEST_P(GroupFrameTest, FrameRunsThroughTheCaptionLineAndLeavesItsRoom) {
    QGroupBox* group = shownGroup();
    ASSERT_NE(group, nullptr);
    const QImage image = group->grab().toImage();
    ASSERT_EQ(image.devicePixelRatio(), 1.0);
    const int width = image.width();
    const int height = image.height();
    const QRgb frame = group->palette().color(QPalette::Mid).rgb();
    const QRgb background = image.pixel(width / 2, height / 2);
    ASSERT_NE(frame, background);

    // The straight parts of the four sides, past the rounded corners.
    EXPECT_EQ(image.pixel(width - 4, frameTop), frame);
    EXPECT_EQ(image.pixel(0, height / 2), frame);
    EXPECT_EQ(image.pixel(width - 1, height / 2), frame);
    EXPECT_EQ(image.pixel(width / 2, height - 1), frame);
    // Nothing of the frame above its top line, nor just inside it.
    EXPECT_NE(image.pixel(width - 4, frameTop - 1), frame);
    EXPECT_NE(image.pixel(width - 4, frameTop + 1), frame);
    EXPECT_NE(image.pixel(1, height / 2), frame);
    // Corners are rounded: the outermost corner pixel is not the line's full shade.
    EXPECT_NE(image.pixel(0, frameTop), frame);

    // The caption starts 8 pixels in, drawn dark over the top line, and the line is broken
    // from 7 pixels in to past the caption's end.
    const QFontMetrics metrics(group->font());
    const int captionEnd = 8 + metrics.horizontalAdvance(group->title());
    int firstInk = width;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < metrics.height(); ++y)
            if (isDark(image.pixel(x, y)))
                firstInk = std::min(firstInk, x);
    EXPECT_GE(firstInk, 8);
    EXPECT_LE(firstInk, 12);
    EXPECT_EQ(image.pixel(6, frameTop), frame);
    for (int x = 7; x < captionEnd; ++x)
        EXPECT_NE(image.pixel(x, frameTop), frame) << x;
    EXPECT_EQ(image.pixel(captionEnd + 8, frameTop), frame);

    // The controls' room: inside the frame's line, under its top.
    EXPECT_EQ(group->contentsRect(), QRect(1, frameTop + 1, width - 2, height - frameTop - 2));
}

TEST_P(GroupFrameTest, EveryControlInsideHasTheWindowsFont) {
    QGroupBox* group = shownGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->font(), window().font());
    const QList<QWidget*> controls = group->findChildren<QWidget*>();
    ASSERT_FALSE(controls.isEmpty());
    for (QWidget* control : controls)
        EXPECT_EQ(control->font(), window().font()) << control->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryGroup, GroupFrameTest, ::testing::ValuesIn(groupRows),
                         testnames::byName);
