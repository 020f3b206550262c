// The game under a screen scale of 2 (QT_SCALE_FACTOR=2 on a 2560x1600 screen, a logical
// 1280x800): the sprites show at twice their size, and shapes, pictures, clicks and the seal's
// crossing tests all agree, because the game works in logical pixels throughout.
#include "desktop_checks.h"
#include "reliability_driver.h"
#include "shape_recorder.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <map>
#include <sstream>
#include <thread>

namespace kv::e2e {
namespace {

using namespace desktop;

constexpr int kScale = 2;
constexpr int kLogicalW = 1280;
constexpr int kLogicalH = 800;

// The monster picture: '.' is its transparent colour, every other pixel is in its shape.
constexpr const char* kMonsterPicture[] = {
    ".............", //
    "....R..R.....", //
    "..RRDRRR..R..", //
    ".RRRRDRRDR...", //
    "..RDDRDDRR...", //
    ".RDRDWWDDDR..", //
    "..RDWKKWDRR..", //
    ".DRDWKKWDDR..", //
    "..DRDWWRDD...", //
    "..DDRDRDR....", //
    ".....DDRR....", //
};
constexpr int kPictureW = 13;
constexpr int kPictureH = 14;
const std::map<char, Rgb> kPalette = {{'R', Rgb::fromHex(0xFF0000)},
                                      {'D', Rgb::fromHex(0x800000)},
                                      {'K', Rgb::fromHex(0x000000)},
                                      {'W', Rgb::fromHex(0xFFFFFF)}};

// A region in logical pixels as the screen shows it: every pixel a scale × scale block.
Region scaled(const Region& logical)
{
    std::vector<Rect> rects;
    for (const Rect& r : logical.rects())
        rects.push_back({r.x * kScale, r.y * kScale, r.w * kScale, r.h * kScale});
    return Region(rects);
}

Region monsterAt(Point topLeft)
{
    std::vector<Rect> pixels;
    for (int row = 0; row < static_cast<int>(std::size(kMonsterPicture)); ++row)
        for (int col = 0; kMonsterPicture[row][col]; ++col)
            if (kMonsterPicture[row][col] != '.')
                pixels.push_back({topLeft.x + col, topLeft.y + row, 1, 1});
    return Region(pixels);
}

// Where the first round puts each monster, in logical pixels of the logical screen.
Region firstRoundRegion() { return reliability::firstRoundShape(kLogicalW, kLogicalH); }

Point native(Point logical)
{
    return {logical.x * kScale, logical.y * kScale};
}

class ScaledScreen : public ::testing::Test {
protected:
    XvfbServer server{XvfbOptions(kLogicalW * kScale, kLogicalH* kScale, 96)};
    XClient x{server.display()};
    GameProcess game{server.display()};

    void SetUp() override { game.setEnv("QT_SCALE_FACTOR", std::to_string(kScale)); }

    WindowInfo startAndFindPlayField()
    {
        game.start();
        const auto field = waitForGameWindow(x, kPlayField, game.pid(), 15s);
        if (!field)
            ADD_FAILURE() << "no play field appeared; stderr:\n" << game.stderrText();
        return field.value_or(WindowInfo{});
    }
};

TEST_F(ScaledScreen, FirstFrameIsTheFiveMonstersAtTwiceTheirSize)
{
    ShapeRecorder recorder(server.display());
    const WindowInfo field = startAndFindPlayField();
    ASSERT_NE(field.id, 0u);
    recorder.pump(200ms);
    const auto frames = recorder.frames(std::string(kPlayField));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().region, scaled(firstRoundRegion()))
        << "the first shape is not the five monsters of the logical screen, doubled";
    EXPECT_EQ(field.geometry, (Rect{0, 0, kLogicalW * kScale, kLogicalH * kScale}));
    // The panel's size is set in twips: at 15 twips to the logical pixel it is 139x40 of them,
    // 8 of them from the corner.
    const auto panel = waitForGameWindow(x, kScorePanel, game.pid(), 15s);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->geometry, (Rect{8 * kScale, 8 * kScale, 139 * kScale, 40 * kScale}));
}

// Where a monster stands alone in the play field's shape, its picture's top-left corner in
// screen pixels: the top row of its outline is two single pixels, found as 2x2 blocks.
std::optional<Point> loneMonster(const Region& shape)
{
    const Region outline = scaled(monsterAt({0, 0}));
    for (const Rect& r : shape.rects()) {
        if (r.w != kScale || r.h != kScale)
            continue;
        const Point corner{r.x - 4 * kScale, r.y - 1 * kScale};
        const Rect box{corner.x, corner.y, kPictureW * kScale, kPictureH * kScale};
        if (shape.intersected(Region(box)) == outline.translated(corner.x, corner.y))
            return corner;
    }
    return std::nullopt;
}

