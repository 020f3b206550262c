// The region canvas: a full-screen window whose region becomes, at each commit, the union of
// the sprites drawn since the last one. Checked on the form's region record and its list of
// paint operations (the offscreen platform keeps masks but never applies them).

#include "region_pictures.h"
#include "screen_fixture.h"
#include "sprite_silhouettes.h"
#include "support/named_cases.h"

#include "platform/form.h"
#include "toolkit/region_canvas.h"
#include "toolkit/shape_data.h"
#include "toolkit/sprite_pictures.h"
#include "toolkit/twips.h"

#include <QColor>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using kv::platform::Form;
using kv::platform::WindowRegion;
using kv::test::fromQt;
using kv::test::rgn;
using kv::test::sameRegion;
using kv::test::toQt;
using namespace kv::toolkit;
using PaintOp = kv::platform::RetainedSurface::PaintOp;
using kv::platform::Colour;

// Gives the region a built-in sprite should cover with its top-left pixel at `at`, taken from the
// hand-drawn pictures and not from the toolkit's tables. An unknown id records a non-fatal failure
// and yields an empty region, so a further shape used in these tests needs its own case here.
QRegion silhouette(int id, QPoint at)
{
    switch (id) {
    case kShapeMonster:
        return kv::test::monsterAt(at);
    case kShapeCursor:
        return kv::test::cursorAt(at);
    case kShapeBanner:
        return kv::test::bannerAt(at);
    case kShapeMarker:
        return kv::test::markerAt(at);
    default:
        ADD_FAILURE() << "no silhouette for shape " << id;
        return {};
    }
}

// The operation that drawing a sprite's picture should leave on the surface. The clip is in window
// pixels, already moved to `at`, and the fill colour keeps its default because a picture is
// painted.
PaintOp painted(int id, QPoint at)
{
    return {pPicture(id), {}, fromQt(at), fromQt(silhouette(id, at))};
}
// The operation for a silhouette: the null picture marks it as a plain fill, and the position
// keeps its default since the clip alone says where the colour goes.
PaintOp filled(const QColor& colour, int id, QPoint at)
{
    return {{}, fromQt(colour), {}, fromQt(silhouette(id, at))};
}

// What a window showed before the canvas was begun on it.
const QRegion kOldRegion = QRegion(500, 500, 40, 40);
// A leftover operation, put on the surface before or between the sprites. No test here draws the
// banner as a sprite, so this entry in a list can't be mistaken for a drawn one.
PaintOp stale()
{
    return painted(kShapeBanner, {100, 100});
}

class Canvas : public kv::test::ToolkitTest {
protected:
    // Draws a sprite at a position in twips and returns the pixel position it landed on.
    QPoint draw(int id, std::int32_t x, std::int32_t y, std::optional<QColor> colour = std::nullopt)
    {
        // The call takes the coordinates by reference and writes the whole-pixel position back,
        // here into this helper's own copies, which is why callers can pass literals.
        DrawRGNSprite(id, field, x, y,
                      colour ? std::optional<Colour>(fromQt(*colour)) : std::nullopt);
        // Converted after the call, from the snapped values: at 15 twips per pixel a request of
        // 160 comes back as 150 and gives pixel 10.
        return {TwipsToPixelX(x), TwipsToPixelY(y)};
    }
    // An empty optional means no sprite since the last begin or commit, which is not the same as a
    // region without pixels. Call it after BeginRGNCanvas, since the canvas state is dereferenced.
    std::optional<QRegion> accumulated() const
    {
        const auto made = canvasState(field)->accumulated();
        return made ? std::optional<QRegion>(toQt(*made)) : std::nullopt;
    }

    // A retained surface records its paint operations, and surfaceOps() returns them in painting
    // order for the comparisons.
    Form field{"Form1", Form::Surface::Retained};
};

// ---- Beginning ------------------------------------------------------------------------------

struct BeginCase {
    const char* name;
    // Twips per pixel, used for both axes.
    double factor;
    int mode;
    double width, height; // as passed
    double widthAfter, heightAfter;
};

