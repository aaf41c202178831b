// Form1 itself: its controls, the checks Begin makes, the buttons through the
// rotation's states, and how the window ends.

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "casename.h"
#include "formfixture.h"
#include "rotavue/version.h"
#include "splashwindow.h"

namespace {

// Exercises the main window through its widgets, looked up by object name, and the splash window
// on its own. Most tests take one path: fill the boxes, choose a port, press Begin, then read the
// recorded messages, the timers, the port and the button states. A port has to be chosen before
// Begin, which is disabled until then. Tables of rows feed the parameterized tests, so a new case
// is usually a new row. The layout tests convert designed twips to pixels at the window's own
// resolution, so they don't depend on one screen.
struct Placement {
    const char* name;
    int left, top, width, height;  // twips
};

// Controls that keep their designed size exactly (labels and option buttons
// may grow to fit a wider fallback font, so they are left out).
const Placement kPlacements[] = {
    {"txtInterval", 5400, 1920, 495, 375}, {"txtHouseCode", 5400, 2640, 495, 375},
    {"txtStart", 5400, 3120, 495, 375},    {"txtEnd", 5400, 3600, 495, 375},
    {"cmdStart", 3120, 4680, 1095, 375},   {"cmdStop", 4200, 4680, 1095, 375},
    {"cmdExit", 5640, 4680, 1215, 375},
};

TEST_F(FormFixture, ControlsSitWhereTheyWereDesigned) {
    const double dpi = form->logicalDpiX();
    // There are 1440 twips to an inch. At 96 dpi a pixel is 15 twips, so txtInterval's left of
    // 5400 becomes 360 and its width of 495 becomes 33.
    auto px = [dpi](int twips) { return static_cast<int>(std::lround(twips * dpi / 1440.0)); };
    EXPECT_EQ(form->size(), QSize(px(7170), px(5235)));
    for (const Placement& p : kPlacements) {
        EXPECT_EQ(child<QWidget>(p.name)->geometry(),
                  QRect(px(p.left), px(p.top), px(p.width), px(p.height)))
            << p.name;
    }
    // Only the position is compared, as the size depends on the font. At 96 dpi the four rows
    // start at 128, 152, 176 and 200 pixels.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(option(i)->pos(), QPoint(px(480), px(1920 + 360 * i)));
}

struct LabelTop {
    const char* name;
    int top;  // twips
};

// Labels may move left and grow to fit their text, but keep their row: the
// caption of a box starts level with the box's top edge.
const LabelTop kLabelTops[] = {
    {"Label6", 1560}, {"Label3", 1560}, {"Label8", 2640},
    {"Label1", 3120}, {"Label2", 3600}, {"Label7", 4200},
};

TEST_F(FormFixture, LabelsSitOnTheirDesignedRows) {
    // Only y is compared here, so the vertical resolution is the one to use. At 96 dpi a top of
    // 1560 twips is pixel row 104.
    const double dpi = form->logicalDpiY();
    for (const LabelTop& l : kLabelTops) {
        EXPECT_EQ(child<QLabel>(l.name)->y(), static_cast<int>(std::lround(l.top * dpi / 1440.0)))
            << l.name;
    }
}

TEST_F(FormFixture, StartsWithTheDesignedTextsAndStates) {
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_EQ(form->windowTitle(), "Zandrel's Rotavue - X10 Camera Rotation");
    // Without these buttons a close request can still reach the window; the test of close()
    // further down covers that.
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Tests that press Begin without calling fill() rest on these four texts: 5 seconds, house A,
    // units 1 to 2 must pass Begin's checks.
    EXPECT_EQ(box("txtInterval")->text(), "5");
    EXPECT_EQ(box("txtHouseCode")->text(), "A");
    EXPECT_EQ(box("txtStart")->text(), "1");
    EXPECT_EQ(box("txtEnd")->text(), "2");
    for (int i = 0; i < 4; ++i) {
        // The ampersand marks the digit as the shortcut key. The option index counts from 0 but
        // the caption from 1, so option 0 reads Com Port 1.
        EXPECT_EQ(option(i)->text(), QStringLiteral("Com Port &%1").arg(i + 1));
        EXPECT_FALSE(option(i)->isChecked());
    }
    EXPECT_EQ(button("cmdStart")->text(), "&Begin");
    EXPECT_TRUE(button("cmdStart")->isDefault());
    EXPECT_EQ(button("cmdStop")->text(), "&Stop");
    EXPECT_EQ(button("cmdExit")->text(), "E&xit");
    EXPECT_EQ(child<QLabel>("Label5")->text(), "Read for automatic camera rotation?");
    EXPECT_EQ(child<QLabel>("Label7")->text(), "Click Begin to start rotating your cameras.");
    // Pressing a label's shortcut key moves the focus to its buddy.
    EXPECT_EQ(child<QLabel>("Label1")->buddy(), box("txtStart"));
    EXPECT_EQ(child<QLabel>("Label2")->buddy(), box("txtEnd"));
    EXPECT_FALSE(timersArmed());
}

TEST_F(FormFixture, ButtonsFollowTheRotationStates) {
    // The string has one place each for Begin, Stop and Exit, in that order: E when the button is
    // enabled, a dash when it is not.
    EXPECT_EQ(buttonStates(), "--E") << "no port";
    choosePort(2);
    EXPECT_EQ(buttonStates(), "E-E") << "idle";
    // choosePort() takes the option's index from 0, while port() gives the port number from 1,
    // hence 2 and 3.
    EXPECT_EQ(form->rotation().port(), 3);
    begin();
    EXPECT_EQ(buttonStates(), "-E-") << "running";
    button("cmdStop")->click();
    EXPECT_EQ(buttonStates(), "E-E") << "stopped";
}

// One set of entries that Begin must turn down. The first four texts go into the boxes as typed;
// focus is the object name of the box the user should be sent back to.
struct RefusalCase {
    const char* name;
    const char* seconds;
    const char* house;
    const char* start;
    const char* end;
    const char* message;
    const char* focus;
};

// Test names and failure reports show the row by its name.
void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

// The messages are compared in full, so the capital C in Code here and the small one in the next
// text both matter.
const char* kStartMessage = "The Starting Unit Code must be between 1 and 16.";
const char* kEndMessage = "The Ending Unit code must be between 1 and 16.";
const char* kHouseMessage = "The House Code must be one letter from A to P.";
// The limits are those of a timer counting whole milliseconds in a signed 32-bit integer: 0.001 s
// is 1 ms, and 2147483.647 s is 2147483647 ms.
const char* kSecondsMessage = "The Number of Seconds must be a number from 0.001 to 2147483.647.";

// StartSeventeen has both units out of range and expects the start message, which fixes the order
// of the checks. SecondsBelowAMillisecond is 0.4 ms, less than one tick, and SecondsBeyondTheTimer
// is 3000000000 ms, above the 32-bit limit. The line feed rows matter because a pattern's end
// anchor can also match just before a final line feed.
const RefusalCase kRefusals[] = {
    {"StartZero", "5", "A", "0", "2", kStartMessage, "txtStart"},
    {"StartSeventeen", "5", "A", "17", "17", kStartMessage, "txtStart"},
    {"StartNotANumber", "5", "A", "x", "2", kStartMessage, "txtStart"},
    {"EndZero", "5", "A", "1", "0", kEndMessage, "txtEnd"},
    {"EndSeventeen", "5", "A", "1", "17", kEndMessage, "txtEnd"},
    {"StartAboveEnd", "5", "A", "5", "2",
     "The Starting Unit Code must not be greater than the Ending Unit Code.", "txtStart"},
    {"HouseBeyondP", "5", "Q", "1", "2", kHouseMessage, "txtHouseCode"},
    {"HouseBeyondPLowerCase", "5", "q", "1", "2", kHouseMessage, "txtHouseCode"},
    // Upper-cased, the dotless i is I: the frame would name another house.
    {"HouseDotlessI", "5", "\u0131", "1", "2", kHouseMessage, "txtHouseCode"},
    {"HouseFullWidthA", "5", "\uff21", "1", "2", kHouseMessage, "txtHouseCode"},
    {"HouseEmpty", "5", "", "1", "2", kHouseMessage, "txtHouseCode"},
    {"HouseTwoLetters", "5", "AB", "1", "2", kHouseMessage, "txtHouseCode"},
    {"HouseDigit", "5", "1", "1", "2", kHouseMessage, "txtHouseCode"},
    {"HouseWithLineFeed", "5", "B\n", "1", "2", kHouseMessage, "txtHouseCode"},
    {"HouseWithCrLf", "5", "B\r\n", "1", "2", kHouseMessage, "txtHouseCode"},
    {"HouseAfterLineFeed", "5", "\nB", "1", "2", kHouseMessage, "txtHouseCode"},
    {"SecondsNotANumber", "abc", "A", "1", "2", kSecondsMessage, "txtInterval"},
    {"SecondsWithLetters", "5x", "A", "1", "2", kSecondsMessage, "txtInterval"},
    {"SecondsEmpty", "", "A", "1", "2", kSecondsMessage, "txtInterval"},
    {"SecondsZero", "0", "A", "1", "2", kSecondsMessage, "txtInterval"},
    {"SecondsNegative", "-5", "A", "1", "2", kSecondsMessage, "txtInterval"},
    {"SecondsBelowAMillisecond", "0.0004", "A", "1", "2", kSecondsMessage, "txtInterval"},
    {"SecondsBeyondTheTimer", "3000000", "A", "1", "2", kSecondsMessage, "txtInterval"},
};

// FormFixture is already a test class, so the row comes in through WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class BeginRefuses : public FormFixture, public testing::WithParamInterface<RefusalCase> {};

TEST_P(BeginRefuses, WithAMessageAndTheFocusOnTheBoxAndStartsNothing) {
    const RefusalCase& c = GetParam();
    fill(c.seconds, c.house, c.start, c.end);
    choosePort(0);
    begin();
    // This has to be an ASSERT, since the next lines index messages[0].
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, c.message);
    // A refusal carries no icon; a port that fails to open is reported with the warning icon.
    EXPECT_EQ(messages[0].icon, Messages::Icon::None);
    EXPECT_EQ(QApplication::focusWidget(), box(c.focus));
    EXPECT_FALSE(timersArmed());
    // Even a call that fails would be a touch: the entries are checked before anything is asked of
    // the port.
    EXPECT_TRUE(port.calls().empty()) << "the port was touched";
    EXPECT_EQ(buttonStates(), "E-E");

