// The frame tick seen from outside: every shape the play field takes is a frame that an
// independent model of the monsters predicts (the start-up frame, then each tick's monsters with
// the cursor sprite under the pointer), the sprite catches up with a moved pointer by the next
// frame, the score panel sits in the corner counting down from 120, and when the time is up
// the program says so in a box and ends once it is closed.
#include "build_cases.h"
#include "harness/cursor_probe.h"
#include "harness/shape_recorder.h"
#include "player/first_round.h"
#include "player/game_fixture.h"
#include "player/panel_reading.h"
#include "player/sprites.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kv::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;
constexpr int kTwipsPerPixel = 15; // 96 dpi

// Far from where the monsters roam (near the centre) and from the score panel.
constexpr Point kFarCorner{1200, 60};
constexpr Point kOtherCorner{60, 760};

// Follows the recorded shapes through the predicted frames. Each shape must be a predicted
// frame at or after the previous shape's; frames in between may be missed (the recorder reads
// a shape when it gets round to it, and a busy machine merges frames).
class FrameFollower {
public:
    // The frame the shape is, or nothing when no frame from the current one on is it.
    std::optional<int> follow(const Region& shape, Point pointer)
    {
        constexpr int kHorizon = 3000;
        for (int k = next_; k < next_ + kHorizon; ++k) {
            if (model_.frame(k, pointer) == shape) {
                next_ = k;
                ticks_.push_back(k);
                return k;
            }
        }
        return std::nullopt;
    }

    // Why a shape is no frame, measured against the frame expected next.
    std::string explain(const Region& shape, Point pointer)
    {
        const Region expected = model_.frame(next_ + 1, pointer);
        std::ostringstream s;
        s << "after frame " << next_ << " (frames seen: " << ticks_.size() << ")\n  shape "
          << shape.bounds() << ", " << shape.area() << " px; expected " << expected.bounds() << ", "
          << expected.area() << " px\n  extra " << shape.subtracted(expected) << "\n  missing "
          << expected.subtracted(shape);
        return s.str();
    }

    const std::vector<int>& ticks() const { return ticks_; }
    int lastTick() const { return ticks_.empty() ? -1 : ticks_.back(); }

private:
    FirstRound model_{kScreenW, kScreenH, kTwipsPerPixel};
    int next_ = 0;
    std::vector<int> ticks_;
};

// ---- Fixtures ----

XvfbOptions screen(std::vector<std::string> extraArgs = {})
{
    XvfbOptions o(kScreenW, kScreenH, 96);
    o.extraArgs = std::move(extraArgs);
    return o;
}

class FramesOnScreen : public GameTest<::testing::TestWithParam<BuildCase>> {
protected:
    FramesOnScreen() : GameTest(screen(), GetParam().build) {}

    ShapeRecorder recorder{server.display()};
    FrameFollower follower;
    std::size_t followed = 0; // frames of playFieldFrames() already followed

    // The play field's shapes from the first one the game gave it: until then the window is
    // whole (and not shown yet), or empty under Wine while it has no size.
    std::vector<ShapeFrame> playFieldFrames()
    {
        return recorder.framesFromTheFirstShape(std::string(kPlayField));
    }

    // Starts the game with the pointer held still at pointer, and waits for the first shape.
    void startWithPointerAt(Point pointer)
    {
        x.movePointer(pointer.x, pointer.y);
        game.start();
        const auto deadline = Clock::now() + 15s;
        for (;;) {
            if (!playFieldFrames().empty())
                return;
            ASSERT_LT(Clock::now(), deadline) << "the play field never took a shape; stderr:\n"
                                              << game.stderrText();
            recorder.pump(50ms);
        }
    }

    // Records for at least the given time and until the game has ticked that often, following
    // every new shape with the pointer at pointer. Fails on a shape that is no predicted frame.
    void recordFrames(Point pointer, std::chrono::milliseconds atLeast, int ticks)
    {
        const auto start = Clock::now();
        const auto deadline = start + atLeast + 30s;
        while (Clock::now() < deadline) {
            recorder.pump(100ms);
            followRecorded(pointer);
            if (HasFatalFailure())
                return;
            if (Clock::now() - start >= atLeast && follower.lastTick() >= ticks)
                return;
        }
    }

