// The game's texts as the player sees them at the X server. The score panel's captions start at
// the top of their boxes. Every caption of the panel, of the about box and of the points banner
// shows whole: its ink lies inside the part of its box that shows, clear of the edges where a
// glyph would be cut (a glyph that reached such an edge could go on past it). A message box's
// OK button carries its caption alone, and under a window manager the box leaves room for its
// whole title. The panel is read from the Linux build and from the Windows build under Wine,
// each at the screen dpi that it takes.
#include "desktop_checks.h"
#include "player/game_fixture.h"
#include "support/named_cases.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The rows of the tables, beside the printer of support/named_cases.h that names them.
namespace {

// A screen's dots per inch, the twips a pixel that the game takes it for, and the native
// pixels of one of its pixels (Qt rounds the screen's scale to a whole number); the build of the
// game that runs on it.
struct ScreenCase {
    const char* name;
    int dpi; // Xft.dpi for the Linux build, Wine's LogPixels for the Windows build
    int twipsPerPixel;
    int ratio = 1;
    kv::e2e::GameBuild build = kv::e2e::GameBuild::Linux;
};

const ScreenCase kDpi96{"Dpi96", 96, 15};
const ScreenCase kDpi120{"Dpi120", 120, 12};
// At 144 dpi Qt draws at 2 and reports 72 dpi, which the game takes as 96, as at 192.
const ScreenCase kDpi144{"Dpi144", 144, 15, 2};
const ScreenCase kDpi192{"Dpi192", 192, 15, 2};
// Wine leaves a program that is aware of the screen's dpi unscaled: 144 dpi is 10 twips to a
// pixel of the screen's own.
const ScreenCase kWindowsDpi96{"WindowsUnderWineDpi96", 96, 15, 1, kv::e2e::GameBuild::Windows};
const ScreenCase kWindowsDpi120{"WindowsUnderWineDpi120", 120, 12, 1, kv::e2e::GameBuild::Windows};
const ScreenCase kWindowsDpi144{"WindowsUnderWineDpi144", 144, 10, 1, kv::e2e::GameBuild::Windows};

// A box of the game's on that screen, without a window manager or under one.
enum class Desktop { Bare, Openbox };

struct BoxCase {
    const char* name;
    Desktop desktop;
    ScreenCase screen;
};

} // namespace

