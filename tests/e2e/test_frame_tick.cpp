// The frame tick seen from outside: every shape the play field takes is a frame that an
// independent model of the monsters predicts (the start-up frame, then each tick's monsters with
// the cursor sprite under the pointer), the sprite catches up with a moved pointer by the next
// frame, the score panel sits in the corner counting down from 120, and when the time is up
// the program says so in a box and ends once it is closed.
#include "harness/cursor_probe.h"
#include "harness/shape_recorder.h"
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
constexpr int kMonsters = 5;       // round 1

// Far from where the monsters roam (near the centre) and from the score panel.
constexpr Point kFarCorner{1200, 60};
constexpr Point kOtherCorner{60, 760};

// ---- What the sprites look like ----

constexpr const char* kMonsterPicture[] = {
    ".............", //
    "....#..#.....", //
    "..######..#..", //
    ".#########...", //
    "..########...", //
    ".##########..", //
    "..#########..", //
    ".##########..", //
    "..########...", //
    "..#######....", //
    ".....####....", //
};

Region monsterAt(int x, int y)
{
    std::vector<Rect> pixels;
    for (int row = 0; row < static_cast<int>(std::size(kMonsterPicture)); ++row)
        for (int col = 0; kMonsterPicture[row][col]; ++col)
            if (kMonsterPicture[row][col] == '#')
                pixels.push_back({x + col, y + row, 1, 1});
    return Region(pixels);
}

// The 16 x 16 yin-yang, centred on the pointer.
Region cursorSpriteAt(Point pointer)
{
    static constexpr int kRects[][4] = {{6, 1, 10, 2},   {4, 2, 12, 3},   {3, 3, 13, 4},
                                        {2, 4, 14, 6},   {1, 6, 15, 10},  {2, 10, 14, 12},
                                        {3, 12, 13, 13}, {4, 13, 12, 14}, {6, 14, 10, 15}};
    std::vector<Rect> rects;
    for (const auto& r : kRects)
        rects.push_back({pointer.x - 8 + r[0], pointer.y - 8 + r[1], r[2] - r[0], r[3] - r[1]});
    return Region(rects);
}

// ---- A model of the monsters, written from the rules rather than taken from the game ----

// The runtime's generator: 24-bit linear congruential, from a fixed state, single precision.
class Generator {
public:
    float next()
    {
        state_ = (state_ * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFFu;
        return static_cast<float>(state_) / 16777216.0f;
    }

private:
    std::uint32_t state_ = 0x50000;
};

// Real values stored into integers: nearest, halves to even (the default rounding mode).
std::int32_t toInteger(double value)
{
    return static_cast<std::int32_t>(std::nearbyint(value));
}

struct Monster {
    std::int32_t x = 0, y = 0; // twips, top-left of the sprite
    float stepX = 0, stepY = 0, angleX = 0, angleY = 0, limitX = 0, limitY = 0;
    std::int32_t pause = 0;
};

class MonsterModel {
public:
    MonsterModel()
    {
        for (Monster& m : monsters_) {
            const float r1 = rnd_.next();
            m.x = kScreenW * kTwipsPerPixel / 2 + toInteger(double(r1 * 400.0f - 200.0f) * 15);
            const float r2 = rnd_.next();
            m.y = kScreenH * kTwipsPerPixel / 2 + toInteger(double(r2 * 400.0f - 200.0f) * 15);
            newDrift(m.stepX, m.limitX, m.angleX, 10000);
            newDrift(m.stepY, m.limitY, m.angleY, 1000);
            // The start-up draws each monster with its own fields, which snaps them to pixels.
            m.x = m.x / kTwipsPerPixel * kTwipsPerPixel;
            m.y = m.y / kTwipsPerPixel * kTwipsPerPixel;
        }
        frames_.push_back(drawMonsters());
    }

    // The monsters of frame k: k = 0 is the start-up, k >= 1 after k ticks.
    const Region& monstersOfFrame(int k)
    {
        while (static_cast<int>(frames_.size()) <= k) {
            for (Monster& m : monsters_)
                move(m);
            frames_.push_back(drawMonsters());
        }
        return frames_[static_cast<std::size_t>(k)];
    }

    Region frame(int k, Point pointer)
    {
        const Region& monsters = monstersOfFrame(k);
        return k == 0 ? monsters : monsters.united(cursorSpriteAt(pointer));
    }

private:
    void newDrift(float& step, float& limit, float& angle, double divisor)
    {
        step = static_cast<float>(std::floor(rnd_.next() * 100.0f + 30.0f) / divisor);
        limit = std::floor(rnd_.next() * 36.0f + 18.0f);
        angle = limit - std::floor(rnd_.next() * 18.0f);
    }

