// The Debian package, built from this checkout by tools/package-deb.sh as a user builds it: it
// is this version with its dependencies worked out by Debian's tools, lintian finds no error
// and no warning in it, and installed into a scratch root it puts every file where Debian's
// games have them, its game answers --version, starts on a private Xvfb with the first round's
// frame and keeps its settings in the per-user profile, and removing it leaves none of its files
// behind.
#include "harness/shape_recorder.h"
#include "player/first_round.h"
#include "player/game_driver.h"
#include "xharness.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if !defined(KUROVANE_SOURCE_DIR) || !defined(KUROVANE_VERSION)
#error "the package test needs the checkout and the project version"
#endif

namespace fs = std::filesystem;

namespace kv::e2e {
namespace {

constexpr const char* kAppId = "io.github.kurovane.Kurovane";

struct RunResult {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Runs a program to its end with exactly this environment, its output in the folder given. At
// the deadline it is killed with everything it started (the package build's compilers).
RunResult runIn(const fs::path& dir, std::vector<std::string> argv,
                std::vector<std::string> env = {},
                std::chrono::milliseconds timeout = std::chrono::minutes(2))
{
    ProgramLaunch launch;
    launch.path = argv.front();
    launch.argv = std::move(argv);
    launch.env = {std::string("PATH=") + kSystemPath, "LANG=C.UTF-8", "HOME=" + dir.string()};
    launch.env.insert(launch.env.end(), env.begin(), env.end());
    launch.log = dir / "run.out";
    launch.err = dir / "run.err";
    launch.ownGroup = true;
    RunResult r;
    {
        Program p(launch);
        const auto status = p.wait(timeout);
        if (!status)
            ::kill(-p.pid(), SIGKILL);
        r.status = status.value_or(ExitStatus{false, 0, SIGKILL});
    }
    r.out = readFile(launch.log);
    r.err = readFile(launch.err);
    return r;
}

// 0755: the installed game runs as another user, who must reach it.
void letEveryoneIn(const fs::path& dir)
{
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

// The package, built once for all the cases as a user builds it, with two compilers (ctest
// counts them for this test); its folder is removed when the tests end.
struct Build {
    fs::path dir;
    std::string deb; // the script's last line
    std::string output;
    std::string failure;

    Build() : dir(makeTempDir("kurovane-deb-"))
    {
        letEveryoneIn(dir);
        const fs::path script = fs::path(KUROVANE_SOURCE_DIR) / "tools/package-deb.sh";
        const RunResult r = runIn(dir,
                                  {systemProgram("bash", "bash"), script.string(), "--out",
                                   (dir / "out").string(), "--jobs", "2"},
                                  {}, std::chrono::minutes(25));
        output = r.out + r.err;
        const std::vector<std::string> said = lines(r.out);
        if (r.status == ExitStatus{true, 0, 0} && !said.empty())
            deb = said.back();
        else
            failure = "tools/package-deb.sh failed (" + ::testing::PrintToString(r.status) + ")";
    }
    ~Build()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;
};

const Build& built()
{
    static const Build build;
    return build;
}

std::string tail(const std::string& text)
{
    const std::vector<std::string> all = lines(text);
    std::string end;
    for (std::size_t i = all.size() > 60 ? all.size() - 60 : 0; i < all.size(); ++i)
        end += all[i] + "\n";
    return end;
}

class DebianPackage : public ::testing::Test {
protected:
    const Build& build = built();
    const std::string& deb = build.deb;

    void SetUp() override
    {
        ASSERT_FALSE(deb.empty()) << build.failure << "; its output ends:\n" << tail(build.output);
    }

    RunResult run(std::vector<std::string> argv, std::vector<std::string> env = {}) const
    {
        return runIn(build.dir, std::move(argv), std::move(env));
    }
    std::string field(const char* name) const
    {
        const RunResult r = run({systemProgram("dpkg-deb", "dpkg"), "-f", deb, name});
        EXPECT_EQ(r.status, (ExitStatus{true, 0, 0})) << r.err;
        return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
    }
};

TEST_F(DebianPackage, IsThisVersionWithItsDependenciesWorkedOut)
{
    const RunResult arch = run({systemProgram("dpkg", "dpkg"), "--print-architecture"});
    const std::string name =
        std::string("kurovane_") + KUROVANE_VERSION + "_" + lines(arch.out).at(0) + ".deb";
    EXPECT_EQ(fs::path(deb), build.dir / "out" / name);
    ASSERT_TRUE(fs::is_regular_file(deb)) << deb;
    EXPECT_EQ(field("Package"), "kurovane");
    EXPECT_EQ(field("Version"), KUROVANE_VERSION) << "the package does not follow CMakeLists.txt";
    EXPECT_EQ(field("Section"), "games");

    // The libraries come from the program's links (shlibs), the fonts it looks up by name from
    // debian/control.
    const std::string depends = field("Depends");
    for (const char* dependency :
         {"libc6 (>=", "libqt6core6 (>=", "libqt6gui6 (>=", "libqt6widgets6 (>=", "libx11-6",
          "libxcb-shape0", "fonts-ipafont-gothic", "fonts-ipafont-mincho", "fonts-liberation2"})
        EXPECT_NE(depends.find(dependency), std::string::npos)
            << dependency << " missing from Depends: " << depends;
    EXPECT_EQ(depends.find("${"), std::string::npos) << depends;

    // apt can install it here with what this machine has, where the installed game runs below.
    const RunResult apt = run({systemProgram("apt-get", "apt"), "--simulate", "install", deb},
                              {"DEBIAN_FRONTEND=noninteractive"});
    EXPECT_EQ(apt.status, (ExitStatus{true, 0, 0})) << apt.out << apt.err;
    for (const std::string& line : lines(apt.out))
        EXPECT_FALSE(line.starts_with("Inst ") && !line.starts_with("Inst kurovane "))
            << "a dependency is missing on this machine: " << line;
}

TEST_F(DebianPackage, LintianFindsNoErrorOrWarning)
{
    // The source package, the game's and its debug symbols', all of the build.
    const fs::path changes = fs::path(deb).replace_extension(".changes");
    ASSERT_TRUE(fs::is_regular_file(changes)) << changes;
    const RunResult r = run({systemProgram("lintian", "lintian"), "--fail-on", "error,warning",
                             "--display-info", "--tag-display-limit", "0", changes.string()});
    EXPECT_EQ(r.status, (ExitStatus{true, 0, 0})) << r.out << r.err;
    for (const std::string& line : lines(r.out)) {
        EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
        // The hardening flags: lintian reports a missing one as information only.
        EXPECT_EQ(line.find(" hardening-"), std::string::npos) << line;
    }
}

// dpkg's own database in a folder of its own: the package is installed there and removed again
// as on a Debian system, and this machine is left as it was. The root holds nothing else, so
// the game installed there runs on this machine's libraries, which apt found complete above.
class ScratchRoot {
public:
    explicit ScratchRoot(const fs::path& root) : root_(root)
    {
        for (const char* d : {"info", "updates", "triggers"})
            fs::create_directories(root_ / "var/lib/dpkg" / d);
        for (const char* f : {"status", "available"})
            writeFile(root_ / "var/lib/dpkg" / f, "");
    }

    RunResult dpkg(std::vector<std::string> args)
    {
        std::vector<std::string> argv = {systemProgram("dpkg", "dpkg").string(),
                                         "--root=" + root_.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runIn(root_.parent_path(), std::move(argv));
    }
    // Its dependencies are not in this database; they are this machine's.
    RunResult install(const std::string& deb)
    {
        return dpkg({"--force-depends", "--install", deb});
    }

    // Every path in the root but dpkg's database, relative to the root.
    std::set<std::string> paths(bool filesOnly = false) const
    {
        std::set<std::string> found;
        for (auto it = fs::recursive_directory_iterator(root_);
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string rel = fs::relative(it->path(), root_).string();
            if (rel == "var/lib/dpkg") {
                it.disable_recursion_pending();
                continue;
            }
            if (rel == "var" || rel == "var/lib")
                continue;
            if (!filesOnly || !it->is_directory())
                found.insert(rel);
        }
        return found;
    }
    fs::path operator/(const char* rel) const { return root_ / rel; }

private:
    fs::path root_;
};

class Installed : public DebianPackage {
protected:
    fs::path base;
    std::optional<ScratchRoot> root;

    void SetUp() override
    {
        DebianPackage::SetUp();
        if (HasFatalFailure())
            return;
        if (::geteuid() != 0)
            GTEST_SKIP() << "dpkg installs packages as root only";
        base = makeTempDir("kurovane-deb-root-");
        letEveryoneIn(base);
        fs::create_directory(base / "root");
        letEveryoneIn(base / "root");
        root.emplace(base / "root");
        const RunResult r = root->install(deb);
        ASSERT_EQ(r.status, (ExitStatus{true, 0, 0})) << r.out << r.err;
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!base.empty())
            fs::remove_all(base, ec);
    }
};

TEST_F(Installed, PutsEveryFileWhereDebianGamesHaveThem)
{
    const std::string meta = std::string("usr/share/metainfo/") + kAppId + ".metainfo.xml";
    const std::set<std::string> expected = {
        "usr/games/kurovane",
        "usr/share/applications/kurovane.desktop",
        "usr/share/icons/hicolor/scalable/apps/kurovane.svg",
        "usr/share/icons/hicolor/32x32/apps/kurovane.xpm",
        meta,
        "usr/share/man/man6/kurovane.6.gz",
        "usr/share/doc/kurovane/copyright",
        "usr/share/doc/kurovane/changelog.gz",
    };
    ASSERT_EQ(root->paths(true), expected);
    EXPECT_NE(fs::status(*root / "usr/games/kurovane").permissions() & fs::perms::others_exec,
              fs::perms::none);

    // The desktop entry: valid, in the arcade games, starting the game by the name that
    // Debian's PATH finds in /usr/games.
    const fs::path entry = *root / "usr/share/applications/kurovane.desktop";
    const RunResult valid =
        run({systemProgram("desktop-file-validate", "desktop-file-utils"), entry.string()});
    EXPECT_EQ(valid.status, (ExitStatus{true, 0, 0})) << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "");
    const std::string text = readFile(entry);
    for (const char* line : {"Exec=kurovane", "Icon=kurovane", "Categories=Game;ArcadeGame;"})
        EXPECT_TRUE(std::regex_search(text, std::regex(std::string("(^|\n)") + line + "(\n|$)")))
            << "no line " << line << " in\n"
            << text;

    // The metainfo: valid without a warning, rated, and its newest release is this version.
    const fs::path metainfo = *root / meta.c_str();
    const RunResult as = run(
        {systemProgram("appstreamcli", "appstream"), "validate", "--no-net", metainfo.string()});
    EXPECT_EQ(as.status, (ExitStatus{true, 0, 0})) << as.out << as.err;
    for (const std::string& line : lines(as.out + as.err))
        EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
    const std::string component = readFile(metainfo);
    EXPECT_NE(component.find("<content_rating type=\"oars-1.1\">"), std::string::npos);
    std::smatch release;
    ASSERT_TRUE(std::regex_search(component, release, std::regex("<release version=\"([^\"]*)\"")));
    EXPECT_EQ(release[1], KUROVANE_VERSION) << "the metainfo does not follow CMakeLists.txt";

    // The manual page: no complaint from groff, and it tells what the game is, how to play it,
    // its options and where its settings are.
    const fs::path page = *root / "usr/share/man/man6/kurovane.6.gz";
    const RunResult man = run({systemProgram("man", "man-db"), "--warnings", "-l", page.string()},
                              {"MANWIDTH=200", "MANPAGER=cat"});
    EXPECT_EQ(man.status, (ExitStatus{true, 0, 0})) << man.err;
    EXPECT_EQ(man.err, "");
    for (const char* said :
         {"kurovane - catch one-eyed monsters", "HOW TO PLAY", "-h, --help", "--version",
          "kurovane.ini", "$XDG_CONFIG_HOME/kurovane/kurovane.ini", "/usr/games/kurovane"})
        EXPECT_NE(man.out.find(said), std::string::npos) << said << " not on the page:\n"
                                                         << man.out;
}

TEST_F(Installed, TheGameRunsFromUsrGamesWithTheUserProfile)
{
    const fs::path game = *root / "usr/games/kurovane";
    const RunResult version = run({game.string(), "--version"});
    EXPECT_EQ(version.status, (ExitStatus{true, 0, 0})) << version.err;
    EXPECT_EQ(version.out, std::string("kurovane ") + KUROVANE_VERSION + "\n");

    // A player's account, for whom /usr/games is read-only.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_TRUE(nobody) << "no user nobody";
    const Account player{nobody->pw_uid, nobody->pw_gid};
    const fs::path home = base / "home", runtime = home / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    for (const fs::path& p : {home, runtime})
        ASSERT_EQ(::chown(p.c_str(), player.uid, player.gid), 0) << p;

    XvfbServer server{XvfbOptions(1024, 768, 96)};
    XClient x{server.display()};
    ShapeRecorder recorder(server.display());
    ProgramLaunch launch;
    launch.path = game;
    launch.argv = {game.string()};
    launch.env = {std::string("PATH=") + kSystemPath, "LANG=C.UTF-8", "DISPLAY=" + server.display(),
                  "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string()};
    for (const std::string& e : sanitizerEnvironment())
        launch.env.push_back(e);
    launch.log = base / "game.out";
    launch.as = player;
    Program playing(launch);

    const auto field = waitForGameWindow(x, kPlayField, playing.pid(), 15s);
    ASSERT_TRUE(field) << "the installed game did not start:\n" << readFile(launch.log);
    recorder.pump(200ms);
    const auto frames = recorder.frames(std::string(kPlayField));
    ASSERT_FALSE(frames.empty()) << "the play field took no shape";
    EXPECT_EQ(frames.front().region, firstRoundShape(1024, 768))
        << "the first shape of the play field is not the first round's five monsters";

    // A setting chosen in the menu goes to the per-user profile (no XDG_CONFIG_HOME: the
    // default place under the home folder), and nothing is written beside the program.
    GameDriver driver(x, playing.pid());
    ASSERT_TRUE(driver.chooseBlackInk({700, 600})) << readFile(launch.log);
    const fs::path profile = home / ".config/kurovane/kurovane.ini";
    EXPECT_TRUE(
        waitFor([&] { return readFile(profile).find("COLOR=0") != std::string::npos; }, 10s))
        << "the colour was not saved in " << profile << ":\n"
        << readFile(profile);
    std::set<std::string> beside;
    for (const auto& e : fs::directory_iterator(*root / "usr/games"))
        beside.insert(e.path().filename().string());
    EXPECT_EQ(beside, std::set<std::string>{"kurovane"}) << "the game wrote beside itself";

    ASSERT_TRUE(driver.quitThroughMenu({700, 600}));
    EXPECT_EQ(playing.wait(10s), (ExitStatus{true, 0, 0})) << readFile(launch.log);
}

TEST_F(Installed, RemovingItLeavesNoneOfItsFiles)
{
    const std::set<std::string> installed = root->paths();
    ASSERT_TRUE(installed.contains("usr/games/kurovane"));
    const RunResult purge = root->dpkg({"--purge", "kurovane"});
    ASSERT_EQ(purge.status, (ExitStatus{true, 0, 0})) << purge.out << purge.err;
    EXPECT_EQ(root->paths(), std::set<std::string>{}) << "left behind";
    const RunResult status = root->dpkg({"--status", "kurovane"});
    EXPECT_NE(status.status, (ExitStatus{true, 0, 0})) << "still known to dpkg:\n" << status.out;
}

} // namespace
} // namespace kv::e2e
