// The frame tick, the redraw without movement and the one-second countdown.

#include "game_fixture.h"
#include "support/named_cases.h"

#include <QCoreApplication>

#include <thread>

namespace kv::test {
namespace {

using game::MonsterInfo;
using game::Monsters;
using toolkit::kShapeCursor;
using toolkit::kShapeMarker;
using toolkit::kShapeMonster;

// Calls the timer handlers by hand, without running the event loop, and mostly compares the result
// with a replay. A test copies Monsters and the generator just before the tick, applies the
// movement rules to the copies, and then expects equal records and a play-field region built from
// the copies. Changes to the records therefore have to come before the copies are taken. The play
// field's tm links the two timers: the panel's countdown lowers it, and the frame tick ends the
// game on it.
const QPoint kPointer(321, 654);

// The frame the player must see: the start-point marker, every free monster where its record
// says (on the whole pixel), the cursor sprite centred on the pointer.
QRegion expectedFrame(const std::vector<MonsterInfo>& monsters, QPoint pointer,
                      std::optional<QPoint> marker = std::nullopt)
{
    QRegion frame;
    if (marker)
        frame |= shapeAt(kShapeMarker, *marker);
    for (const MonsterInfo& m : monsters)
        if (m.Captured == game::kFalse)
            frame |= shapeAt(kShapeMonster, pixelOf(m));
    // A pointer at (321, 654) puts the sprite's top-left corner at (313, 646).
    return frame | shapeAt(kShapeCursor, pointer - QPoint(8, 8));
}

// One tick's movement replayed on copies with a copy of the generator.
void replayTick(std::vector<MonsterInfo>& monsters, Rng& replay, int roundNo)
{
    // Captured monsters are passed over because the tick spends no draws on them; moving one here
    // could shift the generator for the monsters after it.
    for (MonsterInfo& m : monsters)
        if (m.Captured == game::kFalse)
            game::moveMonster(m, replay, testPlayfield(), roundNo);
}

// Ink that covers a monster's sprite with room to spare.
QRegion inkOver(const MonsterInfo& m)
{
    // The sprite is 13 x 14 pixels; 4 more on each side make 21 x 22, so a monster that steps a
    // little during the tick still meets the ink.
    return QRegion(QRect(pixelOf(m) - QPoint(4, 4), QSize(21, 22)));
}

class FrameTick : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        start();
        fake.cursor = pt(kPointer);
    }
};

