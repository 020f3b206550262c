// The game in Wayland sessions, started as a Wayland desktop starts it: on the compositor's
// Xwayland, with WAYLAND_DISPLAY set and QT_QPA_PLATFORM unset or asking for Wayland. Each
// compositor is started headless by the test. What counts is what the compositor shows (its
// own pictures) and where its own pointer input goes, not what X believes: the desktop shows
// everywhere but on the sprites and the score panel, also after the monsters have moved; the
// windows are at the places the game gives them; pointer input through the compositor, over
// the sprites, the bare desktop and a native window alike, plays the game; and without an X
// display the game says so, whatever the compositor offers Qt.
#include "desktop_checks.h"
#include "harness/compositor.h"
#include "harness/shape_recorder.h"
#include "player/first_round.h"
#include "player/game_driver.h"
#include "support/named_cases.h"
#include "xharness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The rows of the tables, beside the printer of support/named_cases.h that names them.
namespace {

// A session: its compositor, and whether it asks Qt programs for Wayland.
struct SessionCase {
    const char* name;
    kv::e2e::Compositor kind;
    bool asksForWayland; // QT_QPA_PLATFORM=wayland, as some sessions export for Qt programs
};

} // namespace

namespace kv::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const Rect kPanel = kScorePanelArea; // at 8, 8, as on a plain X server

// ---- The game held still, as the X server has it and as the compositor shows it ----

struct Held {
    Region shape;     // the play field's (at 0, 0, so in screen coordinates)
    Region notOpaque; // the pixels of the shape the compositor would not show opaque
    Image field;      // what the game drew over the shape's bounds
    Image panel;      // and in the score panel
};

struct PictureCheck {
    long spritePixels = 0; // in the play field's shape (the panel's rectangle left out)
    long spriteWrong = 0;  // of those, not what the game drew there
    long panelPixels = 0;  // in the panel's rectangle (the play field's shape left out)
    long panelWrong = 0;
    long outside = 0;           // everywhere else
    long outsideBackground = 0; // of those, the desktop's colour
    Region strays;              // the others

    bool spritesAndPanelShown() const { return spriteWrong == 0 && panelWrong == 0; }
    // Every pixel, not 99 % of them: a few seconds of trails cover less than 1 % of the
    // screen (0.8 % after 4 s with the clearing of what leaves a shape left out), and a game
    // held still has nothing of its own outside its windows.
    bool desktopElsewhere() const { return outside > 0 && outsideBackground == outside; }
};

std::ostream& operator<<(std::ostream& os, const PictureCheck& c)
{
    return os << "sprite pixels " << c.spritePixels << " (" << c.spriteWrong
              << " not as drawn), panel pixels " << c.panelPixels << " (" << c.panelWrong
              << " not as drawn), elsewhere " << c.outsideBackground << " of " << c.outside
              << " the desktop's colour, the others within " << c.strays.bounds() << " ("
              << c.strays.area() << " px)";
}

Image crop(const Image& image, const Rect& area)
{
    Image out;
    out.width = area.w;
    out.height = area.h;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            out.pixels.push_back(image.at(x, y));
    return out;
}

// The picture against the held windows. The area where the compositor draws its cursor by
// itself is left out.
PictureCheck compare(const Image& shot, const Held& held, Rgb background, const Rect& cursor)
{
    PictureCheck c;
    const Rect fieldArea = held.shape.bounds();
    const Region noCursor = Region(Rect{0, 0, shot.width, shot.height}).subtracted(cursor);
    for (const Rect& r : held.shape.subtracted(kPanel).intersected(noCursor).rects())
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x) {
                ++c.spritePixels;
                if (!(shot.at(x, y) == held.field.at(x - fieldArea.x, y - fieldArea.y)))
                    ++c.spriteWrong;
            }
    for (const Rect& r : Region(kPanel).subtracted(held.shape).intersected(noCursor).rects())
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x) {
                ++c.panelPixels;
                if (!(shot.at(x, y) == held.panel.at(x - kPanel.x, y - kPanel.y)))
                    ++c.panelWrong;
            }
    std::vector<Rect> strays; // runs of a row
    for (const Rect& r : noCursor.subtracted(held.shape).subtracted(kPanel).rects())
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x) {
                ++c.outside;
                if (shot.at(x, y) == background)
                    ++c.outsideBackground;
                else if (!strays.empty() && strays.back().y == y && strays.back().right() == x)
                    ++strays.back().w;
                else
                    strays.push_back({x, y, 1, 1});
            }
    c.strays = Region(strays);
    return c;
}

