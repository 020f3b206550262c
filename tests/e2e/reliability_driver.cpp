#include "reliability_driver.h"

#include <cstdlib>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <thread>

namespace kv::e2e::reliability {

using namespace std::chrono_literals;

int envCount(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return end && *end == '\0' && n > 0 && n < 1'000'000 ? static_cast<int>(n) : fallback;
}

std::optional<Footprint> footprint(XClient& x, GameProcess& game)
{
    const auto rss = game.rssKb();
    if (!rss)
        return std::nullopt;
    Footprint f;
    f.rssKb = *rss;
    f.x = x.clientResources(game.pid());
    return f;
}

std::string describe(const ClientResources& r)
{
    std::ostringstream s;
    s << r.clients << " connections";
    for (const auto& [type, count] : r.byType)
        s << ", " << type << " " << count;
    s << ", pixmap bytes " << r.pixmapBytes;
    return s.str();
}

bool crashReported(const std::string& stderrText)
{
    for (const char* sign : {"Segmentation", "Aborted", "AddressSanitizer",
                             "runtime error:", "terminate called", "core dumped"})
        if (stderrText.find(sign) != std::string::npos)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------

std::optional<WindowInfo> GameDriver::window(std::string_view name)
{
    try {
        return findGameWindow(x_, name, game_.pid(), true);
    } catch (const XError&) {
        return std::nullopt;
    }
}

Region GameDriver::playFieldShape()
{
    const auto field = window(kPlayField);
    if (!field)
        return {};
    try {
        return x_.shapeRegion(field->id);
    } catch (const XError&) {
        return {};
    }
}

std::optional<Region> GameDriver::inkShape()
{
    const auto ink = window(kInkWindow);
    if (!ink)
        return std::nullopt;
    try {
        return x_.shapeRegion(ink->id);
    } catch (const XError&) {
        return std::nullopt;
    }
}

std::vector<WindowInfo> GameDriver::openMenus()
{
    std::vector<WindowInfo> out;
    for (WindowInfo& w : x_.topLevelWindows())
        if (isGamePopupMenu(w, game_.pid()))
            out.push_back(std::move(w));
    return out;
}

std::vector<WindowInfo> GameDriver::openBoxes()
{
    std::vector<WindowInfo> out;
    for (WindowInfo& w : x_.topLevelWindows())
        if (w.mapped && !w.overrideRedirect && w.pid == static_cast<long>(game_.pid()) &&
            !isGameOverlay(w))
            out.push_back(std::move(w));
    return out;
}

bool GameDriver::pointAt(Point p, std::chrono::milliseconds timeout)
{
    pointer_->move(p);
    const Region sprite = cursorShapeAt(p);
    return kv::e2e::waitFor(
        [&] {
            const auto field = window(kPlayField);
            if (!field)
                return false;
            try {
                return x_.shapeRegion(field->id).contains(sprite) &&
                       x_.windowAt(p.x, p.y).topLevel == field->frame;
            } catch (const XError&) {
                return false;
            }
        },
        timeout, 2ms);
}

bool GameDriver::clickAt(Point p, unsigned button, std::chrono::milliseconds timeout)
{
    if (!pointAt(p, timeout))
        return false;
    pointer_->click(button);
    return true;
}

std::optional<WindowId> GameDriver::waitForNewMenu(const std::set<WindowId>& known,
                                                   std::chrono::milliseconds timeout)
{
    std::optional<WindowId> found;
    kv::e2e::waitFor(
        [&] {
            for (const WindowInfo& w : openMenus())
                if (!known.count(w.id))
                    found = w.id;
            return found.has_value();
        },
        timeout);
    return found;
}

std::optional<WindowId> GameDriver::openMenu(Point p)
{
    std::set<WindowId> known;
    for (const WindowInfo& w : openMenus())
        known.insert(w.id);
    if (!clickAt(p, 3))
        return std::nullopt;
    return waitForNewMenu(known, 10s);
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
    const auto menu = openMenu(p);
    if (!menu)
        return false;
    // Nothing is highlighted when the menu opens: Down reaches 印の色, Right opens it with its
    // first item, 黒, highlighted, and Return chooses that.
    x_.pressKey(XK_Down);
    x_.pressKey(XK_Right);
    if (!waitForNewMenu({*menu}, 10s))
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
    const auto menu = openMenu(p);
    if (!menu)
        return std::nullopt;
    x_.pressKey(XK_Down);
    x_.pressKey(XK_Down);
    x_.pressKey(XK_Right);
    const auto sub = waitForNewMenu({*menu}, 10s);
    std::optional<Image> picture;
    if (sub) {
        // Mapped comes before painted: the picture counts once it holds still.
        std::optional<Image> previous;
        kv::e2e::waitFor(
            [&] {
                const auto info = x_.windowInfo(*sub);
                if (!info || !info->mapped)
                    return false;
                try {
                    Image now = x_.grab(*sub, {0, 0, info->geometry.w, info->geometry.h});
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
            10s, 100ms);
    }
    closeMenus();
    return picture;
}

std::optional<Rgb> GameDriver::inkColourOfAStroke(Point p)
{
    const Point end{p.x + 100, p.y};
    // A flat stroke is a band three pixels high below the line; its middle row is sampled
    // halfway along.
    const Point sample{p.x + 50, p.y + 1};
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
                const auto ink = inkShape();
                if (!ink || !ink->contains(sample.x, sample.y)) {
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

std::optional<Point> GameDriver::loneMonster(int radius, int room, std::mt19937& random)
{
    Region sprites = playFieldShape().subtracted(cursorShapeAt(x_.pointer()));
    if (start_)
        sprites = sprites.subtracted(Region(markerRectAt(*start_)));
    // The sprites' pixels, grouped into the boxes of pieces that touch: one box a monster
    // (or a few that overlap).
    std::vector<Rect> boxes;
    for (const Rect& r : sprites.rects()) {
        Rect merged = r;
        for (bool grew = true; grew;) {
            grew = false;
            for (auto it = boxes.begin(); it != boxes.end(); ++it) {
                const Rect near{it->x - 2, it->y - 2, it->w + 4, it->h + 4};
                if (near.intersected(merged).empty())
                    continue;
                const int x0 = std::min(it->x, merged.x), y0 = std::min(it->y, merged.y);
                const int x1 = std::max(it->right(), merged.right());
                const int y1 = std::max(it->bottom(), merged.bottom());
                merged = {x0, y0, x1 - x0, y1 - y0};
                boxes.erase(it);
                grew = true;
                break;
            }
        }
        boxes.push_back(merged);
    }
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

bool GameDriver::markerShows(Point at)
{
    return playFieldShape().contains(Region(markerRectAt(at)));
}

bool GameDriver::inkShows()
{
    return window(kInkWindow).has_value();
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

} // namespace kv::e2e::reliability
