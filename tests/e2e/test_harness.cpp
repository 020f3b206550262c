// The harness checked on its own, without the game: a private Xvfb, windows made here with Xlib,
// stand-in executables for the process handling. If these fail, no game test can be trusted.
#include "xharness.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using kv::e2e::ExitStatus;
using kv::e2e::GameProcess;
using kv::e2e::Hit;
using kv::e2e::Point;
using kv::e2e::Rect;
using kv::e2e::Rgb;
using kv::e2e::WindowInfo;
using kv::e2e::WindowShape;
using kv::e2e::XClient;
using kv::e2e::XvfbOptions;
using kv::e2e::XvfbServer;
using namespace std::chrono_literals;

namespace {

using Region = kv::e2e::Region;

// Takes the list by value, so the caller's order is left alone. Shape comparisons go through this,
// because the order in which shape rectangles are listed is no part of what the tests promise.
std::vector<Rect> sorted(std::vector<Rect> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// -------------------------------------------------------------------------------------------
// Region

struct RegionCase {
    const char* name;
    // Computed while the table is being built, before the loop sets its trace, so an exception
    // thrown by a Region operation would not carry the case name.
    Region got;
    std::vector<Rect> want; // normalised bands
};

// The overlap case shows the banding: rows 0-4 hold only the first square (x 0-9), rows 5-9 hold
// both (x 0-14) and rows 10-14 only the second (x 5-14). That gives three bands, each as wide as
// the pixels in its rows, with no overlap between them.
TEST(Region, NormalisesToTheSameBandsHoweverItWasBuilt)
{
    // Shared by several cases below, which works because the set operations return new regions and
    // leave their operand as it was.
    const Region square({0, 0, 10, 10});
    const RegionCase cases[] = {
        {"overlap",
         Region({{0, 0, 10, 10}, {5, 5, 10, 10}}),
         {{0, 0, 10, 5}, {0, 5, 15, 5}, {5, 10, 10, 5}}},
        {"same pixels other split",
         Region({{0, 0, 10, 5}, {0, 5, 15, 5}, {5, 10, 10, 5}}).united(Region({5, 5, 10, 10})),
         {{0, 0, 10, 5}, {0, 5, 15, 5}, {5, 10, 10, 5}}},
        {"side by side merge", Region({{0, 0, 5, 5}, {5, 0, 5, 5}}), {{0, 0, 10, 5}}},
        {"stacked merge", Region({{0, 0, 5, 5}, {0, 5, 5, 5}}), {{0, 0, 5, 10}}},
        {"gap kept", Region({{0, 0, 4, 2}, {5, 0, 4, 2}}), {{0, 0, 4, 2}, {5, 0, 4, 2}}},
        {"empty rects ignored", Region({{0, 0, 0, 5}, {3, 3, 4, -1}}), {}},
        {"hole",
         square.subtracted(Region({3, 3, 4, 4})),
         {{0, 0, 10, 3}, {0, 3, 3, 4}, {7, 3, 3, 4}, {0, 7, 10, 3}}},
        {"intersection", square.intersected(Region({5, -5, 10, 10})), {{5, 0, 5, 5}}},
        {"disjoint intersection", square.intersected(Region({20, 20, 5, 5})), {}},
        {"subtract all", square.subtracted(Region({-1, -1, 12, 12})), {}},
        {"translated",
         Region({{0, 0, 2, 2}, {4, 0, 2, 2}}).translated(-3, 7),
         {{-3, 7, 2, 2}, {1, 7, 2, 2}}},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.rects(), c.want);
        // Feeding the expected bands back in must change nothing: normalising a list that is
        // already normal gives an equal region.
        EXPECT_EQ(c.got, Region(c.want));
        EXPECT_EQ(c.got.empty(), c.want.empty());
    }
    // The one unequal pair. Without it, an equality that always said yes would pass the comparison
    // of regions in the loop.
    EXPECT_NE(Region({0, 0, 10, 10}), Region({0, 0, 10, 11}));
}

TEST(Region, MeasuresAndTestsMembership)
{
    // A square with a hole: 10 x 10 minus 4 x 4 leaves 84 pixels, and the hole covers 3 to 6 both
    // ways. The bounds still span the full square, so the membership checks below cannot be met by
    // looking at the bounds alone.
    const Region ring = Region({0, 0, 10, 10}).subtracted(Region({3, 3, 4, 4}));
    EXPECT_EQ(ring.area(), 84);
    EXPECT_EQ(ring.bounds(), (Rect{0, 0, 10, 10}));
    EXPECT_TRUE(ring.contains(0, 0));
    EXPECT_TRUE(ring.contains(9, 9));
    EXPECT_TRUE(ring.contains(2, 5));
    EXPECT_FALSE(ring.contains(3, 3));
    EXPECT_FALSE(ring.contains(6, 6));
    EXPECT_FALSE(ring.contains(10, 0)); // right and bottom edges are exclusive
    EXPECT_FALSE(ring.contains(0, 10));
    // The strip covers x 0-2 and ends right at the hole, so it is wholly inside the ring. The 2 x
    // 2 square at (2,2) has its pixel (3,3) in the hole: it is not contained, yet it intersects.
    // The square at (4,4) lies entirely in the hole and does neither.
    EXPECT_TRUE(ring.contains(Region({0, 0, 3, 10})));
    EXPECT_FALSE(ring.contains(Region({2, 2, 2, 2})));
    EXPECT_TRUE(ring.intersects(Region({2, 2, 2, 2})));
    EXPECT_FALSE(ring.intersects(Region({4, 4, 2, 2})));
    EXPECT_EQ(Region().bounds(), Rect{});
    // A full 4K screen is one rectangle, not eight million pixels.
    const Region screen({0, 0, 3840, 2160});
    EXPECT_EQ(screen.rects().size(), 1u);
    EXPECT_EQ(screen.area(), 3840LL * 2160);
}

// -------------------------------------------------------------------------------------------
// XvfbServer

TEST(XvfbServer, ServersRunSideBySideWithTheirOwnSizeAndDpi)
{
    // Both servers live until the end of the test, so their display numbers have to differ. Size
    // and dpi differ as well, so that a mix-up between the two would show in the loop.
    XvfbServer a({640, 480, 96});
    XvfbServer b({800, 600, 192});
    EXPECT_NE(a.display(), b.display());
    // Matched against the entire string: a colon and digits only, with no host in front and no
    // screen suffix such as .0. Another test cuts off the colon to get the bare number.
    const std::regex form(":[0-9]+");
    EXPECT_TRUE(std::regex_match(a.display(), form)) << a.display();
    struct Expect {
        XvfbServer* server;
        int width, height, dpi;
    };
    for (const Expect& e : {Expect{&a, 640, 480, 96}, Expect{&b, 800, 600, 192}}) {
        SCOPED_TRACE(e.server->display());
        EXPECT_TRUE(e.server->running());
        EXPECT_GT(e.server->pid(), 0);
        XClient x(e.server->display());
        EXPECT_EQ(x.screenWidth(), e.width);
        EXPECT_EQ(x.screenHeight(), e.height);
        // An inch is 25.4 mm, so 640 pixels at 96 dpi make 169.3 mm and 800 at 192 dpi make 105.8
        // mm. X reports whole millimetres, hence the tolerance of 1.
        const double mm = e.width * 25.4 / e.dpi;
        EXPECT_NEAR(DisplayWidthMM(x.display(), DefaultScreen(x.display())), mm, 1.0);
        EXPECT_EQ(DefaultDepth(x.display(), DefaultScreen(x.display())), 24);
    }
}

TEST(XvfbServer, DestructorEndsTheServer)
{
    // These three outlive the inner block, so the process, the folder and the connection can be
    // examined after the destructor has run. The client is also destroyed later than its server
    // and has to cope with a dead connection.
    pid_t pid;
    fs::path dir;
    std::unique_ptr<XClient> x;
    {
        XvfbServer s(XvfbOptions(320, 200));
        pid = s.pid();
        dir = s.workDir();
        x = std::make_unique<XClient>(s.display());
        ASSERT_TRUE(x->connected());
        ASSERT_TRUE(fs::exists(dir));
    }
    // Not by display number: a parallel test's server may already have taken it over.
    EXPECT_FALSE(x->connected());
    // The call sets errno only when it fails, so an old value is cleared first. Signal 0 delivers
    // nothing and just asks whether the process exists; a zombie would still count as existing and
    // make the call return 0.
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH); // gone and reaped, not a zombie
    EXPECT_FALSE(fs::exists(dir));
}