class BeginCanvas : public Canvas, public testing::WithParamInterface<BeginCase> {};

TEST_P(BeginCanvas, PutsTheWindowAtTheOriginSizedAsAskedWithAnEmptyFrameAndItsOldRegion)
{
    const BeginCase& c = GetParam();
    useFactor(c.factor);
    // The window starts away from the origin with an old region and an old operation, so the
    // checks below show that beginning the canvas moved it and cleared the surface.
    field.moveTwips(450, 300);
    field.SetWindowRgn(rgn(kOldRegion));
    field.PaintPicture(stale().picture, stale().at, stale().clip());

    BeginRGNCanvas(field, c.mode, c.width, c.height);

    EXPECT_EQ(field.leftTwips(), 0);
    EXPECT_EQ(field.topTwips(), 0);
    EXPECT_EQ(field.widthTwips(), c.widthAfter);
    EXPECT_EQ(field.heightTwips(), c.heightAfter);
    EXPECT_TRUE(field.AutoRedraw());
    // Fatal, because the following lines read through this pointer.
    ASSERT_NE(canvasState(field), nullptr);
    EXPECT_EQ(canvasState(field)->mode, c.mode);
    EXPECT_FALSE(accumulated()) << "nothing is drawn yet";
    EXPECT_TRUE(field.surfaceOps().empty()) << "the surface is cleared";
    // The window keeps what it showed until the first commit.
    EXPECT_EQ(field.windowRegion(), WindowRegion::of(fromQt(kOldRegion)));
}

// A passed -1 takes that dimension from the screen, separately for width and height: ShapeOnlyMode
// passes -1 and 900 and gets 19200 x 900 twips. The full height is the 770 pixels of a maximised
// window, not 800, so factor 15 gives 11550.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BeginCanvas,
    testing::Values(BeginCase{"FullScreen", 15, 1, -1, -1, 1280 * 15, 770 * 15},
                    BeginCase{"FullScreenAtFactor12", 12, 1, -1, -1, 1280 * 12, 770 * 12},
                    BeginCase{"GivenSize", 15, 2, 3000, 1500, 3000, 1500},
                    BeginCase{"ShapeOnlyMode", 15, 0, -1, 900, 1280 * 15, 900}),
    caseName<BeginCase>);

// ---- Drawing --------------------------------------------------------------------------------

struct SnapCase {
    const char* name;
    double factorX, factorY;
    std::int32_t x, y;         // twips passed in
    std::int32_t xBack, yBack; // twips handed back
    QPoint pixels;             // where the picture's top-left pixel goes
};

class SpriteSnap : public Canvas, public testing::WithParamInterface<SnapCase> {};

TEST_P(SpriteSnap, WritesTheWholePixelPositionBackAndDrawsThere)
{
    const SnapCase& c = GetParam();
    useFactors(c.factorX, c.factorY);
    BeginRGNCanvas(field, 1, -1, -1);
    // Variables, since the call writes the snapped position back into them.
    std::int32_t x = c.x, y = c.y;

    DrawRGNSprite(kShapeMonster, field, x, y);

    EXPECT_EQ(x, c.xBack);
    EXPECT_EQ(y, c.yBack);
    ASSERT_TRUE(accumulated());
    EXPECT_TRUE(sameRegion(*accumulated(), kv::test::monsterAt(c.pixels)));
    // Comparing the complete list also shows that one draw in this mode adds a single operation.
    EXPECT_EQ(field.surfaceOps(), std::vector<PaintOp>{painted(kShapeMonster, c.pixels)});
}

