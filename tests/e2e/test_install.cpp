// `cmake --install` of this build: the binary, the desktop entry, the icons, the AppStream
// metainfo and the manual page land where desktops and man look for them, the entry and the
// metainfo pass the freedesktop validators, and the installed binary, beside which its user
// cannot write, keeps its settings in the per-user profile ($XDG_CONFIG_HOME/kurovane/...).
#include "player/game_driver.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/keysym.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#if !defined(KUROVANE_BUILD_DIR) || !defined(KUROVANE_CMAKE)
#error "the install test needs the build folder and the cmake command"
#endif

namespace fs = std::filesystem;

namespace kv::e2e {
namespace {

constexpr const char* kAppId = "io.github.kurovane.Kurovane";

class Installed : public ::testing::Test {
protected:
    fs::path root;   // everything of this test, readable by everyone
    fs::path prefix; // the installation

    void SetUp() override
    {
        root = makeTempDir("kurovane-install-");
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        prefix = root / "prefix";
        const RunResult r =
            run({KUROVANE_CMAKE, "--install", KUROVANE_BUILD_DIR, "--prefix", prefix.string()});
        ASSERT_EQ(r.status, (ExitStatus{true, 0, 0})) << r.out << r.err;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    struct RunResult {
        ExitStatus status;
        std::string out; // stdout and stderr
        std::string err;
    };
    RunResult run(std::vector<std::string> argv)
    {
        ProgramLaunch launch;
        launch.path = argv.front();
        launch.argv = std::move(argv);
        launch.env = {std::string("PATH=") + kSystemPath, "LANG=C.UTF-8", "HOME=" + root.string()};
        launch.log = root / "run.out";
        launch.err = root / "run.err";
        RunResult r;
        {
            Program p(launch);
            r.status = p.wait(120s).value_or(ExitStatus{false, 0, SIGKILL});
        }
        r.out = readFile(launch.log);
        r.err = readFile(launch.err);
        return r;
    }
};

TEST_F(Installed, PutsEveryFileWhereDesktopsLookAndTheyValidate)
{
    const fs::path binary = prefix / "bin/kurovane";
    const fs::path entry = prefix / "share/applications/kurovane.desktop";
    const fs::path svg = prefix / "share/icons/hicolor/scalable/apps/kurovane.svg";
    const fs::path xpm = prefix / "share/icons/hicolor/32x32/apps/kurovane.xpm";
    const fs::path metainfo = prefix / "share/metainfo" / (std::string(kAppId) + ".metainfo.xml");
    const fs::path manual = prefix / "share/man/man6/kurovane.6";
    for (const fs::path& p : {binary, entry, svg, xpm, metainfo, manual})
        ASSERT_TRUE(fs::is_regular_file(p)) << p << " was not installed";

    // The program itself, runnable by every user.
    EXPECT_EQ(fs::file_size(binary), fs::file_size(defaultGameBinary()));
    EXPECT_NE(fs::status(binary).permissions() & fs::perms::others_exec, fs::perms::none);

    // The desktop entry validates, starts the installed program by name and shows the icon.
    const RunResult valid =
        run({systemProgram("desktop-file-validate", "desktop-file-utils"), entry});
    EXPECT_EQ(valid.status, (ExitStatus{true, 0, 0})) << valid.out << valid.err;
    EXPECT_EQ(valid.out.find("error"), std::string::npos) << valid.out;
    EXPECT_EQ(valid.out.find("warning"), std::string::npos) << valid.out;
    const std::string text = readFile(entry);
    for (const char* line : {"Type=Application", "Exec=kurovane", "Icon=kurovane"})
        EXPECT_TRUE(std::regex_search(text, std::regex(std::string("(^|\n)") + line + "(\n|$)")))
            << "no line " << line << " in\n"
            << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)Categories=([^\n]*;)?Game;")))
        << "not in the Game category:\n"
        << text;

    // The metainfo is well-formed and valid AppStream, and names the installed desktop entry.
    const RunResult meta = run(
        {systemProgram("appstreamcli", "appstream"), "validate", "--no-net", metainfo.string()});
    EXPECT_EQ(meta.status, (ExitStatus{true, 0, 0})) << meta.out << meta.err;
    const std::string component = readFile(metainfo);
    EXPECT_NE(component.find(std::string("<id>") + kAppId + "</id>"), std::string::npos);
    EXPECT_NE(component.find("<launchable type=\"desktop-id\">kurovane.desktop</launchable>"),
              std::string::npos);

