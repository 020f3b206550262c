// The right-click menu, the ink colour it keeps in the profile file, the about box, and the
// ways out of the program.

#include "game_fixture.h"

#include "shell/about_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

namespace kv::test {
namespace {

class Menu : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        start();
    }

    // The two colours exclude each other, so the sum has to be 1 after each choice. 0 or 2 means
    // that the marks have got out of step with the ink.
    int checkedColours() { return int(menu().mi[0]->isChecked()) + int(menu().mi[1]->isChecked()); }
};

// Sends the press and the release straight to the widget, without regard to focus, and handles
// each before going on. The press may close the form, but the widget object itself has to live
// until the release has been sent.
void pressKey(QWidget& target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(&target, &release);
}

TEST_F(Menu, TreeHoldsTheCommandsInOrderWithTheirCaptions)
{
    // Gives the best-score entry a known caption, so the last check shows that this action is the
    // one inside the submenu.
    menu().mh->setText(QStringLiteral("1230pt"));
    const QList<QAction*> top = menu().mpop.actions();
    // Four entries and two separators. The positions checked below count the separators too.
    ASSERT_EQ(top.size(), 6);
    EXPECT_EQ(u8(top[0]->text()), "印の色");
    ASSERT_EQ(top[0]->menu(), menu().min);
    EXPECT_EQ(u8(top[1]->text()), "ハイスコア");
    ASSERT_EQ(top[1]->menu(), menu().m_hi);
    EXPECT_TRUE(top[2]->isSeparator());
    EXPECT_EQ(u8(top[3]->text()), "バージョン情報");
    EXPECT_EQ(top[3], menu().mver);
    EXPECT_TRUE(top[4]->isSeparator());
    EXPECT_EQ(u8(top[5]->text()), "終了");
    EXPECT_EQ(top[5], menu().mend);

    const QList<QAction*> colours = menu().min->actions();
    ASSERT_EQ(colours.size(), 2);
    EXPECT_EQ(u8(colours[0]->text()), "黒");
    EXPECT_EQ(u8(colours[1]->text()), "朱");
    EXPECT_EQ(colours[0], menu().mi[0]);
    EXPECT_EQ(colours[1], menu().mi[1]);
    EXPECT_TRUE(colours[0]->isCheckable());
    EXPECT_TRUE(colours[1]->isCheckable());

    const QList<QAction*> best = menu().m_hi->actions();
    ASSERT_EQ(best.size(), 1);
    EXPECT_EQ(u8(best[0]->text()), "1230pt");
}

TEST_F(Menu, ChoosingAColourChangesTheInkAtOnceAndStoresItEveryTime)
{
    // Ink already on the screen changes colour with it, keeping its strokes.
    click(kStar[0]);
    click(kStar[1]);
    // Taken after two clicks, when there is ink to lose. Each step below compares with it, so a
    // colour change that cleared or redrew the strokes differently would fail.
    const QRegion strokes = inkRegion();

    // Black, vermilion, vermilion, black: this covers both changes and, for each colour, a choice
    // that changes nothing.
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
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        QFile::remove(iniPath()); // so that what is read back was written by this click
        menu().mi_Click(step.index);
        EXPECT_EQ(ink().BackColor(), step.colour);
        EXPECT_EQ(menu().mi[0]->isChecked(), step.index == 0);
        EXPECT_EQ(menu().mi[1]->isChecked(), step.index == 1);
        EXPECT_EQ(checkedColours(), 1);
        EXPECT_EQ(iniValue("COLOR"), step.stored);
        EXPECT_TRUE(sameRegion(inkRegion(), strokes));
    }
}

TEST_F(Menu, ColourChosenFromThePopupKeepsOtherKeysOfTheProfile)
{
    // Written after the game has started, so the best score is known to the file alone. It
    // survives only if storing the colour changes its own key and leaves the rest of the file.
    writeIni("[DATA]\nHIScore=320\n");
    fake.onPopup = [&](QMenu&) { menu().mi[1]->trigger(); };
    click(QPoint(20, 20), 2);
    EXPECT_EQ(ink().BackColor(), QColor(200, 0, 0));
    EXPECT_EQ(checkedColours(), 1);
    EXPECT_TRUE(menu().mi[1]->isChecked());
    EXPECT_EQ(iniValue("COLOR"), "1");
    EXPECT_EQ(iniValue("HIScore"), "320");

    // The checked colour chosen again through the menu stays checked.
    fake.onPopup = [&](QMenu&) { menu().mi[1]->trigger(); };
    click(QPoint(20, 20), 2);
    EXPECT_TRUE(menu().mi[1]->isChecked());
    EXPECT_EQ(checkedColours(), 1);
}

