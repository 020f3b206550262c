#include "player/game_driver.h"

#include <X11/keysym.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace kv::e2e {

using namespace std::chrono_literals;

// ---- Scaling ----

int Scaling::logicalOf(int native) const
{
    int l = static_cast<int>(std::floor(native / ratio));
    while (edge(l + 1) <= native)
        ++l;
    return l;
}

Rect Scaling::rect(const Rect& r) const
{
    return {edge(r.x), edge(r.y), edge(r.right()) - edge(r.x), edge(r.bottom()) - edge(r.y)};
}

Region Scaling::region(const Region& logical) const
{
    if (ratio == 1)
        return logical;
    std::vector<Rect> rects;
    for (const Rect& r : logical.rects())
        rects.push_back(rect(r));
    return Region(rects);
}

// ---- The driver ----

GameDriver::GameDriver(XClient& x, const GameRun& game, Scaling scale)
    : x_(x), process_(&game), scale_(scale), pointer_(&xtest_)
{
}

GameDriver::GameDriver(XClient& x, pid_t game, Scaling scale)
    : x_(x), pid_(game), scale_(scale), pointer_(&xtest_)
{
}

GameDriver::GameDriver(XClient& x, const GameRun& game, PointerInput& pointer)
    : x_(x), process_(&game), pointer_(&pointer)
{
}

pid_t GameDriver::pid() const
{
    return process_ ? process_->pid() : pid_;
}

void GameDriver::newGame()
{
    start_.reset();
    unknown_ = false;
    lastCaught_ = false;
    field_ = {};
    ink_ = {};
}

const GameDriver::Found& GameDriver::playField()
{
    if (field_.pid != pid() || field_.id == 0) {
        field_ = {};
        if (const auto w = window(kPlayField))
            field_ = {pid(), w->id, w->frame};
    }
    return field_;
}

const GameDriver::Found& GameDriver::inkWindow()
{
    if (ink_.pid != pid() || ink_.id == 0) {
        ink_ = {};
        try {
            // It exists from the first stroke on, shown or hidden.
            if (const auto w = findGameWindow(x_, kInkWindow, pid()))
                ink_ = {pid(), w->id, w->frame};
        } catch (const XError&) {
        }
    }
    return ink_;
}

std::optional<WindowInfo> GameDriver::window(std::string_view name)
{
    try {
        return findGameWindow(x_, name, pid(), true);
    } catch (const XError&) {
        return std::nullopt;
    }
}

Region GameDriver::shapeOf(Found& window)
{
    if (!window.id)
        return {};
    try {
        return x_.shapeRegion(window.id);
    } catch (const XError&) {
        window = {}; // gone (the game ended): looked up again next time
        return {};
    }
}

Region GameDriver::playFieldShape()
{
    playField();
    return shapeOf(field_);
}

bool GameDriver::inkShows()
{
    const Found& ink = inkWindow();
    if (!ink.id)
        return false;
    const auto shows = x_.viewable(ink.id);
    if (!shows)
        ink_ = {}; // gone: looked up again next time
    return shows.value_or(false);
}

std::optional<Region> GameDriver::inkShape()
{
    if (!inkShows())
        return std::nullopt;
    Region shape = shapeOf(ink_);
    if (!ink_.id)
        return std::nullopt; // gone meanwhile
    return shape;
}

Region GameDriver::inkWindowShape()
{
    inkWindow();
    return shapeOf(ink_);
}

bool GameDriver::markerShows(Point start)
{
    return playFieldShape().contains(Region(scale_.rect(markerRectAt(start))));
}

bool GameDriver::inkHas(Point p)
{
    const Point at = scale_.point(p);
    const auto ink = inkShape();
    return ink && ink->contains(at.x, at.y);
}

std::vector<WindowInfo> GameDriver::openMenus()
{
    std::vector<WindowInfo> out;
    for (WindowInfo& w : x_.topLevelWindows())
        if (isGamePopupMenu(w, pid()))
            out.push_back(std::move(w));
    return out;
}

