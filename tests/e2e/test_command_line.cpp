// The program's answers on the command line and to its environment: --help (-h) and --version need
// no display, without a display it says so in one line and fails, every other argument, Qt's
// own options too, leaves the game as it would start without it, a session that asks Qt for
// another platform still gets the game on X, and a second copy on a display says it is
// already running there and goes.
#include "player/game_fixture.h"
#include "support/named_cases.h"
#include "xharness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef KUROVANE_VERSION
#error "the tests need the project version (KUROVANE_VERSION) to check --version"
#endif

namespace fs = std::filesystem;

// The rows of the tables, beside the printer of support/named_cases.h that names them.
namespace {

// Arguments the game is started with.
struct ArgumentsCase {
    const char* name;
    std::vector<std::string> args;
};

// The platform a session asks Qt programs for.
struct PlatformCase {
    const char* name;
    const char* platform;
};

} // namespace

namespace kv::e2e {
namespace {

struct RunResult {
    bool finished = false; // false: still running at the deadline (then killed)
    ExitStatus status;
    std::string out;
    std::string err;
};

// Runs the game once with exactly this environment (nothing inherited), from a folder of its
// own.
class PlainRun {
public:
    PlainRun() : dir_(makeTempDir("kurovane-cmdline-"))
    {
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(defaultGameBinary(), dir_ / "kurovane");
    }
    ~PlainRun()
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    PlainRun(const PlainRun&) = delete;
    PlainRun& operator=(const PlainRun&) = delete;

    RunResult run(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& extra)
    {
        std::map<std::string, std::string> env{
            {"PATH", kSystemPath},
            {"HOME", (dir_ / "home").string()},
            {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
            {"LANG", "C.UTF-8"},
        };
        for (const auto& [k, v] : extra)
            env[k] = v;
        ProgramLaunch launch;
        launch.path = dir_ / "kurovane";
        launch.argv = {launch.path.string()};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        for (const auto& [k, v] : env)
            launch.env.push_back(k + "=" + v);
        for (const std::string& e : sanitizerEnvironment())
            launch.env.push_back(e);
        launch.log = dir_ / "stdout.log";
        launch.err = dir_ / "stderr.log";

        Program game(launch);
        RunResult r;
        const auto status = game.wait(30s);
        r.finished = status.has_value();
        if (!status) {
            game.kill(SIGKILL);
            r.status = game.wait(10s).value_or(ExitStatus{});
        } else {
            r.status = *status;
        }
        r.out = readFile(launch.log);
        r.err = readFile(launch.err);
        return r;
    }

private:
    fs::path dir_;
};

// A display nobody serves: the harness's servers take the lowest free numbers.
constexpr const char* kDeadDisplay = ":65000";

struct Environment {
    const char* name;
    std::map<std::string, std::string> env;
};

const std::vector<Environment> kNoDisplay = {
    {"DisplayUnset", {}},
    {"DisplayEmpty", {{"DISPLAY", ""}}},
    {"DeadDisplay", {{"DISPLAY", kDeadDisplay}}},
    {"WaylandSessionWithoutXWayland",
     {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}}},
    {"XcbChosenWithoutDisplay", {{"QT_QPA_PLATFORM", "xcb"}}},
    {"WaylandChosenWithoutDisplay",
     {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}},
};

TEST(CommandLine, WithoutADisplayOneClearLineAndFailure)
{
    PlainRun game;
    for (const Environment& e : kNoDisplay) {
        SCOPED_TRACE(e.name);
        const RunResult r = game.run({}, e.env);
        ASSERT_TRUE(r.finished) << "still running without a display";
        EXPECT_TRUE(r.status.exited) << r.status << "\n" << r.err;
        EXPECT_NE(r.status.code, 0);
        EXPECT_EQ(r.out, "");
        // One line, the program's own, and none of Qt's plugin report.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.err.starts_with("kurovane: ")) << r.err;
        EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("plugin"), std::string::npos) << r.err;
    }
}

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplay)
{
    PlainRun game;
    const std::string version = std::string("kurovane ") + KUROVANE_VERSION + "\n";
    struct Ask {
        std::vector<std::string> args;
        bool help;
    };
    const std::vector<Ask> asks = {
        {{"--help"}, true},
        {{"-h"}, true},
        {{"--version"}, false},
        {{"--foo", "--version", "bar"}, false},
    };
    for (const Environment& e : kNoDisplay) {
        std::string help; // what --help printed, which -h prints too
        for (const Ask& a : asks) {
            SCOPED_TRACE(std::string(e.name) + " " + a.args[0]);
            const RunResult r = game.run(a.args, e.env);
            ASSERT_TRUE(r.finished);
            EXPECT_EQ(r.status, (ExitStatus{true, 0, 0})) << r.err;
            EXPECT_EQ(r.err, "");
            if (a.help) {
                EXPECT_TRUE(r.out.starts_with("Usage: kurovane")) << r.out;
                EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
                if (help.empty())
                    help = r.out;
                EXPECT_EQ(r.out, help);
            } else {
                EXPECT_EQ(r.out, version);
            }
        }
    }
}