TEST(XvfbServer, KilledServerLosesItsClientsWithoutEndingTheTest)
{
    XvfbServer s(XvfbOptions(320, 200));
    XClient x(s.display());
    ASSERT_TRUE(x.connected());
    // The display name loses its colon here: for :7 the socket file is X7.
    const std::string socket = "/tmp/.X11-unix/X" + s.display().substr(1);
    // The identity of the socket file is noted while the server is alive. After the kill the path
    // alone proves nothing, since another server may have made a new file under the same name.
    struct stat made {};
    ASSERT_EQ(::stat(socket.c_str(), &made), 0) << "the server made no socket file";
    s.kill();
    EXPECT_FALSE(s.running());
    // Xlib would call exit() here; the harness turns it into a state and an exception.
    EXPECT_FALSE(x.connected());
    EXPECT_THROW(x.topLevelWindows(), kv::e2e::XConnectionLost);
    EXPECT_THROW(x.movePointer(1, 1), kv::e2e::XConnectionLost);
    // No stale socket left behind. A parallel test's server may have taken the number over
    // since, with a socket file of its own.
    struct stat now {};
    const bool exists = ::stat(socket.c_str(), &now) == 0;
    EXPECT_FALSE(exists && kv::e2e::sameFile(made, now))
        << "the killed server's socket file is still there";
}

