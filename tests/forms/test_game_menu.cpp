// The right-click menu, the ink colour it keeps in the profile file, the about box, and the
// ways out of the program.

#include "game_fixture.h"

#include "shell/about_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace kv::test {
namespace {

// Drives the started game through its menu object, the popup hook and real key events, then checks
// what the forms, the ink and the profile file hold afterwards. Hooks on the `fake` platform run
// while the popup or the modal box is open, so state that lasts only that long is checked inside
// them or copied out. The about box tests that need no game build the box themselves. The exit
// tests expect ProcessEnded to be thrown and compare the pointer counter with its value just
// before the exit.
class Menu : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        start();
    }

    // Adds the two flags as 0 or 1, so a result of 1 means exactly one colour is checked; 0 or 2
    // means the either-or choice is broken.
    int checkedColours() { return int(menu().mi[0]->Checked) + int(menu().mi[1]->Checked); }
};

// sendEvent returns only after the event is handled, so callers can check the effect at once. The
// release goes to the same widget, which must therefore still exist even when the press has closed
// its form.
void pressKey(QWidget& target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(&target, &release);
}

TEST_F(Menu, TreeHoldsTheCommandsInOrderWithTheirCaptions)
{
    // Set through `mh` before the tree is read, so finding this text in the submenu further down
    // ties the entry there to `mh`.
    menu().mh->Caption = "1230pt";
    const auto& top = menu().mpop.items();
    // Stops the test here on a wrong count, because the fixed indexes below would otherwise run
    // past the end.
    ASSERT_EQ(top.size(), 6u);
    EXPECT_EQ(top[0]->Caption, "印の色");
    ASSERT_EQ(top[0]->submenu(), menu().min);
    EXPECT_EQ(top[1]->Caption, "ハイスコア");
    ASSERT_EQ(top[1]->submenu(), menu().m_hi);
    EXPECT_TRUE(top[2]->isSeparator());
    EXPECT_EQ(top[3]->Caption, "バージョン情報");
    // Compares addresses, not captions: the member the game changes and the entry in the tree must
    // be one object.
    EXPECT_EQ(top[3].get(), menu().mver);
    EXPECT_TRUE(top[4]->isSeparator());
    EXPECT_EQ(top[5]->Caption, "終了");
    EXPECT_EQ(top[5].get(), menu().mend);

    const auto& colours = menu().min->items();
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0]->Caption, "黒");
    EXPECT_EQ(colours[1]->Caption, "朱");
    EXPECT_EQ(colours[0].get(), menu().mi[0]);
    EXPECT_EQ(colours[1].get(), menu().mi[1]);
    EXPECT_TRUE(colours[0]->Click && colours[1]->Click);

    const auto& best = menu().m_hi->items();
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0]->Caption, "1230pt");
    EXPECT_FALSE(best[0]->Click) << "the best score only shows";
}

TEST_F(Menu, ChoosingAColourChangesTheInkAtOnceAndStoresItEveryTime)
{
    // Ink already on the screen changes colour with it, keeping its strokes.
    click(kStar[0]);
    // The second click makes the first stroke, so there is a shape to compare after each change of
    // colour.
    click(kStar[1]);
    const QRegion strokes = inkRegion();

    const struct {
        int index;
        QColor colour;
        const char* stored;
    } steps[] = {
        {0, QColor(80, 80, 80), "0"}, // the colour already chosen is stored all the same
        {1, QColor(200, 0, 0), "1"},
        {1, QColor(200, 0, 0), "1"},
        {0, QColor(80, 80, 80), "0"},
    };
    // The steps 0, 1, 1, 0 choose each colour once when it is already the current one and once
    // coming from the other.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        QFile::remove(iniPath()); // so that what is read back was written by this click
        menu().mi_Click(step.index);
        EXPECT_EQ(toQt(ink().BackColor()), step.colour);
        EXPECT_EQ(menu().mi[0]->Checked, step.index == 0);
        EXPECT_EQ(menu().mi[1]->Checked, step.index == 1);
        EXPECT_EQ(checkedColours(), 1);
        EXPECT_EQ(iniValue("COLOR"), step.stored);
        EXPECT_TRUE(sameRegion(inkRegion(), strokes));
    }
}