namespace kv::e2e {
namespace {

using namespace desktop;

// ---- Ink: the pixels of a text on its paper ----

// Anti-aliased glyphs fade out at their edges; a pixel this far from the paper is ink.
constexpr int kInkContrast = 24;

int distance(Rgb a, Rgb b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The most frequent colour of an area of an image.
Rgb commonest(const Image& image, const Rect& area)
{
    std::map<std::uint32_t, int> counts;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            ++counts[image.at(x, y).hex()];
    const auto it =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return Rgb::fromHex(it->first);
}

// The bounding box of the ink in an area of an image.
std::optional<Rect> inkIn(const Image& image, Rect area, Rgb paper, int contrast = kInkContrast)
{
    area = area.intersected({0, 0, image.width, image.height});
    int x0 = area.right(), y0 = area.bottom(), x1 = area.x, y1 = area.y;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            if (distance(image.at(x, y), paper) > contrast) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    if (x0 >= x1)
        return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

enum class Runs { Right, Left }; // the way a caption runs from where it is aligned

// Whether a caption's ink lies in the part of its box that shows (image coordinates), clear of
// its top and bottom rows and of the side the text runs towards.
::testing::AssertionResult showsWhole(const std::string& what, const Image& image,
                                      const Rect& visible, Rgb paper, Runs runs = Runs::Right)
{
    const auto ink = inkIn(image, visible, paper);
    if (!ink)
        return ::testing::AssertionFailure() << what << " shows no ink in " << visible;
    const bool clear = ink->y > visible.y && ink->bottom() < visible.bottom() &&
                       (runs == Runs::Right ? ink->right() < visible.right() : ink->x > visible.x);
    if (clear)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": its ink " << *ink
                                         << " reaches an edge of the part that shows, " << visible;
}

Rect twipsBox(int left, int top, int width, int height, int twipsPerPixel)
{
    return {left / twipsPerPixel, top / twipsPerPixel, width / twipsPerPixel,
            height / twipsPerPixel};
}

// ---- Screens ----

// ---- The score panel ----

// The score panel on a screen, as the player sees it once its four captions are drawn: its
// window is its size in twips at that many twips to the pixel, its picture's face fills it
// inside one-pixel edges, and its labels' boxes are where their twips put them.
struct PanelOnScreen {
    static constexpr Rgb kWhite{255, 255, 255};
    ScreenCase screen;
    Image image; // the panel's window, native pixels
    // In the image's pixels: the face, and the part of each label's box that shows.
    Rect face, timeLeft, score, seconds, points;

    Rect native(int left, int top, int width, int height) const
    {
        const Rect r = twipsBox(left, top, width, height, screen.twipsPerPixel);
        return {r.x * screen.ratio, r.y * screen.ratio, r.w * screen.ratio, r.h * screen.ratio};
    }
    int width() const { return 2085 / screen.twipsPerPixel * screen.ratio; }
    int height() const { return 600 / screen.twipsPerPixel * screen.ratio; }

    // Starts the game on a screen of that many dots per inch and reads its panel; empty when it
    // never shows all four captions.
    static std::optional<PanelOnScreen> read(GameScreen& g, const ScreenCase& screen)
    {
        g.setScreenDpi(screen.dpi);
        if (!g.start()) {
            ADD_FAILURE() << "no score panel; " << g.failure();
            return std::nullopt;
        }
        PanelOnScreen p{screen, {}, {}, {}, {}, {}, {}};
        const int e = screen.ratio; // the edges' width
        p.face = {e, e, p.width() - 2 * e, p.height() - 2 * e};
        // The score row's labels lie over the foot of the time row's boxes: what shows of a box
        // ends where the box below begins.
        p.score = p.native(120, 360, 735, 255).intersected(p.face);
        p.points = p.native(960, 360, 855, 255).intersected(p.face);
        p.timeLeft = p.native(120, 120, 735, 255).intersected(p.face);
        p.timeLeft.h = std::min(p.timeLeft.h, p.score.y - p.timeLeft.y);
        p.seconds = p.native(960, 120, 855, 255).intersected(p.face);
        p.seconds.h = std::min(p.seconds.h, p.points.y - p.seconds.y);
        const bool drawn = g.x.waitFor(
            [&] {
                p.image = g.x.grab(g.x.root(), {g.panel.geometry.x, g.panel.geometry.y,
                                                g.panel.geometry.w, g.panel.geometry.h});
                // Painted: most of the face is white.
                if (p.image.count(kWhite) < p.face.w * p.face.h / 2)
                    return false;
                for (const Rect& box : {p.timeLeft, p.score, p.seconds, p.points})
                    if (!inkIn(p.image, box, kWhite))
                        return false;
                return true;
            },
            10s);
        if (!drawn) {
            ADD_FAILURE() << "the panel's captions never all showed";
            return std::nullopt;
        }
        return p;
    }
};

class ScorePanelText : public GameTest<::testing::TestWithParam<ScreenCase>> {
protected:
    ScorePanelText()
        : GameTest(XvfbOptions(1280 * GetParam().ratio, 800 * GetParam().ratio, 96),
                   GetParam().build)
    {
    }
};

TEST_P(ScorePanelText, TheFaceFillsTheWindowWithTheEdgesOnItsBorder)
{
    const auto p = PanelOnScreen::read(*this, GetParam());
    ASSERT_TRUE(p);
    ASSERT_EQ(panel.geometry.w, p->width());
    ASSERT_EQ(panel.geometry.h, p->height());
    const Image& image = p->image;
    const int w = p->width(), h = p->height(), e = GetParam().ratio;
    const Rgb light{223, 223, 223}, mid{128, 128, 128}, black{0, 0, 0};
    // Each edge along the whole side of the window (the corners belong to either side).
    struct Edge {
        const char* name;
        Rect area;
        Rgb colour;
    };
    const Edge edges[] = {
        {"top", {e, 0, w - 2 * e, e}, light},
        {"left", {0, e, e, h - 2 * e}, mid},
        {"right", {w - e, e, e, h - 2 * e}, black},
        {"bottom", {e, h - e, w - 2 * e, e}, black},
        // Just inside the right and bottom edges the face is white: no band of another
        // colour where a picture smaller than the window would have ended.
        {"the face's last column", {w - e - 1, e, 1, h - 2 * e}, PanelOnScreen::kWhite},
        {"the face's last row", {e, h - e - 1, w - 2 * e, 1}, PanelOnScreen::kWhite},
    };
    for (const Edge& edge : edges) {
        int wrong = 0;
        for (int y = edge.area.y; y < edge.area.bottom(); ++y)
            for (int x = edge.area.x; x < edge.area.right(); ++x)
                wrong += image.at(x, y) != edge.colour;
        EXPECT_EQ(wrong, 0) << edge.name << " " << edge.area << " is not all " << edge.colour;
    }
}

TEST_P(ScorePanelText, CaptionsStartAtTheTopOfTheirBoxes)
{
    const auto p = PanelOnScreen::read(*this, GetParam());
    ASSERT_TRUE(p);
    // A caption at the top of its box has less room above its ink than below it, down to the
    // face's bottom edge. (The score's digits are shorter than the box that the face leaves
    // them, so they cannot tell.)
    for (const Rect& box : {p->timeLeft, p->seconds, p->score}) {
        const auto ink = inkIn(p->image, box, PanelOnScreen::kWhite);
        ASSERT_TRUE(ink);
        EXPECT_LT(ink->y - box.y, box.bottom() - ink->bottom())
            << "the caption in " << box << " (ink " << *ink << ") is not at the top";
    }
}

TEST_P(ScorePanelText, EveryCaptionShowsWholeOnTheFace)
{
    const auto p = PanelOnScreen::read(*this, GetParam());
    ASSERT_TRUE(p);
    const Rgb white = PanelOnScreen::kWhite;
    EXPECT_TRUE(showsWhole("残り時間", p->image, p->timeLeft, white));
    EXPECT_TRUE(showsWhole("得点", p->image, p->score, white));
    EXPECT_TRUE(showsWhole("the seconds", p->image, p->seconds, white, Runs::Left));
    EXPECT_TRUE(showsWhole("the score", p->image, p->points, white, Runs::Left));
}

INSTANTIATE_TEST_SUITE_P(, ScorePanelText,
                         ::testing::Values(kDpi96, kDpi120, kDpi144, kDpi192, kWindowsDpi96,
                                           kWindowsDpi120, kWindowsDpi144),
                         caseName<ScreenCase>);

// The height of the seconds' caption's ink on each screen, in the screen's own pixels, each
// read from a game of its own; skipped when the screen's build is not there.
void readCaptionHeights(std::initializer_list<ScreenCase> screens, std::vector<int>& heights)
{
    for (const ScreenCase& screen : screens) {
        GameScreen g(XvfbOptions(1280 * screen.ratio, 800 * screen.ratio, 96), screen.build);
        if (!g.unavailable().empty())
            GTEST_SKIP() << g.unavailable();
        const auto p = PanelOnScreen::read(g, screen);
        ASSERT_TRUE(p) << screen.name;
        const auto ink = inkIn(p->image, p->timeLeft, PanelOnScreen::kWhite);
        ASSERT_TRUE(ink) << screen.name;
        heights.push_back(ink->h);
    }
}

// The captions are drawn in their points at the screen's resolution: the more dots an inch,
// the taller the glyphs in the screen's own pixels, as many times taller as the pixels are
// smaller. (144 and 192 dpi draw alike: Qt rounds
// both scales to 2.)
TEST(ScorePanelGlyphs, GrowWithTheScreensDotsPerInch)
{
    std::vector<int> heights;
    readCaptionHeights({kDpi96, kDpi120, kDpi144, kDpi192}, heights);
    if (HasFatalFailure())
        return;
    // 9 points are 12 pixels at 96 dpi, 15 at 120 and 24 native pixels at a scale of 2; the
    // ink is a little shorter than the size, and rounds.
    EXPECT_GT(heights[1], heights[0])
        << "120 dpi against 96: " << heights[1] << " and " << heights[0] << " pixels";
    EXPECT_GE(heights[2], 2 * heights[0] - 1)
        << "144 dpi against 96: " << heights[2] << " and " << heights[0] << " pixels";
    EXPECT_EQ(heights[2], heights[3]) << "144 dpi against 192";
}

// Under Wine every step of the dpi is drawn in the screen's own pixels: 9 points are 12, 15
// and 18 pixels at 96, 120 and 144 dpi.
TEST(ScorePanelGlyphs, GrowWithTheDpiOfTheWindowsBuildUnderWine)
{
    std::vector<int> heights;
    readCaptionHeights({kWindowsDpi96, kWindowsDpi120, kWindowsDpi144}, heights);
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_GT(heights[1], heights[0])
        << "120 dpi against 96: " << heights[1] << " and " << heights[0] << " pixels";
    EXPECT_GT(heights[2], heights[1])
        << "144 dpi against 120: " << heights[2] << " and " << heights[1] << " pixels";
    // The ink is a little shorter than the size, and rounds.
    EXPECT_GE(heights[2], heights[0] * 3 / 2 - 1)
        << "144 dpi against 96: " << heights[2] << " and " << heights[0] << " pixels";
}

// ---- The game's boxes, shown by the game's own code ----

// The columns of a title bar that hold something other than the bar's own colour, each run of
// them as rows of '#' and '.': the bar's pieces (the icon, the letters of the title, the
// buttons) from left to right. The bar's colour may change from row to row, not along one.
std::vector<std::string> barPieces(const Image& bar)
{
    std::vector<Rgb> rowColour;
    for (int y = 0; y < bar.height; ++y)
        rowColour.push_back(commonest(bar, {0, y, bar.width, 1}));
    auto ink = [&](int x, int y) { return distance(bar.at(x, y), rowColour[std::size_t(y)]) > 40; };
    std::vector<std::string> pieces;
    std::string piece;
    for (int x = 0; x <= bar.width; ++x) {
        std::string column;
        bool any = false;
        for (int y = 0; x < bar.width && y < bar.height; ++y) {
            column += ink(x, y) ? '#' : '.';
            any = any || ink(x, y);
        }
        if (any) {
            piece += column + "|";
        } else if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    return pieces;
}

class Boxes : public ::testing::TestWithParam<BoxCase> {
protected:
    XvfbServer server{XvfbOptions(1280, 800, 96)};
    XClient x{server.display()};

    void SetUp() override
    {
        x.setResources("Xft.dpi:\t" + std::to_string(GetParam().screen.dpi) + "\n");
        if (GetParam().desktop == Desktop::Openbox)
            server.startWindowManager();
        // The pointer away from every title bar and button.
        x.movePointer(0, 0);
    }

    // A box of the game's shown by a process of its own, once it is mapped and, under a window
    // manager, has the focus (its title bar then looks as it does for the player).
    std::optional<WindowInfo> show(GameProcess& process, const std::vector<std::string>& args,
                                   const std::string& title)
    {
        process.start(args);
        const auto box = waitForGameWindow(x, title, process.pid(), 15s);
        if (!box) {
            ADD_FAILURE() << "no window \"" << title << "\"; stderr:\n" << process.stderrText();
            return std::nullopt;
        }
        if (GetParam().desktop == Desktop::Openbox &&
            !x.waitFor([&] { return activeWindow() == box->id; }, 10s))
            ADD_FAILURE() << "the window manager did not give the box the focus";
        return box;
    }

    unsigned long activeWindow()
    {
        return cardinals(x.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1)
            .value_or(std::vector<long>{0})[0];
    }

    std::optional<std::vector<long>> cardinals(WindowId window, const char* name, Atom type,
                                               long count)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        x.sync();
        if (XGetWindowProperty(x.display(), window, x.atom(name), 0, count, False, type, &actual,
                               &format, &n, &after, &data) != Success ||
            !data || format != 32 || n != static_cast<unsigned long>(count)) {
            if (data)
                XFree(data);
            return std::nullopt;
        }
        const auto* values = reinterpret_cast<const long*>(data);
        std::vector<long> out(values, values + n);
        XFree(data);
        return out;
    }

    // The window manager's title bar over a client window.
    std::optional<Image> titleBar(const WindowInfo& box)
    {
        const auto extents = cardinals(box.id, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
        if (!extents || (*extents)[2] <= 0)
            return std::nullopt;
        const long left = (*extents)[0], right = (*extents)[1], top = (*extents)[2];
        const Rect bar{box.geometry.x - int(left), box.geometry.y - int(top),
                       box.geometry.w + int(left + right), int(top)};
        return x.grab(x.root(), bar);
    }

    // The title bar's pieces once the window manager has stopped redrawing it: openbox names
    // the box the active window a moment before it draws the bar in its focused colours, and
    // a bar read in between shows other letters. A bar that looks the same for a quarter of a
    // second is taken as drawn.
    std::optional<std::vector<std::string>> settledBarPieces(const WindowInfo& box)
    {
        std::optional<std::vector<std::string>> last;
        auto since = std::chrono::steady_clock::now();
        const bool settled = x.waitFor(
            [&] {
                const auto bar = titleBar(box);
                if (!bar)
                    return false;
                auto pieces = barPieces(*bar);
                const auto now = std::chrono::steady_clock::now();
                if (last != pieces) {
                    last = std::move(pieces);
                    since = now;
                }
                return now - since >= 250ms;
            },
            10s);
        return settled ? last : std::nullopt;
    }
};

TEST_P(Boxes, TheAboutBoxShowsEveryLineWhole)
{
    GameProcess about(server.display(), KUROVANE_SHELL_WINDOW);
    const auto box = show(about, {"about"}, "バージョン情報");
    ASSERT_TRUE(box);
    const Rect client{0, 0, box->geometry.w, box->geometry.h};
    const int f = GetParam().screen.twipsPerPixel;
    // The notice's box reaches past the bottom of the window.
    const Rect title = twipsBox(840, 240, 2175, 285, f).intersected(client);
    const Rect version = twipsBox(1515, 525, 1515, 285, f).intersected(client);
    const Rect notice = twipsBox(780, 930, 2775, 225, f).intersected(client);
    Image image;
    Rgb paper;
    ASSERT_TRUE(x.waitFor(
        [&] {
            image = x.grab(x.root(), box->geometry);
            paper = commonest(image, client);
            return inkIn(image, title, paper) && inkIn(image, version, paper) &&
                   inkIn(image, notice, paper);
        },
        10s))
        << "the about box's lines never all showed";
    EXPECT_TRUE(showsWhole("the title", image, title, paper));
    EXPECT_TRUE(showsWhole("the version", image, version, paper));
    EXPECT_TRUE(showsWhole("the notice of rights", image, notice, paper));
    x.pressKey(XK_Return);
    EXPECT_TRUE(about.waitForExit(10s)) << "Return did not close the about box";
}

TEST_P(Boxes, AMessageBoxsOkButtonShowsItsCaptionAlone)
{
    GameProcess message(server.display(), KUROVANE_SHELL_WINDOW);
    const auto box = show(message, {"message", "時間切れです"}, "Kurovane");
    ASSERT_TRUE(box);
    const Rect client{0, 0, box->geometry.w, box->geometry.h};
    // Top to bottom the box shows two bands: its text, then its button. A box just mapped may
    // not be painted yet.
    Image image;
    Rgb paper;
    std::vector<std::pair<int, int>> bands;
    x.waitFor(
        [&] {
            image = x.grab(x.root(), box->geometry);
            paper = commonest(image, client);
            bands.clear();
            for (int y = 0; y < client.h; ++y) {
                if (!inkIn(image, {0, y, client.w, 1}, paper))
                    continue;
                if (!bands.empty() && bands.back().second == y)
                    ++bands.back().second;
                else
                    bands.push_back({y, y + 1});
            }
            return bands.size() >= 2;
        },
        10s);
    ASSERT_GE(bands.size(), 2u) << "the box shows no text above a button";
    const int textHeight = bands.front().second - bands.front().first;
    const auto button = inkIn(
        image, {0, bands.back().first, client.w, bands.back().second - bands.back().first}, paper);
    ASSERT_TRUE(button);
    // Inside the button's frame and bevel, whatever stands out from its face is the caption:
    // no taller than a line of the text and no wider than two letters side by side.
    const Rect inside{button->x + 4, button->y + 4, button->w - 8, button->h - 8};
    const auto caption = inkIn(image, inside, commonest(image, inside), 64);
    ASSERT_TRUE(caption) << "the button shows no caption";
    EXPECT_LE(caption->h, textHeight) << "something beside the caption in the button: " << *caption;
    EXPECT_LE(caption->w, 2 * caption->h)
        << "something beside the caption in the button: " << *caption;
    x.pressKey(XK_Return);
    EXPECT_TRUE(message.waitForExit(10s)) << "Return did not close the box";
}

// Only a window manager draws title bars.
class TitleBars : public Boxes {};

TEST_P(TitleBars, AMessageBoxLeavesTheWindowManagerRoomForItsWholeTitle)
{
    // A box with a long text is wide enough for any title bar: it shows what a whole title
    // looks like, and the box of a short text must show the same pieces.
    std::vector<std::string> whole;
    {
        GameProcess wide(server.display(), KUROVANE_SHELL_WINDOW);
        const auto box =
            show(wide, {"message", "時間切れです時間切れです時間切れです時間切れです"}, "Kurovane");
        ASSERT_TRUE(box);
        const auto pieces = settledBarPieces(*box);
        ASSERT_TRUE(pieces) << "the window manager gave the box no title bar";
        whole = *pieces;
        x.pressKey(XK_Return);
        ASSERT_TRUE(wide.waitForExit(10s));
    }
    GameProcess narrow(server.display(), KUROVANE_SHELL_WINDOW);
    const auto box = show(narrow, {"message", "時間切れです"}, "Kurovane");
    ASSERT_TRUE(box);
    const auto pieces = settledBarPieces(*box);
    ASSERT_TRUE(pieces);
    EXPECT_EQ(*pieces, whole) << "the title bar of the short box is not the wide one's";
    x.pressKey(XK_Return);
    EXPECT_TRUE(narrow.waitForExit(10s));
}

INSTANTIATE_TEST_SUITE_P(, Boxes,
                         ::testing::Values(BoxCase{"NoWindowManager", Desktop::Bare, kDpi96},
                                           BoxCase{"Openbox", Desktop::Openbox, kDpi96},
                                           BoxCase{"NoWindowManagerDpi120", Desktop::Bare,
                                                   kDpi120}),
                         caseName<BoxCase>);

INSTANTIATE_TEST_SUITE_P(, TitleBars,
                         ::testing::Values(BoxCase{"Openbox", Desktop::Openbox, kDpi96}),
                         caseName<BoxCase>);

// ---- The points banner, in the real game ----

TEST(PointsBanner, ThePointsShowWholeOnTheBannersFace)
{
    GameScreen screen;
    XClient& x = screen.x;
    GameRun& game = screen.game;
    GameDriver& driver = screen.driver;
    ASSERT_TRUE(screen.start()) << screen.failure();
    std::mt19937 random(13);
    constexpr int kRadius = 100;
    constexpr Rgb kWhite{255, 255, 255};
    // The banner's white face ends at its column 59 and row 14; the points stand from 18 and 3
    // pixels into it.
    constexpr Rect kPointsOnTheFace{18, 3, 42, 12};
    std::optional<Image> banner;
    for (int attempt = 0; attempt < 20 && !banner; ++attempt) {
        const auto monster = driver.loneMonster(kRadius, kRadius + 50, random);
        if (!monster) {
            std::this_thread::sleep_for(200ms);
            continue;
        }
        if (driver.drawSeal(*monster, kRadius) != SealOutcome::Drawn ||
            driver.fire() != SealOutcome::Fired)
            continue;
        const Point centre = driver.lastBannerCentre();
        const Rect box = bannerPictureAt(centre);
        // The banner shows for 800 ms once the star has gone; the game is held while it is
        // read, and a look before its caption was painted is taken again.
        x.waitFor(
            [&] {
                if (!driver.playFieldShape().contains(Region(bannerRectAt(centre))))
                    return false;
                game.kill(SIGSTOP);
                x.sync();
                Image image = x.grab(x.root(), box);
                game.kill(SIGCONT);
                if (!inkIn(image, kPointsOnTheFace, kWhite))
                    return false;
                banner = std::move(image);
                return true;
            },
            3s);
        driver.waitForFiringToEnd();
    }
    ASSERT_TRUE(banner) << "no seal caught a monster";
    EXPECT_TRUE(showsWhole("the points", *banner, kPointsOnTheFace, kWhite));
}

} // namespace
} // namespace kv::e2e