TEST(XvfbServer, WindowManagerFramesClientsAndTheHarnessFindsThem)
{
    XvfbServer s(XvfbOptions(640, 480));
    s.startWindowManager();
    ASSERT_GT(s.windowManagerPid(), 0);
    XClient x(s.display());

    // A separate plain Xlib connection plays the foreign program whose window gets managed; the
    // harness only observes through its own connection.
    Display* d = XOpenDisplay(s.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 60, 120, 80, 0, 0, 0);
    XStoreName(d, w, "Managed");
    XMapWindow(d, w);
    // Requests on two connections have no order between them. Waiting here until the server has
    // handled the creation and the map makes sure the harness can find the window when it asks.
    XSync(d, False);

    std::optional<WindowInfo> info;
    ASSERT_TRUE(x.waitFor(
        [&] {
            info = x.windowInfo(w);
            // A window that has not been reparented is its own frame, so a differing frame id is
            // the sign that the window manager has taken it over.
            return info && info->mapped && info->frame != info->id;
        },
        10s))
        << "openbox did not frame the window";
    EXPECT_EQ(info->id, w);
    EXPECT_EQ(info->name(), "Managed");
    // Only the size is compared. The window manager may place the client elsewhere than the
    // requested 50, 60, which is why the point to hit is worked out from the reported geometry.
    EXPECT_EQ(info->geometry.w, 120);
    EXPECT_EQ(info->geometry.h, 80);

    // Half of 120 x 80 added to the reported corner gives the centre of the client, well away from
    // the borders and title bar of the frame. There the top-level window is the frame, while
    // client and deepest window are both the one made here.
    const int cx = info->geometry.x + 60;
    const int cy = info->geometry.y + 40;
    const Hit hit = x.windowAt(cx, cy);
    EXPECT_EQ(hit.topLevel, info->frame);
    EXPECT_EQ(hit.client, w);
    EXPECT_EQ(hit.deepest, w);
    XCloseDisplay(d);
}

// -------------------------------------------------------------------------------------------
// XClient against windows made here

class OnXvfb : public ::testing::Test {
protected:
    // One server is started for the whole suite, since a start per test would be slow; SetUp then
    // gives each test two connections of its own.
    static void SetUpTestSuite() { server_ = new XvfbServer(XvfbOptions(640, 480)); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        x_ = std::make_unique<XClient>(server_->display());
        // The second connection owns the test's windows, while x_ is the harness under test.
        // Changes made through this one need an XSync before x_ can be relied on to see them.
        d_ = XOpenDisplay(server_->display().c_str());
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an assertion in SetUp failed, so the display may
        // still be null here.
        if (d_)
            XCloseDisplay(d_); // destroys this test's windows
        x_.reset();
    }

    Window makeWindow(const Rect& r, unsigned long background = 0x000000,
                      bool overrideRedirect = false)
    {
        // The server reads just the fields named in the value mask at the end of the call; a new
        // attribute needs its CW flag there too. The border width is 0, so window coordinates
        // start exactly at the given corner, which the click test relies on.
        XSetWindowAttributes a{};
        a.background_pixel = background;
        a.override_redirect = overrideRedirect;
        return XCreateWindow(d_, DefaultRootWindow(d_), r.x, r.y, unsigned(r.w), unsigned(r.h), 0,
                             CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWOverrideRedirect, &a);
    }

    void setShape(Window w, const std::vector<Rect>& rects)
    {
        // Rectangles are relative to the window's corner and may lie partly or wholly outside it.
        // An empty list is still a shape, one that shows nothing, and not the same as an unshaped
        // window. Unsorted makes no promise to the server about the order, so callers can list
        // them freely.
        std::vector<XRectangle> xr;
        for (const Rect& r : rects)
            xr.push_back({short(r.x), short(r.y), (unsigned short)(r.w), (unsigned short)(r.h)});
        XShapeCombineRectangles(d_, w, ShapeBounding, 0, 0, xr.data(), int(xr.size()), ShapeSet,
                                Unsorted);
    }

    void mapAndWait(Window w)
    {
        // XSync makes the server handle the map request, then the state is polled through the
        // harness connection, so that the calling test starts from a window x_ already reports as
        // mapped.
        XMapWindow(d_, w);
        XSync(d_, False);
        ASSERT_TRUE(x_->waitFor(
            [&] {
                auto info = x_->windowInfo(w);
                return info && info->mapped;
            },
            5s));
    }

    // Events of this test's connection until one matches; all of them, in order.
    std::vector<XEvent> eventsUntil(const std::function<bool(const XEvent&)>& match)
    {
        // The matching event is the last one in the list, and later events stay queued for the
        // next call. On a timeout the list holds whatever came, possibly nothing, so callers must
        // check the last entry before they trust it.
        std::vector<XEvent> seen;
        kv::e2e::waitFor(
            [&] {
                // XNextEvent blocks on an empty queue, so it is called only while XPending reports
                // something; otherwise the time limit could not take effect.
                while (XPending(d_)) {
                    XEvent ev;
                    XNextEvent(d_, &ev);
                    seen.push_back(ev);
                    if (match(ev))
                        return true;
                }
                return false;
            },
            5s);
        return seen;
    }

