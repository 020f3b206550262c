// The game where no input devices can be made, as on the offscreen platform, which has no X
// server to read raw input from: the player is told first, and the game goes on, redrawn by its
// frame tick alone.

#include "game_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace kv::test {
namespace {

using game::MonsterInfo;
using game::Monsters;

class GameWithoutInput : public GameTest {
protected:
    // The frame of free monsters where their records say, with the cursor sprite centred on
    // the pointer.
    static QRegion frameOf(const std::vector<MonsterInfo>& monsters, QPoint pointer)
    {
        QRegion frame;
        for (const MonsterInfo& m : monsters)
            if (m.Captured == game::kFalse)
                frame |= shapeAt(toolkit::kShapeMonster, pixelOf(m));
        return frame | shapeAt(toolkit::kShapeCursor, pointer - QPoint(8, 8));
    }

    // Runs the event loop until the frame timer has ticked `more` times. The ticks are
    // followed on copies with a copy of the generator: one replayed tick at a time until the
    // generator is where the game's is. Every frame seen after the first tick must be the
    // last tick's: nothing else redraws.
    ::testing::AssertionResult runTicks(int more)
    {
        const int wanted = ticks + more;
        QElapsedTimer clock;
        clock.start();
        while (ticks < wanted) {
            if (clock.elapsed() > 10000)
                return ::testing::AssertionFailure() << "only " << ticks << " ticks ran";
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            for (int n = 0; replay.state() != rng().state(); ++n) {
                if (n == 1000)
                    return ::testing::AssertionFailure() << "the monsters left the rules";
                for (MonsterInfo& m : expected)
                    game::moveMonster(m, replay, testPlayfield(), 1);
                ++ticks;
                drawnAt = qpt(fake.cursor);
            }
            if (ticks > 0 && !sameRegion(playfieldRegion(), frameOf(expected, drawnAt)))
                return ::testing::AssertionFailure()
                       << "after tick " << ticks << ": "
                       << sameRegion(playfieldRegion(), frameOf(expected, drawnAt)).message();
        }
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (!sameMonster(Monsters[i], expected[i]))
                return sameMonster(Monsters[i], expected[i]) << " (monster " << i << ")";
        return ::testing::AssertionSuccess();
    }

    std::vector<MonsterInfo> expected;
    Rng replay;
    int ticks = 0;
    QPoint drawnAt;
};

TEST_F(GameWithoutInput, PlayerIsToldFirstAndTheFrameTickAloneRedrawsThePlayField)
{
    bool shownAtMessage = true;
    std::size_t monstersAtMessage = 99;
    fake.onMessage = [&](const std::string&) {
        shownAtMessage = form1().formVisible();
        monstersAtMessage = Monsters.size();
    };
    // The message, and that it is the only one, is checked by the start itself.
    start();
    EXPECT_FALSE(shownAtMessage) << "the message comes before the play field shows";
    EXPECT_EQ(monstersAtMessage, 0u) << "the message comes before the monsters exist";

    const input::DirectInputState s = input::directInputState();
    EXPECT_TRUE(s.DirectXObject);
    EXPECT_FALSE(s.DirectInputObject || s.MouseDevice || s.KeyboardDevice);
    EXPECT_FALSE(s.MouseReady);
    EXPECT_EQ(s.MouseAcquired, 0);
    EXPECT_EQ(s.MouseEventHandle, 0);
    EXPECT_EQ(s.KeyboardEventHandle, 0);
    ASSERT_TRUE(form1().Timer1.Enabled());

    expected = Monsters;
    replay = rng();
    fake.cursor = pt(QPoint(200, 150));
    ASSERT_TRUE(runTicks(3));
    // The pointer moves: the sprite follows at the next tick, with the monsters a step on.
    fake.cursor = pt(QPoint(1100, 650));
    ASSERT_TRUE(runTicks(1));
    EXPECT_EQ(drawnAt, QPoint(1100, 650));
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_EQ(fake.ended, 0);
}

} // namespace
} // namespace kv::test