// Other arguments change nothing: not even Qt's options for the platform, the display or the
// first window's geometry.
const ArgumentsCase kIgnoredArguments[] = {
    {"foobar", {"--foo", "bar"}},
    {"platformoffscreen", {"-platform", "offscreen"}},
    {"display65000", {"-display", kDeadDisplay}},
    {"geometry100x10055", {"-geometry", "100x100+5+5"}},
};

class IgnoredArguments : public GameTest<::testing::TestWithParam<ArgumentsCase>> {
protected:
    IgnoredArguments() : GameTest(XvfbOptions(1024, 768, 96)) {}
};

TEST_P(IgnoredArguments, TheGameStartsAsWithout)
{
    game.start(GetParam().args);
    const auto field = waitForGameWindow(x, kPlayField, game.pid(), 15s);
    ASSERT_TRUE(field) << "no play field on the display; status "
                       << (game.exitStatus() ? ::testing::PrintToString(*game.exitStatus())
                                             : "running")
                       << "\n"
                       << game.stderrText();
    EXPECT_EQ(field->geometry, (Rect{0, 0, 1024, 768}));
    EXPECT_TRUE(waitForGameWindow(x, kScorePanel, game.pid(), 15s));
    EXPECT_TRUE(x.waitFor([&] { return !x.shapeRegion(field->id).empty(); }, 10s));
    EXPECT_TRUE(game.running()) << game.stderrText();
}

INSTANTIATE_TEST_SUITE_P(, IgnoredArguments, ::testing::ValuesIn(kIgnoredArguments),
                         caseName<ArgumentsCase>);

// Started from a plain shell, which may have no runtime folder set, the game plays and prints
// nothing for the player to wonder about.
TEST(PlainShell, TheGamePlaysAndPrintsNothing)
{
    GameScreen g(XvfbOptions(1024, 768, 96));
    g.game.unsetEnv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(g.start()) << g.failure();
    EXPECT_TRUE(g.x.waitFor([&] { return !g.x.shapeRegion(g.field.id).empty(); }, 10s));
    // A few frames and countdown steps.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(g.game.running()) << g.game.stderrText();
    g.game.kill(SIGTERM);
    g.game.waitForExit(10s);
    EXPECT_EQ(g.game.stderrText(), "");
    EXPECT_EQ(g.game.stdoutText(), "");
}

// A session that asks Qt programs for Wayland (or anything else): the game still plays on the
// X display, as it needs X11 to place, stack and shape its windows.
const PlatformCase kPlatforms[] = {
    {"wayland", "wayland"},
    {"waylandxcb", "wayland;xcb"},
    {"eglfs", "eglfs"},
};

class AnyPlatformAskedFor : public GameTest<::testing::TestWithParam<PlatformCase>> {
protected:
    AnyPlatformAskedFor() : GameTest(XvfbOptions(1024, 768, 96)) {}
};

TEST_P(AnyPlatformAskedFor, TheGamePlaysOnTheXDisplay)
{
    game.setEnv("QT_QPA_PLATFORM", GetParam().platform);
    game.setEnv("WAYLAND_DISPLAY", "wayland-0");
    game.start();
    const auto field = waitForGameWindow(x, kPlayField, game.pid(), 15s);
    ASSERT_TRUE(field) << game.exitStatus().value_or(ExitStatus{}) << "\n" << game.stderrText();
    const Region first = x.shapeRegion(field->id);
    EXPECT_TRUE(x.waitFor([&] { return x.shapeRegion(field->id) != first; }, 10s));
    EXPECT_TRUE(game.running()) << game.stderrText();
    EXPECT_EQ(game.stderrText().find("plugin"), std::string::npos) << game.stderrText();
}