    // The refusal leaves nothing behind: a good Begin afterwards runs.
    fill("5", "A", "1", "2");
    begin();
    // The list was not cleared, so the one message is still the refusal's own and the second Begin
    // added none.
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(clock.isActive("Timer1"));
}

// Row names become part of the test names, so each must be unique in its table and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Entries, BeginRefuses, testing::ValuesIn(kRefusals), CaseName());

// The other side of the limits: the first and last house in either case, and
// the first and last unit, start and go out to the house typed.
TEST_F(FormFixture, BeginTakesEveryHouseFromAToPAndUnitsOneToSixteen) {
    choosePort(0);
    const struct {
        const char* house;
        const char* start;
        const char* end;
        const char* sent;
    } cases[] = {
        {"A", "1", "16", "A"}, {"a", "16", "16", "A"}, {"P", "1", "1", "P"}, {"p", "1", "2", "P"}};
    for (const auto& c : cases) {
        fill("5", c.house, c.start, c.end);
        begin();
        // front() is reached only when the check fails, and then the list is not empty.
        EXPECT_TRUE(messages.empty()) << c.house << ": " << messages.front().text.toStdString();
        // A rotation begins with a switch-off, so it takes this pair of steps before a camera is
        // on. The first one on is the starting unit, 16 in the second row.
        switchOff();
        switchOn();
        EXPECT_EQ(form->rotation().houseCode().toStdString(), c.sent);
        EXPECT_EQ(form->rotation().currentHouse().toStdString(), c.sent);
        EXPECT_EQ(form->rotation().currentUnit(), std::atoi(c.start)) << c.house;
        // Begin is disabled while the rotation runs, so the next row could not start without this
        // Stop.
        button("cmdStop")->click();
        messages.clear();
    }
}