TEST_F(Menu, ColourChosenFromThePopupKeepsOtherKeysOfTheProfile)
{
    // Written after the start, so the running game never read 320. The value survives only if
    // storing the colour changes its own key and leaves the rest of the file.
    writeIni("[DATA]\nHIScore=320\n");
    fake.onPopup = [&](platform::Menu&) { menu().mi[1]->Click(); };
    // Button 2 opens the popup and the hook runs within this call, so the checks below see the
    // finished choice.
    click(QPoint(20, 20), 2);
    EXPECT_EQ(toQt(ink().BackColor()), QColor(200, 0, 0));
    EXPECT_EQ(checkedColours(), 1);
    EXPECT_TRUE(menu().mi[1]->Checked);
    EXPECT_EQ(iniValue("COLOR"), "1");
    EXPECT_EQ(iniValue("HIScore"), "320");

    // The checked colour chosen again through the menu stays checked.
    fake.onPopup = [&](platform::Menu&) { menu().mi[1]->Click(); };
    click(QPoint(20, 20), 2);
    EXPECT_TRUE(menu().mi[1]->Checked);
    EXPECT_EQ(checkedColours(), 1);
}

TEST_F(Menu, AboutBoxOpensModallyWhileTheGameStaysPausedAndEnterClosesIt)
{
    // The frame before the pause. The hook moves the pointer and calls the tick by hand, so a
    // redraw would carry the sprite to the new place and the region would no longer match.
    const QRegion field = playfieldRegion();
    // These flags and the two timer flags below start as the opposite of what is expected, so the
    // test fails if the hook never runs.
    bool wasLoaded = false, closedByEnter = false;
    std::string name;
    bool frameTimer = true, clock = true;
    fake.onModal = [&](platform::Form& box) {
        name = box.Name();
        EXPECT_EQ(qwindow(box).parentWidget(), nullptr); // no owner
        frameTimer = form1().Timer1.Enabled();
        clock = panel().Timer1.Enabled();
        // A redraw asked for meanwhile does nothing.
        fake.cursor = pt(QPoint(700, 700));
        form1().Timer1_TimerZ();
        wasLoaded = box.isLoaded();
        // Escape comes first: the box must survive it, which leaves Return as the key that closes
        // it.
        pressKey(qwindow(box), Qt::Key_Escape);
        EXPECT_TRUE(box.isLoaded());
        pressKey(qwindow(box), Qt::Key_Return);
        closedByEnter = !box.isLoaded();
    };
    // The box opens inside the popup, which is itself inside the right click. The timers are
    // therefore expected to run again only after click() has returned.
    fake.onPopup = [&](platform::Menu&) { menu().mver->Click(); };
    click(QPoint(20, 20), 2);

    EXPECT_EQ(fake.modals, 1);
    EXPECT_EQ(u8(name), "frm_Version");
    EXPECT_FALSE(frameTimer);
    EXPECT_FALSE(clock);
    EXPECT_TRUE(sameRegion(playfieldRegion(), field));
    EXPECT_TRUE(wasLoaded);
    EXPECT_TRUE(closedByEnter);
    EXPECT_TRUE(form1().Timer1.Enabled());
    EXPECT_TRUE(panel().Timer1.Enabled());
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_EQ(fake.ended, 0);
}

// Uses the fixture without start(): the box needs the platform set up, but no game.
class AboutBox : public GameTest {};

