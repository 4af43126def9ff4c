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

class GroupFrameTest : public MainFormFixture {
protected:
    QGroupBox* shownGroup(const char* name) {
        TMainForm& form = startWindow(rackOf({watchdogCard("Watchdog", 0x340)}));
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        return form.findChild<QGroupBox*>(QLatin1String(name));
    }
};

class EachGroupFrameTest : public GroupFrameTest, public ::testing::WithParamInterface<GroupRow> {};

TEST_P(EachGroupFrameTest, FrameOfOneLineSixPixelsDownAroundTheControlsRoom) {
    QGroupBox* group = shownGroup(GetParam().name);
    ASSERT_NE(group, nullptr);
    const QImage image = group->grab().toImage();
    ASSERT_EQ(image.devicePixelRatio(), 1.0);
    const int width = image.width();
    const int height = image.height();
    const QRgb frame = group->palette().color(QPalette::Mid).rgb();
    ASSERT_NE(frame, image.pixel(width / 2, height / 2));

    // The straight parts of the sides, past the rounded corners, and of the top line before
    // the caption.
    EXPECT_EQ(image.pixel(0, height / 2), frame);
    EXPECT_EQ(image.pixel(width - 1, height / 2), frame);
    EXPECT_EQ(image.pixel(width / 2, height - 1), frame);
    EXPECT_EQ(image.pixel(4, frameTop), frame);
    // Nothing of the frame above its top line, nor just inside it.
    EXPECT_NE(image.pixel(4, frameTop - 1), frame);
    EXPECT_NE(image.pixel(4, frameTop + 1), frame);
    EXPECT_NE(image.pixel(1, height / 2), frame);
    EXPECT_NE(image.pixel(width / 2, height - 2), frame);
    // Corners are rounded: the outermost corner pixel is not the line's full shade.
    EXPECT_NE(image.pixel(0, frameTop), frame);
    EXPECT_NE(image.pixel(width - 1, height - 1), frame);

    // The controls' room: inside the frame's line, under its top.
    EXPECT_EQ(group->contentsRect(), QRect(1, frameTop + 1, width - 2, height - frameTop - 2));
}

// On the shortest caption, which leaves room on the top line whatever the font.
TEST_F(GroupFrameTest, CaptionSitsInAGapOfTheTopLineSevenPixelsIn) {
    QGroupBox* group = shownGroup("GenGroup");
    ASSERT_NE(group, nullptr);
    const QImage image = group->grab().toImage();
    const int width = image.width();
    const QRgb frame = group->palette().color(QPalette::Mid).rgb();

    // The line is broken from 7 pixels in to past the caption's end, and goes on from there to
    // the corner; the caption is drawn dark inside that gap, over the line.
    const QFontMetrics metrics(group->font());
    const int captionEnd = 8 + metrics.horizontalAdvance(group->title());
    EXPECT_EQ(image.pixel(6, frameTop), frame);
    for (int x = 7; x < captionEnd; ++x)
        EXPECT_NE(image.pixel(x, frameTop), frame) << x;
    int lineAgain = captionEnd;
    while (lineAgain < width && image.pixel(lineAgain, frameTop) != frame)
        ++lineAgain;
    ASSERT_LT(lineAgain, width - 4) << "the line does not go on after the caption";
    for (int x = lineAgain; x <= width - 4; ++x)
        EXPECT_EQ(image.pixel(x, frameTop), frame) << x;
    int firstInk = width;
    int lastInk = -1;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < metrics.height(); ++y)
            if (isDark(image.pixel(x, y))) {
                firstInk = std::min(firstInk, x);
                lastInk = std::max(lastInk, x);
            }
    EXPECT_GE(firstInk, 8);
    EXPECT_LT(lastInk, lineAgain);
    EXPECT_GE(lastInk, captionEnd - 4);
}

TEST_P(EachGroupFrameTest, EveryControlInsideHasTheWindowsFont) {
    QGroupBox* group = shownGroup(GetParam().name);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->font(), window().font());
    const QList<QWidget*> controls = group->findChildren<QWidget*>();
    ASSERT_FALSE(controls.isEmpty());
    for (QWidget* control : controls)
        EXPECT_EQ(control->font(), window().font()) << control->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryGroup, EachGroupFrameTest, ::testing::ValuesIn(groupRows),
                         testnames::byName);
