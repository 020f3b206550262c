// The Wayland session harness checked on its own, without the game: real compositors started
// headless, X windows made here with Xlib on their Xwayland, pictures taken by the compositor.
// If these fail, no test of the game under a compositor can be trusted.
#include "harness/compositor.h"
#include "support/named_cases.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using kv::e2e::Compositor;
using kv::e2e::Image;
using kv::e2e::NativeWindow;
using kv::e2e::NativeWindowOptions;
using kv::e2e::Point;
using kv::e2e::Rect;
using kv::e2e::Rgb;
using kv::e2e::WaylandSession;
using kv::e2e::XClient;
using namespace std::chrono_literals;

namespace {

// A compositor that is not installed is skipped with the reason; one that is installed must run.
#define START_OR_SKIP(var, kind)                                                                   \
    if (auto why = kv::e2e::compositorUnavailable(kind))                                           \
        GTEST_SKIP() << *why;                                                                      \
    auto var = std::make_unique<WaylandSession>(kind)

// An override-redirect window of the 32-bit ARGB visual with a background of alpha 0: what the
// compositor shows of it is exactly the opaque pixels painted into it.
class ArgbOverlay {
public:
    ArgbOverlay(XClient& x, const Rect& where) : d_(x.display())
    {
        XVisualInfo vi;
        if (!XMatchVisualInfo(d_, DefaultScreen(d_), 32, TrueColor, &vi))
            throw std::runtime_error("no 32-bit TrueColor visual");
        XSetWindowAttributes a{};
        a.colormap = colormap_ = XCreateColormap(d_, x.root(), vi.visual, AllocNone);
        a.border_pixel = 0;
        a.background_pixel = 0;
        a.override_redirect = True;
        a.event_mask = ButtonPressMask | ButtonReleaseMask;
        window_ = XCreateWindow(
            d_, x.root(), where.x, where.y, unsigned(where.w), unsigned(where.h), 0, 32,
            InputOutput, vi.visual,
            CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
        gc_ = XCreateGC(d_, window_, 0, nullptr);
    }
    ~ArgbOverlay()
    {
        XFreeGC(d_, gc_);
        XDestroyWindow(d_, window_);
        XFreeColormap(d_, colormap_);
        XSync(d_, False);
    }
    ArgbOverlay(const ArgbOverlay&) = delete;
    ArgbOverlay& operator=(const ArgbOverlay&) = delete;

    Window id() const { return window_; }
    void shape(const Rect& r)
    {
        XRectangle xr{short(r.x), short(r.y), (unsigned short)r.w, (unsigned short)r.h};
        XShapeCombineRectangles(d_, window_, ShapeBounding, 0, 0, &xr, 1, ShapeSet, Unsorted);
    }
    void fill(const Rect& r, Rgb c) // opaque
    {
        XSetForeground(d_, gc_, 0xff000000ul | c.hex());
        XFillRectangle(d_, window_, gc_, r.x, r.y, unsigned(r.w), unsigned(r.h));
    }
    void map()
    {
        XMapRaised(d_, window_);
        XSync(d_, False);
    }
    void move(int x, int y)
    {
        XMoveWindow(d_, window_, x, y);
        XSync(d_, False);
    }

private:
    Display* d_;
    Window window_ = 0;
    Colormap colormap_ = 0;
    GC gc_ = nullptr;
};

std::string describe(const Image& shot, Rgb colour, Rgb background)
{
    std::ostringstream os;
    os << "colour " << colour << " covers " << kv::e2e::boundingBoxOf(shot, colour)
       << "; pixels that are not the background " << background << ": "
       << kv::e2e::countOtherThan(shot, background, {0, 0, shot.width, shot.height});
    return os.str();
}

// The picture shows the colour exactly on square and the desktop everywhere else, but for
// where the compositor draws its cursor by itself (apart from the square).
bool showsOnly(const Image& shot, const Rect& square, Rgb colour, Rgb background,
               const Rect& cursor)
{
    using kv::e2e::countOtherThan;
    const Rect screen{0, 0, shot.width, shot.height};
    return kv::e2e::boundingBoxOf(shot, colour) == square &&
           countOtherThan(shot, colour, square) == 0 &&
           countOtherThan(shot, background, screen) - countOtherThan(shot, background, cursor) ==
               square.w * square.h;
}

// The compositors, as rows of the tables.
struct CompositorCase {
    const char* name;
    Compositor kind;
};

const CompositorCase kCompositors[] = {
    {"weston", Compositor::Weston},
    {"sway", Compositor::Sway},
    {"mutter", Compositor::Mutter},
    {"kwin", Compositor::KWin},
};

class CompositorHarness : public ::testing::TestWithParam<CompositorCase> {};

// -------------------------------------------------------------------------------------------
// The picture is the compositor's, current, in screen coordinates; the destructor ends it all.

TEST_P(CompositorHarness, PictureShowsAnOverlaysOpaquePixelsWhereTheyAreAndTheDesktopElsewhere)
{
    START_OR_SKIP(session, GetParam().kind);
    std::unique_ptr<XClient> x = session->connectX();
    const Rgb red = Rgb::fromHex(0xe01020);
    {
        // A window of 300x200 at 100,60 whose only opaque pixels are a 40x30 square at 50,40
        // in it; the bounding shape is larger than the square, so what is not painted inside
        // the shape must be transparent, not black.
        ArgbOverlay overlay(*x, {100, 60, 300, 200});
        overlay.shape({20, 20, 200, 120});
        overlay.map();
        overlay.fill({50, 40, 40, 30}, red);
        XSync(x->display(), False);

        const Rect onScreen{150, 100, 40, 30};
        ASSERT_TRUE(x->windowInfo(overlay.id()).has_value());
        EXPECT_EQ(x->windowInfo(overlay.id())->geometry, (Rect{100, 60, 300, 200}))
            << "an override-redirect window must stay where it was put";
        if (session->canScreenshot()) {
            Image shot;
            const bool shown = kv::e2e::waitFor(
                [&] {
                    shot = session->screenshot();
                    return showsOnly(shot, onScreen, red, session->background(),
                                     session->cursorArea());
                },
                10s, 20ms);
            EXPECT_TRUE(shown) << describe(shot, red, session->background());

            // Moved: the next pictures follow, and the old place shows the desktop again.
            overlay.move(600, 400);
            const bool followed = kv::e2e::waitFor(
                [&] {
                    shot = session->screenshot();
                    return showsOnly(shot, onScreen.translated(500, 340), red,
                                     session->background(), session->cursorArea());
                },
                10s, 20ms);
            EXPECT_TRUE(followed) << describe(shot, red, session->background());
        }
    }

    // Stopped: the compositor and its process group are gone, the X display with them, and
    // the private runtime folder was 0700 and is removed.
    const pid_t pid = session->pid();
    const fs::path runtime = session->runtimeDir();
    const std::string display = session->xDisplay();
    struct stat st {};
    ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    session.reset();
    EXPECT_EQ(kv::e2e::processGroupMembers(pid), "")
        << "left running from the session's process group";
    EXPECT_FALSE(fs::exists(runtime));
    // Asked through the connection the test already had: a new connection to the display's
    // number could reach the Xwayland of another session that has taken the number since.
    EXPECT_FALSE(x->connected()) << "Xwayland " << display << " still serves";
}

// Whether an override-redirect X window shows above a full-screen native window, as measured:
// weston keeps full-screen windows in a layer above all of Xwayland's.
bool overrideRedirectAboveFullScreen(Compositor kind)
{
    return kind != Compositor::Weston;
}

// A native window is seen as the compositor shows it: full-screen covers the screen, an
// override-redirect X window mapped afterwards shows above it or not (as the compositor
// stacks them), and a closed one is gone.
TEST_P(CompositorHarness, NativeWindowIsSeenWhereTheCompositorShowsIt)
{
    START_OR_SKIP(session, GetParam().kind);
    if (!session->canScreenshot())
        GTEST_SKIP() << session->name() << " gives the tests no pictures";
    const Rgb orange = Rgb::fromHex(0xff8000);
    NativeWindowOptions o;
    o.colour = orange;
    o.fullscreen = true;
    NativeWindow native(*session, o);
    EXPECT_EQ(native.rect(), (Rect{0, 0, 1280, 800}));

    std::unique_ptr<XClient> x = session->connectX();
    const Rgb red = Rgb::fromHex(0xe01020);
    ArgbOverlay overlay(*x, {0, 0, 1280, 800});
    overlay.shape({8, 8, 20, 20});
    overlay.map();
    overlay.fill({8, 8, 20, 20}, red);
    XSync(x->display(), False);
    Image shot;
    if (overrideRedirectAboveFullScreen(GetParam().kind)) {
        const bool above = kv::e2e::waitFor(
            [&] {
                shot = session->screenshot();
                return showsOnly(shot, {8, 8, 20, 20}, red, orange, session->cursorArea());
            },
            10s, 20ms);
        EXPECT_TRUE(above) << describe(shot, red, orange);
    } else {
        // The X window is there for X, but not in the picture.
        ASSERT_TRUE(x->windowInfo(overlay.id()).has_value());
        EXPECT_TRUE(x->windowInfo(overlay.id())->mapped);
        shot = session->screenshot();
        EXPECT_EQ(kv::e2e::countOtherThan(shot, orange, {0, 0, 1280, 800}), 0)
            << describe(shot, red, orange);
    }

    native.close();
    const bool gone = kv::e2e::waitFor(
        [&] {
            shot = session->screenshot();
            return kv::e2e::boundingBoxOf(shot, orange).empty();
        },
        10s, 20ms);
    EXPECT_TRUE(gone) << "the closed native window still shows";
}

INSTANTIATE_TEST_SUITE_P(, CompositorHarness, ::testing::ValuesIn(kCompositors),
                         caseName<CompositorCase>);

// -------------------------------------------------------------------------------------------
// sway and KWin: pointer input through the compositor reaches X as real input, and only where
// X is.

struct Pressed {
    Window window = 0;
    unsigned button = 0;
    Point at;     // window coordinates
    Point atRoot; // screen
};

std::optional<Pressed> nextPress(Display* d, std::chrono::milliseconds timeout)
{
    std::optional<Pressed> got;
    kv::e2e::waitFor(
        [&] {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == ButtonPress && !got)
                    got = Pressed{e.xbutton.window,
                                  e.xbutton.button,
                                  {e.xbutton.x, e.xbutton.y},
                                  {e.xbutton.x_root, e.xbutton.y_root}};
            }
            return got.has_value();
        },
        timeout);
    return got;
}