// The division cuts toward zero and the pixel is multiplied back: 29 / 15 = 1 gives 15, -20 / 15 =
// -1 gives -15, and -7 gives 0 rather than -15. At factor 12, 30 / 12 = 2 gives 24. In the last
// case 29 becomes 15 across but 24 down, so swapped factors would show.
INSTANTIATE_TEST_SUITE_P(
    Twips, SpriteSnap,
    testing::Values(SnapCase{"DownToAWholePixel", 15, 15, 29, 29, 15, 15, {1, 1}},
                    SnapCase{"AlreadyWhole", 15, 15, 150, 300, 150, 300, {10, 20}},
                    SnapCase{"NegativeTowardZero", 15, 15, -20, -7, -15, 0, {-1, 0}},
                    SnapCase{"Factor12", 12, 12, 29, 30, 24, 24, {2, 2}},
                    SnapCase{"AxesKeepTheirOwnFactor", 15, 12, 29, 29, 15, 24, {1, 2}}),
    caseName<SnapCase>);

TEST_F(Canvas, SpritesOfAFrameAccumulateWhileTheWindowKeepsItsRegionUntilTheCommit)
{
    field.SetWindowRgn(rgn(kOldRegion));
    BeginRGNCanvas(field, 1, -1, -1);
    // The three sprites land at (10,10), (40,0) and (0,30) and don't touch, so one missing from
    // the union leaves a visible hole in the comparison.
    const QPoint a = draw(kShapeMonster, 150, 150);
    const QPoint b = draw(kShapeCursor, 600, 0);
    const QPoint c = draw(kShapeMarker, 0, 450);
    const QRegion frame = kv::test::monsterAt(a) | kv::test::cursorAt(b) | kv::test::markerAt(c);

    ASSERT_TRUE(accumulated());
    EXPECT_TRUE(sameRegion(*accumulated(), frame));
    EXPECT_EQ(field.windowRegion(), WindowRegion::of(fromQt(kOldRegion)));

    CommitRGNCanvas(field);
    EXPECT_EQ(field.windowRegion(), WindowRegion::of(fromQt(frame)));
}

struct ModeCase {
    const char* name;
    int mode;
    // False for the modes that add the shape to the region and leave the surface alone.
    bool paints;
    std::optional<QColor> colour;     // passed to each draw
    // The fill colour to expect, empty when the mode lays no fill over the picture.
    std::optional<QColor> silhouette; // filled over each picture
};

class CanvasMode : public Canvas, public testing::WithParamInterface<ModeCase> {};

TEST_P(CanvasMode, DecidesWhatEachSpritePaintsWhileItsShapeAlwaysJoinsTheRegion)
{
    const ModeCase& c = GetParam();
    // Differs from the colour the cases pass to the draws, so a fill shows which of the two it
    // took.
    field.setBackColor({0, 128, 0});
    BeginRGNCanvas(field, c.mode, -1, -1);
    // Something already on the surface: the painting modes clear it before the first sprite,
    // the others leave it.
    field.PaintPicture(stale().picture, stale().at, stale().clip());

    const QPoint a = draw(kShapeMonster, 150, 150, c.colour);
    const QPoint b = draw(kShapeCursor, 450, 0, c.colour);

    std::vector<PaintOp> expected;
    if (!c.paints)
        expected.push_back(stale());
    // Expected sprite by sprite, a picture followed by its own fill, and not the pictures first
    // and the fills after them.
    for (auto [id, at] : {std::pair{kShapeMonster, a}, std::pair{kShapeCursor, b}}) {
        if (c.paints)
            expected.push_back(painted(id, at));
        if (c.silhouette)
            expected.push_back(filled(*c.silhouette, id, at));
    }
    EXPECT_EQ(field.surfaceOps(), expected);
    ASSERT_TRUE(accumulated());
    EXPECT_TRUE(sameRegion(*accumulated(), kv::test::monsterAt(a) | kv::test::cursorAt(b)));
}