// The game started on a compositor's Xwayland as its desktop would start it, with every shape
// its play field takes recorded from the first.
class GameInSession : public ::testing::TestWithParam<SessionCase> {
protected:
    std::unique_ptr<WaylandSession> session;
    std::unique_ptr<XClient> x;
    std::unique_ptr<ShapeRecorder> recorder;
    std::unique_ptr<GameProcess> game;
    WindowInfo field;
    WindowInfo panel;
    int width = 0;
    int height = 0;

    void SetUp() override
    {
        if (auto why = compositorUnavailable(GetParam().kind))
            GTEST_SKIP() << *why;
        session = std::make_unique<WaylandSession>(GetParam().kind, sessionOptions());
        width = session->options().width;
        height = session->options().height;
        x = session->connectX();
        recorder = std::make_unique<ShapeRecorder>(session->xDisplay());
    }

    void TearDown() override
    {
        if (game)
            game->kill(SIGCONT);
    }

    virtual WaylandOptions sessionOptions() const { return {}; }

    void startGame()
    {
        game = std::make_unique<GameProcess>(session->xDisplay());
        session->applyTo(*game);
        if (GetParam().asksForWayland)
            game->setEnv("QT_QPA_PLATFORM", "wayland");
        game->start();
        const auto f = waitForGameWindow(*x, kPlayField, game->pid(), 15s);
        ASSERT_TRUE(f) << "no play field; status " << game->exitStatus().value_or(ExitStatus{})
                       << "\n"
                       << game->stderrText();
        field = *f;
        const auto p = waitForGameWindow(*x, kScorePanel, game->pid(), 15s);
        ASSERT_TRUE(p) << game->stderrText();
        panel = *p;
    }

    // The game started: its windows come to where it puts them, and its first shape is the
    // first round's monsters where the generator puts them.
    void startAndSeeTheFirstRound()
    {
        startGame();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(desktop::comesToItsPlace(*x, kPlayField, game->pid(), {0, 0, width, height}));
        EXPECT_TRUE(desktop::comesToItsPlace(*x, kScorePanel, game->pid(), kPanel));
        const auto first = firstShape();
        ASSERT_TRUE(first) << "the play field never took a shape";
        EXPECT_EQ(*first, firstRoundShape(width, height))
            << "the first round's monsters are not where the generator puts them";
    }

    // The play field's first shape, once the game has set one (until then it is whole).
    std::optional<Region> firstShape()
    {
        std::optional<Region> first;
        waitFor(
            [&] {
                recorder->pump(50ms);
                for (const ShapeFrame& f : recorder->frames(std::string(kPlayField)))
                    if (f.region.rects().size() != 1 || f.region.bounds().x != 0 ||
                        f.region.bounds().y != 0)
                        return (first = f.region).has_value();
                return false;
            },
            15s, 1ms);
        return first;
    }

    // Stops the game between frames and reads its windows; the caller lets it go on.
    std::optional<Held> hold()
    {
        if (!stopWhileIdle(*game)) {
            game->kill(SIGCONT);
            return std::nullopt;
        }
        Held h;
        h.shape = x->shapeRegion(field.id);
        h.notOpaque = x->notOpaque(field.id, h.shape);
        h.field = x->grab(field.id, h.shape.bounds());
        h.panel = x->grab(panel.id, {0, 0, kPanel.w, kPanel.h});
        return h;
    }

