#include "player/seal_player.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <numeric>
#include <sstream>
#include <thread>

namespace kv::e2e {

// =============================================================================================
// Playing

namespace {

using namespace std::chrono;

constexpr auto kPoll = 2ms;
constexpr auto kStep = 10s; // for one answer of the game; generous for a loaded machine

std::string pointText(Point p)
{
    std::ostringstream s;
    s << '(' << p.x << ',' << p.y << ')';
    return s.str();
}

// How far a monster may drift in a tick in this round, in pixels per axis at most.
double driftPerTick(int round)
{
    return 39.0 * (1 + 0.5 * round) / 15.0;
}

} // namespace

// The bounding-shape changes of one window, read from a connection of their own: the server
// queues every one of them, however briefly the shape lasted.
class ShapeChanges {
public:
    explicit ShapeChanges(const std::string& display) : x_(display)
    {
        int error = 0;
        if (!XShapeQueryExtension(x_.display(), &event_, &error))
            throw XError("the X server has no SHAPE extension");
    }

    void follow(WindowId window)
    {
        if (window == window_)
            return;
        window_ = window;
        XShapeSelectInput(x_.display(), window, ShapeNotifyMask);
        XSync(x_.display(), False);
    }

    // The extents of each new shape since the last call; empty for a shape that shows nothing.
    std::vector<Rect> take()
    {
        Display* dpy = x_.display();
        XSync(dpy, False);
        std::vector<Rect> changes;
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type != event_ + ShapeNotify)
                continue;
            const auto& se = reinterpret_cast<const XShapeEvent&>(event);
            if (se.window == window_ && se.kind == ShapeBounding)
                changes.push_back({se.x, se.y, int(se.width), int(se.height)});
        }
        return changes;
    }

private:
    XClient x_;
    int event_ = 0;
    WindowId window_ = 0;
};

SealPlayer::SealPlayer(XClient& x, pid_t game, Clock::time_point deadline)
    : x_(x), driver_(x, game), start_(Clock::now()), deadline_(deadline),
      inkChanges_(std::make_unique<ShapeChanges>(DisplayString(x.display())))
{
}

SealPlayer::~SealPlayer() = default;

void SealPlayer::note(const std::string& line)
{
    const auto ms = duration_cast<milliseconds>(Clock::now() - start_).count();
    std::ostringstream s;
    s << std::setw(7) << ms << " ms  " << line;
    journal_.push_back(s.str());
}

std::string SealPlayer::journal() const
{
    std::string text;
    for (const std::string& line : journal_)
        text += line + '\n';
    return text;
}

void SealPlayer::checkDeadline(const char* doing) const
{
    if (Clock::now() > deadline_)
        throw PlayerStuck(std::string("out of time while ") + doing);
}

bool SealPlayer::placePoint(Point p, const std::function<bool()>& keepGoing)
{
    checkDeadline("placing a point");
    if (driver_.clickAt(p, 1, kStep, keepGoing))
        return true;
    if (keepGoing && !keepGoing())
        return false;
    throw PlayerStuck("the cursor sprite never came under the pointer at " + pointText(p) +
                      (driver_.messageBoxShown() ? " (a message box is showing)" : ""));
}

Point SealPlayer::park()
{
    const Point spot = driver_.restingSpot();
    x_.movePointer(spot.x, spot.y);
    const Region cursor = cursorShapeAt(spot);
    if (!waitFor([&] { return driver_.playFieldShape().contains(cursor); }, kStep, kPoll))
        throw PlayerStuck("the cursor sprite did not follow the pointer to " + pointText(spot));
    return spot;
}

bool SealPlayer::dismissBox(std::chrono::milliseconds appearWithin)
{
    checkDeadline("dismissing a message box");
    if (!driver_.dismissBox(appearWithin))
        return false;
    note("message box dismissed");
    return true;
}

int SealPlayer::establishCount(int expected)
{
    const Point parked = park();
    int best = 0;
    waitFor(
        [&] {
            best = std::max(
                best, readField(driver_.playFieldShape(), cursorShapeAt(parked)).monstersAtLeast);
            return best >= expected;
        },
        15s, 5ms);
    if (best != expected)
        record_.faults.push_back("a round began with " + std::to_string(best) +
                                 " monsters to be seen, not " + std::to_string(expected));
    return best;
}