TEST_F(ScaledScreen, MonsterPixelsShowThePictureAtTwiceItsSize)
{
    const WindowInfo field = startAndFindPlayField();
    ASSERT_NE(field.id, 0u);
    // The cursor sprite out of the way, in the bottom-left corner.
    x.movePointer(40, kLogicalH * kScale - 40);
    std::string lastMismatch = "no monster stood alone";
    bool checked = false;
    // The game is stopped while its window is read; a moment where the newest shape has not
    // been painted yet, or where every monster touches another, is passed over.
    for (int attempt = 0; attempt < 40 && !checked; ++attempt) {
        game.kill(SIGSTOP);
        x.sync();
        const Region shape = x.shapeRegion(field.id);
        if (const auto corner = loneMonster(shape)) {
            const Image image =
                x.grab(x.root(), {corner->x, corner->y, kPictureW * kScale, kPictureH * kScale});
            std::ostringstream mismatch;
            for (int row = 0; row < static_cast<int>(std::size(kMonsterPicture)); ++row)
                for (int col = 0; col < kPictureW; ++col) {
                    const char c = kMonsterPicture[row][col];
                    if (c == '.')
                        continue;
                    for (int dy = 0; dy < kScale; ++dy)
                        for (int dx = 0; dx < kScale; ++dx) {
                            const Rgb got = image.at(col * kScale + dx, row * kScale + dy);
                            if (got != kPalette.at(c))
                                mismatch << " (" << col << "," << row << ")+(" << dx << "," << dy
                                         << ") is " << got << ", not " << kPalette.at(c) << ";";
                        }
                }
            checked = mismatch.str().empty();
            if (!checked)
                lastMismatch =
                    "monster at " + ::testing::PrintToString(*corner) + ":" + mismatch.str();
        }
        game.kill(SIGCONT);
        if (!checked)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(checked) << lastMismatch;
}

TEST_F(ScaledScreen, ClicksAndTheSealsCrossingTestsAgreeWithTheSprites)
{
    const WindowInfo field = startAndFindPlayField();
    ASSERT_NE(field.id, 0u);

    // A right click on the cursor sprite reaches the game: its menu opens.
    ASSERT_TRUE(clickPlayField(x, field, native({900, 620}), 3))
        << "the cursor sprite did not come under the pointer";
    std::optional<WindowInfo> menu;
    ASSERT_TRUE(x.waitFor([&] { return (menu = findPopupMenu(x, game.pid())).has_value(); }, 10s))
        << "no menu after a right click on the cursor sprite";
    x.pressKey(XK_Escape);
    ASSERT_TRUE(x.waitFor([&] { return !findPopupMenu(x, game.pid()); }, 10s));

    // A regular star, drawn in logical pixels far from the monsters: its third, fourth and
    // fifth strokes cross the earlier ones only if the game takes the clicks where the sprites
    // show them. Corners clockwise from the top, every second one, then the top again.
    const Point centre{1130, 660};
    const int radius = 80;
    std::vector<Point> corners;
    for (int k : {0, 2, 4, 1, 3, 0}) {
        const double a = -M_PI / 2 + k * 2 * M_PI / 5;
        corners.push_back({centre.x + static_cast<int>(std::lround(radius * std::cos(a))),
                           centre.y + static_cast<int>(std::lround(radius * std::sin(a)))});
    }
    // Each click is followed until the game has taken it, as the game reads the pointer when
    // it handles a click: first the start marker, then each stroke in the ink.
    auto inkHas = [&](Point logical) {
        const auto ink = findGameWindow(x, kInkWindow, game.pid(), true);
        const Point p = native(logical);
        return ink && x.shapeRegion(ink->id).contains(p.x + 1, p.y + 1);
    };
    ASSERT_TRUE(clickPlayField(x, field, native(corners[0])));
    const Rect marker = startMarker(corners[0]);
    ASSERT_TRUE(
        x.waitFor([&] { return x.shapeRegion(field.id).contains(scaled(Region(marker))); }, 10s))
        << "no start marker at twice its size after the first click";
    for (std::size_t i = 1; i < corners.size(); ++i) {
        ASSERT_TRUE(clickPlayField(x, field, native(corners[i])))
            << "no sprite under " << corners[i];
        EXPECT_TRUE(x.waitFor([&] { return inkHas(strokeProbe(corners[i - 1], corners[i])); }, 10s))
            << "stroke " << i << " is not in the ink (a refused crossing?)";
    }

    // The star's centre, inside the inner pentagon, has no ink, and the ink spans the star at
    // twice its size.
    const auto ink = findGameWindow(x, kInkWindow, game.pid(), true);
    ASSERT_TRUE(ink) << "the ink window is not shown";
    const Region shape = x.shapeRegion(ink->id);
    const Point c = native(centre);
    EXPECT_FALSE(shape.contains(c.x, c.y));

    int minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (Point p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The bands add up to 3 logical pixels right of and below the corners.
    const Rect bounds = shape.bounds();
    constexpr int kSlack = 4 * kScale;
    EXPECT_LE(std::abs(bounds.x - minX * kScale), kSlack) << bounds;
    EXPECT_LE(std::abs(bounds.y - minY * kScale), kSlack) << bounds;
    EXPECT_LE(std::abs(bounds.right() - maxX * kScale), kSlack) << bounds;
    EXPECT_LE(std::abs(bounds.bottom() - maxY * kScale), kSlack) << bounds;
}

} // namespace
} // namespace kv::e2e
