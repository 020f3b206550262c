// The game on screens of other scales: Xft.dpi 96, 120, 144 and 192, and QT_SCALE_FACTOR 1.5
// and 2 on top of 96 dpi, each on a screen of 1280x800 logical pixels. The screen's scale is
// rounded to a whole number (120 dpi draws at 1 with 12 twips to the pixel, 144 and 192 at 2),
// and a scale factor on top can still make the pixel ratio fractional. Whatever it is, the
// shapes are the sprites at their logical places, every pixel of a sprite on the screen is a
// pixel of its picture and every pixel of the stroke is the ink colour, and clicks, shapes and
// the seal's crossing tests all agree. The Windows build under Wine is aware of the screen's
// dpi and is never scaled: at 96, 120 and 144 dpi it takes 15, 12 and 10 twips to the pixel and
// draws its sprites in the screen's own pixels.
#include "desktop_checks.h"
#include "harness/shape_recorder.h"
#include "player/first_round.h"
#include "player/game_fixture.h"
#include "support/named_cases.h"
#include "xharness.h"

#include "toolkit/sprite_pictures.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The rows of the tables, beside the printer of support/named_cases.h that names them.
namespace {

// A screen scale: the screen's dots per inch, or Qt's scale factor.
struct Scale {
    const char* name;
    int xftDpi;
    const char* qtScaleFactor; // nullptr: not set
    double ratio;              // native pixels per logical pixel
    int twipsPerPixel;
    kv::e2e::GameBuild build = kv::e2e::GameBuild::Linux;
};

} // namespace

namespace kv::e2e {
namespace {

using desktop::stackIndex;

constexpr int kLogicalW = 1280;
constexpr int kLogicalH = 800;

// A picture of the game's, the pixel at (col, row); its background colour is outside the shape.
struct Picture {
    kv::platform::Picture image;
    static constexpr Rgb kBackground{255, 0, 255};

    int width() const { return image.width(); }
    int height() const { return image.height(); }
    Rgb at(int col, int row) const
    {
        const std::uint32_t p = image.pixel(col, row);
        return {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)};
    }
    bool inShape(int col, int row) const
    {
        return col >= 0 && row >= 0 && col < width() && row < height() &&
               at(col, row) != kBackground;
    }
};

Picture picture(int id)
{
    return {kv::toolkit::pPicture(id)};
}

class ScaledScreen : public GameTest<::testing::TestWithParam<Scale>> {
protected:
    ScaledScreen()
        : GameTest(XvfbOptions(scaling().edge(kLogicalW), scaling().edge(kLogicalH), 96),
                   GetParam().build, scaling())
    {
    }
    static Scaling scaling() { return {GetParam().ratio}; }

    const Scale& scale = GetParam();
    const Scaling& to = driver.scale();

    void SetUp() override
    {
        GameTest::SetUp();
        if (IsSkipped())
            return;
        setScreenDpi(scale.xftDpi);
        if (scale.qtScaleFactor)
            game.setEnv("QT_SCALE_FACTOR", scale.qtScaleFactor);
    }
};

// At 144 dpi Qt draws at 2 and reports 72 dpi, which the game takes as 96: 15 twips to the
// pixel, as at 192.
const Scale kScales[] = {
    {"Dpi96", 96, nullptr, 1, 15},
    {"Dpi120", 120, nullptr, 1, 12},
    {"Dpi144", 144, nullptr, 2, 15},
    {"Dpi192", 192, nullptr, 2, 15},
    {"ScaleFactor1_5", 96, "1.5", 1.5, 15},
    {"ScaleFactor2", 96, "2", 2, 15},
    // Wine leaves a program that is aware of the screen's dpi unscaled: 144 dpi is 10 twips to
    // a pixel of the screen's own.
    {"WindowsUnderWineDpi96", 96, nullptr, 1, 15, GameBuild::Windows},
    {"WindowsUnderWineDpi120", 120, nullptr, 1, 12, GameBuild::Windows},
    {"WindowsUnderWineDpi144", 144, nullptr, 1, 10, GameBuild::Windows},
};

TEST_P(ScaledScreen, FirstShapeIsTheFiveMonstersAtTheirPlacesForThatManyTwipsToThePixel)
{
    ShapeRecorder recorder(server.display());
    ASSERT_NO_FATAL_FAILURE(startGame());
    recorder.pump(200ms);
    // Wine shapes a window it made with no size empty until the program sizes it.
    const auto frames = scale.build == GameBuild::Windows
                            ? recorder.framesFromTheFirstShape(std::string(kPlayField))
                            : recorder.frames(std::string(kPlayField));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().region,
              to.region(firstRoundShape(kLogicalW, kLogicalH, scale.twipsPerPixel)))
        << "the first shape is not the five monsters where the generator puts them";
    EXPECT_EQ(field.geometry, (Rect{0, 0, to.edge(kLogicalW), to.edge(kLogicalH)}));
    // The panel's size is set in twips, 2085 x 600 of them, 8 pixels from the corner.
    const auto panel = waitForGameWindow(x, kScorePanel, game.pid(), 15s);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->geometry,
              to.window({8, 8, 2085 / scale.twipsPerPixel, 600 / scale.twipsPerPixel}));
}