std::optional<WindowInfo> GameDriver::menu()
{
    auto menus = openMenus();
    if (menus.empty())
        return std::nullopt;
    return menus.front();
}

std::vector<WindowInfo> GameDriver::openBoxes()
{
    std::vector<WindowInfo> out;
    for (WindowInfo& w : x_.topLevelWindows())
        // Under Wine every window of the game's is unmanaged, the boxes too.
        if (w.mapped && (!w.overrideRedirect || isGameBox(w)) &&
            w.pid == static_cast<long>(pid()) && !isGameOverlay(w))
            out.push_back(std::move(w));
    return out;
}

bool GameDriver::messageBoxShown()
{
    return window(kMessageBox).has_value();
}

FieldReading GameDriver::look(const Region& alsoNotMonsters)
{
    const Point pointer = x_.pointer();
    return readField(playFieldShape(), cursorShapeAt(pointer).united(alsoNotMonsters));
}

// ---- Pointing and clicking ----

bool GameDriver::pointAt(Point p, std::chrono::milliseconds timeout,
                         const std::function<bool()>& keepGoing)
{
    const Point at = scale_.point(p);
    pointer_->move(at);
    // Near an edge part of the sprite lies off the screen, where no shape is.
    const Region sprite = scale_.region(cursorShapeAt(p))
                              .intersected(Rect{0, 0, x_.screenWidth(), x_.screenHeight()});
    bool ready = false;
    // The click goes to whatever takes input under the pointer: it must be the play field's
    // cursor sprite, above the ink window that each accepted stroke raises.
    kv::e2e::waitFor(
        [&] {
            if (keepGoing && !keepGoing())
                return true;
            const Found& field = playField();
            if (!field.id)
                return false;
            try {
                ready = x_.shapeRegion(field.id).contains(sprite) &&
                        x_.windowAt(at.x, at.y).topLevel == field.frame;
            } catch (const XError&) {
                field_ = {};
                ready = false;
            }
            return ready;
        },
        timeout, 2ms);
    return ready;
}

bool GameDriver::clickAt(Point p, unsigned button, std::chrono::milliseconds timeout,
                         const std::function<bool()>& keepGoing)
{
    if (!pointAt(p, timeout, keepGoing))
        return false;
    pointer_->click(button);
    return true;
}

// ---- The menu and the boxes ----

std::optional<WindowInfo> GameDriver::waitForNewMenu(const std::set<WindowId>& known,
                                                     std::chrono::milliseconds timeout)
{
    std::optional<WindowInfo> found;
    kv::e2e::waitFor(
        [&] {
            for (const WindowInfo& w : openMenus())
                if (!known.count(w.id))
                    found = w;
            return found.has_value();
        },
        timeout);
    return found;
}

std::optional<Image> GameDriver::paintedPicture(WindowId window, std::chrono::milliseconds timeout)
{
    // Mapped comes before painted: the picture counts once it holds still and shows more than
    // one colour.
    std::optional<Image> previous, picture;
    kv::e2e::waitFor(
        [&] {
            const auto info = x_.windowInfo(window);
            if (!info || !info->mapped)
                return false;
            try {
                Image now = x_.grab(window, {0, 0, info->geometry.w, info->geometry.h});
                const bool still =
                    previous && previous->pixels == now.pixels &&
                    now.count(now.pixels.front()) < static_cast<long>(now.pixels.size());
                previous = std::move(now);
                if (still)
                    picture = previous;
                return still;
            } catch (const XError&) {
                return false;
            }
        },
        timeout, 100ms);
    return picture;
}

