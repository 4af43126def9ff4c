// The yardstick for start-up and memory: a bare Qt program with a window of the same size,
// font and 25 controls, in the same places and with the same captions as the sample's
// window, that does nothing else. It exits when the window is closed.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace {

// Returns the control with its own type, so a call can create, place and then configure it in one
// expression.
template <class Control>
Control* place(Control* control, int left, int top, int width, int height) {
    control->setGeometry(left, top, width, height);
    return control;
}

// Needs a control with setText; group boxes have setTitle instead and go through group.
template <class Control>
Control* placeWithCaption(Control* control, const char* caption, int left, int top, int width,
                          int height) {
    control->setText(QLatin1String(caption));
    return place(control, left, top, width, height);
}

// The returned box serves as parent for its controls, whose places then count from the box's top
// left corner.
QGroupBox* group(QWidget* parent, const char* caption, int left, int top, int width, int height) {
    auto* box = place(new QGroupBox(parent), left, top, width, height);
    box->setTitle(QLatin1String(caption));
    return box;
}

// Every label has the same size, 153 by 17, so callers give only its place. It starts without
// text.
QLabel* label(QWidget* parent, int left, int top) {
    auto* text = place(new QLabel(parent), left, top, 153, 17);
    text->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    return text;
}

// The first installed family wins; with neither present, Qt's default family stays and only the
// pixel size is set.
QFont windowFont() {
    QFont font;
    for (const char* face : {"DejaVu Sans", "Liberation Sans"}) {
        if (QFontDatabase::hasFamily(QLatin1String(face))) {
            font.setFamily(QLatin1String(face));
            break;
        }
    }
    font.setPixelSize(11);
    return font;
}

// Each control gets a parent on creation, which owns and deletes it. Places are relative to that
// parent: the label at 8, 272 in the watchdog group, itself at 188, 0 in the column at 0, 40,
// lands at 196, 312 in the window.
void buildControls(QWidget* window) {
    window->setWindowTitle(QStringLiteral("Bare window"));
    window->resize(600, 385);
    window->setFont(windowFont());

    // The text view and the column tile the area below the strip: 369 + 231 = 600 wide and 40 +
    // 345 = 385 high.
    place(new QPlainTextEdit(window), 369, 40, 231, 345);
    // A label serves as the strip because it can draw the centred caption and still be the combo
    // box's parent.
    QLabel* strip = place(new QLabel(QStringLiteral("Panel2"), window), 0, 0, 600, 40);
    strip->setAlignment(Qt::AlignCenter);
    place(new QComboBox(strip), 8, 8, 584, 21);
    QWidget* column = place(new QWidget(window), 0, 40, 369, 345);

    QGroupBox* watchdog = group(column, "Watchdog", 188, 0, 169, 337);
    label(watchdog, 8, 272);
    label(watchdog, 8, 216);
    placeWithCaption(new QPushButton(watchdog), "Handle Watchdog IRQ", 8, 16, 153, 24);
    // Radio buttons with the same parent are mutually exclusive, so checking this one leaves the
    // other two in the group clear.
    placeWithCaption(new QRadioButton(watchdog), "\"Soft\" Restart", 8, 56, 153, 16)
        ->setChecked(true);
    placeWithCaption(new QRadioButton(watchdog), "\"Mostly Soft\" Restart", 8, 40, 153, 16);
    placeWithCaption(new QCheckBox(watchdog), "Disable Watchdog Timer", 8, 88, 153, 16);
    placeWithCaption(new QRadioButton(watchdog), "Do Not Restart", 8, 72, 153, 16);
    placeWithCaption(new QPushButton(watchdog), "Test Watchdog Timing", 8, 120, 153, 25);
    placeWithCaption(new QPushButton(watchdog), "Cancel Watchdog Timing", 8, 152, 153, 25);
    placeWithCaption(new QPushButton(watchdog), "Read Temp", 8, 192, 153, 25);
    placeWithCaption(new QPushButton(watchdog), "Read Status", 8, 248, 153, 25);
    placeWithCaption(new QPushButton(watchdog), "Reboot", 8, 304, 153, 25);

    QGroupBox* changeOfState = group(column, "Change-Of-State", 8, 128, 169, 65);
    label(changeOfState, 8, 40);
    placeWithCaption(new QPushButton(changeOfState), "Detect COS IRQs", 8, 16, 153, 25);

    QGroupBox* generic = group(column, "Generic", 8, 0, 169, 105);
    label(generic, 8, 40);
    placeWithCaption(new QPushButton(generic), "Detect Generic IRQs", 8, 16, 153, 25);
    placeWithCaption(new QPushButton(generic), "Abort IRQ Detect", 8, 72, 153, 25);

    // The timer is given an interval but not started, so it exists without causing any wake-ups.
    auto* timer = new QTimer(window);
    timer->setInterval(100);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Declared after the application, so it is destroyed first, as Qt requires of widgets. Being
    // on the stack, it must not be deleted by Qt.
    QWidget window;
    buildControls(&window);
    // Centres the window at the size buildControls gave it, within the screen area that panels and
    // docks leave free.
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                           window.screen()->availableGeometry()));
    window.show();
    // Returns once the last window has closed, which is Qt's default.
    return application.exec();
}