TEST_F(FrameTick, EveryTickMovesEachFreeMonsterByTheRulesAndDrawsItWithoutSnappingTheRecord)
{
    std::vector<MonsterInfo> expected = Monsters;
    Rng replay = rng();
    bool sawUnsnapped = false;
    for (int tick = 0; tick < 300; ++tick) {
        SCOPED_TRACE(tick);
        form1().Timer1_Timer();
        replayTick(expected, replay, 1);
        ASSERT_EQ(Monsters.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_TRUE(sameMonster(Monsters[i], expected[i])) << "monster " << i;
        // Equal states also show that the tick drew nothing beyond the movement itself.
        ASSERT_EQ(rng().state(), replay.state());
        ASSERT_TRUE(sameRegion(playfieldRegion(), expectedFrame(expected, kPointer)));
        for (const MonsterInfo& m : Monsters)
            sawUnsnapped = sawUnsnapped || m.X % kTwips != 0 || m.Y % kTwips != 0;
    }
    // Otherwise the comparison above could not tell a drawn copy from a drawn record.
    EXPECT_TRUE(sawUnsnapped);
    EXPECT_TRUE(form1().Timer1.Enabled());
}

TEST_F(FrameTick, MonstersPastAnEdgeReappearAtTheOppositeOneOfTheWholeScreen)
{
    // Positions past each edge: bottom, right, left, top (screen 19200 x 12000 twips, margin 240).
    place(0, {600, 400});
    // One coordinate is past the edge and the other well inside, so a single wrap is tested per
    // monster.
    Monsters[0].Y = 11990;
    place(1, {600, 400});
    Monsters[1].X = 19190;
    place(2, {600, 400});
    Monsters[2].X = -100;
    place(3, {600, 400});
    Monsters[3].Y = -100;
    std::vector<MonsterInfo> expected = Monsters;
    Rng replay = rng();

    form1().Timer1_Timer();
    replayTick(expected, replay, 1);

    // A record lands on the edge itself and the overshoot is dropped. The far edges are 19200 -
    // 240 = 18960 and 12000 - 240 = 11760, so X = -100 gives 18960, not 19100.
    EXPECT_EQ(Monsters[0].Y, 0);
    EXPECT_EQ(Monsters[1].X, 0);
    EXPECT_EQ(Monsters[2].X, 18960);
    EXPECT_EQ(Monsters[3].Y, 11760);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(sameMonster(Monsters[i], expected[i])) << "monster " << i;
}

TEST_F(FrameTick, CapturedMonsterIsNeitherMovedNorDrawnNorTestedAgainstTheInk)
{
    Monsters[2].Captured = game::kTrue;
    place(2, {100, 100}, 7);
    const MonsterInfo before = Monsters[2];
    // A seal in progress whose ink lies over the captured monster only.
    form1().ClickCount = 3;
    form1().SealPoints[0] = {1100, 700};
    ink().SetWindowRgn(rgn(inkOver(Monsters[2])));
    ink().setFormVisible(true);
    std::vector<MonsterInfo> expected = Monsters;
    Rng replay = rng();

    form1().Timer1_Timer();
    replayTick(expected, replay, 1);

    EXPECT_TRUE(sameMonster(Monsters[2], before));
    EXPECT_EQ(rng().state(), replay.state());
    EXPECT_TRUE(
        sameRegion(playfieldRegion(), expectedFrame(expected, kPointer, QPoint(1100, 700))));
    EXPECT_EQ(form1().ClickCount, 3);
    EXPECT_TRUE(ink().formVisible());
}

TEST_F(FrameTick, StartPointMarkerShowsWhileASealIsInProgress)
{
    // The point is set even for 0 clicks, to show that the count decides whether the marker
    // appears.
    form1().SealPoints[0] = {1100, 700};
    for (int clicks : {0, 1, 3, 6}) {
        SCOPED_TRACE(clicks);
        form1().ClickCount = clicks;
        std::vector<MonsterInfo> expected = Monsters;
        Rng replay = rng();
        form1().Timer1_Timer();
        replayTick(expected, replay, 1);
        const std::optional<QPoint> marker =
            clicks >= 1 ? std::optional<QPoint>(QPoint(1100, 700)) : std::nullopt;
        EXPECT_TRUE(sameRegion(playfieldRegion(), expectedFrame(expected, kPointer, marker)));
        EXPECT_EQ(form1().ClickCount, clicks);
    }
}

struct TouchCase {
    const char* name;
    std::int32_t pause;
};

class FrameTickTouch : public FrameTick, public ::testing::WithParamInterface<TouchCase> {};

TEST_P(FrameTickTouch, MonsterTouchingTheInkWipesTheSealAndTheMarkerGoesInThatVeryFrame)
{
    Monsters[0].Pause = GetParam().pause;
    form1().ClickCount = 4;
    form1().SealPoints[0] = {1100, 700};
    const QRegion ink0 = inkOver(Monsters[0]);
    ink().SetWindowRgn(rgn(ink0));
    ink().setFormVisible(true);
    std::vector<MonsterInfo> expected = Monsters;
    Rng replay = rng();

    form1().Timer1_Timer();
    replayTick(expected, replay, 1);

    EXPECT_EQ(form1().ClickCount, 0);
    EXPECT_FALSE(ink().formVisible());
    // The ink keeps its region; the next seal's first point empties it.
    EXPECT_TRUE(sameRegion(inkRegion(), ink0));
    EXPECT_TRUE(sameRegion(playfieldRegion(), expectedFrame(expected, kPointer)));
    if (GetParam().pause > 0) {
        EXPECT_EQ(Monsters[0].Pause, GetParam().pause - 1);
        EXPECT_TRUE(sameMonster(Monsters[0], expected[0]));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FrameTickTouch,
                         ::testing::Values(TouchCase{"Moving", 0}, TouchCase{"StandingStill", 450}),
                         caseName<TouchCase>);

TEST_F(FrameTick, InkTouchingAMonsterInOneRectangleOnlyIsNoTouch)
{
    // A one-pixel line through a row where the sprite is one run meets it in one rectangle.
    const QPoint at = pixelOf(Monsters[0]);
    const QRect line(at.x() - 20, at.y() + 3, 60, 1);
    ASSERT_EQ((shapeAt(kShapeMonster, at) & line).rectCount(), 1);
    ink().SetWindowRgn(rgn(QRegion(line)));
    ink().setFormVisible(true);
    form1().ClickCount = 2;
    form1().Timer1_Timer();
    EXPECT_EQ(form1().ClickCount, 2);
    EXPECT_TRUE(ink().formVisible());
}

TEST_F(FrameTick, TickShowsAHiddenPlayFieldAndTurnsItsTimerBackOn)
{
    form1().setFormVisible(false);
    int timerOnInsideTick = -1;
    fake.onYield = [&] { timerOnInsideTick = form1().Timer1.Enabled(); };
    const int yields = fake.yields;
    form1().Timer1_Timer();
    EXPECT_EQ(fake.yields, yields + 1);
    // Off during the yield, so that a redraw arriving there cannot run inside this tick; on again
    // by the time the tick returns.
    EXPECT_EQ(timerOnInsideTick, 0);
    EXPECT_TRUE(form1().formVisible());
    EXPECT_TRUE(form1().Timer1.Enabled());
}

TEST_F(FrameTick, RedrawAskedForInsideTheTickDrawsNothing)
{
    // Input arriving at the tick's yield finds the frame timer off.
    fake.onYield = [&] {
        fake.cursor = pt(QPoint(50, 60));
        form1().Timer1_TimerZ();
    };
    std::vector<MonsterInfo> expected = Monsters;
    Rng replay = rng();
    form1().Timer1_Timer();
    replayTick(expected, replay, 1);
    EXPECT_TRUE(sameRegion(playfieldRegion(), expectedFrame(expected, kPointer)));
}

TEST_F(FrameTick, RedrawIsInertWhileTheFrameTimerIsOff)
{
    form1().Timer1.setEnabled(false);
    form1().ClickCount = 3;
    ink().SetWindowRgn(rgn(inkOver(Monsters[1])));
    ink().setFormVisible(true);
    const QRegion before = playfieldRegion();
    const int yields = fake.yields;
    const auto state = rng().state();
    fake.cursor = pt(QPoint(50, 60));

    form1().Timer1_TimerZ();

    EXPECT_EQ(fake.yields, yields);
    EXPECT_TRUE(sameRegion(playfieldRegion(), before));
    EXPECT_EQ(form1().ClickCount, 3);
    EXPECT_TRUE(ink().formVisible());
    EXPECT_EQ(rng().state(), state);
    EXPECT_FALSE(form1().Timer1.Enabled());
}

TEST_F(FrameTick, RedrawDrawsTheFrameWithoutMovingAndWithoutTheTimeTest)
{
    form1().tm = 0;
    form1().ClickCount = 2;
    form1().SealPoints[0] = {1100, 700};
    ink().SetWindowRgn(rgn(inkOver(Monsters[1])));
    ink().setFormVisible(true);
    const std::vector<MonsterInfo> before = Monsters;
    const auto state = rng().state();
    fake.cursor = pt(QPoint(3, 790));

    form1().Timer1_TimerZ();

    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(sameMonster(Monsters[i], before[i])) << "monster " << i;
    EXPECT_EQ(rng().state(), state);
    // The ink test runs, so the marker is gone in this frame too.
    EXPECT_EQ(form1().ClickCount, 0);
    EXPECT_FALSE(ink().formVisible());
    EXPECT_TRUE(sameRegion(playfieldRegion(), expectedFrame(before, QPoint(3, 790))));
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_EQ(fake.ended, 0);
    EXPECT_TRUE(form1().Timer1.Enabled());
}

class FrameTickTimeOut : public FrameTick, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(FrameTickTimeOut, TimeUsedUpShowsThePointerStopsTheClockSaysSoAndEnds)
{
    form1().tm = GetParam();
    int counterAtMessage = -9;
    int clockOnAtMessage = -1;
    fake.onMessage = [&](const std::string&) {
        counterAtMessage = platform::cursorDisplayCounter();
        clockOnAtMessage = panel().Timer1.Enabled();
    };
    EXPECT_THROW(form1().Timer1_Timer(), ProcessEnded);
    EXPECT_EQ(u8(fake.messages), std::vector<std::string>{"時間切れです"});
    EXPECT_EQ(counterAtMessage, 0);
    EXPECT_FALSE(fake.cursorHidden);
    EXPECT_EQ(clockOnAtMessage, 0);
    EXPECT_EQ(fake.ended, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, FrameTickTimeOut, ::testing::Values(0, -1, -30));

// Where the tick runs on a thread of its own, the box it asks for at the time-out opens in the
// UI thread's next turn; a click handled before that must not bring the tick back for a
// second box.
TEST_F(FrameTick, AClickBeforeTheTimeOutBoxOpensBringsNoSecondTickAndNoSecondBox)
{
    // As the tick's own thread runs it: only while the frame timer is on.
    auto tickOnItsThread = [this] {
        std::thread tick([this] {
            if (form1().Timer1.Enabled())
                form1().Timer1_Timer();
        });
        tick.join();
    };
    form1().tm = 0;
    tickOnItsThread();
    ASSERT_TRUE(fake.messages.empty()) << "the box opens on the UI thread, not on the tick's";

    click(QPoint(700, 500));
    tickOnItsThread();

    // Each box that was asked for opens and ends the process.
    for (int turn = 0; turn < 4; ++turn) {
        try {
            QCoreApplication::processEvents();
        } catch (const ProcessEnded&) {
        }
    }
    EXPECT_EQ(u8(fake.messages), std::vector<std::string>{"時間切れです"});
    EXPECT_EQ(form1().ClickCount, 0) << "the click after the time-out was handled";
}

TEST_F(FrameTick, OneSecondLeftIsNoTimeOut)
{
    // The limit is exact: 1 plays on, 0 ends.
    form1().tm = 1;
    form1().Timer1_Timer();
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_EQ(fake.ended, 0);
    EXPECT_EQ(platform::cursorDisplayCounter(), -1);
    EXPECT_TRUE(panel().Timer1.Enabled());
}

struct CountdownCase {
    std::int32_t before;
    const char* caption;
};

std::ostream& operator<<(std::ostream& os, const CountdownCase& c)
{
    return os << c.before << "SecondsLeft";
}

class Countdown : public GameTest, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(Countdown, EachStepTakesOneSecondAndShowsTheLastThreeCharacters)
{
    start();
    form1().tm = GetParam().before;
    panel().Timer1_Timer();
    EXPECT_EQ(form1().tm, GetParam().before - 1);
    EXPECT_EQ(panel().Label3.Caption(), GetParam().caption);
    // Running out is the tick's business, not the countdown's.
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_EQ(fake.ended, 0);
}

// Zeros go in front and the last three characters are kept: 99 gives 099, and -1 gives 0-1 because
// the sign takes one place. The step from 100 is where the number drops to two digits.
INSTANTIATE_TEST_SUITE_P(Table, Countdown,
                         ::testing::Values(CountdownCase{121, "120"}, CountdownCase{100, "099"},
                                           CountdownCase{6, "005"}, CountdownCase{1, "000"},
                                           CountdownCase{0, "0-1"}));

TEST(ScoreCaption, ScoreShowsAsItsLastSixDigitsZeroPadded)
{
    // 1234567 has seven digits and loses the first; 1100 gets two zeros. The function is called
    // without an object, so no game has to be started.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "000000"}, {90, "000090"}, {250, "000250"}, {1100, "001100"}, {1234567, "234567"}};
    for (const auto& [score, caption] : cases)
        EXPECT_EQ(u8(shell::ScorePanel::scoreCaption(score)), caption) << score;
}

} // namespace
} // namespace kv::test
