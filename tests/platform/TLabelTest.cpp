// The label: text at once, painted at the bottom left, and repaints spread out under a flood.

#include "platform/TLabel.h"
#include "LabelFlood.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class TLabelTest : public ::testing::Test {
protected:
    TLabelTest() {
        window.resize(200, 60);
        label = new TLabel(&window);
        label->setGeometry(8, 20, 153, 17);
        label->installEventFilter(&counter);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(runEventsUntil([&] { return counter.paints > 0; }));
    }

    QWidget window;
    TLabel* label;
    LabelPaintCounter counter;
};

TEST_F(TLabelTest, TheTextChangesAtOnce) {
    label->setText("12 IRQ(s) detected");
    EXPECT_EQ(label->text(), "12 IRQ(s) detected");
    label->setText(QString());
    EXPECT_TRUE(label->text().isEmpty());
}

// A single-byte text is taken into the label's own text where it can: the text shown last
// must stay as it was painted, so that each new one is painted in its turn.
TEST_F(TLabelTest, ASingleByteTextIsShownAndPaintedInItsTurn) {
    for (const char* text : {"7 IRQ(s) detected", "8 IRQ(s) detected", "9 IRQ(s) detected",
                             "10 IRQ(s) detected", ""}) {
        label->setText(QLatin1String(text));
        EXPECT_EQ(label->text(), QString::fromLatin1(text));
        EXPECT_TRUE(runEventsUntil([&] { return counter.lastPainted == label->text(); }))
            << "never painted: " << text;
    }
    // Several between two paints: the last one is painted.
    label->setText(QLatin1String("11 IRQ(s) detected"));
    label->setText(QLatin1String("12 IRQ(s) detected"));
    EXPECT_TRUE(runEventsUntil([&] { return counter.lastPainted == "12 IRQ(s) detected"; }));
}

TEST_F(TLabelTest, TextSitsOnTheBottomEdgeAtTheLeft) {
    label->setText("Hxy 00 0A");
    const QImage image = label->grab().toImage();
    const QRgb background = image.pixel(image.width() - 1, 0);
    int top = image.height(), bottom = -1, left = image.width();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
            }
    ASSERT_GE(bottom, 0) << "nothing drawn";
    const double scale = image.devicePixelRatio();
    // The descender of y reaches the last rows; text at the top would leave them empty.
    EXPECT_GE(bottom, image.height() - static_cast<int>(3 * scale));
    EXPECT_GT(top, 0);
    EXPECT_LE(left, static_cast<int>(3 * scale));
}

TEST_F(TLabelTest, AFloodOfTextsRepaintsNoMoreThanOncePerFrameAndEndsWithTheLastText) {
    const int paintsBefore = counter.paints;
    const auto [texts, floodMs] = floodLabel(label, "%1");
    const int floodPaints = counter.paints - paintsBefore;

    ASSERT_GT(texts, 100) << "the flood must outrun the frame rate to show anything";
    EXPECT_LE(floodPaints, floodMs / TLabel::minRepaintGapMs + 2);
    EXPECT_GE(floodPaints, 1);

    // The last text is not swallowed by the spreading: a repaint shows it.
    EXPECT_EQ(label->text(), QString::number(texts));
    EXPECT_TRUE(runEventsUntil([&] { return counter.lastPainted == label->text(); }));
}

} // namespace