// The compositors that take injected pointer input.
const CompositorCase kInputCompositors[] = {
    {"sway", Compositor::Sway},
    {"kwin", Compositor::KWin},
};

class CompositorInput : public ::testing::TestWithParam<CompositorCase> {};

TEST_P(CompositorInput, InjectedPointerMovesXwaylandsPointerAndPressesReachTheXWindowUnderIt)
{
    START_OR_SKIP(session, GetParam().kind);
    ASSERT_TRUE(session->canInjectPointer());
    std::unique_ptr<XClient> x = session->connectX();
    Display* d = x->display();
    const Rgb blue = Rgb::fromHex(0x3060e0);
    const Rect window{100, 60, 300, 150}; // clear of where KWin and sway put the native one
    ArgbOverlay overlay(*x, window);
    overlay.map();
    overlay.fill({0, 0, 300, 150}, blue);
    NativeWindowOptions o;
    o.position = Point{700, 400}; // sway puts it there; KWin places it itself
    NativeWindow native(*session, o);
    ASSERT_TRUE(native.rect().intersected(window).empty()) << native.rect();

    session->movePointer(150, 110);
    EXPECT_TRUE(x->waitFor(
        [&] {
            return x->pointer() == Point{150, 110};
        },
        5s))
        << "Xwayland's pointer is at " << x->pointer();
    session->click(1);
    auto press = nextPress(d, 5s);
    ASSERT_TRUE(press.has_value()) << "no ButtonPress reached the X window";
    EXPECT_EQ(press->window, overlay.id());
    EXPECT_EQ(press->button, 1u);
    EXPECT_EQ(press->at, (Point{50, 50}));
    EXPECT_EQ(press->atRoot, (Point{150, 110}));

    // Over the native window, X is not told: its pointer stays on its last X position and the
    // press goes to the native window, not to X. (An injection behind the compositor's back,
    // such as XTest, would move X's pointer there.)
    session->movePointer(native.rect().x + 100, native.rect().y + 100);
    session->click(1);
    EXPECT_FALSE(nextPress(d, 500ms).has_value()) << "X saw a press over a native window";
    EXPECT_EQ(x->pointer(), (Point{150, 110}));

    // The pointer in the pictures: sway draws it into every one, inside cursorArea() and
    // nowhere else; KWin only into those that ask for it.
    session->movePointer(250, 130);
    ASSERT_TRUE(x->waitFor([&] { return x->pointer() == Point{250, 130}; }, 5s));
    const Rect cursor =
        session->cursorArea().empty() ? Rect{246, 126, 32, 32} : session->cursorArea();
    EXPECT_TRUE(cursor.contains(250, 130)) << cursor;
    const bool alwaysDrawn = !session->cursorArea().empty();
    if (!alwaysDrawn) {
        EXPECT_EQ(kv::e2e::countOtherThan(session->screenshot(false), blue, window), 0);
    }
    Image shot;
    EXPECT_TRUE(kv::e2e::waitFor(
        [&] {
            shot = session->screenshot(!alwaysDrawn);
            return kv::e2e::countOtherThan(shot, blue, cursor) > 20 &&
                   kv::e2e::countOtherThan(shot, blue, window) ==
                       kv::e2e::countOtherThan(shot, blue, cursor);
        },
        5s, 20ms))
        << "pixels of the cursor inside " << cursor << ": "
        << kv::e2e::countOtherThan(shot, blue, cursor)
        << ", in the whole window: " << kv::e2e::countOtherThan(shot, blue, window);
}

INSTANTIATE_TEST_SUITE_P(, CompositorInput, ::testing::ValuesIn(kInputCompositors),
                         caseName<CompositorCase>);

} // namespace