    void move(Monster& m)
    {
        if (m.pause > 0) {
            m.pause = std::max(m.pause - 1, 0);
            return;
        }
        m.angleX = m.angleX + m.stepX;
        if (m.angleX > m.limitX)
            newDrift(m.stepX, m.limitX, m.angleX, 10000);
        m.angleY = m.angleY + m.stepY;
        if (m.angleY > m.limitY)
            newDrift(m.stepY, m.limitY, m.angleY, 1000);
        constexpr double kRound1Speed = 1 * 0.5 + 1;
        const float lengthX = std::floor(rnd_.next() * 30.0f + 10.0f);
        m.x = toInteger(double(lengthX) * std::cos(double(m.angleX)) * kRound1Speed + m.x);
        const float lengthY = std::floor(rnd_.next() * 30.0f + 10.0f);
        m.y = toInteger(double(lengthY) * std::sin(double(m.angleY)) * kRound1Speed + m.y);
        constexpr int w = kScreenW * kTwipsPerPixel, h = kScreenH * kTwipsPerPixel;
        constexpr int margin = 16 * kTwipsPerPixel;
        if (m.y < 0)
            m.y = h - margin;
        if (m.y + margin > h)
            m.y = 0;
        if (m.x + margin > w)
            m.x = 0;
        if (m.x < 0)
            m.x = w - margin;
        if (std::floor(rnd_.next() * 250.0f) == 3.0f)
            m.pause = static_cast<std::int32_t>(std::floor(rnd_.next() * 10.0f)) * 50;
    }

    Region drawMonsters() const
    {
        Region all;
        for (const Monster& m : monsters_)
            all = all.united(monsterAt(m.x / kTwipsPerPixel, m.y / kTwipsPerPixel));
        return all;
    }

    Generator rnd_;
    Monster monsters_[kMonsters];
    std::vector<Region> frames_;
};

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
    MonsterModel model_;
    int next_ = 0;
    std::vector<int> ticks_;
};

// ---- Reading digits off the score panel ----

// The inked columns of a label, cut into glyphs at the blank columns between them, each
// trimmed to its inked rows.
std::vector<Image> glyphs(const Image& panel, const Rect& label)
{
    // Only the dark core of the strokes: the faint edges of neighbouring digits touch.
    auto ink = [&](int x, int y) {
        const Rgb c = panel.at(x, y);
        return c.r + c.g + c.b < 3 * 128;
    };
    auto inkedColumn = [&](int x) {
        for (int y = label.y; y < label.bottom(); ++y)
            if (ink(x, y))
                return true;
        return false;
    };
    std::vector<Image> out;
    for (int x = label.x; x < label.right();) {
        if (!inkedColumn(x)) {
            ++x;
            continue;
        }
        const int x0 = x;
        while (x < label.right() && inkedColumn(x))
            ++x;
        int y0 = label.bottom(), y1 = label.y;
        for (int y = label.y; y < label.bottom(); ++y)
            for (int c = x0; c < x; ++c)
                if (ink(c, y)) {
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y + 1);
                }
        Image g;
        g.width = x - x0;
        g.height = y1 - y0;
        for (int y = y0; y < y1; ++y)
            for (int c = x0; c < x; ++c)
                g.pixels.push_back(panel.at(c, y));
        out.push_back(std::move(g));
    }
    return out;
}

