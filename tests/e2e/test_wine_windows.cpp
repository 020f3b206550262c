// Windows programs under Wine, read and driven from the X side as the game is on Linux: a
// borderless topmost tool window with a region from rectangles (ExtCreateRegion, SetWindowRgn)
// is an override-redirect X window whose shape is those rectangles, it shows its colour inside
// them only, and an XTest click reaches it inside them only. The runner passes on what the
// program says and its exit status, and leaves nothing of Wine behind once stopped.
#include "support/named_cases.h"
#include "xharness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct RegionCase {
    const char* name;
    std::vector<kv::e2e::Rect> rects; // screen pixels
    kv::e2e::Point inside;
    kv::e2e::Point hole; // within the window's bounds, outside its region
};

const RegionCase kRegions[] = {
    {"OneRectangle", {{100, 80, 200, 120}}, {150, 100}, {99, 80}},
    {"TwoApart", {{100, 100, 60, 40}, {300, 100, 60, 40}}, {320, 120}, {200, 120}},
    {"ARingAroundAHole",
     {{100, 100, 200, 20}, {100, 120, 20, 60}, {280, 120, 20, 60}, {100, 180, 200, 20}},
     {110, 150},
     {200, 150}},
    {"AStaircaseOfCornersThatTouch",
     {{100, 100, 40, 40}, {140, 140, 40, 40}, {180, 180, 40, 40}},
     {200, 200},
     {110, 170}},
};

} // namespace

namespace kv::e2e {
namespace {

constexpr Rgb kWindowColour{0xE8, 0x3C, 0x1E}; // the test program's paint

class WineWindows : public testing::TestWithParam<RegionCase> {
protected:
    void SetUp() override
    {
        build = windowsBuild();
        if (!build)
            GTEST_SKIP() << windowsBuildMissing();
        program = build->program("tests/e2e/win32/kurovane_e2e_region_window.exe");
    }

    std::optional<WindowsBuild> build;
    std::filesystem::path program;
};

TEST_P(WineWindows, TheRegionIsTheShapeShowsItsPixelsAndTakesClicksInsideOnly)
{
    const RegionCase& c = GetParam();
    XvfbServer server(XvfbOptions(1024, 768, 96));
    XClient x(server.display());
    WineProcess win(server.display(), *build, program);
    std::vector<std::string> args;
    for (const Rect& r : c.rects)
        for (int v : {r.x, r.y, r.w, r.h})
            args.push_back(std::to_string(v));
    win.start(args);

    std::optional<WindowInfo> field;
    ASSERT_TRUE(x.waitFor(
        [&] {
            const auto found =
                x.findWindows([](const WindowInfo& w) { return w.mapped && w.name() == "Form1"; });
            if (!found.empty())
                field = found.back();
            return field.has_value() || !win.running();
        },
        30s))
        << "no window Form1 appeared\n"
        << win.stderrText();
    ASSERT_TRUE(field) << "the program ended: " << *win.waitForExit(0ms) << "\n"
                       << win.stderrText();

    const Region region(c.rects);
    const Rect bounds = region.bounds();
    // Unmanaged, as the game's windows are on Linux: no window manager frames or moves it.
    EXPECT_TRUE(field->overrideRedirect);
    EXPECT_EQ(field->geometry, bounds);
    EXPECT_EQ(x.shapeRegion(field->id), region.translated(-bounds.x, -bounds.y));

    ASSERT_TRUE(x.waitFor([&] { return x.pixel(c.inside.x, c.inside.y) == kWindowColour; }, 10s))
        << "inside the region the screen shows " << x.pixel(c.inside.x, c.inside.y);
    EXPECT_NE(x.pixel(c.hole.x, c.hole.y), kWindowColour);
    EXPECT_TRUE(x.windowAt(c.hole.x, c.hole.y).desktop());

    // Clicks reach Wine within milliseconds: a click in the hole that the program took would
    // have ended it well within this pause.
    x.movePointer(c.hole.x, c.hole.y);
    x.click(1);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(win.running()) << "a click outside the region reached the window";

    x.movePointer(c.inside.x, c.inside.y);
    x.click(1);
    const auto status = win.waitForExit(10s);
    ASSERT_TRUE(status) << "a click inside the region did not end the program";
    EXPECT_EQ(*status, (ExitStatus{.exited = true, .code = 0})) << win.stderrText();
}

INSTANTIATE_TEST_SUITE_P(, WineWindows, ::testing::ValuesIn(kRegions), caseName<RegionCase>);

// The Wine processes on a display: pid and WINEPREFIX of each process that has both.
std::map<std::string, std::string> wineProcessesOn(const std::string& display)
{
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "environ");
        bool onDisplay = false;
        std::string prefix;
        for (std::string variable; std::getline(in, variable, '\0');) {
            onDisplay = onDisplay || variable == "DISPLAY=" + display;
            if (variable.rfind("WINEPREFIX=", 0) == 0)
                prefix = variable.substr(11);
        }
        if (onDisplay && !prefix.empty())
            found[pid] = prefix;
    }
    return found;
}

class WineRunner : public WineWindows {};

TEST_F(WineRunner, PassesOnTheProgramsErrorsAndExitStatus)
{
    XvfbServer server;
    WineProcess win(server.display(), *build, program);
    win.start({"10", "10", "0", "5"}); // a rectangle without width
    const auto status = win.waitForExit(60s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(*status, (ExitStatus{.exited = true, .code = 2}));
    EXPECT_NE(win.stderrText().find("usage:"), std::string::npos) << win.stderrText();
}

TEST_F(WineRunner, StoppedLeavesNoProcessOfTheRunAndNoCopyOfThePrefix)
{
    XvfbServer server;
    XClient x(server.display());
    WineProcess win(server.display(), *build, program);
    win.start({"10", "10", "50", "50"});
    ASSERT_TRUE(x.waitFor(
        [&] {
            return !x.findWindows([](const WindowInfo& w) {
                         return w.mapped && w.name() == "Form1";
                     }).empty();
        },
        30s))
        << win.stderrText();

    // The server, the program and Wine's helpers, which leave the runner's process group, all
    // in the run's own prefix.
    const auto running = wineProcessesOn(server.display());
    ASSERT_GE(running.size(), 3u) << "Wine's processes are not on " << server.display();
    const std::string prefix = running.begin()->second;
    for (const auto& [pid, itsPrefix] : running)
        EXPECT_EQ(itsPrefix, prefix) << pid;

    win.stop();
    EXPECT_EQ(wineProcessesOn(server.display()), (std::map<std::string, std::string>{}));
    EXPECT_FALSE(std::filesystem::exists(prefix)) << prefix;
}

} // namespace
} // namespace kv::e2e