struct EnterCase {
    const char* name;
    const char* focus;  // the object that has the focus when Enter is pressed
    Qt::Key key;
};

void PrintTo(const EnterCase& row, std::ostream* os) { *os << row.name; }

const EnterCase kEnters[] = {
    {"InASecondsBox", "txtInterval", Qt::Key_Return},
    {"InTheEndingUnitBox", "txtEnd", Qt::Key_Return},
    {"KeypadEnterInTheHouseBox", "txtHouseCode", Qt::Key_Enter},
    {"OnAPortOption", "optCom(1)", Qt::Key_Return},
    {"OnBegin", "cmdStart", Qt::Key_Return},
};

class EnterPressesBegin : public FormFixture, public testing::WithParamInterface<EnterCase> {
protected:
    // Puts the focus on the row's widget and sends the key there. Qt reports Enter on the keypad
    // as Key_Enter with the keypad modifier, so that row needs both to look like a real press.
    void pressEnter() {
        QWidget* target = child<QWidget>(GetParam().focus);
        target->setFocus();
        const Qt::KeyboardModifiers modifiers =
            GetParam().key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(target, GetParam().key, modifiers);
    }
};

TEST_P(EnterPressesBegin, WhileBeginIsEnabled) {
    choosePort(1);
    pressEnter();
    // The timer and button states are read only once the form has settled after the key press.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(clock.isActive("Timer1"));
    EXPECT_EQ(buttonStates(), "-E-");
    EXPECT_TRUE(messages.empty());
}

