// The label as assistive technology reads it: static text named by what it shows, empty when
// it shows nothing (never its group box's caption), placed where it is painted.

#include "LabelInGroup.h"

namespace {

TEST_F(LabelInGroupTest, ReadsAsStaticTextNamedByWhatItShows) {
    QAccessibleInterface* iface = accessible();
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    // Empty, not the group box's caption that Qt lends a label without text.
    EXPECT_EQ(iface->text(QAccessible::Name), "");
    EXPECT_EQ(accessibleText(), "");

    label->setText("250 IRQ(s) detected");
    EXPECT_EQ(iface->text(QAccessible::Name), "250 IRQ(s) detected");
    EXPECT_EQ(accessibleText(), "250 IRQ(s) detected");
    EXPECT_EQ(iface->textInterface()->text(4, 7), "IRQ");
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_FALSE(iface->state().focusable);
    EXPECT_FALSE(iface->state().invisible);
    EXPECT_EQ(iface->rect(), QRect(label->mapToGlobal(QPoint(0, 0)), QSize(153, 17)));
    EXPECT_EQ(iface->parent()->object(), &group);

    label->setText("");
    EXPECT_EQ(iface->text(QAccessible::Name), "");

    label->setAccessibleName("Interrupt count");
    label->setText("3 IRQ(s) detected");
    EXPECT_EQ(iface->text(QAccessible::Name), "Interrupt count");
    EXPECT_EQ(accessibleText(), "3 IRQ(s) detected");
}

TEST_F(LabelInGroupTest, HiddenWithItsGroupItIsInvisible) {
    group.hide();
    EXPECT_TRUE(accessible()->state().invisible);
    group.show();
    EXPECT_FALSE(accessible()->state().invisible);
}

TEST_F(LabelInGroupTest, CharactersLieOnTheBottomLineFromTheLeft) {
    label->setText("  0A FF 3C");
    QAccessibleTextInterface* text = accessible()->textInterface();
    const QRect first = text->characterRect(0);
    const QRect third = text->characterRect(2);
    const QRect labelOnScreen(label->mapToGlobal(QPoint(0, 0)), label->size());
    EXPECT_EQ(first.left(), labelOnScreen.left());
    EXPECT_EQ(first.bottom(), labelOnScreen.bottom());
    EXPECT_GT(third.left(), first.left());
    EXPECT_EQ(text->offsetAtPoint(third.center()), 2);
    EXPECT_EQ(text->characterRect(10), QRect());
}

} // namespace