    // The compositor's pictures of the held game, until one agrees with the windows (it shows
    // a frame a moment after X has it) or time is up.
    PictureCheck pictureOf(const Held& held, bool desktopToo)
    {
        PictureCheck last;
        waitFor(
            [&] {
                last = compare(session->screenshot(), held, session->background(),
                               session->cursorArea());
                return last.spritesAndPanelShown() && (!desktopToo || last.desktopElsewhere());
            },
            5s, 20ms);
        return last;
    }
};

// The compositor shows the sprites and the panel as the game drew them and where they are,
// and its own desktop everywhere else; the monsters start where the generator puts them; no
// frame leaves a sprite pixel transparent; and after the monsters have moved for a few seconds
// they have left nothing behind.
TEST_P(GameInSession, ShowsOnlyItsSpritesAndPanelOverTheDesktopAndLeavesNoTrails)
{
    startAndSeeTheFirstRound();
    ASSERT_FALSE(HasFatalFailure());

    auto atStart = hold();
    ASSERT_TRUE(atStart) << "could not hold the game between frames";
    EXPECT_EQ(atStart->notOpaque, Region()) << "transparent pixels inside the play field's shape";
    if (session->canScreenshot()) {
        const PictureCheck c = pictureOf(*atStart, true);
        EXPECT_TRUE(c.spritesAndPanelShown()) << c;
        EXPECT_TRUE(c.desktopElsewhere()) << c;
        EXPECT_GT(c.spritePixels, 5 * kMonsterArea / 2) << c;
    }
    game->kill(SIGCONT);

    // The monsters roam for a few seconds, looked at between frames now and then: every frame
    // shows its sprites whole, the ones that did not move as well.
    int holds = 0;
    std::vector<std::string> holes;
    for (const auto until = Clock::now() + 3s; Clock::now() < until;) {
        std::this_thread::sleep_for(150ms);
        if (auto h = hold()) {
            ++holds;
            if (!h->notOpaque.empty()) {
                std::ostringstream s;
                s << h->notOpaque.area() << " px within " << h->notOpaque.bounds();
                holes.push_back(s.str());
            }
        }
        game->kill(SIGCONT);
    }
    EXPECT_GE(holds, 5);
    EXPECT_TRUE(holes.empty()) << holes.size() << " of " << holds
                               << " frames left sprite pixels transparent, the first "
                               << (holes.empty() ? std::string() : holes.front());

    auto later = hold();
    ASSERT_TRUE(later) << "could not hold the game between frames";
    EXPECT_NE(later->shape, atStart->shape) << "the monsters did not move";
    EXPECT_EQ(later->notOpaque, Region()) << "transparent pixels inside the play field's shape";
    if (session->canScreenshot()) {
        const PictureCheck c = pictureOf(*later, true);
        EXPECT_TRUE(c.spritesAndPanelShown()) << c;
        EXPECT_TRUE(c.desktopElsewhere()) << "trails: " << c;
    }
    game->kill(SIGCONT);
    EXPECT_TRUE(game->running()) << game->stderrText();
    if (!session->canScreenshot())
        GTEST_SKIP() << session->name()
                     << " gives the tests no pictures (its only way out, the ScreenCast service, "
                        "needs PipeWire): checked at the X server only";
}

const SessionCase kSessions[] = {
    {"weston", Compositor::Weston, false},
    {"sway", Compositor::Sway, false},
    {"mutter", Compositor::Mutter, false},
    {"kwin", Compositor::KWin, false},
    {"swayAskingForWayland", Compositor::Sway, true},
};

INSTANTIATE_TEST_SUITE_P(, GameInSession, ::testing::ValuesIn(kSessions), caseName<SessionCase>);

// weston's desktop as it comes, with its panel along the top of the screen: the game plays and
// its windows are where it puts them, but weston's panel lies above them, over the score
// panel's top rows. The rows below it show the score panel as the game drew it.
class WestonAsItComes : public GameInSession {
protected:
    WaylandOptions sessionOptions() const override
    {
        WaylandOptions o;
        o.westonPanel = true;
        return o;
    }
};

