// The shape table and what is built on it without a canvas: a shape's region at a place in
// twips, the two failures that end the program, windows sized and shaped after one shape, and
// the overlap test of two shaped windows.

#include "region_pictures.h"
#include "screen_fixture.h"
#include "sprite_silhouettes.h"
#include "support/named_cases.h"

#include "platform/form.h"
#include "toolkit/region_canvas.h"
#include "toolkit/shape_regions.h"
#include "toolkit/sprite_pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using kv::platform::Form;
using kv::platform::WindowRegion;
using kv::test::fromQt;
using kv::test::ProcessEnded;
using kv::test::regionFromRows;
using kv::test::rgn;
using kv::test::sameRegion;
using kv::test::toQt;
using namespace kv::toolkit;

// Compares raw bytes, padding included. The reference record is static because static storage is
// zeroed as a whole before it is initialised, so its padding bytes are zero too; a local one would
// give no such promise.
template <class Record> bool allZero(const Record& record)
{
    static const Record zero{};
    return std::memcmp(&record, &zero, sizeof(Record)) == 0;
}

// ---- The table ------------------------------------------------------------------------------

class ShapeTable : public kv::test::ToolkitTest {};

// Checks the header of each loaded record against the layout Win32 uses for region data, then
// checks that the slot after the last built-in shape was not written.
TEST_F(ShapeTable, LoadingFillsIdsZeroToFourAsRegionRecordsAndLeavesIdFiveZero)
{
    // Clearing first means that whatever ids 0 to 4 hold afterwards came from this load, and that
    // a zero id 5 was left alone by it.
    RGNShapeTable = {};
    LoadRGNData();

    struct Expected {
        std::uint32_t nCount;
        RGNRect bound;
    };
    const std::array<Expected, 5> expected = {{{12, {1, 1, 11, 11}},
                                               {18, {1, 1, 11, 11}},
                                               {9, {1, 1, 15, 15}},
                                               {1, {1, 1, 61, 16}},
                                               {1, {1, 1, 10, 16}}}};
    for (int id = 0; id < 5; ++id) {
        const RGNDataHeader& h = RGNShapeTable[id].rdh;
        // 32 is the size of a Win32 region data header: four 4-byte fields followed by a 16-byte
        // bounding rectangle. Type 1 marks the data as a list of rectangles.
        EXPECT_EQ(h.dwSize, 32u) << "id " << id;
        EXPECT_EQ(h.iType, 1u) << "id " << id;
        EXPECT_EQ(h.nCount, expected[id].nCount) << "id " << id;
        // A rectangle is four 4-byte numbers, so id 0 with its 12 rectangles must announce 12 * 16
        // = 192 bytes.
        EXPECT_EQ(h.nRgnSize, 16 * h.nCount) << "id " << id;
        EXPECT_EQ(h.rcBound, expected[id].bound) << "id " << id;
    }
    EXPECT_TRUE(allZero(RGNShapeTable[5]));
}

TEST_F(ShapeTable, TheUserTableStaysEmptyWhateverTheToolkitDoes)
{
    Form canvas("Form1", Form::Surface::Retained), probe("Form4", Form::Surface::Retained);
    // With the flag at 0 the built-in table is loaded again during this test, so loading is
    // covered along with drawing, committing and window shaping.
    RGNDataLoaded = 0;
    BeginRGNCanvas(canvas, 1, -1, -1);
    std::int32_t x = 150, y = 150;
    DrawRGNSprite(kShapeMonster, canvas, x, y);
    CommitRGNCanvas(canvas);
    MakeRGNWindow(kShapeMonster, probe, true);

    for (const UserRGNShape& entry : UserRGNShapeTable)
        EXPECT_TRUE(allZero(entry));
}

// One way of reaching the shape table first. The callable gets a fresh form and must do enough to
// need a shape's data.
struct LoaderCase {
    const char* name;
    std::function<void(Form&)> firstUse;
};

class ShapesLoadedBy : public kv::test::ToolkitTest,
                       public testing::WithParamInterface<LoaderCase> {};

