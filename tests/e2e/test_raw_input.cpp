// Raw mouse input on a real X server: pointer motions between frame ticks move the cursor
// sprite in the play field's shape before the next tick does, on the Linux build (raw XInput2
// events) and on the Windows build under Wine (DirectInput's notifications).
//
// A frame tick always moves the monsters one step, while the redraw a mouse notification asks
// for draws them where they stand. So a frame whose monsters are those of the frame before but
// whose cursor sprite has moved can only come from a notification. The monsters' frames are
// known in advance, as the game's generator always starts from the same state: each recorded
// shape is matched to the tick whose monsters it shows. Only monster layouts that no two ticks
// share are counted, so the frame tick alone can never make such a frame, not even in a tick in
// which no monster crossed a pixel; the game built without notifications checks exactly that.
#include "harness/shape_recorder.h"
#include "player/first_round.h"
#include "player/game_screen.h"
#include "player/sprites.h"
#include "xharness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kv::e2e {
namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;
constexpr int kTwipsPerPixel = 15; // 96 dpi
// The tick restarts its 30 ms interval after its own work, so ticks are never closer than that;
// a bound of 25 ms leaves room for a timer that fires a little early.
constexpr auto kTickInterval = 25ms;

// The box around the cursor sprite, with room to spare.
Rect cursorBox(Point pointer, int margin)
{
    const Rect r = cursorPictureAt(pointer);
    return {r.x - margin, r.y - margin, r.w + 2 * margin, r.h + 2 * margin};
}

bool overlap(const Rect& a, const Rect& b)
{
    return !a.intersected(b).empty();
}

// The first round's layouts, each with a question the test asks of them.
class MonsterReplay {
public:
    const Region& layout(int tick) { return round_.monsters(tick); }
    const std::array<Rect, FirstRound::kMonsters>& boxes(int tick) { return round_.boxes(tick); }
    // Whether no other tick up to `lastTick` shows the same layout.
    bool unique(int tick, int lastTick)
    {
        for (int k = 0; k <= lastTick; ++k)
            if (k != tick && layout(k) == layout(tick))
                return false;
        return true;
    }

private:
    FirstRound round_{kScreenW, kScreenH, kTwipsPerPixel};
};

// A recorded frame explained: the tick whose monsters it shows and where its cursor sprite is
// (none in the round's first frame, drawn before any tick).
struct Explained {
    int tick = 0;
    std::optional<Point> cursor;
};

struct Outcome {
    int motions = 0;
    int followed = 0;           // motions whose cursor sprite showed up at the new place
    int frames = 0;             // frames explained, from the round's first one on
    int redrawsWithoutTick = 0; // cursor moved, monsters as in the frame before
    std::string unexplained;    // the first frame that is no tick's layout with a cursor
};

// How the pointer moves between two looks.
enum class Motion {
    Jump, // anywhere on the screen
    // A few pixels, onto the cursor sprite where it is: under Wine the program hears of a
    // motion only while the pointer is over one of its windows, as a person's hand on the
    // mouse keeps it over the sprite. Wine may take the two axes of a motion one after the
    // other.
    Step,
};

class RawInput : public ::testing::Test {
protected:
    static XvfbOptions screen() { return {kScreenW, kScreenH, 96}; }

