#pragma once
// A label in a group box captioned "Generic", as the window has its labels, shown, with its
// paints counted, and what assistive technology reads of it.

#include "EventLoop.h"
#include "LabelFlood.h"
#include "platform/TLabel.h"

#include <QAccessible>
#include <QGroupBox>
#include <QTest>
#include <gtest/gtest.h>

class LabelInGroupTest : public ::testing::Test {
protected:
    LabelInGroupTest() {
        group.setTitle("Generic");
        group.resize(169, 105);
        label = new TLabel(&group);
        label->setGeometry(8, 40, 153, 17);
        label->installEventFilter(&paints);
        group.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&group));
    }

    QAccessibleInterface* accessible() const {
        return QAccessible::queryAccessibleInterface(label);
    }
    QString accessibleText() const {
        QAccessibleTextInterface* text = accessible()->textInterface();
        return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text>");
    }
    QGroupBox group;
    TLabel* label;
    LabelPaintCounter paints;
};