    void setText(Window w, const char* property, const char* type, const std::string& text)
    {
        // The length is passed explicitly, so text with null bytes inside arrives whole, as
        // WM_CLASS needs. The type matters as much as the bytes: it tells a reader whether the
        // text is STRING (Latin-1) or UTF8_STRING.
        XChangeProperty(d_, w, XInternAtom(d_, property, False), XInternAtom(d_, type, False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                        int(text.size()));
    }

    // Static because the suite's set-up runs before any fixture object exists.
    static XvfbServer* server_;
    std::unique_ptr<XClient> x_;
    Display* d_ = nullptr;
};

XvfbServer* OnXvfb::server_ = nullptr;

// Unshaped leaves the window as created, Rects sets the case's rectangles, and ResetToNone sets
// them and then removes the shape again, after which the window must count as unshaped.
enum class ShapeOp { Unshaped, Rects, ResetToNone };

struct ShapeCase {
    const char* name;
    ShapeOp op;
    std::vector<Rect> set;
    // Tells whether the window has a shape at all, which is independent of whether anything shows:
    // an empty shape is shaped with nothing visible.
    bool shaped;
    std::vector<Rect> visible;
    std::vector<Rect> server; // what the server keeps
};

TEST_F(OnXvfb, ShapeRectanglesTellUnshapedEmptyAndClippedShapesApart)
{
    const Rect whole{0, 0, 100, 60};
    const ShapeCase cases[] = {
        {"two rects",
         ShapeOp::Rects,
         {{10, 10, 30, 20}, {50, 40, 20, 10}},
         true,
         {{10, 10, 30, 20}, {50, 40, 20, 10}},
         {{10, 10, 30, 20}, {50, 40, 20, 10}}},
        {"unshaped", ShapeOp::Unshaped, {}, false, {whole}, {whole}},
        {"empty shape", ShapeOp::Rects, {}, true, {}, {}},
        {"mask outside the window",
         ShapeOp::Rects,
         {{-20, -20, 5, 5}},
         true,
         {},
         {{-20, -20, 5, 5}}},
        {"straddling the corner",
         ShapeOp::Rects,
         {{90, 50, 30, 30}},
         true,
         {{90, 50, 10, 10}},
         {{90, 50, 30, 30}}},
        {"shape removed again", ShapeOp::ResetToNone, {{1, 1, 2, 2}}, false, {whole}, {whole}},
    };
    // Worked through for the corner case: the window is 100 x 60 and the rectangle starts at
    // (90,50), so only 10 x 10 of its 30 x 30 pixels are visible, while the server's own list
    // keeps the full size. The extent stays the whole window in every case.
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Window w = makeWindow({200, 100, 100, 60});
        if (c.op != ShapeOp::Unshaped)
            setShape(w, c.set);
        if (c.op == ShapeOp::ResetToNone)
            XShapeCombineMask(d_, w, ShapeBounding, 0, 0, None, ShapeSet);
        mapAndWait(w);

        const WindowShape s = x_->shapeRectangles(w);
        EXPECT_EQ(s.shaped, c.shaped);
        EXPECT_EQ(s.extent, whole);
        EXPECT_EQ(sorted(s.rects), sorted(c.visible));
        EXPECT_EQ(sorted(s.serverRects), sorted(c.server));
        EXPECT_EQ(s.nothingShows(), c.visible.empty());
        EXPECT_EQ(x_->shapeRegion(w), Region(c.visible));
        XDestroyWindow(d_, w);
    }
    // For an id that names no window the protocol error has to arrive as an exception, not through
    // Xlib's default handler, which ends the process.
    EXPECT_THROW(x_->shapeRectangles(0x7fffff0), kv::e2e::XError);
}

TEST_F(OnXvfb, XTestMotionMovesThePointerWithinTheScreen)
{
    const struct {
        Point to, want;
    } moves[] = {
        {{321, 123}, {321, 123}},
        {{0, 0}, {0, 0}},
        {{639, 479}, {639, 479}},
        {{-50, 700}, {0, 479}}, // the server keeps the pointer on the screen
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(::testing::PrintToString(m.to));
        x_->movePointer(m.to.x, m.to.y);
        EXPECT_EQ(x_->pointer(), m.want);
    }
}

TEST_F(OnXvfb, XTestInputProducesTheRawEventsTheGameReads)
{
    // The game reads XInput2 raw events on the root; pointer warps (xdotool) produce none.
    int opcode, event, error;
    // Extension events all share the type GenericEvent; the opcode obtained here is what tells
    // XInput2 events from those of other extensions.
    ASSERT_TRUE(XQueryExtension(d_, "XInputExtension", &opcode, &event, &error));
    int major = 2, minor = 2;
    ASSERT_EQ(XIQueryVersion(d_, &major, &minor), Success);
    // One bit per event type, sized by the macro and zeroed, so that nothing but the three raw
    // types set below is selected.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(d_, DefaultRootWindow(d_), &mask, 1);
    XSync(d_, False);

    // Performs the action, then reads events up to the first of the wanted type, so the list holds
    // one entry, or none after a timeout. Events of other types are passed over.
    auto rawEvents = [&](int type, std::function<void()> act) {
        act();
        std::vector<int> details;
        eventsUntil([&](const XEvent& e) {
            // XGetEventData fills in the cookie's data pointer, so it works on a copy of the
            // constant event. Data that was fetched must be released again, and the detail is read
            // before that happens.
            XGenericEventCookie cookie = e.xcookie;
            if (cookie.type != GenericEvent || cookie.extension != opcode ||
                !XGetEventData(d_, &cookie))
                return false;
            const bool match = cookie.evtype == type;
            if (match)
                details.push_back(static_cast<XIRawEvent*>(cookie.data)->detail);
            XFreeEventData(d_, &cookie);
            return match;
        });
        return details;
    };
    x_->movePointer(10, 10);
    EXPECT_EQ(rawEvents(XI_RawMotion, [&] { x_->movePointer(200, 150); }).size(), 1u);
    // For button events the detail is the button number, so pressing button 3 must come back as
    // exactly 3.
    EXPECT_EQ(rawEvents(XI_RawButtonPress, [&] { x_->buttonDown(3); }), std::vector<int>{3});
    EXPECT_EQ(rawEvents(XI_RawButtonRelease, [&] { x_->buttonUp(3); }), std::vector<int>{3});
}