TEST_F(Menu, AboutBoxOpensModallyWhileTheGameStaysPausedAndEnterClosesIt)
{
    const QRegion field = playfieldRegion();
    bool wasLoaded = false, closedByEnter = false;
    QString name;
    // Both start as true, the opposite of what is expected, so the test fails if the box never
    // opens and the handler below does not run.
    bool frameTimer = true, clock = true;
    fake.onModal = [&](platform::Form& box) {
        name = box.Name();
        EXPECT_EQ(box.parentWidget(), nullptr); // no owner
        frameTimer = form1().Timer1.Enabled();
        clock = panel().Timer1.Enabled();
        // A redraw asked for meanwhile does nothing.
        fake.cursor = QPoint(700, 700);
        form1().Timer1_TimerZ();
        wasLoaded = box.isLoaded();
        // Escape comes first, while the box is still loaded. It must be ignored, so that the
        // closing seen afterwards is due to Enter alone.
        pressKey(box, Qt::Key_Escape);
        EXPECT_TRUE(box.isLoaded());
        pressKey(box, Qt::Key_Return);
        closedByEnter = !box.isLoaded();
    };
    fake.onPopup = [&](QMenu&) { menu().mver->trigger(); };
    click(QPoint(20, 20), 2);

    EXPECT_EQ(fake.modals, 1);
    EXPECT_EQ(u8(name), "frm_Version");
    EXPECT_FALSE(frameTimer);
    EXPECT_FALSE(clock);
    EXPECT_TRUE(sameRegion(playfieldRegion(), field));
    EXPECT_TRUE(wasLoaded);
    EXPECT_TRUE(closedByEnter);
    // Both timers were off while the box was open, and both have to run again once the popup and
    // the click have finished.
    EXPECT_TRUE(form1().Timer1.Enabled());
    EXPECT_TRUE(panel().Timer1.Enabled());
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_EQ(fake.ended, 0);
}

class AboutBox : public GameTest {};

TEST_F(AboutBox, IsAFixedBoxOfTheGivenSizeCentredAboveTheGameWithOkAsItsDefault)
{
    shell::AboutBox box;
    EXPECT_EQ(u8(box.windowTitle()), "バージョン情報");
    EXPECT_EQ(box.size(), QSize(263, 75));
    // Equal minimum and maximum sizes are what keep the user from resizing the box.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(box.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(box.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(box.windowFlags() & Qt::WindowMaximizeButtonHint);
    ASSERT_NE(box.Command1, nullptr);
    EXPECT_EQ(u8(box.Command1->text()), "OK");
    EXPECT_TRUE(box.Command1->isDefault());
    EXPECT_EQ(box.Command1->geometry(), QRect(205, 8, 53, 23));
    EXPECT_EQ(u8(box.Label3->text()), "Kurovane");
    EXPECT_EQ(u8(box.Label2_1->text()), "Version 1.0.0");
    EXPECT_FALSE(box.Label1->text().isEmpty());
    // Centred on the screen the game sees, which the fixture sets.
    const QRect area(QPoint(0, 0), screen.size);
    // One pixel of tolerance, because centring an odd size such as 263 by 75 in whole pixels can
    // round either way.
    EXPECT_LE(std::abs(box.geometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(box.geometry().center().y() - area.center().y()), 1);
}

TEST_F(AboutBox, EscapeDoesNothingAndTheOkButtonCloses)
{
    shell::AboutBox box;
    // The box has to be shown first, otherwise the check that Escape leaves it visible would mean
    // nothing.
    box.setFormVisible(true);
    pressKey(box, Qt::Key_Escape);
    EXPECT_TRUE(box.isLoaded());
    EXPECT_TRUE(box.formVisible());
    box.Command1->click();
    EXPECT_FALSE(box.isLoaded());
}

// Three ways out, the menu handler, the popup and closing the play field, must all go through the
// same shutdown. Each test notes the cursor counter just before leaving and hands it to the shared
// check.
class Shutdown : public Menu {
protected:
    void expectShutDownOnce(int counterBefore)
    {
        // The double ends the process by unwinding: the forms whose unload was under way when
        // it ended are not looked at.
        EXPECT_EQ(fake.ended, 1);
        // Shown again exactly once, by the play field's shutdown.
        EXPECT_EQ(platform::cursorDisplayCounter(), counterBefore + 1);
        // The play field's shutdown has to take the other windows with it, whichever way out was
        // used.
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
    // The counter goes from -1, the hidden state during play, to 0, where the pointer is visible.
    EXPECT_EQ(platform::cursorDisplayCounter(), 0);
    EXPECT_FALSE(fake.cursorHidden);
}

TEST_F(Shutdown, ExitChosenInThePopupLeavesThePointerShown)
{
    int before = 0;
    fake.onPopup = [&](QMenu&) {
        // Read inside the popup and not before the click, since opening the menu may change the
        // counter as well. This way the check measures the exit alone.
        before = platform::cursorDisplayCounter();
        menu().mend_Click();
    };
    // The exception passes from the exit command through the popup handler and out of the click,
    // so no code after the menu call runs.
    EXPECT_THROW(click(QPoint(20, 20), 2), ProcessEnded);
    expectShutDownOnce(before);
    EXPECT_FALSE(fake.cursorHidden);
}

TEST_F(Shutdown, ClosingThePlayFieldRunsItsShutdownOnceAndEnds)
{
    const int before = platform::cursorDisplayCounter();
    EXPECT_THROW(form1().Unload(), ProcessEnded);
    expectShutDownOnce(before);
    EXPECT_FALSE(fake.cursorHidden);
}

} // namespace
} // namespace kv::test