TEST_P(WestonAsItComes, TheGamePlaysAndItsPanelShowsBelowWestonsPanel)
{
    startAndSeeTheFirstRound();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(session->canScreenshot());

    // The score panel's rows as the compositor shows them, once the picture settled: which of
    // them are the game's.
    constexpr int kWestonPanelRows = 32;
    std::vector<bool> shown;
    auto held = hold();
    ASSERT_TRUE(held) << "could not hold the game between frames";
    waitFor(
        [&] {
            const Image shot = session->screenshot();
            shown.clear();
            for (int row = 0; row < kPanel.h; ++row) {
                bool same = true;
                for (int col = 0; col < kPanel.w && same; ++col)
                    same = shot.at(kPanel.x + col, kPanel.y + row) == held->panel.at(col, row);
                shown.push_back(same);
            }
            return shown.back();
        },
        5s, 20ms);
    game->kill(SIGCONT);
    for (int row = 0; row < kPanel.h; ++row)
        EXPECT_EQ(shown[std::size_t(row)], kPanel.y + row >= kWestonPanelRows)
            << "row " << kPanel.y + row << " of the screen";
    EXPECT_TRUE(game->running()) << game->stderrText();
}

INSTANTIATE_TEST_SUITE_P(, WestonAsItComes,
                         ::testing::Values(SessionCase{"weston", Compositor::Weston, false}),
                         caseName<SessionCase>);

// ---- Played through the compositor's pointer ----

class GamePlayedThroughTheCompositor : public GameInSession {
protected:
    void SetUp() override
    {
        if (!WaylandSession::canInjectPointer(GetParam().kind))
            GTEST_SKIP() << compositorName(GetParam().kind)
                         << " has no way for tests to give it pointer input";
        GameInSession::SetUp();
    }
};

// A native window lies under the game where the monsters roam. The compositor's pointer moves
// the cursor sprite over the bare desktop and over the native window, and a seal whose corners
// are all on the native window catches a monster: the score goes up, on the screen too.
TEST_P(GamePlayedThroughTheCompositor, MovesTheCursorSpriteAndSealsAMonsterOverANativeWindow)
{
    NativeWindowOptions o;
    o.width = 900;
    o.height = 560;
    o.position = Point{190, 120}; // sway puts it there; KWin centres it, which is the same
    NativeWindow native(*session, o);
    const Rect under = native.rect();
    ASSERT_FALSE(under.empty());
    startGame();
    ASSERT_FALSE(HasFatalFailure());

    // Moved and pressed through the compositor, as a mouse would be.
    PointerOf<WaylandSession> pointer(*session);
    GameDriver driver(*x, *game, pointer);
    for (const Point p : {Point{under.x + 40, under.bottom() - 40}, Point{1200, 740}}) {
        SCOPED_TRACE(under.contains(p.x, p.y) ? "over the native window" : "over the desktop");
        EXPECT_TRUE(driver.pointAt(p)) << "the cursor sprite did not come to " << p;
        EXPECT_EQ(x->pointer(), p);
    }

    // A press beside the sprites, over the native window, made before the cursor sprite can
    // follow (the game held): it is the game's, and starts a seal there.
    std::mt19937 random(12);
    std::optional<Point> beside;
    ASSERT_TRUE(waitFor(
        [&] {
            beside = driver.freeSpot(20, 20, random);
            return beside && under.contains(beside->x, beside->y);
        },
        10s, 20ms))
        << "no place on the native window clear of the sprites";
    game->kill(SIGSTOP);
    session->movePointer(beside->x, beside->y);
    session->click(1);
    game->kill(SIGCONT);
    EXPECT_TRUE(x->waitFor(
        [&] { return driver.playFieldShape().contains(Region(markerRectAt(*beside))); }, 5s))
        << "the press over the native window at " << *beside << " did not reach the game";
    driver.forgetSealState();

    const Image scoreBefore = x->grab(panel.id, kPanelScore);
    constexpr int kRadius = 45;
    auto onTheNativeWindow = [&](Point centre) {
        const auto corners = sealClicks(centre, kRadius);
        return std::all_of(corners.begin(), corners.end(),
                           [&](Point c) { return under.contains(c.x, c.y); });
    };
    bool caught = false;
    for (int attempt = 0; attempt < 6 && !caught; ++attempt) {
        std::optional<Point> centre;
        ASSERT_TRUE(waitFor(
            [&] {
                centre = driver.loneMonster(kRadius, 2 * kRadius, random);
                return centre && onTheNativeWindow(*centre);
            },
            30s, 20ms))
            << "no monster alone on the native window";
        caught = driver.drawAndFireSeal(*centre, kRadius) == SealOutcome::Fired &&
                 driver.lastSealCaught();
    }
    ASSERT_TRUE(caught) << "no seal drawn through the compositor caught a monster";
    EXPECT_TRUE(
        x->waitFor([&] { return x->grab(panel.id, kPanelScore).pixels != scoreBefore.pixels; }, 5s))
        << "the score did not change";

    // The compositor shows the new score and the sprites as they are.
    auto held = hold();
    ASSERT_TRUE(held) << "could not hold the game between frames";
    ASSERT_NE(crop(held->panel, kPanelScore).pixels, scoreBefore.pixels);
    const PictureCheck c = pictureOf(*held, false);
    EXPECT_TRUE(c.spritesAndPanelShown()) << c;
    game->kill(SIGCONT);
    EXPECT_TRUE(game->running()) << game->stderrText();
}