// Mode 7 stands for an unknown mode and must act like 0. A passed colour counts in mode 2, which
// falls back to the window's back colour when none is given; modes 7 and 1 ignore it.
INSTANTIATE_TEST_SUITE_P(
    Modes, CanvasMode,
    testing::Values(ModeCase{"ShapeOnly", 0, false, std::nullopt, std::nullopt},
                    ModeCase{"AnyOtherModeIsShapeOnly", 7, false, QColor(200, 0, 0), std::nullopt},
                    ModeCase{"Pictures", 1, true, std::nullopt, std::nullopt},
                    ModeCase{"PicturesIgnoreAColour", 1, true, QColor(200, 0, 0), std::nullopt},
                    ModeCase{"SilhouettesInBackColor", 2, true, std::nullopt, QColor(0, 128, 0)},
                    ModeCase{"SilhouettesInTheGivenColour", 2, true, QColor(200, 0, 0),
                             QColor(200, 0, 0)}),
    caseName<ModeCase>);

// The first draw after a begin or a commit clears the surface and later draws add to it. The first
// two monsters lie 10 pixels apart and are 13 wide, so their boxes overlap, yet both operations
// must be kept in order.
TEST_F(Canvas, PicturesModeClearsOnlyBeforeTheFirstSpriteOfEachFrame)
{
    BeginRGNCanvas(field, 1, -1, -1);
    const QPoint a = draw(kShapeMonster, 150, 150);
    const QPoint b = draw(kShapeMonster, 300, 150);
    EXPECT_EQ(field.surfaceOps(),
              (std::vector<PaintOp>{painted(kShapeMonster, a), painted(kShapeMonster, b)}));

    CommitRGNCanvas(field);
    EXPECT_EQ(field.surfaceOps().size(), 2u) << "the committed frame stays on the surface";

    // This draw, and not the commit before it, removes the two operations of the old frame.
    const QPoint c = draw(kShapeCursor, 600, 600);
    EXPECT_EQ(field.surfaceOps(), std::vector<PaintOp>{painted(kShapeCursor, c)});
    const QPoint d = draw(kShapeMonster, 0, 0);
    EXPECT_EQ(field.surfaceOps(),
              (std::vector<PaintOp>{painted(kShapeCursor, c), painted(kShapeMonster, d)}));
}

// The canvas tells the window when its region is exactly the pixels its surface paints (each
// sprite painted through its whole shape and nothing else on the surface): the window may then
// paint again only the sprites that changed.
class CanvasCover;
struct CoverCase {
    const char* name;
    int mode;
    // Draws the case's frame through the fixture. Taking the fixture by reference is why the class
    // is declared ahead of this struct.
    std::function<void(CanvasCover&)> frame;
    bool covered;
};

// The case lambdas are not members, so they reach the protected helpers of Canvas through the
// public methods here.
class CanvasCover : public Canvas, public testing::WithParamInterface<CoverCase> {
public:
    void drawSprite(int id, std::int32_t x, std::int32_t y) { draw(id, x, y); }
    Form& form() { return field; }
    bool covered() const { return canvasState(field)->surfaceIsTheSprites(field); }
};

TEST_P(CanvasCover, SaysWhetherTheSurfaceIsTheFramesSpritesAndNothingElse)
{
    const CoverCase& c = GetParam();
    BeginRGNCanvas(field, c.mode, -1, -1);
    // In the painting modes the first sprite clears this away; in shape-only mode, or when nothing
    // is drawn, it stays on the surface.
    field.PaintPicture(stale().picture, stale().at, stale().clip());
    c.frame(*this);
    // Must be asked before the commit, which resets the frame and turns the answer to false, as
    // the last check shows.
    EXPECT_EQ(covered(), c.covered);
    // Whatever it said, the window gets the frame's region.
    const std::optional<QRegion> h = accumulated();
    CommitRGNCanvas(field);
    // A frame without sprites takes the region off the window instead of giving it an empty one.
    EXPECT_EQ(field.windowRegion(), h ? WindowRegion::of(fromQt(*h)) : WindowRegion::none());
    EXPECT_FALSE(canvasState(field)->surfaceIsTheSprites(field)) << "a new frame has no sprite";
}