TEST_F(AboutBox, IsAFixedBoxOfTheGivenSizeCentredAboveTheGameWithOkAsItsDefault)
{
    shell::AboutBox box;
    // The frame is the window's once it shows.
    box.setFormVisible(true);
    const QWidget& window = qwindow(box);
    EXPECT_EQ(u8(window.windowTitle()), "バージョン情報");
    EXPECT_EQ(window.size(), QSize(263, 75));
    // Equal minimum and maximum sizes are what keeps a Qt window from being resized.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    const auto* ok = qcontrol<QPushButton>(box.Command1);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(u8(ok->text()), "OK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->geometry(), QRect(205, 8, 53, 23));
    EXPECT_EQ(box.Label3.Caption(), "Kurovane");
    // Reads the Qt label as well as the control, to show that the caption reaches the widget on
    // the screen.
    EXPECT_EQ(u8(qcontrol<QLabel>(box.Label3)->text()), "Kurovane");
    EXPECT_EQ(box.Label2_1.Caption(), "Version 1.0.0");
    EXPECT_FALSE(box.Label1.Caption().empty());
    // Centred on the screen the game sees, which the fixture sets.
    const QRect area(QPoint(0, 0), toQt(screen.size));
    // One pixel of slack for rounding: a box 263 wide has a middle pixel, while an even width has
    // none, so the two centres may differ by one.
    EXPECT_LE(std::abs(window.geometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(window.geometry().center().y() - area.center().y()), 1);
}

TEST_F(AboutBox, EscapeDoesNothingAndTheOkButtonCloses)
{
    shell::AboutBox box;
    box.setFormVisible(true);
    pressKey(qwindow(box), Qt::Key_Escape);
    EXPECT_TRUE(box.isLoaded());
    // Checked apart from isLoaded(), since a form can be hidden and still be loaded.
    EXPECT_TRUE(box.formVisible());
    qcontrol<QPushButton>(box.Command1)->click();
    EXPECT_FALSE(box.isLoaded());
}

class Shutdown : public Menu {
protected:
    // Takes the counter as read right before the exit, because the two situations differ: it is -1
    // in play and 0 while the popup is open, so one showing gives 0 or 1. A second run of the
    // shutdown would add one more and fail.
    void expectShutDownOnce(int counterBefore)
    {
        // The double ends the process by unwinding: the forms whose unload was under way when
        // it ended are not looked at.
        EXPECT_EQ(fake.ended, 1);
        // Shown again exactly once, by the play field's shutdown.
        EXPECT_EQ(platform::cursorDisplayCounter(), counterBefore + 1);
        EXPECT_FALSE(ink().isLoaded());
        EXPECT_FALSE(probe().isLoaded());
        EXPECT_FALSE(panel().isLoaded());
        EXPECT_TRUE(fake.messages.empty());
    }
};

TEST_F(Shutdown, ExitFromTheMenuRunsThePlayFieldsShutdownOnceAndEnds)
{
    const int before = platform::cursorDisplayCounter();
    EXPECT_THROW(menu().mend_Click(), ProcessEnded);
    expectShutDownOnce(before);
    // From -1 in play, one showing gives 0, the lowest count at which the pointer is visible.
    EXPECT_EQ(platform::cursorDisplayCounter(), 0);
    EXPECT_FALSE(fake.cursorHidden);
}

TEST_F(Shutdown, ExitChosenInThePopupLeavesThePointerShown)
{
    // Read inside the hook because the right click has already shown the pointer by then. Read
    // before the click it would be -1, and the expected count would come out as 0 instead of 1.
    int before = 0;
    fake.onPopup = [&](platform::Menu&) {
        before = platform::cursorDisplayCounter();
        menu().mend_Click();
    };
    EXPECT_THROW(click(QPoint(20, 20), 2), ProcessEnded);
    expectShutDownOnce(before);
    EXPECT_FALSE(fake.cursorHidden);
}

TEST_F(Shutdown, ClosingThePlayFieldRunsItsShutdownOnceAndEnds)
{
    const int before = platform::cursorDisplayCounter();
    // Unloads the form directly, without the menu, and must reach the same end state as the menu's
    // exit.
    EXPECT_THROW(form1().Unload(), ProcessEnded);
    expectShutDownOnce(before);
    EXPECT_FALSE(fake.cursorHidden);
}

} // namespace
} // namespace kv::test