TEST_F(OnXvfb, ClicksLandInTheShapeAndFallThroughItsHoles)
{
    // Two bars with a hole between them; clicks in the hole must reach the desktop.
    const Window w = makeWindow({100, 100, 200, 100}, 0x000000, true);
    // On screen the bars cover x 100-149 and 250-299, with the hole at 150-249. The click at 200
    // is therefore inside the window's rectangle but outside its shape.
    setShape(w, {{0, 0, 50, 100}, {150, 0, 50, 100}});
    XSelectInput(d_, w, ButtonPressMask | ButtonReleaseMask);
    const Window root = DefaultRootWindow(d_);
    // A press goes up the window tree only until a window has asked for it. The window selects
    // presses itself, so the root gets those that miss its shape and not those that hit it.
    XSelectInput(d_, root, ButtonPressMask);
    mapAndWait(w);

    const struct {
        const char* name;
        Point at;
        unsigned button;
        bool onWindow;
    } clicks[] = {
        {"left bar", {120, 150}, 1, true},
        {"right bar, right button", {299, 199}, 3, true},
        {"hole", {200, 150}, 1, false},
        {"beside the window", {50, 50}, 1, false},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.name);
        // The harness's own answer is checked first and the real click afterwards, so the lookup
        // is compared with where the server actually delivers.
        const Hit hit = x_->windowAt(c.at.x, c.at.y);
        EXPECT_EQ(hit.topLevel, c.onWindow ? w : 0ul);
        EXPECT_EQ(hit.desktop(), !c.onWindow);

        x_->movePointer(c.at.x, c.at.y);
        x_->click(c.button);
        const Window target = c.onWindow ? w : root;
        const std::vector<XEvent> seen = eventsUntil(
            [&](const XEvent& e) { return e.type == ButtonPress && e.xbutton.window == target; });
        // After a timeout the last event may be of another kind, so both its presence and its type
        // are asserted before its button fields are used.
        ASSERT_FALSE(seen.empty());
        const XButtonEvent& press = seen.back().xbutton;
        ASSERT_EQ(press.type, ButtonPress) << "no press reached the expected window";
        EXPECT_EQ(press.window, target);
        EXPECT_EQ(press.button, c.button);
        EXPECT_EQ(press.x_root, c.at.x);
        EXPECT_EQ(press.y_root, c.at.y);
        if (c.onWindow) {
            // The window sits at (100,100) without a border, so a click at (120,150) on the screen
            // is (20,50) inside it.
            EXPECT_EQ(press.x, c.at.x - 100);
            EXPECT_EQ(press.y, c.at.y - 100);
            // Waiting for the release also takes it off the queue, so it cannot be left over for
            // the next click.
            const auto release = eventsUntil(
                [&](const XEvent& e) { return e.type == ButtonRelease && e.xbutton.window == w; });
            ASSERT_FALSE(release.empty());
            EXPECT_EQ(release.back().type, ButtonRelease);
        }
        if (!c.onWindow) {
            for (const XEvent& e : seen) {
                EXPECT_FALSE(e.type == ButtonPress && e.xbutton.window == w);
            }
        }
    }
}

TEST_F(OnXvfb, KeysReachTheFocusedWindow)
{
    const Window w = makeWindow({10, 10, 50, 50});
    XSelectInput(d_, w, KeyPressMask | KeyReleaseMask);
    mapAndWait(w);
    // The server refuses the focus to a window that is not viewable, so this has to follow
    // mapAndWait. No window manager is started on this server that would hand out the focus
    // instead.
    XSetInputFocus(d_, w, RevertToPointerRoot, CurrentTime);
    XSync(d_, False);

    for (const KeySym sym :
         {KeySym(XK_Return), KeySym(XK_Escape), KeySym(XK_Down), KeySym(XK_a), KeySym(XK_A)}) {
        SCOPED_TRACE(XKeysymToString(sym));
        // Small and capital A share one key code; only the Shift state sets them apart, which is
        // why both are in the list.
        const KeyCode code = XKeysymToKeycode(d_, sym);
        x_->pressKey(sym);
        const auto seen = eventsUntil(
            [&](const XEvent& e) { return e.type == KeyRelease && e.xkey.keycode == code; });
        // Looked up by key code instead of taking the first press, because for the capital letter
        // the press of Shift comes earlier.
        const auto press = std::find_if(seen.begin(), seen.end(), [&](const XEvent& e) {
            return e.type == KeyPress && e.xkey.keycode == code;
        });
        ASSERT_NE(press, seen.end());
        // The state holds the modifiers as they were just before the event, so it proves that
        // Shift was already down when the letter was pressed. It then picks the level at which the
        // key code is translated back.
        const bool shifted = press->xkey.state & ShiftMask;
        EXPECT_EQ(XkbKeycodeToKeysym(d_, KeyCode(press->xkey.keycode), 0, shifted ? 1 : 0), sym);
        EXPECT_EQ(shifted, sym == XK_A);
    }
    EXPECT_THROW(x_->pressKey(0x0ffffffe), kv::e2e::XError); // a keysym no key produces
}