bool sameGlyph(const Image& a, const Image& b)
{
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// ---- Fixtures ----

XvfbOptions screen(std::vector<std::string> extraArgs = {})
{
    XvfbOptions o(kScreenW, kScreenH, 96);
    o.extraArgs = std::move(extraArgs);
    return o;
}

class FramesOnScreen : public ::testing::Test {
protected:
    XvfbServer server{screen()};
    XClient x{server.display()};
    GameProcess game{server.display()};
    ShapeRecorder recorder{server.display()};
    FrameFollower follower;
    std::size_t followed = 0; // recorded frames already followed

    // Starts the game with the pointer held still at pointer, and waits for the first shape.
    void startWithPointerAt(Point pointer)
    {
        x.movePointer(pointer.x, pointer.y);
        game.start();
        // Until the start-up gives it its first shape the window is whole (and not shown yet).
        auto whole = [](const Region& r) {
            return r.rects().size() == 1 && r.bounds().x == 0 && r.bounds().y == 0;
        };
        const auto deadline = Clock::now() + 15s;
        for (;;) {
            const auto frames = recorder.frames(std::string(kPlayField));
            while (followed < frames.size() && whole(frames[followed].region))
                ++followed;
            if (followed < frames.size())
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
                    const auto frames = recorder.frames(std::string(kPlayField));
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
        const auto frames = recorder.frames(std::string(kPlayField));
        for (; followed < frames.size(); ++followed) {
            const Region& shape = frames[followed].region;
            ASSERT_TRUE(follower.follow(shape, pointer))
                << "shape " << followed << " of the play field is no frame of the game, "
                << follower.explain(shape, pointer);
        }
    }
};

TEST_F(FramesOnScreen, EveryShapeIsTheNextFrameFromTheStartUpOn)
{
    ASSERT_NO_FATAL_FAILURE(startWithPointerAt(kFarCorner));
    // The first shape is the start-up frame: the five monsters, no cursor sprite yet.
    ASSERT_NO_FATAL_FAILURE(followRecorded(kFarCorner));
    ASSERT_EQ(follower.ticks().front(), 0) << "the first shape is not the start-up frame";

    // About 3 s of ticks (each restarts 30 ms after the previous one ended): long enough for
    // two monsters to start a pause and for a vertical drift to be drawn anew.
    constexpr int kTicks = 100;
    ASSERT_NO_FATAL_FAILURE(recordFrames(kFarCorner, 3s, kTicks));
    const auto frames = recorder.frames(std::string(kPlayField));
    RecordProperty("frames_seen", static_cast<int>(follower.ticks().size()));
    RecordProperty("last_tick", follower.lastTick());
    EXPECT_GE(follower.lastTick(), kTicks) << "the game hardly ticked";
    EXPECT_GE(frames.back().at - frames.front().at, 2500ms);
    // Frames may be missed on a busy machine, but most of them are seen.
    EXPECT_GE(static_cast<double>(follower.ticks().size()), 0.3 * follower.lastTick())
        << "only " << follower.ticks().size() << " of " << follower.lastTick() << " frames seen";
}

TEST_F(FramesOnScreen, CursorSpriteIsUnderTheMovedPointerFromTheNextFrameOn)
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
    const auto frames = recorder.frames(std::string(kPlayField));
    ASSERT_GT(frames.size(), firstAfter) << "no frame came after the pointer moved";
    EXPECT_TRUE(frames[firstAfter].region.contains(cursorSpriteAt(kOtherCorner)));
}

TEST_F(FramesOnScreen, ScorePanelSitsTopLeftAndCountsDownFrom120)
{
    x.movePointer(kFarCorner.x, kFarCorner.y);
    game.start();
    std::optional<WindowInfo> panel;
    ASSERT_TRUE(x.waitFor(
        [&] {
            panel = findGameWindow(x, kScorePanel, game.pid(), true);
            return panel && panel->geometry == Rect{8, 8, 139, 40};
        },
        15s))
        << "no score panel of 139 x 40 at 8, 8; found "
        << (panel ? ::testing::PrintToString(panel->geometry) : std::string("none"))
        << "; stderr:\n"
        << game.stderrText();

    // Label3 (seconds) and Label4 (score) have the same width and right alignment, so the
    // last digit of 120 is drawn like the last zero of 000000.
    const Rect seconds{64, 8, 57, 16}, score{64, 24, 57, 15}; // above the bottom edge
    auto look = [&] { return x.grab(x.root(), {8, 8, 139, 40}); };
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

class RoundTimeOut : public ::testing::Test {
protected:
    CursorProbe probe;
    XvfbServer server{screen(probe.serverArgs())};
    XClient x{server.display()};
    GameProcess game{server.display()};

    bool cursorShown(bool shown, std::chrono::milliseconds timeout)
    {
        return waitFor([&] { return probe.cursorShown(x, x.pointer()) == shown; }, timeout, 50ms);
    }

    // A look taken while the game is held between frames: a running game can draw a pixel and
    // draw it back between the two grabs around the framebuffer's reading, and that reading
    // then differs from both without any cursor on the screen.
    std::optional<bool> cursorShownWhileHeld()
    {
        if (!stopWhileIdle(game)) {
            game.kill(SIGCONT);
            return std::nullopt;
        }
        const auto shown = probe.cursorShown(x, x.pointer());
        game.kill(SIGCONT);
        return shown;
    }
};

TEST_F(RoundTimeOut, AfterTwoMinutesTheBoxSaysSoAndOkEndsTheProgram)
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
        box = findGameWindow(x, "Kurovane", game.pid(), true);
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

} // namespace
} // namespace kv::e2e