std::optional<WindowInfo> GameDriver::openMenu(Point p)
{
    std::set<WindowId> known;
    for (const WindowInfo& w : openMenus())
        known.insert(w.id);
    if (!clickAt(p, 3))
        return std::nullopt;
    const auto menu = waitForNewMenu(known, 10s);
    // Keys pressed before the menu has drawn itself may come before its loop reads the
    // keyboard, and be lost (Wine's menus on a busy machine).
    if (menu && !paintedPicture(menu->id, 10s))
        return std::nullopt;
    return menu;
}

bool GameDriver::closeMenus(std::chrono::milliseconds timeout)
{
    return kv::e2e::waitFor(
        [&] {
            if (openMenus().empty())
                return true;
            x_.pressKey(XK_Escape);
            std::this_thread::sleep_for(50ms);
            return openMenus().empty();
        },
        timeout);
}

bool GameDriver::chooseBlackInk(Point p)
{
    const auto opened = openMenu(p);
    if (!opened)
        return false;
    // Nothing is highlighted when the menu opens: Down reaches 印の色, Right opens it with its
    // first item, 黒, highlighted, and Return chooses that.
    x_.pressKey(XK_Down);
    x_.pressKey(XK_Right);
    if (!waitForNewMenu({opened->id}, 10s))
        return false;
    x_.pressKey(XK_Return);
    return kv::e2e::waitFor([&] { return openMenus().empty(); }, 10s);
}

bool GameDriver::quitThroughMenu(Point p)
{
    if (!openMenu(p))
        return false;
    // Up from nothing highlighted wraps to the last item, 終了.
    x_.pressKey(XK_Up);
    x_.pressKey(XK_Return);
    return true;
}

std::optional<Image> GameDriver::bestScoreSubmenu(Point p)
{
    const auto opened = openMenu(p);
    if (!opened)
        return std::nullopt;
    x_.pressKey(XK_Down);
    x_.pressKey(XK_Down);
    x_.pressKey(XK_Right);
    const auto sub = waitForNewMenu({opened->id}, 10s);
    std::optional<Image> picture;
    if (sub)
        picture = paintedPicture(sub->id, 10s);
    closeMenus();
    return picture;
}

bool GameDriver::dismissBox(std::chrono::milliseconds appearWithin)
{
    std::optional<WindowInfo> box;
    if (!kv::e2e::waitFor([&] { return (box = window(kMessageBox)).has_value(); }, appearWithin,
                          10ms))
        return false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0) {
            // The box may not have had the keyboard yet: point at it and try again.
            const Rect g = box->geometry;
            x_.movePointer(g.x + g.w / 2, g.y + g.h / 2);
        }
        x_.pressKey(XK_Return);
        const bool gone = kv::e2e::waitFor(
            [&] {
                const auto now = x_.windowInfo(box->id);
                return !now || !now->mapped;
            },
            3s, 10ms);
        if (gone)
            return true;
    }
    return false;
}

// ---- Places ----

std::optional<Point> GameDriver::freeSpot(int radius, int clearance, std::mt19937& random)
{
    // The cursor sprite counts as well: a monster may hide under it.
    const Region obstacles = playFieldShape();
    const Rect panel{0, 0, kScorePanelArea.right() + 20, kScorePanelArea.bottom() + 20};
    const int margin = radius + 30;
    const int w = x_.screenWidth();
    const int h = x_.screenHeight();
    std::uniform_int_distribution<int> xs(margin, w - margin - 1);
    std::uniform_int_distribution<int> ys(margin, h - margin - 1);
    for (int attempt = 0; attempt < 400; ++attempt) {
        const Point c{xs(random), ys(random)};
        const int reach = radius + clearance;
        const Rect area{c.x - reach, c.y - reach, 2 * reach + 1, 2 * reach + 1};
        const Rect body{c.x - radius - 20, c.y - radius - 20, 2 * radius + 41, 2 * radius + 41};
        if (!body.intersected(panel).empty())
            continue;
        if (!obstacles.intersects(Region(area)))
            return c;
    }
    return std::nullopt;
}