const SessionCase kPlayedSessions[] = {
    {"weston", Compositor::Weston, false},
    {"sway", Compositor::Sway, false},
    {"mutter", Compositor::Mutter, false},
    {"kwin", Compositor::KWin, false},
};

INSTANTIATE_TEST_SUITE_P(, GamePlayedThroughTheCompositor, ::testing::ValuesIn(kPlayedSessions),
                         caseName<SessionCase>);

// ---- Without an X display ----

// A live Wayland compositor, but no X display handed over: Qt could open its windows on
// Wayland if the game let it, and it must not; it says in one line what it needs and fails.
class WithoutAnXDisplay : public ::testing::TestWithParam<SessionCase> {};

TEST_P(WithoutAnXDisplay, TheGameSaysSoInOneLineAndExitsWithOne)
{
    if (auto why = compositorUnavailable(GetParam().kind))
        GTEST_SKIP() << *why;
    WaylandSession session(GetParam().kind);
    GameProcess game(""); // DISPLAY empty
    game.setEnv("WAYLAND_DISPLAY", session.waylandSocket().string());
    game.setEnv("XDG_SESSION_TYPE", "wayland");
    if (GetParam().asksForWayland)
        game.setEnv("QT_QPA_PLATFORM", "wayland");
    game.start();
    const auto status = game.waitForExit(30s);
    ASSERT_TRUE(status) << "still running without an X display";
    EXPECT_EQ(*status, (ExitStatus{true, 1, 0})) << game.stderrText();
    const std::string err = game.stderrText();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.starts_with("kurovane: ") && err.find("display") != std::string::npos) << err;
    EXPECT_EQ(err.find("plugin"), std::string::npos) << err;
    EXPECT_EQ(game.stdoutText(), "");
}

const SessionCase kSessionsWithoutX[] = {
    {"weston", Compositor::Weston, false},
    {"westonAskingForWayland", Compositor::Weston, true},
    {"swayAskingForWayland", Compositor::Sway, true},
};

INSTANTIATE_TEST_SUITE_P(, WithoutAnXDisplay, ::testing::ValuesIn(kSessionsWithoutX),
                         caseName<SessionCase>);

} // namespace
} // namespace kv::e2e