TEST_P(ShapesLoadedBy, TheFirstCanvasOrWindowShapingLoadsTheTableBeforeUsingIt)
{
    // Both the records and the flag are reset. Clearing the table alone would leave a flag from an
    // earlier load, which says there is nothing to do.
    RGNShapeTable = {};
    RGNDataLoaded = 0;
    Form form("Form4", Form::Surface::Retained);

    GetParam().firstUse(form);

    // A finished load is recorded as -1, not 1, so code that compares the flag with 1 would miss
    // it.
    EXPECT_EQ(RGNDataLoaded, -1);
    // The marker is id 4, the last filled record, so a load that stopped early shows up here. The
    // empty message list then shows that the first use did not run into an unfilled shape.
    EXPECT_EQ(RGNShapeTable[kShapeMarker].rdh.dwSize, 32u);
    EXPECT_TRUE(services.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(FirstUse, ShapesLoadedBy,
                         testing::Values(LoaderCase{"BeginRGNCanvas",
                                                    [](Form& f) {
                                                        BeginRGNCanvas(f, 1, -1, -1);
                                                        std::int32_t x = 0, y = 0;
                                                        DrawRGNSprite(kShapeCursor, f, x, y);
                                                    }},
                                         LoaderCase{"MakeRGNWindow",
                                                    [](Form& f) {
                                                        MakeRGNWindow(kShapeCursor, f, false);
                                                    }}),
                         caseName<LoaderCase>);

// ---- A shape's region -----------------------------------------------------------------------

struct ShapeCase {
    const char* name;
    int id;
    // Draws the expected region at a given pixel position from the sprite silhouettes, so the
    // table's rectangles are checked against a picture and not against themselves.
    QRegion (*silhouette)(QPoint);
};

class ShapeRegion : public kv::test::ToolkitTest, public testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeRegion, IsThePicturesSilhouetteWithItsTopLeftAtTheOrigin)
{
    const ShapeCase& c = GetParam();
    EXPECT_TRUE(sameRegion(CreateRGNFromData(c.id, 0, 0), c.silhouette({0, 0})));
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, ShapeRegion,
                         testing::Values(ShapeCase{"Monster", kShapeMonster, kv::test::monsterAt},
                                         ShapeCase{"BlueMonster", kShapeBlueMonster,
                                                   kv::test::blueMonsterAt},
                                         ShapeCase{"Cursor", kShapeCursor, kv::test::cursorAt},
                                         ShapeCase{"Banner", kShapeBanner, kv::test::bannerAt},
                                         ShapeCase{"Marker", kShapeMarker, kv::test::markerAt}),
                         caseName<ShapeCase>);

// One position to convert: factor is the number of twips in a pixel, and pixels is where the shape
// must land.
struct PlaceCase {
    const char* name;
    double factor;
    // Doubles, because a position may carry a fraction of a twip. Division drops the remainder: 29
    // twips at 15 a pixel is 1 pixel, and -20 is -1, where rounding down would give -2.
    double x, y; // twips
    QPoint pixels;
};

class ShapePlaced : public kv::test::ToolkitTest, public testing::WithParamInterface<PlaceCase> {};

TEST_P(ShapePlaced, MovesByTheTwipsPositionConvertedToPixels)
{
    const PlaceCase& c = GetParam();
    // The factor has to be set before the region is made, since the conversion happens inside
    // CreateRGNFromData. The same 29 twips give 1 pixel at factor 15 and 2 at factor 12.
    useFactor(c.factor);
    EXPECT_TRUE(
        sameRegion(CreateRGNFromData(kShapeMonster, c.x, c.y), kv::test::monsterAt(c.pixels)));
}

INSTANTIATE_TEST_SUITE_P(
    Twips, ShapePlaced,
    testing::Values(PlaceCase{"Origin", 15, 0, 0, {0, 0}},
                    PlaceCase{"TruncatesToWholePixels", 15, 29, 30, {1, 2}},
                    PlaceCase{"NegativeTruncatesTowardZero", 15, -20, -7, {-1, 0}},
                    PlaceCase{"HalfTwipRoundsToEvenFirst", 15, 22.5, 45, {1, 3}},
                    PlaceCase{"OnlyXMoves", 15, 150, 0, {10, 0}},
                    PlaceCase{"Factor12", 12, 29, 30, {2, 2}}),
    caseName<PlaceCase>);

class UnfilledShape : public kv::test::ToolkitTest, public testing::WithParamInterface<int> {};

// Ending the program surfaces here as a ProcessEnded exception, which lets the test go on to check
// that exactly one message was shown and one end was requested.
TEST_P(UnfilledShape, ShowsTheRegionDataMessageAndEndsTheProgram)
{
    EXPECT_THROW(CreateRGNFromData(GetParam(), 150, 150), ProcessEnded);
    EXPECT_EQ(services.messages, std::vector<std::string>{"It failed in reading of region data."});
    EXPECT_EQ(services.ended, 1);
}

// Id 5 is the built-in slot that loading leaves zero; 10000 and 10007 are user ids, whose table
// stays empty. The lambda puts "Id" before the number to name each case, as in Id10007.
INSTANTIATE_TEST_SUITE_P(NeverFilled, UnfilledShape, testing::Values(5, 10000, 10007),
                         [](const auto& info) { return "Id" + std::to_string(info.param); });

// ---- Windows after one shape ----------------------------------------------------------------

// A window that already shows something else: another region, a picture, and no AutoRedraw.
void dirty(Form& form)
{
    // 3000 twips differs from both 195 and 210, so a size that MakeRGNWindow failed to set cannot
    // pass unnoticed.
    form.setWidthTwips(3000);
    form.setHeightTwips(3000);
    form.SetWindowRgn(rgn(QRegion(0, 0, 100, 100)));
    form.PaintPicture(pPicture(kShapeCursor), {40, 40}, fromQt(QRegion(40, 40, 16, 16)));
}

struct MakeCase {
    const char* name;
    bool withPicture;
    double factor;
};

class MakeWindow : public kv::test::ToolkitTest, public testing::WithParamInterface<MakeCase> {};

// Starts from a window that is already in use, so the checks cover what MakeRGNWindow must undo as
// well as what it must set up.
TEST_P(MakeWindow, LeavesTheWindow195By210TwipsShapedLikeTheMonsterWithItsPictureWhenAsked)
{
    const MakeCase& c = GetParam();
    // The size is expected in twips at either factor: 195 by 210 is 13 by 14 pixels at 15 twips a
    // pixel, and stays 195 by 210 when the factor is 12.
    useFactor(c.factor);
    Form probe("Form4", Form::Surface::Retained);
    dirty(probe);

    MakeRGNWindow(kShapeMonster, probe, c.withPicture);

    EXPECT_EQ(probe.widthTwips(), 195);
    EXPECT_EQ(probe.heightTwips(), 210);
    EXPECT_TRUE(probe.AutoRedraw());
    EXPECT_EQ(probe.windowRegion().kind, WindowRegion::Kind::Shaped);
    EXPECT_TRUE(sameRegion(probe.GetWindowRgn(), kv::test::monsterAt({0, 0})));
    // The complete list of paint operations is compared. It must hold just the monster, or nothing
    // when no picture was asked for, so the cursor painted by dirty() has to be gone in both
    // cases.
    std::vector<kv::platform::RetainedSurface::PaintOp> ops;
    if (c.withPicture)
        ops.push_back({pPicture(kShapeMonster), {}, {0, 0}, fromQt(kv::test::monsterAt({0, 0}))});
    EXPECT_EQ(probe.surfaceOps(), ops);
}

INSTANTIATE_TEST_SUITE_P(Probe, MakeWindow,
                         testing::Values(MakeCase{"WithPicture", true, 15},
                                         MakeCase{"WithoutPicture", false, 15},
                                         MakeCase{"WithPictureAtFactor12", true, 12}),
                         caseName<MakeCase>);

// The twips size expected after the call; for an id without a fixed size this is the size the form
// had before.
struct SizeCase {
    const char* name;
    int id;
    double width, height;
};

class SizeWindow : public kv::test::ToolkitTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(SizeWindow, GivesEachBuiltInShapeItsFixedTwipsSizeAndLeavesOtherIdsAlone)
{
    const SizeCase& c = GetParam();
    useFactor(12); // the sizes are fixed twips, whatever the screen
    Form form("Form4", Form::Surface::Retained);
    // 1000 by 2000 matches none of the fixed sizes, so ids 5 and 10000 pass only if the call
    // really leaves the form as it was.
    form.setWidthTwips(1000);
    form.setHeightTwips(2000);

    SizeRGNWindow(c.id, form);

    EXPECT_EQ(form.widthTwips(), c.width);
    EXPECT_EQ(form.heightTwips(), c.height);
}

// The sizes are whole pixels at 15 twips each: the banner's 930 by 255 is 62 by 17, one more than
// the right and bottom bounds of 61 and 16 in its record.
INSTANTIATE_TEST_SUITE_P(
    Ids, SizeWindow,
    testing::Values(SizeCase{"Monster", 0, 195, 210}, SizeCase{"BlueMonster", 1, 195, 210},
                    SizeCase{"Cursor", 2, 240, 240}, SizeCase{"Banner", 3, 930, 255},
                    SizeCase{"Marker", 4, 165, 255}, SizeCase{"UnfilledId", 5, 1000, 2000},
                    SizeCase{"UserId", 10000, 1000, 2000}),
    caseName<SizeCase>);

// Covers columns 20 to 23 of rows 0 and 1, clear of a marker placed at row 2. The union therefore
// differs from either region alone, and a merge cannot be mistaken for a replacement.
const QRegion kBlock = regionFromRows({"####", "####"}, {20, 0});

struct ShapeWindowCase {
    const char* name;
    // No value means the window has no region at all, which is a different starting state from
    // having an empty one. Merging must end with the marker alone in both.
    std::optional<QRegion> before;
    bool merge;
    QRegion after;
};

class SetWindowShape : public kv::test::ToolkitTest,
                       public testing::WithParamInterface<ShapeWindowCase> {};

TEST_P(SetWindowShape, ReplacesTheRegionOrUnitesWithItWhenMerging)
{
    const ShapeWindowCase& c = GetParam();
    Form form("Form4", Form::Surface::Retained);
    form.SetWindowRgn(rgn(c.before));

    // 150 and 30 twips are 10 and 2 pixels at 15 twips a pixel, which is where the expected
    // markers are drawn.
    SetRGNWindowShape(kShapeMarker, form, 150, 30, c.merge);

    EXPECT_TRUE(sameRegion(form.GetWindowRgn(), c.after));
    EXPECT_TRUE(services.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Merge, SetWindowShape,
    testing::Values(
        ShapeWindowCase{"Replaces", kBlock, false, kv::test::markerAt({10, 2})},
        ShapeWindowCase{"MergeUnites", kBlock, true, kBlock | kv::test::markerAt({10, 2})},
        ShapeWindowCase{"MergeWithNoRegion", std::nullopt, true, kv::test::markerAt({10, 2})},
        ShapeWindowCase{"MergeWithAnEmptyRegion", QRegion(), true, kv::test::markerAt({10, 2})}),
    caseName<ShapeWindowCase>);

class WindowShapeFailure : public kv::test::ToolkitTest {};

TEST_F(WindowShapeFailure, ShapingAnUnloadedWindowShowsThePlasticSurgeryMessageAndEnds)
{
    Form form("Form4", Form::Surface::Retained);
    // Unloading comes first so that shaping fails on the window itself; the monster's data is
    // valid, which is why the message differs from the one for unfilled shapes.
    form.Unload();

    EXPECT_THROW(SetRGNWindowShape(kShapeMonster, form, 0, 0, false), ProcessEnded);
    EXPECT_EQ(services.messages,
              std::vector<std::string>{"It failed in plastic surgery of a window."});
    EXPECT_EQ(services.ended, 1);
    EXPECT_EQ(form.windowRegion().kind, WindowRegion::Kind::None);
}

// ---- Overlap --------------------------------------------------------------------------------

struct OverlapCase {
    const char* name;
    std::optional<QRegion> a;
    QPoint aAt; // twips
    std::optional<QRegion> b;
    QPoint bAt;
    bool overlap;
};

class Overlap : public kv::test::ToolkitTest, public testing::WithParamInterface<OverlapCase> {};

// Sharing pixels is not enough: the shared area must need at least two rectangles to describe it.
// A missing or empty region on either side counts as no overlap.
TEST_P(Overlap, CountsOnlyAnIntersectionOfMoreThanOneRectangle)
{
    const OverlapCase& c = GetParam();
    Form ink("Form2", Form::Surface::Retained), probe("Form4", Form::Surface::Retained);
    ink.moveTwips(c.aAt.x(), c.aAt.y());
    ink.SetWindowRgn(rgn(c.a));
    probe.moveTwips(c.bAt.x(), c.bAt.y());
    probe.SetWindowRgn(rgn(c.b));

    EXPECT_EQ(IsRGNOverlap(ink, probe), c.overlap)
        << "ink\n"
        << kv::test::drawRegion(toQt(ink.GetWindowRgn())) << "probe\n"
        << kv::test::drawRegion(toQt(probe.GetWindowRgn()));
}

// Moved by 75 twips, or 5 pixels, each way, two of these share one 5 by 5 patch. Moved by 150
// twips, or 10 pixels, they only touch edge to edge and share nothing.
const QRegion kSquare = QRegion(0, 0, 10, 10);
// An L shape. The 4 by 4 block starting at column 2 meets it in columns 2 to 3 of the upper two
// rows and 2 to 5 of the lower two, which takes two rectangles.
const QRegion kCorner = regionFromRows({
    "####......",
    "####......",
    "##########",
    "##########",
});
// Two blocks a little right of the window's edge, and a bar that reaches both only when it
// lies 10 pixels further right than its own window's edge.
const QRegion kTwoBlocksRight = regionFromRows(
    {
        "####",
        "####",
        "....",
        "####",
        "####",
    },
    {10, 0});
// With the probe 150 twips right of the ink, this bar moves to columns 10 to 13 and meets both
// blocks. With the positions swapped it moves the other way and meets neither, so a reversed sign
// fails both cases.
const QRegion kBarAtLeft = regionFromRows({
    "####",
    "####",
    "####",
    "####",
    "####",
});
// The vertical counterpart: 150 twips further down puts the bar on rows 10 and 11, where the gap
// in column 2 splits the shared area into two rectangles.
const QRegion kTwoBlocksBelow = regionFromRows(
    {
        "##.##",
        "##.##",
    },
    {0, 10});
const QRegion kBarAtTop = regionFromRows({
    "#####",
    "#####",
});
// Dots one pixel wide make the result depend on the exact offset. At offset 0 both coincide,
// giving two rectangles; a single pixel sideways would leave nothing shared.
const QRegion kTwoDots = regionFromRows({
    "#",
    ".",
    "#",
});

INSTANTIATE_TEST_SUITE_P(
    Windows, Overlap,
    testing::Values(
        // Two plain rectangles always meet in one rectangle: the game's rule says no overlap.
        OverlapCase{"SingleRectanglePatchIsNone", kSquare, {0, 0}, kSquare, {75, 75}, false},
        OverlapCase{
            "PatchNeedingTwoRectangles", kCorner, {0, 0}, QRegion(2, 0, 4, 4), {0, 0}, true},
        OverlapCase{"Apart", kSquare, {0, 0}, kSquare, {150, 0}, false},
        OverlapCase{"ProbeWithoutRegion", kCorner, {0, 0}, std::nullopt, {0, 0}, false},
        OverlapCase{"InkWithoutRegion", std::nullopt, {0, 0}, kCorner, {0, 0}, false},
        OverlapCase{"ProbeWithEmptyRegion", kCorner, {0, 0}, QRegion(), {0, 0}, false},
        OverlapCase{"ProbeRightOfInk", kTwoBlocksRight, {300, 0}, kBarAtLeft, {450, 0}, true},
        OverlapCase{"ProbeLeftOfInk", kTwoBlocksRight, {450, 0}, kBarAtLeft, {300, 0}, false},
        OverlapCase{"ProbeBelowInk", kTwoBlocksBelow, {0, 300}, kBarAtTop, {0, 450}, true},
        // The offset is the twips difference in pixels (2 twips: none), not the difference of
        // the windows' pixel positions (0 and 1).
        OverlapCase{"OffsetOfTheTwipsDifference", kTwoDots, {14, 0}, kTwoDots, {16, 0}, true}),
    caseName<OverlapCase>);

// Offsets are multiples of 15, so they are whole pixels: 135 twips is 9 and 120 is 8.
struct ProbeCase {
    const char* name;
    QPoint offset; // twips from the first probe
    bool overlap;
};

class ProbeOverlap : public kv::test::ToolkitTest, public testing::WithParamInterface<ProbeCase> {};

// Runs the overlap test on regions made by MakeRGNWindow instead of hand-drawn ones. One shared
// pixel is one rectangle and so does not count, while one pixel closer it does.
TEST_P(ProbeOverlap, TwoMonsterShapedWindowsOverlapOnlyWhereTheyShareMoreThanOneRectangle)
{
    const ProbeCase& c = GetParam();
    Form a("Form4", Form::Surface::Retained), b("Form4b", Form::Surface::Retained);
    MakeRGNWindow(kShapeMonster, a, true);
    MakeRGNWindow(kShapeMonster, b, true);
    a.moveTwips(3000, 1500);
    b.moveTwips(3000 + c.offset.x(), 1500 + c.offset.y());

    // On failure, b's region is drawn shifted by the offset in pixels, because each window reports
    // its region relative to its own corner.
    EXPECT_EQ(IsRGNOverlap(a, b), c.overlap) << kv::test::drawComparison(
        toQt(a.GetWindowRgn()), toQt(b.GetWindowRgn()).translated(c.offset / 15));
}

INSTANTIATE_TEST_SUITE_P(
    Monsters, ProbeOverlap,
    testing::Values(ProbeCase{"SamePlace", {0, 0}, true},
                    // The lower monster's ear meets the upper one's chin in a single pixel.
                    ProbeCase{"TouchingInOnePixel", {0, 135}, false},
                    ProbeCase{"EarsInTheChin", {0, 120}, true},
                    ProbeCase{"FarApart", {3000, 0}, false}),
    caseName<ProbeCase>);

} // namespace
