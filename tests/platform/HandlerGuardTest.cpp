// The error box for an error escaping a handler, and the replaceable message box.

#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "support/TestNames.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A handler and the error boxes it must lead to, in order; an empty list means that no box may
// appear.
struct GuardCase {
    const char* name;
    std::function<void()> handler;
    std::vector<QString> boxes;
    friend void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.name; }
};

class HandlerGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(HandlerGuardTest, AnEscapingErrorShowsItsMessageAndGoesNoFurther) {
    std::vector<QString> shown;
    // Setting a box hands back the one before it. That one is restored below, because this
    // replacement refers to a local variable and must not outlive the test.
    HandlerGuard::ErrorBox previous =
        HandlerGuard::setErrorBox([&](const QString& message) { shown.push_back(message); });
    EXPECT_NO_THROW(HandlerGuard::runHandler(GetParam().handler));
    HandlerGuard::setErrorBox(std::move(previous));
    EXPECT_EQ(shown, GetParam().boxes);
}

// A standard exception shows its own text. The thrown number 42 carries no text, so a fixed
// message stands in for it.
INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerGuardTest,
    ::testing::Values(GuardCase{"Returns", [] {}, {}},
                      GuardCase{"ThrowsStandardError",
                                [] { throw std::out_of_range("vector::_M_range_check"); },
                                {"vector::_M_range_check"}},
                      GuardCase{"ThrowsSomethingElse", [] { throw 42; }, {"Unknown error"}}),
    testnames::byName);

TEST(MessageBoxTest, TheReplacedBoxIsAskedAndItsAnswerReturned) {
    QString title, text;
    QMessageBox::StandardButtons buttons;
    MessageBox::Box previous =
        MessageBox::setBox([&](const QString& t, const QString& x, QMessageBox::StandardButtons b) {
            title = t;
            text = x;
            buttons = b;
            // The answer differs from a plain default of Yes, and the check below shows that it
            // passes through unchanged.
            return QMessageBox::No;
        });
    const auto answer =
        MessageBox::show("Reboot", "Reboot now?", QMessageBox::Yes | QMessageBox::No);
    // The replacement writes to this test's local variables, so the previous box goes back before
    // they end.
    MessageBox::setBox(std::move(previous));

    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_EQ(title, "Reboot");
    EXPECT_EQ(text, "Reboot now?");
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
}

} // namespace