TEST_F(OnXvfb, PixelsReadBackWhatIsOnScreen)
{
    const Rgb background = Rgb::fromHex(0x123456);
    const Rgb drawn = Rgb::fromHex(0xfedcba);
    const Window w = makeWindow({300, 200, 100, 60}, background.hex(), true);
    setShape(w, {{0, 0, 50, 60}}); // only the left half shows
    mapAndWait(w);
    GC gc = XCreateGC(d_, w, 0, nullptr);
    XSetForeground(d_, gc, drawn.hex());
    // Fills x 10-14 and y 20-23, so the probe at (12,22) lies inside and the corners (0,0) and
    // (49,59) of the visible half stay background.
    XFillRectangle(d_, w, gc, 10, 20, 5, 4);
    XFreeGC(d_, gc);
    XSync(d_, False);

    ASSERT_TRUE(x_->waitFor([&] { return x_->pixel(w, 12, 22) == drawn; }, 5s));
    EXPECT_EQ(x_->pixel(w, 0, 0), background);
    EXPECT_EQ(x_->pixel(w, 49, 59), background);
    EXPECT_EQ(x_->pixel(300 + 12, 200 + 22), drawn);      // the same pixel, read from the root
    EXPECT_NE(x_->pixel(300 + 75, 200 + 30), background); // the cut-away half is not shown

    const kv::e2e::Image shot = x_->grab(x_->root(), {300, 200, 100, 60});
    EXPECT_EQ(shot.count(drawn), 5 * 4);
    // The visible half has 50 x 60 = 3000 pixels, less the 20 drawn ones, which leaves 2980. The
    // cut-away half must add nothing, although the grab covers it.
    EXPECT_EQ(shot.count(background), 50 * 60 - 5 * 4);
    // Positions in a grabbed image count from the corner of the grabbed rectangle: (12,22) here is
    // (312,222) on the screen.
    EXPECT_EQ(shot.at(12, 22), drawn);

    XUnmapWindow(d_, w);
    XSync(d_, False);
    EXPECT_THROW(x_->pixel(w, 0, 0), kv::e2e::XError); // an unmapped window has no pixels
}

TEST_F(OnXvfb, TopLevelWindowsDescribeOurWindowsInStackingOrder)
{
    const Window a = makeWindow({5, 6, 70, 40}, 0, true);
    setText(a, "WM_NAME", "STRING", "Caf\xe9"); // Latin-1, as old clients write it
    setText(a, "_NET_WM_NAME", "UTF8_STRING", "Ｆｏｒｍ１ ✓");
    const Window b = makeWindow({100, 110, 30, 20});
    XStoreName(d_, b, "Form1");
    // WM_CLASS holds two null-terminated strings, instance and class. Each is 8 letters and a
    // null, so 18 bytes; without the explicit length the string would end at the first null.
    const std::string klass("kurovane\0kurovane\0", 18);
    setText(b, "WM_CLASS", "STRING", klass);
    // Xlib takes 32-bit property data as an array of long, even where long has 64 bits, so the
    // process id must not be passed as a pid_t.
    const long pid = ::getpid();
    XChangeProperty(d_, b, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    // Not mapped for now, but still part of the stacking order and so expected in the list.
    const Window hidden = makeWindow({0, 0, 10, 10});
    mapAndWait(a);
    mapAndWait(b);

    // Keeps just the three windows made here, in the order the harness lists them, which is from
    // bottom to top.
    auto order = [&] {
        std::vector<Window> ids;
        for (const WindowInfo& i : x_->topLevelWindows())
            if (i.id == a || i.id == b || i.id == hidden)
                ids.push_back(i.id);
        return ids;
    };
    XRaiseWindow(d_, a);
    XSync(d_, False);
    EXPECT_EQ(order(), (std::vector<Window>{b, hidden, a})); // created a, b, hidden
    XRaiseWindow(d_, b);
    // Starting from b, hidden, a: raising b gives hidden, a, b, and lowering a then gives a,
    // hidden, b.
    XLowerWindow(d_, a);
    XSync(d_, False);
    EXPECT_EQ(order(), (std::vector<Window>{a, hidden, b}));

    const auto ia = x_->windowInfo(a);
    const auto ib = x_->windowInfo(b);
    const auto ih = x_->windowInfo(hidden);
    ASSERT_TRUE(ia && ib && ih);
    EXPECT_EQ(ia->wmName, "Café");
    EXPECT_EQ(ia->netWmName, "Ｆｏｒｍ１ ✓");
    EXPECT_EQ(ia->name(), "Ｆｏｒｍ１ ✓");
    EXPECT_TRUE(ia->overrideRedirect);
    EXPECT_EQ(ia->geometry, (Rect{5, 6, 70, 40}));
    // No process id property was set on this window, and that must read as absent, not as 0.
    EXPECT_EQ(ia->pid, std::nullopt);
    EXPECT_EQ(ia->frame, a);
    EXPECT_EQ(ib->name(), "Form1");
    EXPECT_EQ(ib->resName, "kurovane");
    EXPECT_EQ(ib->resClass, "kurovane");
    EXPECT_EQ(ib->pid, pid);
    EXPECT_FALSE(ib->overrideRedirect);
    EXPECT_TRUE(ib->mapped);
    EXPECT_FALSE(ih->mapped);

    const auto named = x_->findWindows([](const WindowInfo& i) { return i.wmName == "Café"; });
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].id, a);

    // The game-window finder insists on title, class and process.
    EXPECT_EQ(kv::e2e::findGameWindow(*x_, "Form1", pid_t(pid)).value_or(WindowInfo{}).id, b);
    // A process id of 0 accepts a window of any process. The fallback to an empty WindowInfo turns
    // a window that was not found into a plain mismatch of ids.
    EXPECT_EQ(kv::e2e::findGameWindow(*x_, "Form1", 0).value_or(WindowInfo{}).id, b);
    EXPECT_FALSE(kv::e2e::findGameWindow(*x_, "Form1", pid_t(pid + 1)));
    EXPECT_FALSE(kv::e2e::findGameWindow(*x_, "Form2", pid_t(pid)));
    XStoreName(d_, hidden, "Form4");
    setText(hidden, "WM_CLASS", "STRING", klass);
    XSync(d_, False);
    // The last argument asks for a mapped window: the same unmapped window is found with false and
    // passed over with true.
    EXPECT_TRUE(kv::e2e::findGameWindow(*x_, "Form4", 0, false));
    EXPECT_FALSE(kv::e2e::findGameWindow(*x_, "Form4", 0, true));
    XMapWindow(d_, hidden);
    // Sending the request is enough here, since the wait below keeps polling until the window
    // appears.
    XFlush(d_);
    const auto appeared = kv::e2e::waitForGameWindow(*x_, "Form4", 0, 5s);
    ASSERT_TRUE(appeared);
    EXPECT_EQ(appeared->id, hidden);
}