// What one look at the stopped game found: the sprites it could check, and what was wrong.
struct Look {
    int loneMonsters = 0;
    bool cursor = false, marker = false, ink = false;
    int wrong = 0;
    std::ostringstream report;

    void mismatch(const std::string& what)
    {
        if (++wrong <= 8)
            report << " " << what << ";";
    }
    bool complete() const { return loneMonsters > 0 && cursor && marker && ink; }
};

TEST_P(ScaledScreen, EveryPixelOfTheSpritesIsOneOfItsPictureAndEveryPixelOfTheStrokeIsInk)
{
    ASSERT_NO_FATAL_FAILURE(startGame());
    const Picture monster = picture(0), cursor = picture(2), marker = picture(4);
    ASSERT_EQ(monster.width(), 13) << "the pictures did not load";

    // A start point and one stroke, and the pointer elsewhere, all far from where the monsters
    // start. A monster that drifts onto the ink wipes it, and the seal starts again.
    const Point start{1000, 640}, end{1160, 700}, pointer{1090, 500};
    const Point probe = to.point(inkProbe(start, end));
    auto inkWindow = [&] { return findGameWindow(x, kInkWindow, game.pid(), true); };
    auto strokeShows = [&] { return driver.inkHas(inkProbe(start, end)); };
    auto markerShows = [&] { return driver.markerShows(start); };
    auto drawStroke = [&] {
        return driver.clickAt(start) && x.waitFor(markerShows, 5s) && driver.clickAt(end) &&
               x.waitFor(strokeShows, 5s);
    };

    // Checks a sprite whose picture's top-left pixel is at `at` (logical): its outline is in
    // the play field's shape, and wherever the play field shows, each native pixel is the
    // pixel of the picture that the logical pixel holding it stands for.
    auto checkSprite = [&](Look& look, const char* what, const Picture& pic, Point at,
                           const Region& fieldShape, const Region& fieldShows) {
        const Rect box = to.rect({at.x, at.y, pic.width(), pic.height()});
        const Image image = x.grab(x.root(), box);
        for (int y = box.y; y < box.bottom(); ++y)
            for (int xx = box.x; xx < box.right(); ++xx) {
                const int col = to.logicalOf(xx) - at.x, row = to.logicalOf(y) - at.y;
                if (!pic.inShape(col, row))
                    continue;
                std::ostringstream where;
                where << what << " pixel (" << xx << "," << y << ") of picture pixel (" << col
                      << "," << row << ")";
                if (!fieldShape.contains(xx, y))
                    look.mismatch(where.str() + " is not in the shape");
                else if (fieldShows.contains(xx, y) &&
                         image.at(xx - box.x, y - box.y) != pic.at(col, row))
                    look.mismatch(where.str() + " is " +
                                  ::testing::PrintToString(image.at(xx - box.x, y - box.y)) +
                                  ", not " + ::testing::PrintToString(pic.at(col, row)));
            }
    };

    auto lookAtStoppedGame = [&](Look& look) {
        const Region fieldShape = x.shapeRegion(field.id);
        const auto ink = inkWindow();
        const Region inkShape = ink ? x.shapeRegion(ink->id) : Region();
        // Where the ink and the play field overlap, the upper one shows.
        const auto stack = x.topLevelWindows();
        const bool inkAbove = ink && stackIndex(stack, ink->id) > stackIndex(stack, field.id);
        const Region fieldShows = inkAbove ? fieldShape.subtracted(inkShape) : fieldShape;
        const Region inkShows = inkAbove ? inkShape : inkShape.subtracted(fieldShape);

        // A monster that touches no other sprite is a part of the shape that is exactly its
        // outline; the outline's left column and top row are one pixel into the picture.
        for (const Region& part : connectedParts(fieldShape)) {
            const Rect b = part.bounds();
            const Point at{to.logicalOf(b.x) - 1, to.logicalOf(b.y) - 1};
            if (part != to.region(monsterShapeAt(at)))
                continue;
            ++look.loneMonsters;
            checkSprite(look, "monster", monster, at, fieldShape, fieldShows);
        }
        const Region cursorShape = to.region(cursorShapeAt(pointer));
        const Region markerShape = to.region(markerRectAt(start));
        look.cursor = fieldShape.intersected(Region(cursorShape.bounds())) == cursorShape;
        if (look.cursor)
            checkSprite(look, "cursor", cursor, {pointer.x - 8, pointer.y - 8}, fieldShape,
                        fieldShows);
        // The marker's box holds nothing else of the play field's: no monster came near it.
        const Rect markerBox = to.rect({start.x, start.y, marker.width(), marker.height()});
        look.marker = fieldShape.intersected(Region(markerBox)) == markerShape;
        if (look.marker)
            checkSprite(look, "marker", marker, start, fieldShape, fieldShows);
        look.ink = inkShape.contains(probe.x, probe.y);
        if (look.ink && !inkShows.empty()) {
            const Rect b = inkShows.bounds();
            const Image image = x.grab(x.root(), b);
            for (const Rect& r : inkShows.rects())
                for (int y = r.y; y < r.bottom(); ++y)
                    for (int xx = r.x; xx < r.right(); ++xx)
                        if (image.at(xx - b.x, y - b.y) != kBlackInk)
                            look.mismatch("ink pixel (" + std::to_string(xx) + "," +
                                          std::to_string(y) + ") is " +
                                          ::testing::PrintToString(image.at(xx - b.x, y - b.y)));
        }
    };

    std::string last = "no look was taken";
    bool checked = false;
    for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
        if (!(markerShows() && strokeShows())) {
            ASSERT_TRUE(drawStroke() || drawStroke() || drawStroke())
                << "no start marker and stroke after three tries";
        }
        ASSERT_TRUE(driver.pointAt(pointer)) << "the cursor sprite did not come under the pointer";
        // The game is stopped while its windows are read; a look in which a monster had come
        // close to a sprite, or a frame was not yet all painted, is taken again.
        game.kill(SIGSTOP);
        x.sync();
        Look look;
        lookAtStoppedGame(look);
        game.kill(SIGCONT);
        checked = look.complete() && look.wrong == 0;
        if (!checked) {
            std::ostringstream s;
            s << look.loneMonsters << " lone monsters, cursor " << look.cursor << ", marker "
              << look.marker << ", ink " << look.ink << "; " << look.wrong
              << " wrong pixels:" << look.report.str();
            last = s.str();
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_TRUE(checked) << "last look: " << last;
}

// The sizes that a seal is checked at: the logical pixels of the clicks and of the crossing
// tests must agree with what shows also when a logical pixel is more than one native pixel.
class ScaledSeal : public ScaledScreen {};

TEST_P(ScaledSeal, ClicksAndTheSealsCrossingTestsAgreeWithTheSprites)
{
    ASSERT_NO_FATAL_FAILURE(startGame());

    // A right click on the cursor sprite reaches the game: its menu opens.
    ASSERT_TRUE(driver.clickAt({900, 620}, 3))
        << "the cursor sprite did not come under the pointer";
    ASSERT_TRUE(x.waitFor([&] { return driver.menu().has_value(); }, 10s))
        << "no menu after a right click on the cursor sprite";
    x.pressKey(XK_Escape);
    ASSERT_TRUE(x.waitFor([&] { return !driver.menu(); }, 10s));

    // A regular star, drawn in logical pixels far from the monsters: its third, fourth and
    // fifth strokes cross the earlier ones only if the game takes the clicks where the sprites
    // show them.
    const Point centre{1130, 660};
    const std::vector<Point> corners = sealClicks(centre, 80);
    // Each click is followed until the game has taken it, as the game reads the pointer when
    // it handles a click: first the start marker, then each stroke in the ink.
    ASSERT_TRUE(driver.clickAt(corners[0]));
    ASSERT_TRUE(x.waitFor([&] { return driver.markerShows(corners[0]); }, 10s))
        << "no start marker after the first click";
    for (std::size_t i = 1; i < corners.size(); ++i) {
        ASSERT_TRUE(driver.clickAt(corners[i])) << "no sprite under " << corners[i];
        EXPECT_TRUE(
            x.waitFor([&] { return driver.inkHas(inkProbe(corners[i - 1], corners[i])); }, 10s))
            << "stroke " << i << " is not in the ink (a refused crossing?)";
    }

    // The star's centre, inside the inner pentagon, has no ink, and the ink spans the star.
    const auto ink = findGameWindow(x, kInkWindow, game.pid(), true);
    ASSERT_TRUE(ink) << "the ink window is not shown";
    const Region shape = x.shapeRegion(ink->id);
    const Point c = to.point(centre);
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
    const int slack = to.edge(4);
    EXPECT_LE(std::abs(bounds.x - to.edge(minX)), slack) << bounds;
    EXPECT_LE(std::abs(bounds.y - to.edge(minY)), slack) << bounds;
    EXPECT_LE(std::abs(bounds.right() - to.edge(maxX)), slack) << bounds;
    EXPECT_LE(std::abs(bounds.bottom() - to.edge(maxY)), slack) << bounds;
}

INSTANTIATE_TEST_SUITE_P(, ScaledScreen, ::testing::ValuesIn(kScales), caseName<Scale>);
INSTANTIATE_TEST_SUITE_P(, ScaledSeal,
                         ::testing::Values(kScales[2], kScales[4], kScales[5], kScales[8]),
                         caseName<Scale>);

} // namespace
} // namespace kv::e2e