    // Stops the game at rest and waits until the recorder holds the shape the server shows; a
    // stop it cannot catch up with in a few seconds is let go and tried again.
    void holdWithEveryFrameRecorded()
    {
        const auto field = findGameWindow(x, kPlayField, game.pid());
        ASSERT_TRUE(field);
        std::string last;
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_TRUE(stopWhileIdle(game)) << "could not stop the game while it waited";
            Region recorded, shown;
            const bool settled = x.waitFor(
                [&] {
                    recorder.pump(50ms);
                    const auto frames = playFieldFrames();
                    recorded = frames.empty() ? Region() : frames.back().region;
                    shown = x.shapeRegion(field->id);
                    return !frames.empty() && recorded == shown;
                },
                5s);
            if (settled)
                return;
            const auto call = mainThreadSyscall(game.pid());
            std::ostringstream s;
            s << "recorded " << recorded.bounds() << " " << recorded.area() << " px, shown "
              << shown.bounds() << " " << shown.area() << " px, main thread in system call "
              << (call.empty() ? std::string("?") : call[0]);
            last = s.str();
            game.kill(SIGCONT);
        }
        FAIL() << "the recorder never caught up with the stopped game: " << last;
    }

    void followRecorded(Point pointer)
    {
        const auto frames = playFieldFrames();
        for (; followed < frames.size(); ++followed) {
            const Region& shape = frames[followed].region;
            ASSERT_TRUE(follower.follow(shape, pointer))
                << "shape " << followed << " of the play field is no frame of the game, "
                << follower.explain(shape, pointer);
        }
    }
};

TEST_P(FramesOnScreen, EveryShapeIsTheNextFrameFromTheStartUpOn)
{
    ASSERT_NO_FATAL_FAILURE(startWithPointerAt(kFarCorner));
    // The first shape is the start-up frame: the five monsters, no cursor sprite yet.
    ASSERT_NO_FATAL_FAILURE(followRecorded(kFarCorner));
    ASSERT_EQ(follower.ticks().front(), 0) << "the first shape is not the start-up frame";

    // About 3 s of ticks (each restarts 30 ms after the previous one ended): long enough for
    // two monsters to start a pause and for a vertical drift to be drawn anew.
    constexpr int kTicks = 100;
    ASSERT_NO_FATAL_FAILURE(recordFrames(kFarCorner, 3s, kTicks));
    const auto frames = playFieldFrames();
    RecordProperty("frames_seen", static_cast<int>(follower.ticks().size()));
    RecordProperty("last_tick", follower.lastTick());
    EXPECT_GE(follower.lastTick(), kTicks) << "the game hardly ticked";
    EXPECT_GE(frames.back().at - frames.front().at, 2500ms);
    // Frames may be missed on a busy machine, but most of them are seen.
    EXPECT_GE(static_cast<double>(follower.ticks().size()), 0.3 * follower.lastTick())
        << "only " << follower.ticks().size() << " of " << follower.lastTick() << " frames seen";
}

// Held between two frames: the Linux game alone, whose threads' waits say when it is there.
class FramesHeldStill : public FramesOnScreen {};

TEST_P(FramesHeldStill, CursorSpriteIsUnderTheMovedPointerFromTheNextFrameOn)
{
    ASSERT_NO_FATAL_FAILURE(startWithPointerAt(kFarCorner));
    ASSERT_NO_FATAL_FAILURE(recordFrames(kFarCorner, 1s, 10));

    // The game is held while its event loop waits, and the recorder has its last frame, so
    // that no frame drawn before the move can turn up after it.
    ASSERT_NO_FATAL_FAILURE(holdWithEveryFrameRecorded());
    ASSERT_NO_FATAL_FAILURE(followRecorded(kFarCorner));
    const int lastTickBefore = follower.lastTick();
    const std::size_t firstAfter = followed;

    x.movePointer(kOtherCorner.x, kOtherCorner.y);
    game.kill(SIGCONT);
    // Every shape from now on is a frame with the sprite at the new place: the input
    // notification's redraw of the same monsters, or a tick's.
    ASSERT_NO_FATAL_FAILURE(recordFrames(kOtherCorner, 500ms, lastTickBefore + 5));
    const auto frames = playFieldFrames();
    ASSERT_GT(frames.size(), firstAfter) << "no frame came after the pointer moved";
    EXPECT_TRUE(frames[firstAfter].region.contains(cursorShapeAt(kOtherCorner)));
}

TEST_P(FramesOnScreen, ScorePanelSitsTopLeftAndCountsDownFrom120)
{
    x.movePointer(kFarCorner.x, kFarCorner.y);
    game.start();
    std::optional<WindowInfo> panel;
    ASSERT_TRUE(x.waitFor(
        [&] {
            panel = findGameWindow(x, kScorePanel, game.pid(), true);
            return panel && panel->geometry == kScorePanelArea;
        },
        15s))
        << "no score panel at " << kScorePanelArea << "; found "
        << (panel ? ::testing::PrintToString(panel->geometry) : std::string("none"))
        << "; stderr:\n"
        << game.stderrText();

    // Label3 (seconds) and Label4 (score) have the same width and right alignment, so the
    // last digit of 120 is drawn like the last zero of 000000.
    const Rect seconds = secondsLabelOnThePanel();
    const Rect score = scoreLabelOnThePanel();
    auto look = [&] { return x.grab(x.root(), kScorePanelArea); };
    std::vector<Image> digits, zeros;
    ASSERT_TRUE(x.waitFor(
        [&] {
            const Image start = look();
            digits = glyphs(start, seconds);
            zeros = glyphs(start, score);
            return zeros.size() == 6 && digits.size() == 3;
        },
        15s))
        << "the panel does not show three digits of seconds and six of score (" << digits.size()
        << " and " << zeros.size() << ")";
    EXPECT_TRUE(sameGlyph(digits[2], zeros.back())) << "the seconds do not end in 0";
    EXPECT_FALSE(sameGlyph(digits[1], zeros[4]) || sameGlyph(digits[0], zeros[3]))
        << "the seconds start with zeros";

    // A second later it reads 119: the leading 1 stays, the rest changes.
    std::vector<Image> later;
    ASSERT_TRUE(x.waitFor(
        [&] {
            later = glyphs(look(), seconds);
            return later.size() != digits.size() || !sameGlyph(later.back(), digits.back());
        },
        15s))
        << "the seconds never changed";
    ASSERT_EQ(later.size(), 3u);
    EXPECT_TRUE(sameGlyph(later[0], digits[0]));
    EXPECT_FALSE(sameGlyph(later[1], digits[1]));
}