    // Moves the pointer `motions` times, each to a random place clear of the monsters and
    // other than the last place, after a random pause so the motions fall anywhere between two
    // ticks; each time waits for the cursor sprite to show there.
    Outcome run(GameScreen& onItsOwn, int motions, Motion kind = Motion::Jump)
    {
        XClient& x = onItsOwn.x;
        ShapeRecorder recorder(onItsOwn.server.display());
        GameRun& game = onItsOwn.game;
        const std::string name(kPlayField);

        // Away from where the monsters start, so the first frames are easy to read.
        Point pointer{60, 700};
        x.movePointer(pointer.x, pointer.y);
        std::vector<Point> issued{pointer};

        const auto started = std::chrono::steady_clock::now();
        game.start();
        if (!waitForGameWindow(x, kPlayField, game.pid(), 15s)) {
            ADD_FAILURE() << "no play field; stderr:\n" << game.stderrText();
            return {};
        }

        Outcome out;
        out.motions = motions;
        std::vector<ShapeFrame> frames;
        std::vector<Explained> explained;
        std::size_t nextFrame = 0;
        bool begun = false;
        // Matches the frames recorded since the last call, each to the first tick from the last
        // match on whose layout, with one of the last few pointer places, it is.
        const auto explainNew = [&] {
            frames = recorder.frames(name);
            for (; nextFrame < frames.size() && out.unexplained.empty(); ++nextFrame) {
                const Region& shape = frames[nextFrame].region;
                if (!begun) {
                    // Whatever the window showed before the round was drawn is not a frame.
                    if (!(shape == replay.layout(0)))
                        continue;
                    begun = true;
                    explained.push_back({0, std::nullopt});
                    continue;
                }
                const int from = explained.back().tick;
                const auto elapsed = std::chrono::steady_clock::now() - started;
                const int lastTick = static_cast<int>(elapsed / kTickInterval) + 1;
                std::optional<Explained> found;
                // Where the game may have read the pointer: one of the last few places, or under
                // Wine, which takes the two axes of a motion one after the other, a place with
                // the axes of two of them.
                const std::size_t n = issued.size(), first = n > 3 ? n - 3 : 0;
                std::vector<Point> places;
                for (std::size_t i = n; i-- > first;)
                    for (std::size_t j = n; j-- > first;)
                        if (i == j || kind == Motion::Step)
                            places.push_back({issued[i].x, issued[j].y});
                for (int k = from; k <= lastTick && !found; ++k)
                    for (const Point& place : places)
                        if (!found && shape == replay.layout(k).united(cursorShapeAt(place)))
                            found = Explained{k, place};
                if (!found) {
                    std::ostringstream os;
                    os << "frame " << nextFrame << " after tick " << from << ": " << shape;
                    out.unexplained = os.str();
                    return;
                }
                explained.push_back(*found);
            }
        };

        std::mt19937 random(20240601);
        std::uniform_int_distribution<int> pause(0, 45);
        std::uniform_int_distribution<int> across(20, kScreenW - 20);
        std::uniform_int_distribution<int> down(20, kScreenH - 20);
        std::uniform_int_distribution<int> step(-4, 4);
        // Where the next target is drawn from.
        auto candidate = [&] {
            if (kind == Motion::Jump)
                return Point{across(random), down(random)};
            const Point to{pointer.x + step(random), pointer.y + step(random)};
            const bool onTheSprite = cursorShapeAt(pointer).contains(to.x, to.y);
            const bool onTheScreen =
                to.x >= 20 && to.x < kScreenW - 20 && to.y >= 20 && to.y < kScreenH - 20;
            return onTheSprite && onTheScreen ? to : pointer;
        };
        for (int motion = 0; motion < motions && out.unexplained.empty(); ++motion) {
            recorder.pump(std::chrono::milliseconds(pause(random)));
            explainNew();
            // Clear of every monster for the next few seconds, and of the cursor's last place,
            // so the sprite's move shows and no frame can be read two ways.
            const int now = begun ? explained.back().tick : 0;
            Point target;
            bool clear = false;
            for (int attempt = 0; attempt < 1000 && !clear; ++attempt) {
                target = candidate();
                clear = kind == Motion::Step
                            ? !(target == pointer)
                            : !overlap(cursorBox(target, 4), cursorBox(pointer, 4));
                for (int k = now; k < now + 150 && clear; ++k)
                    for (const Rect& box : replay.boxes(k))
                        clear = clear && !overlap(cursorBox(target, 4), box);
            }
            if (!clear)
                continue;
            issued.push_back(target);
            pointer = target;
            x.movePointer(target.x, target.y);
            const Region sprite = cursorShapeAt(target);
            const bool shown = waitFor(
                [&] {
                    recorder.pump(2ms);
                    const auto latest = recorder.frames(name);
                    return !latest.empty() && latest.back().region.contains(sprite);
                },
                10s, 0ms);
            out.followed += shown;
        }
        recorder.pump(100ms);
        explainNew();
        if (!begun)
            out.unexplained = "the round's first frame, five monsters alone, never showed";

        out.frames = static_cast<int>(explained.size());
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const int lastTick = static_cast<int>(elapsed / kTickInterval) + 1;
        for (std::size_t i = 1; i < explained.size(); ++i) {
            const Explained& a = explained[i - 1];
            const Explained& b = explained[i];
            if (b.tick == a.tick && a.cursor && b.cursor && !(*a.cursor == *b.cursor) &&
                replay.unique(b.tick, lastTick))
                ++out.redrawsWithoutTick;
        }
        EXPECT_TRUE(game.running()) << "the game ended early; stderr:\n" << game.stderrText();
        return out;
    }

    MonsterReplay replay;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o)
{
    return os << o.followed << " of " << o.motions << " motions followed, " << o.frames
              << " frames, " << o.redrawsWithoutTick << " redraws without a tick";
}

TEST_F(RawInput, PointerMotionsMoveTheCursorSpriteBeforeTheNextTick)
{
    const int motions = 40;
    GameScreen onItsOwn(screen());
    const Outcome out = run(onItsOwn, motions);
    ASSERT_EQ(out.unexplained, "") << "a frame shows neither a tick's monsters nor the cursor";
    EXPECT_EQ(out.followed, motions) << out;
    // Each motion lands between two ticks and is redrawn about a millisecond later, well
    // before the next tick 0 to 30 ms on; a busy machine lets a tick win more often (ten of
    // these at once leave 5 to 9 of 40). The tick alone gives none at all (below).
    EXPECT_GE(out.redrawsWithoutTick, motions / 10) << out;
}

TEST_F(RawInput, UnderWineDirectInputsNotificationsMoveTheCursorSpriteBeforeTheNextTick)
{
    const int motions = 40;
    GameScreen onItsOwn(screen(), GameBuild::Windows);
    if (!onItsOwn.unavailable().empty())
        GTEST_SKIP() << onItsOwn.unavailable();
    const Outcome out = run(onItsOwn, motions, Motion::Step);
    ASSERT_EQ(out.unexplained, "") << "a frame shows neither a tick's monsters nor the cursor";
    EXPECT_EQ(out.followed, motions) << out;
    EXPECT_GE(out.redrawsWithoutTick, motions / 10) << out;
}

TEST_F(RawInput, OnTheFrameTickAloneTheCursorMovesOnlyWithTheMonsters)
{
    const int motions = 25;
    GameScreen onItsOwn(screen(), KUROVANE_TICK_ONLY_BINARY);
    const Outcome out = run(onItsOwn, motions);
    ASSERT_EQ(out.unexplained, "") << "a frame shows neither a tick's monsters nor the cursor";
    EXPECT_EQ(out.followed, motions) << out;
    EXPECT_EQ(out.redrawsWithoutTick, 0) << out;
}

} // namespace
} // namespace kv::e2e