int SealPlayer::countSurvivors(int before, Point parked, const Region& banner)
{
    const Region others = cursorShapeAt(parked).united(banner);
    // Monsters that overlap now will part soon: the most seen over a stretch of frames counts.
    int best = 0, frames = 0, sinceRise = 0;
    Region last;
    waitFor(
        [&] {
            const Region shape = driver_.playFieldShape();
            if (frames > 0 && shape == last)
                return false;
            last = shape;
            ++frames;
            const int n = readField(shape, others).monstersAtLeast;
            if (n > best) {
                best = n;
                sinceRise = 0;
            } else {
                ++sinceRise;
            }
            return frames >= 20 && sinceRise >= 10;
        },
        3s, kPoll);
    if (best > before)
        record_.faults.push_back("more monsters after a seal (" + std::to_string(best) +
                                 ") than before (" + std::to_string(before) + ")");
    if (best == 0) {
        record_.faults.push_back("monsters left but none to be seen, and no message box");
        best = 1;
    }
    return std::min(best, before);
}

void SealPlayer::settle()
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        checkDeadline("ending a broken seal");
        park();
        std::this_thread::sleep_for(150ms); // a few frames, so the shape is current
        const auto start = findMarker(driver_.playFieldShape());
        if (!start)
            return;
        // Clicking the start point again and again gives strokes of no length, which are
        // accepted twice and then fail the crossing test: the seal ends without firing.
        note("a seal is still in progress from " + pointText(*start) + ": ending it");
        for (int click = 0; click < 3; ++click) {
            placePoint(*start);
            std::this_thread::sleep_for(100ms);
            if (!driver_.markerShows(*start))
                break;
        }
    }
    throw PlayerStuck("a seal in progress could not be ended");
}