// A refused Begin leaves Begin enabled, so a second press would show its
// message a second time.
TEST_P(EnterPressesBegin, OnceForEachPress) {
    choosePort(1);
    // In the OnBegin row the focused button is also the window's default button. A press handled
    // once for each role would leave two messages here.
    box("txtStart")->setText("0");
    pressEnter();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_FALSE(timersArmed());
}

INSTANTIATE_TEST_SUITE_P(Focus, EnterPressesBegin, testing::ValuesIn(kEnters), CaseName());

TEST_F(FormFixture, EnterDoesNothingWhileBeginIsDisabled) {
    // No port has been chosen. Giving the focus to optCom(0) must not check it either, or Begin
    // would be enabled and Enter would start the rotation.
    for (const char* name : {"txtEnd", "optCom(0)"}) {
        child<QWidget>(name)->setFocus();
        QTest::keyClick(child<QWidget>(name), Qt::Key_Return);
        EXPECT_FALSE(timersArmed()) << name;
        EXPECT_TRUE(messages.empty()) << name;
    }
}

TEST_F(FormFixture, EnterOnAnotherButtonPressesThatButton) {
    // With a port chosen Begin is enabled and is the default button, so this shows that the
    // focused button wins over it.
    choosePort(0);
    button("cmdExit")->setFocus();
    QTest::keyClick(button("cmdExit"), Qt::Key_Return);
    EXPECT_FALSE(timersArmed());
    EXPECT_FALSE(form->isVisible()) << "Exit was not pressed";
}

TEST_F(FormFixture, FocusSelectsTheWholeTextOfThatBox) {
    box("txtInterval")->setText("12345");
    box("txtEnd")->setText("16");
    // The focus starts in another box because setFocus() on a box that already has it sends no
    // focus event, and nothing would be selected.
    box("txtInterval")->setFocus(Qt::TabFocusReason);
    box("txtEnd")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(box("txtEnd")->selectedText(), "16");
    EXPECT_EQ(box("txtEnd")->selectionStart(), 0);
}

TEST_F(FormFixture, ClickIntoABoxSelectsItsWholeTextAndTheNextClickPlacesTheCursor) {
    box("txtInterval")->setText("12345");
    box("txtInterval")->setFocus(Qt::TabFocusReason);
    QLineEdit* end = box("txtEnd");
    end->setText("16");
    // This one click both brings the focus and presses inside the text. The press would normally
    // place the cursor and drop the selection, so the selection has to outlast it.
    QTest::mouseClick(end, Qt::LeftButton, Qt::NoModifier, end->rect().center());
    EXPECT_EQ(QApplication::focusWidget(), end);
    EXPECT_EQ(end->selectedText(), "16");
    QTest::mouseClick(end, Qt::LeftButton, Qt::NoModifier, end->rect().center());
    EXPECT_FALSE(end->hasSelectedText());
}

TEST_F(FormFixture, PortOptionsNameTheirDeviceNow) {
    EXPECT_EQ(option(0)->toolTip(), "/dev/ttyS0");
    EXPECT_EQ(option(1)->toolTip(), "/dev/ttyUSB0 (FT232R USB UART)");
    EXPECT_EQ(option(2)->toolTip(), "No serial port 3 on this computer");

    // The port appears after the window was built, so the new text can only come from looking the
    // ports up again when the tooltip is asked for. With an empty description the device stands
    // alone, without brackets.
    ports.push_back({3, "/dev/ttyUSB1", ""});
    // The event is sent directly instead of hovering. sendEvent() returns after it was handled, so
    // the tooltip can be read at once.
    QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), option(2)->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(option(2), &event);
    EXPECT_EQ(option(2)->toolTip(), "/dev/ttyUSB1");
}