// A shape of the user's table, which has no picture of its own.
void withUserShape(const std::function<void()>& body)
{
    // The table is shared by the tests, so entry 0 is kept and put back after the body; otherwise
    // a later test would find this shape in it.
    const UserRGNShape kept = UserRGNShapeTable[0];
    UserRGNShape& shape = UserRGNShapeTable[0];
    shape = {};
    // The header's bounds repeat rects[0], so the two have to be changed together.
    shape.rdh = {32, 1, 1, 16, {0, 0, 10, 10}};
    shape.rects[0] = {0, 0, 10, 10};
    body();
    UserRGNShapeTable[0] = kept;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CanvasCover,
    testing::Values(
        CoverCase{"PicturesOfSprites", kCanvasPictures,
                  [](CanvasCover& t) {
                      t.drawSprite(kShapeMonster, 150, 150);
                      // At 15 twips per pixel 160 snaps to 150, so this monster lands exactly on
                      // the first: sprites lying on top of each other still count as covering the
                      // region.
                      t.drawSprite(kShapeMonster, 160, 160);
                      t.drawSprite(kShapeCursor, 900, 600);
                  },
                  true},
        CoverCase{"Silhouettes", kCanvasSilhouettes,
                  [](CanvasCover& t) { t.drawSprite(kShapeMarker, 300, 300); }, true},
        CoverCase{"NothingDrawn", kCanvasPictures, [](CanvasCover&) {}, false},
        CoverCase{"ShapesOnly", kCanvasShapeOnly,
                  [](CanvasCover& t) { t.drawSprite(kShapeMonster, 150, 150); }, false},
        CoverCase{"SomethingElsePaintedBetweenTheSprites", kCanvasPictures,
                  [](CanvasCover& t) {
                      t.drawSprite(kShapeMonster, 150, 150);
                      // Painted straight on the form, past the canvas. Its pixels are on the
                      // surface but not in the region, which breaks the match.
                      t.form().PaintPicture(stale().picture, stale().at, stale().clip());
                      t.drawSprite(kShapeCursor, 900, 600);
                  },
                  false},
        CoverCase{
            "SomethingElsePaintedAfterTheLastSprite", kCanvasPictures,
            [](CanvasCover& t) {
                t.drawSprite(kShapeMonster, 150, 150);
                // Another direct paint, this time with no sprite after it, so the answer can't
                // depend on a later draw noticing the change.
                t.form().FillRgn(kv::platform::Region(kv::platform::Rect(0, 0, 5, 5)), {1, 2, 3});
            },
            false},
        CoverCase{"TheSurfaceClearedAfterTheSprites", kCanvasPictures,
                  [](CanvasCover& t) {
                      t.drawSprite(kShapeMonster, 150, 150);
                      // The region still holds the monster while the surface no longer paints it.
                      t.form().Cls();
                  },
                  false},
        CoverCase{"AShapeWithoutAPicture", kCanvasPictures,
                  [](CanvasCover& t) {
                      withUserShape([&] {
                          t.drawSprite(kShapeMonster, 150, 150);
                          // The shape joins the region as a 10 x 10 square at (40,40), but there
                          // is no picture to fill it, so the region is larger than what the
                          // surface paints.
                          t.drawSprite(kUserShapeBase, 600, 600);
                      });
                  },
                  false}),
    caseName<CoverCase>);

// ---- Committing -----------------------------------------------------------------------------

TEST_F(Canvas, CommitHandsTheUnionToTheWindowAndResetsTheFrameBeforeLettingMessagesRun)
{
    BeginRGNCanvas(field, 1, -1, -1);
    const QPoint a = draw(kShapeMonster, 150, 150);
    const QPoint b = draw(kShapeCursor, 450, 0);
    const QRegion frame = kv::test::monsterAt(a) | kv::test::cursorAt(b);
    std::optional<WindowRegion> regionWhileYielding;
    // Starts as a non-empty dummy, so finding it empty afterwards proves that the callback ran and
    // saw the frame already reset.
    std::optional<QRegion> accumulatedWhileYielding{QRegion(1, 1, 1, 1)};
    // Runs inside the commit, while messages are let through, and records what a message handler
    // would see at that moment.
    services.onYield = [&] {
        regionWhileYielding = field.windowRegion();
        accumulatedWhileYielding = accumulated();
    };

    CommitRGNCanvas(field);

    EXPECT_EQ(services.yields, 1);
    EXPECT_EQ(regionWhileYielding, WindowRegion::of(fromQt(frame)));
    EXPECT_FALSE(accumulatedWhileYielding);
    EXPECT_EQ(field.windowRegion(), WindowRegion::of(fromQt(frame)));
    EXPECT_FALSE(accumulated());
    EXPECT_EQ(canvasState(field)->mode, 1) << "the mode survives the commit";
}