SealPlayer::Outcome SealPlayer::trySeal(int round, int live, int& vanished, bool& cleared)
{
    checkDeadline("planning a seal");
    const FieldReading reading = driver_.look();
    const double clearance = 10 + 6 * driftPerTick(round);
    const Rect noClick{0, 0, kScorePanelArea.right() + 12, kScorePanelArea.bottom() + 12};
    // Less room only when nothing else fits; stars beside the monsters cost more to search.
    std::optional<StarPlan> plan;
    double used = 0;
    for (const bool offCentre : {false, true})
        for (double share : {1.0, 0.75, 0.5})
            if (!plan) {
                used = clearance * share;
                plan = planStar(reading.groups,
                                {x_.screenWidth(), x_.screenHeight(), noClick, used, offCentre});
            }
    if (!plan) {
        note("no star fits between the monsters now; waiting");
        park();
        std::this_thread::sleep_for(150ms);
        return Outcome::NoPlan;
    }
    const auto& P = plan->corners;
    {
        std::ostringstream s;
        s << "round " << round << ", " << live << " left: star r=" << plan->radius << " around "
          << pointText(plan->inside) << " for " << plan->captures << ", slack " << std::fixed
          << std::setprecision(0) << plan->slack << " over " << used << "; corners";
        for (const Point& p : P)
            s << ' ' << pointText(p);
        note(s.str());
    }
    auto wiped = [&](const char* when) {
        note(std::string("the seal was wiped ") + when);
        settle();
        return Outcome::Wiped;
    };

    placePoint(P[0]);
    if (!waitFor([&] { return driver_.markerShows(P[0]); }, kStep, kPoll))
        throw PlayerStuck("no start-point marker at " + pointText(P[0]) + " after the first click");

    // A monster touching the ink ends the seal: the ink window hides and the marker goes.
    auto alive = [&](int strokes) {
        return driver_.markerShows(P[0]) && (strokes == 0 || driver_.inkShape().has_value());
    };
    for (int k = 1; k <= 5; ++k) {
        const Point to = P[std::size_t(k % 5)];
        const Point probe = inkProbe(P[std::size_t(k - 1)], to);
        if (!placePoint(to, [&] { return alive(k - 1); }))
            return wiped("before a stroke");
        bool drawn = false;
        if (!waitFor(
                [&] {
                    drawn = driver_.inkHas(probe);
                    return drawn || !alive(k - 1);
                },
                kStep, kPoll))
            throw PlayerStuck("stroke " + std::to_string(k) + " to " + pointText(to) +
                              " neither showed nor ended the seal");
        if (!drawn)
            return wiped("while a stroke was drawn");
    }

    // The star is closed: all five strokes show, in the ink colour.
    std::vector<Point> probes;
    for (std::size_t i = 0; i < 5; ++i)
        probes.push_back(inkProbe(P[i], P[(i + 1) % 5]));
    const Region ink = driver_.inkWindowShape();
    for (const Point& q : probes)
        if (!ink.contains(q.x, q.y)) {
            if (!alive(5))
                return wiped("after the star was closed");
            record_.faults.push_back("the closed star's ink lacks its stroke at " + pointText(q));
        }
    const Region sprites = driver_.playFieldShape();
    std::vector<Point> visible;
    for (const Point& q : probes)
        if (!sprites.contains(q.x, q.y) && !kScorePanelArea.contains(q.x, q.y))
            visible.push_back(q);
    // The ink window paints itself once shown: a moment may pass before its colour is there.
    Rgb seen{};
    Point wrong{};
    bool gone = false;
    const auto readFrom = Clock::now();
    const bool inkColoured = waitFor(
        [&] {
            for (const Point& q : visible) {
                seen = x_.pixel(q.x, q.y);
                wrong = q;
                if (!(seen == kBlackInk))
                    return (gone = !alive(5));
            }
            return true;
        },
        1500ms, 5ms);
    if (!inkColoured || (gone && Clock::now() - readFrom > 1s)) {
        std::ostringstream s;
        s << "the ink at " << pointText(wrong) << " shows " << seen << ", not " << kBlackInk;
        record_.faults.push_back(s.str());
    }
    if (gone)
        return wiped("while the ink was read");
    if (inkColoured)
        record_.inkPixelsRead += static_cast<int>(visible.size());

    if (const auto w = driver_.window(kInkWindow))
        inkChanges_->follow(w->id);
    inkChanges_->take();
    if (!placePoint(plan->inside, [&] { return alive(5); }))
        return wiped("before the firing click");

    // Either the seal fires and the ink turns into the filled star, or a monster touched the
    // ink just before the click, which then began a new seal where it landed (emptying the ink
    // and showing a marker there).
    bool fired = false;
    if (!waitFor(
            [&] {
                for (const Rect& extents : inkChanges_->take())
                    fired = fired || extents.contains(plan->inside.x, plan->inside.y);
                return fired || driver_.markerShows(plan->inside);
            },
            kStep, kPoll))
        throw PlayerStuck("the firing click neither fired nor began a seal");
    if (!fired)
        return wiped("just before the firing click");

    // The firing ends in the round-clear message, or with the frame ticks back, which bring
    // the cursor sprite to the pointer again.
    const Point spot = driver_.restingSpot();
    x_.movePointer(spot.x, spot.y);
    const Region cursor = cursorShapeAt(spot);
    bool box = false;
    if (!waitFor(
            [&] {
                return (box = driver_.messageBoxShown()) ||
                       driver_.playFieldShape().contains(cursor);
            },
            15s, kPoll))
        throw PlayerStuck("neither a message box nor the frame ticks came back after firing");
    if (box) {
        cleared = true;
        vanished = live;
        note("fired: all " + std::to_string(live) + " caught, the round is clear");
        return Outcome::Fired;
    }
    vanished = live - countSurvivors(live, spot, Region(bannerRectAt(sealCentreOf(P))));
    note("fired: " + std::to_string(vanished) + " caught, " + std::to_string(live - vanished) +
         " left");
    return Outcome::Fired;
}

GameRecord SealPlayer::playGame(int rounds, int firstRoundMonsters)
{
    for (int round = 1; round <= rounds; ++round) {
        const auto roundStart = Clock::now();
        int live = establishCount(firstRoundMonsters + round - 1);
        note("round " + std::to_string(round) + " begins with " + std::to_string(live) +
             " monsters");
        SealRecord seal{round, 0, 0};
        bool cleared = false;
        while (!cleared) {
            ++seal.attempts;
            int vanished = 0;
            const Outcome outcome = trySeal(round, live, vanished, cleared);
            if (outcome == Outcome::Wiped)
                ++record_.wiped;
            if (outcome != Outcome::Fired)
                continue;
            seal.vanished = vanished;
            record_.seals.push_back(seal);
            record_.score += 10 * vanished * vanished;
            live -= vanished;
            seal = {round, 0, 0};
        }
        record_.roundSeconds.push_back(duration<double>(Clock::now() - roundStart).count());
        // All caught; then the next round's number, or the result.
        if (!dismissBox(kStep))
            throw PlayerStuck("no message box after round " + std::to_string(round));
        if (!dismissBox(kStep))
            throw PlayerStuck("no second message box after round " + std::to_string(round));
    }
    return record_;
}

} // namespace kv::e2e