Point GameDriver::restingSpot()
{
    const FieldReading reading = look();
    const int w = x_.screenWidth(), h = x_.screenHeight();
    Point best{w / 2, h - 40};
    double bestGap = -1;
    for (int y = 40; y < h - 30; y += 20)
        for (int x = 40; x < w - 30; x += 20) {
            if (x < kScorePanelArea.right() + 40 && y < kScorePanelArea.bottom() + 40)
                continue;
            double gap = std::numeric_limits<double>::max();
            for (const MonsterGroup& g : reading.groups)
                gap = std::min(gap, distanceToBox({x, y}, g.box));
            if (gap > bestGap) {
                bestGap = gap;
                best = {x, y};
            }
        }
    return best;
}

std::optional<Point> GameDriver::loneMonster(int radius, int room, std::mt19937& random)
{
    // The sprites that are not the cursor or the marker of this driver's seal: each group a
    // monster, or a few that touch.
    const Region marker = start_ ? Region(markerRectAt(*start_)) : Region();
    std::vector<Rect> boxes;
    for (const MonsterGroup& g : look(marker).groups)
        boxes.push_back(g.box);
    std::shuffle(boxes.begin(), boxes.end(), random);
    const Rect panel{0, 0, kScorePanelArea.right() + 20, kScorePanelArea.bottom() + 20};
    for (const Rect& b : boxes) {
        const Point c{b.x + b.w / 2, b.y + b.h / 2};
        const Rect body{c.x - radius - 10, c.y - radius - 10, 2 * radius + 21, 2 * radius + 21};
        if (body.x < 0 || body.y < 0 || body.right() > x_.screenWidth() ||
            body.bottom() > x_.screenHeight() || !body.intersected(panel).empty())
            continue;
        const Rect around{c.x - room, c.y - room, 2 * room + 1, 2 * room + 1};
        bool alone = true;
        for (const Rect& other : boxes)
            alone = alone && (&other == &b || around.intersected(other).empty());
        if (alone)
            return c;
    }
    return std::nullopt;
}

// ---- Seals ----

std::optional<Rgb> GameDriver::inkColourOfAStroke(Point p)
{
    const Point end{p.x + 100, p.y};
    // A flat stroke is a band three pixels high below the line; its middle row is sampled
    // halfway along.
    const Point sample = inkProbe(p, end);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!resetSeal(p) || !clickAt(p))
            return std::nullopt;
        // The game takes a corner from where the pointer is when it handles the click, so the
        // pointer stays until the start marker shows the click was handled.
        start_ = p;
        if (!kv::e2e::waitFor([&] { return markerShows(p); }, 3s))
            continue;
        if (!clickAt(end))
            return std::nullopt;
        // A window just mapped shows what lay below until it is painted: a colour counts once
        // it is an ink colour read twice running, or else whatever shows when time is up.
        std::optional<Rgb> last;
        kv::e2e::waitFor(
            [&] {
                if (!inkHas(sample)) {
                    last.reset(); // not drawn yet, or wiped out by a monster
                    return false;
                }
                const Rgb shown = x_.pixel(sample.x, sample.y);
                // A sprite passing over the spot would show instead of the ink.
                if (playFieldShape().contains(sample.x, sample.y))
                    return false;
                const bool again = last == shown;
                last = shown;
                return again && (shown == kBlackInk || shown == kVermilionInk);
            },
            3s, 20ms);
        if (last)
            return last;
    }
    return std::nullopt;
}

bool GameDriver::resetSeal(Point at)
{
    // While only this driver has clicked, the state is known: a placed corner shows the
    // start marker, an unfinished seal the ink too.
    if (!unknown_ && !inkShows() && (!start_ || !markerShows(*start_)))
        return true;
    // Otherwise clicks on one spot. Whatever the seal's state, they come to a seal started
    // there (its marker shows), whose next two strokes have no length; a stroke of no length
    // never crosses an earlier one, so the next click is refused and the seal is gone. (A
    // seal with all its corners fires on the way.)
    bool startedHere = false;
    for (int click = 0; click < 14; ++click) {
        if (!clickAt(at, 1, 5s))
            return false;
        // Long enough for the frame tick to show (or take away) the marker.
        std::this_thread::sleep_for(150ms);
        waitForFiringToEnd(3s);
        if (markerShows(at)) {
            startedHere = true;
        } else if (startedHere && !inkShows()) {
            start_.reset();
            unknown_ = false;
            return true;
        }
    }
    return false;
}