TEST_F(Canvas, CommittingWithNothingDrawnRemovesTheRegionSoTheWholeWindowShows)
{
    BeginRGNCanvas(field, 1, -1, -1);
    draw(kShapeMonster, 150, 150);
    CommitRGNCanvas(field);
    ASSERT_EQ(field.windowRegion().kind, WindowRegion::Kind::Shaped);

    CommitRGNCanvas(field);
    EXPECT_EQ(field.windowRegion(), WindowRegion::none());

    // An empty region hides the whole window, while no region shows all of it; committing without
    // sprites turns the first state into the second.
    field.SetWindowRgn(rgn(QRegion())); // showing nothing
    BeginRGNCanvas(field, 1, -1, -1);
    CommitRGNCanvas(field);
    EXPECT_EQ(field.windowRegion(), WindowRegion::none());
}

TEST_F(Canvas, ASpriteDrawnWhileTheCommitLetsMessagesRunStartsAFreshFrame)
{
    BeginRGNCanvas(field, 1, -1, -1);
    const QPoint a = draw(kShapeMonster, 150, 150);
    const QPoint b = draw(kShapeCursor, 450, 0);
    const QRegion committed = kv::test::monsterAt(a) | kv::test::cursorAt(b);
    QPoint c;
    std::vector<PaintOp> opsAfterInnerDraw;
    // Limits the inner draw to one pass. The second commit below lets messages run too and would
    // otherwise get another marker.
    bool redrawn = false;
    services.onYield = [&] {
        if (redrawn)
            return;
        redrawn = true;
        c = draw(kShapeMarker, 900, 900); // the input notification's redraw, say
        opsAfterInnerDraw = field.surfaceOps();
    };

    CommitRGNCanvas(field);

    EXPECT_EQ(opsAfterInnerDraw, std::vector<PaintOp>{painted(kShapeMarker, c)})
        << "the inner draw is the first of a new frame and clears the surface";
    EXPECT_EQ(field.windowRegion(), WindowRegion::of(fromQt(committed)));
    // The marker outlives the outer commit because the frame is reset before messages run; a reset
    // after them would lose it.
    ASSERT_TRUE(accumulated());
    EXPECT_TRUE(sameRegion(*accumulated(), kv::test::markerAt(c)));

    CommitRGNCanvas(field);
    EXPECT_EQ(field.windowRegion(), WindowRegion::of(fromQt(kv::test::markerAt(c))));
}

TEST_F(Canvas, BeginningAgainReturnsToAnEmptyFrameWithTheNewMode)
{
    BeginRGNCanvas(field, 1, -1, -1);
    draw(kShapeMonster, 150, 150);

    // Begins again without a commit, so the monster drawn above is dropped and doesn't reach the
    // window's region.
    BeginRGNCanvas(field, 0, -1, -1);
    EXPECT_FALSE(accumulated());
    EXPECT_EQ(canvasState(field)->mode, 0);
    EXPECT_TRUE(field.surfaceOps().empty());

    const QPoint a = draw(kShapeMonster, 300, 300);
    EXPECT_TRUE(field.surfaceOps().empty()) << "shape-only mode paints nothing";
    CommitRGNCanvas(field);
    EXPECT_EQ(field.windowRegion(), WindowRegion::of(fromQt(kv::test::monsterAt(a))));
}

} // namespace