TEST_F(OnXvfb, ClientResourcesCountWhatEachConnectionHolds)
{
    const Window w = makeWindow({0, 0, 10, 10});
    XSync(d_, False);
    // Taken as a baseline because a connection owns things the test never made, such as the
    // default graphics context Xlib creates on opening a display. The later checks compare
    // differences for that reason.
    const auto before = x_->clientResourcesOf(w);
    EXPECT_EQ(before.clients, 1);
    EXPECT_EQ(before.windows, 1);

    std::vector<Pixmap> pixmaps;
    for (int i = 0; i < 3; ++i)
        pixmaps.push_back(XCreatePixmap(d_, w, 16, 16, 24));
    GC gc1 = XCreateGC(d_, w, 0, nullptr);
    GC gc2 = XCreateGC(d_, w, 0, nullptr);
    XFlush(d_);
    XSync(d_, False);

    const auto after = x_->clientResourcesOf(w);
    EXPECT_EQ(after.windows, before.windows);
    EXPECT_EQ(after.pixmaps, before.pixmaps + 3);
    EXPECT_EQ(after.gcs, before.gcs + 2);
    EXPECT_EQ(after.pixmapBytes, before.pixmapBytes + 3 * 16 * 16 * 4); // 24-bit is 32 bpp
    EXPECT_EQ(after.byType.at("PIXMAP"), after.pixmaps);

    // By process: this test holds two connections (the harness's and its own).
    const auto mine = x_->clientResources(::getpid());
    EXPECT_EQ(mine.clients, 2);
    // The sum over both connections equals the count for this one alone, so the harness's
    // connection must hold no windows, and by the next check no pixmaps, of its own.
    EXPECT_EQ(mine.windows, after.windows);
    EXPECT_EQ(mine.pixmaps, after.pixmaps);
    EXPECT_EQ(x_->clientResources(server_->pid() + 100000).clients, 0);

    for (Pixmap p : pixmaps)
        XFreePixmap(d_, p);
    XFreeGC(d_, gc1);
    XFreeGC(d_, gc2);
    XSync(d_, False);
    // Back at the baseline, which shows that the figures count what is held now and not what was
    // ever created.
    const auto freed = x_->clientResourcesOf(w);
    EXPECT_EQ(freed.pixmaps, before.pixmaps);
    EXPECT_EQ(freed.gcs, before.gcs);
    EXPECT_EQ(freed.pixmapBytes, before.pixmapBytes);
}

// -------------------------------------------------------------------------------------------
// GameProcess, with stand-in executables in place of the game

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is copied into a string before setenv runs, since the pointer from getenv
        // may no longer be valid afterwards.
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        // A variable that was unset before is removed again; setting it to an empty text would
        // leave it present.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals, as used
    // here, do.
    const char* name_;
    std::optional<std::string> old_;
};

std::set<std::string> lines(const std::string& text)
{
    // A set drops order and repeats, which suits the checks below: they ask whether a complete
    // line is present.
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.insert(line);
    return out;
}

