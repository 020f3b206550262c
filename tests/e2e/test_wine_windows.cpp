// Windows programs under Wine, read and driven from the X side as the game is on Linux: a
// borderless topmost tool window with a region from rectangles (ExtCreateRegion, SetWindowRgn)
// is an override-redirect X window whose shape is those rectangles, it shows its colour inside
// them only, and an XTest click reaches it inside them only. The runner passes on what the
// program says and its exit status, and leaves nothing of Wine behind once stopped; the screen's
// dpi it is given is its run's alone, and it refuses one out of range.
#include "support/named_cases.h"
#include "xharness.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// Arguments the runner refuses, with its usage, before it starts anything.
struct RunnerArgumentsCase {
    const char* name;
    std::vector<std::string> args;
};

const RunnerArgumentsCase kBadDpiArguments[] = {
    {"BelowTheLeast", {"--dpi", "95"}},
    {"AboveTheMost", {"--dpi", "481"}},
    {"NotAWholeNumber", {"--dpi", "120.5"}},
    {"WithAUnit", {"--dpi", "120dpi"}},
    // Bash would read it as octal, 80.
    {"WithALeadingZero", {"--dpi", "0120"}},
    {"WithoutAValue", {"--dpi"}},
    {"ForARunThatJoinsAnother", {"--join", "/nonexistent", "--display", ":99", "--dpi", "120"}},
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
    for (const pid_t pid : runningProcesses()) {
        const auto prefix = processEnvironment(pid, "WINEPREFIX");
        if (prefix && !prefix->empty() && processEnvironment(pid, "DISPLAY") == display)
            found[std::to_string(pid)] = *prefix;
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

class WineRunnerArguments : public testing::TestWithParam<RunnerArgumentsCase> {};

TEST_P(WineRunnerArguments, AreRefusedWithTheUsage)
{
    const std::filesystem::path dir = makeTempDir("kurovane-wine-args-");
    ProgramLaunch launch;
    launch.path = systemProgram("bash", "bash");
    launch.argv = {"bash", wineRunner().string()};
    launch.argv.insert(launch.argv.end(), GetParam().args.begin(), GetParam().args.end());
    launch.argv.insert(launch.argv.end(), {"--", "program.exe"});
    launch.env = {"PATH=" + std::string(kSystemPath), "HOME=" + dir.string()};
    launch.cwd = dir;
    launch.log = dir / "log";
    Program runner(launch);
    const auto status = runner.wait(10s);
    const std::string said = readFile(dir / "log");
    std::filesystem::remove_all(dir);
    EXPECT_EQ(status, (ExitStatus{.exited = true, .code = 2})) << said;
    EXPECT_NE(said.find("usage:"), std::string::npos) << said;
    EXPECT_NE(said.find("--dpi N"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(, WineRunnerArguments, ::testing::ValuesIn(kBadDpiArguments),
                         caseName<RunnerArgumentsCase>);

// Two runs side by side, the first at 120 dpi: the game's score panel, 2085 x 600 twips, is
// 173 x 50 pixels in it and 139 x 40 in the other, which the copy of the prepared prefix that
// the first changed must not reach; and so is a run after both.
TEST_F(WineRunner, ARunsDpiIsItsOwnAndLeavesTheOtherRunsAt96)
{
    XvfbServer server;
    XClient x(server.display());
    auto panelOf = [&](WineProcess& run) -> std::optional<Rect> {
        const auto panel = waitForGameWindow(x, kScorePanel, run.pid(), 30s);
        if (!panel)
            return std::nullopt;
        return panel->geometry;
    };
    {
        WineProcess at120(server.display(), *build, build->game());
        at120.setDpi(120);
        at120.start();
        WineProcess beside(server.display(), *build, build->game());
        beside.start();
        EXPECT_EQ(panelOf(at120), (Rect{8, 8, 173, 50})) << at120.stderrText();
        EXPECT_EQ(panelOf(beside), (Rect{8, 8, 139, 40})) << beside.stderrText();
    }
    WineProcess after(server.display(), *build, build->game());
    after.start();
    EXPECT_EQ(panelOf(after), (Rect{8, 8, 139, 40})) << after.stderrText();
}

} // namespace
} // namespace kv::e2e