    // The icons: an SVG picture, and a 32x32 one for the fixed-size folder.
    const std::string picture = readFile(svg);
    EXPECT_NE(picture.find("<svg"), std::string::npos);
    EXPECT_NE(picture.find("</svg>"), std::string::npos);
    EXPECT_TRUE(std::regex_search(readFile(xpm), std::regex("\"32 32 [0-9]+ [0-9]+\"")))
        << "the fixed-size icon is not 32x32";
}

// The game runs as an ordinary user: the root of the tests may write anywhere whatever the
// permission bits say, so it drops to "nobody" (setpriv), for whom the installed folder is
// read-only, as /usr/bin is for a player. Run by an ordinary user, the test takes the write
// permission off the folder instead.
class InstalledAsUser : public Installed {
protected:
    XvfbServer server{XvfbOptions(1024, 768, 96)};
    XClient x{server.display()};
    fs::path home, config, runtime;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();

    void SetUp() override
    {
        Installed::SetUp();
        if (HasFatalFailure())
            return;
        home = root / "home";
        config = root / "config";
        runtime = root / "runtime";
        for (const fs::path& d : {home, config / "kurovane", runtime})
            fs::create_directories(d);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            ASSERT_TRUE(nobody) << "no user nobody";
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
        } else {
            fs::permissions(prefix / "bin",
                            fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write,
                            fs::perm_options::remove);
        }
        // A best score from an earlier game, in the per-user profile.
        std::ofstream(profile()) << "[DATA]\nHIScore=1234\nCOLOR=0\n";
        for (const fs::path& p : {home, config, config / "kurovane", runtime, profile()})
            ASSERT_EQ(::chown(p.c_str(), uid, gid), 0) << p;
    }

    fs::path profile() const { return config / "kurovane/kurovane.ini"; }

    fs::path gameErrors() const { return root / "game.err"; }

    std::unique_ptr<Program> startGame()
    {
        ProgramLaunch launch;
        if (::geteuid() == 0)
            launch.argv = {systemProgram("setpriv", "util-linux"), "--reuid=" + std::to_string(uid),
                           "--regid=" + std::to_string(gid), "--clear-groups", "--"};
        launch.argv.push_back((prefix / "bin/kurovane").string());
        launch.path = launch.argv.front();
        launch.env = {std::string("PATH=") + kSystemPath,   "LANG=C.UTF-8",
                      "DISPLAY=" + server.display(),        "HOME=" + home.string(),
                      "XDG_CONFIG_HOME=" + config.string(), "XDG_RUNTIME_DIR=" + runtime.string()};
        for (const std::string& e : sanitizerEnvironment())
            launch.env.push_back(e);
        launch.log = root / "game.out";
        launch.err = gameErrors();
        return std::make_unique<Program>(launch);
    }
};

TEST_F(InstalledAsUser, KeepsItsSettingsInTheUserProfile)
{
    {
        auto game = startGame();
        const auto field = waitForGameWindow(x, kPlayField, game->pid(), 15s);
        ASSERT_TRUE(field) << "the installed game did not start:\n" << readFile(gameErrors());
        // 印の色 → 朱 from the menu, with the keyboard: the first item's submenu, its second item.
        GameDriver driver(x, game->pid());
        ASSERT_TRUE(driver.openMenu({700, 600}));
        for (KeySymbol key : {XK_Down, XK_Right, XK_Down, XK_Return})
            x.pressKey(key);
        EXPECT_TRUE(
            waitFor([&] { return readFile(profile()).find("COLOR=1") != std::string::npos; }, 10s))
            << "the colour was not saved in the per-user profile:\n"
            << readFile(profile());
        EXPECT_NE(readFile(profile()).find("HIScore=1234"), std::string::npos)
            << "the best score was lost:\n"
            << readFile(profile());
        std::set<std::string> beside;
        for (const auto& e : fs::directory_iterator(prefix / "bin"))
            beside.insert(e.path().filename().string());
        EXPECT_EQ(beside, std::set<std::string>{"kurovane"}) << "the game wrote beside itself";
    }

    // The next start reads the profile: the first stroke of a seal is vermilion.
    auto game = startGame();
    const auto field = waitForGameWindow(x, kPlayField, game->pid(), 15s);
    ASSERT_TRUE(field) << readFile(gameErrors());
    const Point from{150, 600}, to{300, 600};
    GameDriver driver(x, game->pid());
    ASSERT_TRUE(driver.clickAt(from));
    ASSERT_TRUE(x.waitFor([&] { return driver.markerShows(from); }, 10s));
    ASSERT_TRUE(driver.clickAt(to));
    const Point probe = inkProbe(from, to);
    EXPECT_TRUE(x.waitFor(
        [&] { return driver.inkHas(probe) && x.pixel(probe.x, probe.y) == kVermilionInk; }, 10s))
        << "the ink is not vermilion: " << x.pixel(probe.x, probe.y);
}

} // namespace
} // namespace kv::e2e