TEST_F(FormFixture, CloseRequestIsRefusedWhileRotatingAndActsAsExitOtherwise) {
    choosePort(0);
    begin();
    // close() returns false when the window turns the request down. Exit is disabled in this state
    // too, leaving Stop as the way out.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    button("cmdStop")->click();
    button("cmdExit")->click();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(FormFixture, ClosingTheWindowClosesThePort) {
    choosePort(0);
    begin();
    // Stopping and beginning again means the port being closed at the end is one that was
    // reopened, not just the first opening.
    button("cmdStop")->click();
    begin();
    // Without this the last check would also pass if the port had never opened.
    ASSERT_TRUE(port.portOpen());
    // Destroys the form. The port belongs to the fixture and outlives it, so it can still be
    // asked; the form must not be used after this.
    form.reset();
    EXPECT_FALSE(port.portOpen());
}

TEST(Splash, ShowsItsTextsAndOpensTheMainWindowAfterThreeAndAHalfSeconds) {
    SplashWindow splash;
    EXPECT_EQ(splash.objectName(), "frmSplash");
    EXPECT_EQ(splash.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(splash.findChild<QLabel*>("Label3")->text(), "Zandrel's Rotavue");
    EXPECT_EQ(splash.findChild<QLabel*>("Label4")->text(), "version " ROTAVUE_VERSION);
    EXPECT_EQ(splash.findChild<QLabel*>("Label2")->text(), "Loading... Please Wait");
    EXPECT_EQ(splash.findChild<QLabel*>("Label1")->text(), "");
    EXPECT_TRUE(splash.timer().isSingleShot());
    EXPECT_EQ(splash.timer().interval(), 3500);
    bool timeUp = false;
    QObject::connect(&splash, &SplashWindow::timeUp, [&] { timeUp = true; });
    splash.show();
    EXPECT_TRUE(splash.timer().isActive());
    // The real interval was checked above. Restarting with 1 ms saves the test the 3.5 second
    // wait.
    splash.timer().setInterval(1);
    splash.timer().start();
    QElapsedTimer waited;
    waited.start();
    // The signal arrives only while events are processed. The 5 second bound turns a signal that
    // never comes into a failure instead of a hang.
    while (!timeUp && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_TRUE(timeUp);
}

// A fixed dialog border with no title bar, no buttons in it and no task-bar
// entry: the window manager is asked for no frame and the border is drawn.
TEST(Splash, HasAThinBorderAndNoTitleBarAndSitsCentred) {
    SplashWindow splash;
    EXPECT_EQ(splash.windowType(), Qt::SplashScreen);
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(splash.windowFlags() & Qt::WindowTitleHint);
    EXPECT_FALSE(splash.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(splash.windowFlags() & Qt::WindowCloseButtonHint);
    const int border = splash.frameWidth();
    // The width is left to the style, so a range is accepted.
    EXPECT_GE(border, 1);
    EXPECT_LE(border, 4);
    const double dpi = splash.logicalDpiX();
    auto px = [dpi](int twips) { return static_cast<int>(std::lround(twips * dpi / 1440.0)); };
    // At 96 dpi this is 300 by 320 pixels.
    EXPECT_EQ(splash.size(), QSize(px(4500), px(4800)));
    // Nothing is drawn over the border: the picture starts inside it and is
    // cut off at its far side.
    const auto* picture = splash.findChild<QLabel*>("Image1");
    // A child is clipped to its parent, so the visible part is the overlap of the two rectangles.
    // Both are in the splash's coordinates only while the picture's parent sits directly in the
    // splash; another layer between them would need mapping as well.
    const QRect shown = QRect(picture->mapTo(&splash, QPoint(0, 0)), picture->size()) &
                        picture->parentWidget()->geometry();
    EXPECT_EQ(shown.topLeft(), QPoint(border, border));
    EXPECT_TRUE(splash.rect().adjusted(border, border, -border, -border).contains(shown));

    splash.show();
    // The available area leaves out panels and docks, so the centre can differ from that of the
    // whole screen.
    EXPECT_EQ(splash.geometry().center(), splash.screen()->availableGeometry().center());
    splash.timer().stop();
}

}  // namespace