SealOutcome GameDriver::drawSeal(Point centre, int radius)
{
    centre_ = centre;
    const std::vector<Point> clicks = sealClicks(centre, radius);
    bannerAt_ = sealCentreOf({clicks[0], clicks[1], clicks[2], clicks[3], clicks[4]});
    if (!resetSeal(clicks[0]))
        return SealOutcome::Stuck;

    // The first corner shows the start marker. A click made while the last firing still ran
    // (its banner up) is not taken; then it is made again.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (!clickAt(clicks[0], 1, 5s))
            return SealOutcome::Stuck;
        start_ = clicks[0];
        started = kv::e2e::waitFor([&] { return markerShows(clicks[0]); }, 2s);
    }
    if (!started)
        return SealOutcome::Stuck;

    // Each further corner adds a stroke to the ink, unless a monster wiped the ink out.
    for (std::size_t i = 1; i < clicks.size(); ++i) {
        const auto before = inkShape();
        const long long area = before ? before->area() : 0;
        if (!clickAt(clicks[i], 1, 5s))
            return SealOutcome::Stuck;
        enum { Waiting, Accepted, Wiped } state = Waiting;
        kv::e2e::waitFor(
            [&] {
                const auto ink = inkShape();
                if (ink && ink->area() > area)
                    state = Accepted;
                else if (!ink && !markerShows(clicks[0]))
                    state = Wiped;
                return state != Waiting;
            },
            5s, 2ms);
        if (state == Wiped)
            return SealOutcome::Wiped;
        if (state == Waiting)
            return SealOutcome::Stuck;
    }
    return SealOutcome::Drawn;
}

SealOutcome GameDriver::fire()
{
    const Point at = start_.value_or(x_.pointer());
    if (!clickAt(at, 1, 5s))
        return SealOutcome::Stuck;
    // The firing fills the star: its centre, which no stroke covers, shows ink.
    enum { Waiting, Fired, Restarted } state = Waiting;
    kv::e2e::waitFor(
        [&] {
            const auto ink = inkShape();
            if (ink && ink->contains(centre_.x, centre_.y))
                state = Fired;
            else if (!ink && markerShows(at))
                state = Restarted; // the ink was wiped just before: this click began anew
            return state != Waiting;
        },
        5s, 2ms);
    if (state == Fired)
        return SealOutcome::Fired;
    if (state == Restarted) {
        resetSeal(at);
        return SealOutcome::Wiped;
    }
    return SealOutcome::Stuck;
}

bool GameDriver::waitForFiringToEnd(std::chrono::milliseconds timeout)
{
    const Region banner = Region(bannerRectAt(bannerAt_));
    return kv::e2e::waitFor(
        [&] {
            const Region shape = playFieldShape();
            if (!banner.empty() && shape.contains(banner))
                lastCaught_ = true;
            if (inkShows())
                return false;
            // The frame tick, stopped while the seal fires, draws the cursor sprite again.
            return shape.contains(cursorShapeAt(x_.pointer()));
        },
        timeout, 5ms);
}

SealOutcome GameDriver::drawAndFireSeal(Point centre, int radius)
{
    lastCaught_ = false;
    SealOutcome outcome = drawSeal(centre, radius);
    if (outcome != SealOutcome::Drawn)
        return outcome;
    outcome = fire();
    if (outcome == SealOutcome::Fired && !waitForFiringToEnd())
        return SealOutcome::Stuck;
    return outcome;
}

} // namespace kv::e2e