INSTANTIATE_TEST_SUITE_P(Builds, FramesOnScreen, ::testing::ValuesIn(kEachBuild),
                         caseName<BuildCase>);
INSTANTIATE_TEST_SUITE_P(Builds, FramesHeldStill, ::testing::Values(kEachBuild[0]),
                         caseName<BuildCase>);

// The probe's frame buffer folder, made before the server that writes into it.
struct WithCursorProbe {
    CursorProbe probe;
};

class RoundTimeOut : public WithCursorProbe, public GameTest<::testing::TestWithParam<BuildCase>> {
protected:
    RoundTimeOut() : GameTest(screen(probe.serverArgs()), GetParam().build) {}

    bool cursorShown(bool shown, std::chrono::milliseconds timeout)
    {
        return waitFor([&] { return probe.cursorShown(x, x.pointer()) == shown; }, timeout, 50ms);
    }

    // A look taken while the game is held: a running game can draw a pixel and draw it back
    // between the two grabs around the framebuffer's reading, and that reading then differs
    // from both without any cursor on the screen. The Linux game is held between frames; the
    // Windows program, whose threads all wait alike, wherever it is.
    std::optional<bool> cursorShownWhileHeld()
    {
        const bool held =
            GetParam().build == GameBuild::Linux ? stopWhileIdle(game) : stopAnywhere(game);
        if (!held) {
            game.kill(SIGCONT);
            return std::nullopt;
        }
        const auto shown = probe.cursorShown(x, x.pointer());
        game.kill(SIGCONT);
        return shown;
    }
};

TEST_P(RoundTimeOut, AfterTwoMinutesTheBoxSaysSoAndOkEndsTheProgram)
{
    x.movePointer(kFarCorner.x, kFarCorner.y);
    ASSERT_TRUE(cursorShown(true, 10s)) << "the probe sees no cursor before the game runs";
    const auto started = Clock::now();
    game.start();
    ASSERT_TRUE(waitForGameWindow(x, kPlayField, game.pid(), 15s)) << game.stderrText();
    EXPECT_TRUE(cursorShown(false, 10s)) << "the system cursor is not hidden while playing";

    // The countdown cannot run out in the first 100 s: the cursor stays hidden all that time.
    std::optional<WindowInfo> box;
    int shownWhilePlaying = 0;
    while (Clock::now() - started < 200s && game.running()) {
        box = findGameWindow(x, kMessageBox, game.pid(), true);
        if (box)
            break;
        if (Clock::now() - started < 100s && cursorShownWhileHeld() == true)
            ++shownWhilePlaying;
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(shownWhilePlaying, 0) << "the system cursor showed while playing";
    ASSERT_TRUE(box) << "no box titled Kurovane within 200 s; stderr:\n" << game.stderrText();
    EXPECT_GE(Clock::now() - started, 115s) << "the time ran out before 120 one-second steps";
    EXPECT_TRUE(game.running()) << "the program ended before the box was closed";
    EXPECT_TRUE(cursorShown(true, 10s)) << "the system cursor is not back with the box";

    // The box takes the keyboard, so Return presses its OK button.
    Window focus = 0;
    ASSERT_TRUE(x.waitFor(
        [&] {
            int revert = 0;
            XGetInputFocus(x.display(), &focus, &revert);
            return focus == box->id;
        },
        10s))
        << "the box does not have the keyboard focus (focus on " << focus << ", box " << box->id
        << ")";
    x.pressKey(XK_Return);
    const auto status = game.waitForExit(15s);
    ASSERT_TRUE(status) << "the program did not end after OK";
    EXPECT_EQ(*status, (ExitStatus{true, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Builds, RoundTimeOut, ::testing::ValuesIn(kEachBuild),
                         caseName<BuildCase>);

} // namespace
} // namespace kv::e2e