TEST(GameProcess, RunsACopyInItsOwnFolderWithACleanEnvironment)
{
    // Both variables are put into this process's environment before the start, so that their
    // absence in the child shows it does not simply inherit everything.
    ScopedEnv qpa("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv stray("KUROVANE_E2E_STRAY", "1");
    // The env program prints the environment it was given and exits with 0, so its standard output
    // is the very thing to check.
    GameProcess g(":42", "/usr/bin/env");
    GameProcess other(":42", "/usr/bin/env");
    EXPECT_NE(g.dir(), other.dir());
    EXPECT_TRUE(fs::is_regular_file(g.executable()));
    EXPECT_EQ(g.executable().parent_path(), g.appDir());
    g.setEnv("QT_LOGGING_RULES", "qt.qpa.*=true");
    g.start();
    EXPECT_EQ(g.waitForExit(10s), (ExitStatus{true, 0, 0})) << g.stderrText();

    const auto env = lines(g.stdoutText());
    const fs::path home = g.dir() / "home";
    const fs::path runtime = g.dir() / "runtime";
    for (const std::string& want : std::vector<std::string>{
             "DISPLAY=:42", "LANG=C.UTF-8", "HOME=" + home.string(),
             "XDG_RUNTIME_DIR=" + runtime.string(), "QT_LOGGING_RULES=qt.qpa.*=true"})
        EXPECT_TRUE(env.count(want)) << want << "\n" << g.stdoutText();
    for (const std::string& line : env) {
        EXPECT_FALSE(line.starts_with("QT_QPA_PLATFORM=")) << line;
        EXPECT_FALSE(line.starts_with("KUROVANE_E2E_STRAY=")) << line;
    }
    EXPECT_TRUE(std::any_of(env.begin(), env.end(),
                            [](const std::string& l) { return l.starts_with("PATH="); }));
    struct stat st {};
    ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
    // Masked to the permission bits: the runtime folder must be open to its owner only, as the XDG
    // rules demand of XDG_RUNTIME_DIR.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    other.setEnv("QT_QPA_PLATFORM", "xcb"); // a test may still choose one
    other.start();
    ASSERT_TRUE(other.waitForExit(10s));
    EXPECT_TRUE(lines(other.stdoutText()).count("QT_QPA_PLATFORM=xcb"));
}

TEST(GameProcess, IniBesideTheExecutableIsSeededAndReadBack)
{
    GameProcess g(":42", "/bin/sh");
    // No file yet reads as no value, which keeps a missing INI apart from an empty one.
    EXPECT_EQ(g.iniText(), std::nullopt);
    g.writeIni("[Best]\nScore=5\n");
    // The path goes into the shell script between single quotes, so it must not contain one
    // itself.
    const std::string ini = g.iniPath().string();
    // Stands in for the game: reads its INI, writes a new one, reports where it runs.
    g.start({"-c", "cat '" + ini + "'; printf '[Best]\\nScore=7\\n' > '" + ini +
                       "'; pwd; echo complaint >&2; exit 3"});
    // The fields are whether it exited by itself, the exit code and the signal. Code 3 is used
    // because a 0 could also come from a status that was never filled in.
    EXPECT_EQ(g.waitForExit(10s), (ExitStatus{true, 3, 0}));
    // The output follows the order of the script: the seeded INI first, then the working folder,
    // which has to be the private home folder.
    EXPECT_EQ(g.stdoutText(), "[Best]\nScore=5\n" + (g.dir() / "home").string() + "\n");
    EXPECT_EQ(g.stderrText(), "complaint\n");
    EXPECT_EQ(g.iniText(), "[Best]\nScore=7\n");
}

TEST(GameProcess, ReportsFiguresWhileRunningAndTheSignalThatEndedIt)
{
    pid_t pid;
    fs::path dir;
    {
        GameProcess g(":42", "/bin/sleep");
        g.start({"30"});
        pid = g.pid();
        dir = g.dir();
        EXPECT_TRUE(g.running());
        EXPECT_GT(g.rssKb().value_or(0), 0);
        // A process that has just gone to sleep may really have used 0 ticks, so the fallback for
        // a missing figure is -1. For the memory above, 0 can serve as the fallback because a
        // running process has some.
        EXPECT_GE(g.cpuTicks().value_or(-1), 0);
        // Running out of time gives no status and leaves the process alone, so the signal sent
        // next still finds it.
        EXPECT_EQ(g.waitForExit(20ms), std::nullopt);
        g.kill(SIGTERM);
        EXPECT_EQ(g.waitForExit(10s), (ExitStatus{false, 0, SIGTERM}));
        EXPECT_FALSE(g.running());
        EXPECT_EQ(g.rssKb(), std::nullopt);
        EXPECT_EQ(g.cpuTicks(), std::nullopt);

        g.start({"30"}); // left running: the destructor must end it
        // The same object has started a second process, so the id is taken again; the checks after
        // the block are about this one.
        pid = g.pid();
    }
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(fs::exists(dir));
    // The missing executable is reported by the constructor already, before any start.
    EXPECT_THROW(GameProcess(":42", "/nonexistent/kurovane"), std::runtime_error);
}

} // namespace