INSTANTIATE_TEST_SUITE_P(, AnyPlatformAskedFor, ::testing::ValuesIn(kPlatforms),
                         caseName<PlatformCase>);

// ---- One game per display ----

TEST(OneCopy, ASecondStartOnTheSameDisplaySaysSoAndLeavesEverythingAsItWas)
{
    GameScreen screen(XvfbOptions(1024, 768, 96));
    XClient& x = screen.x;
    GameRun& first = screen.game;
    ASSERT_TRUE(screen.start()) << screen.failure();
    const WindowInfo& field = screen.field;

    GameProcess second{screen.server.display()};
    const std::string profile = "[DATA]\r\nHIScore=340\r\nCOLOR=1\r\n";
    second.writeIni(profile);
    const auto written = fs::last_write_time(second.iniPath());
    second.start();
    const auto status = second.waitForExit(10s);
    ASSERT_TRUE(status) << "the second copy went on running";
    EXPECT_TRUE(status->exited && status->code != 0) << *status;
    const std::string err = second.stderrText();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.starts_with("kurovane: ") && err.find("already running") != std::string::npos)
        << err;
    EXPECT_EQ(second.iniText(), profile);
    EXPECT_EQ(fs::last_write_time(second.iniPath()), written);
    EXPECT_TRUE(findGameWindow(x, kPlayField, second.pid()) == std::nullopt)
        << "the second copy opened windows";

    // The first one plays on.
    const Region now = x.shapeRegion(field.id);
    EXPECT_TRUE(x.waitFor([&] { return x.shapeRegion(field.id) != now; }, 10s));
    EXPECT_TRUE(first.running());
}

// On Windows the one copy is a session's, and each run under Wine is a session of its own: the
// second copy joins the first one's. A Windows program has no terminal to say it on, so it says
// it in a message box.
TEST(OneCopy, UnderWineASecondStartInTheSameSessionSaysSoInABoxAndEnds)
{
    GameScreen screen(XvfbOptions(1024, 768, 96), GameBuild::Windows);
    if (!screen.unavailable().empty())
        GTEST_SKIP() << screen.unavailable();
    XClient& x = screen.x;
    auto& first = dynamic_cast<WineProcess&>(screen.game);
    ASSERT_TRUE(screen.start()) << screen.failure();
    const WindowInfo& field = screen.field;

    WineProcess second(screen.server.display(), *windowsBuild(), windowsBuild()->game());
    const std::string profile = "[DATA]\r\nHIScore=340\r\nCOLOR=1\r\n";
    second.writeIni(profile);
    const auto written = fs::last_write_time(second.iniPath());
    second.joinSessionOf(first);
    second.start();
    GameDriver secondsDriver(x, second);
    ASSERT_TRUE(
        x.waitFor([&] { return secondsDriver.messageBoxShown() || !second.running(); }, 30s));
    EXPECT_TRUE(second.running()) << "the second copy ended without a word";
    EXPECT_TRUE(findGameWindow(x, kPlayField, second.pid()) == std::nullopt)
        << "the second copy opened windows";
    ASSERT_TRUE(secondsDriver.dismissBox(10s)) << "the second copy's box did not close";
    const auto status = second.waitForExit(10s);
    ASSERT_TRUE(status) << "the second copy went on running after its box";
    EXPECT_TRUE(status->exited && status->code != 0) << *status;
    EXPECT_EQ(second.iniText(), profile);
    EXPECT_EQ(fs::last_write_time(second.iniPath()), written);

    // The first one plays on.
    const Region now = x.shapeRegion(field.id);
    EXPECT_TRUE(x.waitFor([&] { return x.shapeRegion(field.id) != now; }, 10s));
    EXPECT_TRUE(first.running());
}

TEST(OneCopy, ACopyKilledOutrightNeverKeepsTheNextFromStarting)
{
    GameScreen screen(XvfbOptions(1024, 768, 96));
    GameRun& first = screen.game;
    ASSERT_TRUE(screen.start()) << screen.failure();
    first.kill(SIGKILL);
    ASSERT_TRUE(first.waitForExit(10s));

    GameProcess next{screen.server.display()};
    next.start();
    EXPECT_TRUE(waitForGameWindow(screen.x, kPlayField, next.pid(), 15s))
        << next.exitStatus().value_or(ExitStatus{}) << "\n"
        << next.stderrText();
    EXPECT_TRUE(next.running());
}

} // namespace
} // namespace kv::e2e
