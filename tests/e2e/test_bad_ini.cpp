// The real game started on a bad profile file: binary noise, NUL bytes, ten megabytes, other
// line ends, a byte-order mark, odd lines, repeats and letter case, numbers out of range, long
// values, and a directory, an unreadable file or a read-only folder in the way. With each the
// game starts and plays, shows the defaults where a value cannot be read (the ink colour of a
// stroke, the best score in the menu), and the ink colour chosen in the menu is saved with every
// other line of the file kept byte for byte. Every row runs on the Linux build and on the
// Windows build under Wine, whose per-user profile is in %APPDATA% and whose new lines end as
// Windows' text files' do.
#include "harness/shape_recorder.h"
#include "player/first_round.h"
#include "player/footprint.h"
#include "player/game_fixture.h"
#include "support/named_cases.h"
#include "xharness.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

// The rows of the table, beside the printer of support/named_cases.h that names them.
namespace {

// What stands where the game looks for its profile, beside the program.
enum class Place {
    File,           // a file with the row's bytes
    Directory,      // a directory of that name
    Unreadable,     // the file, mode 000
    WriteOnly,      // the file, mode 200: it can be replaced but not read
    ReadOnlyFolder, // the file, in a folder that cannot be written
};

struct Row {
    const char* name;
    Place place;
    std::function<std::string()> before;
    kv::e2e::Rgb ink; // the ink colour the game starts with
    int best;         // the best score it shows
    // The file beside the program after the colour has been saved (File rows); the rows
    // that cannot use that file keep it as it was.
    std::function<std::string()> after;
    // The per-user profile before and after the game (std::nullopt: there is none).
    std::optional<std::string> userBefore = std::nullopt;
    std::optional<std::string> userAfter = std::nullopt;
    // The Windows build's per-user profile after the game, where it differs from userAfter.
    std::optional<std::string> userAfterUnderWine = std::nullopt;
};

} // namespace

namespace kv::e2e::reliability {
namespace {

namespace fs = std::filesystem;

constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;

// A byte string that may hold NULs.
template <std::size_t N> std::string bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}
std::function<std::string()> is(std::string text)
{
    return [text] { return text; };
}

// Bytes of every value, line ends and NULs included, the same on every run. It begins with a
// line of its own and ends with a line end, so that a section added after it sits on its own
// line whatever the noise holds.
std::string noise(unsigned seed, std::size_t size)
{
    std::mt19937 random(seed);
    std::string out = "noise\n";
    while (out.size() < size)
        out += static_cast<char>(random() & 0xFF);
    return out + "\n";
}

std::string tenMegabytes()
{
    std::string text = "[NOTES]\n";
    text.reserve(10 * 1024 * 1024 + 100);
    for (int i = 0; text.size() < 10 * 1024 * 1024; ++i)
        text += "line" + std::to_string(i) + "=some text that only takes room\n";
    return text;
}

const std::string k600Zeros = std::string(599, '0') + "1";
const std::string k600Junk = "1" + std::string(599, 'x');

const Row kRows[] = {
    // Binary noise: alone the file holds nothing readable; around the section it is kept.
    {"BinaryNoise", Place::File, [] { return noise(1, 4096); }, kBlackInk, 0,
     [] { return noise(1, 4096) + "[DATA]\nCOLOR=0\n"; }},
    {"BinaryNoiseAroundTheSection", Place::File,
     [] { return noise(2, 2048) + "[DATA]\nCOLOR=1\nHIScore=42\n" + noise(3, 2048); },
     kVermilionInk, 42,
     [] { return noise(2, 2048) + "[DATA]\nCOLOR=0\nHIScore=42\n" + noise(3, 2048); }},
    // NUL bytes end a value; lines of them are just other lines.
    {"NulBytesInsideValues", Place::File, is(bytes("[DATA]\nHIScore=42\0 7\nCOLOR=1\0\0junk\n")),
     kVermilionInk, 42, is(bytes("[DATA]\nHIScore=42\0 7\nCOLOR=0\n"))},
    {"NulBytesOnLinesOfTheirOwn", Place::File,
     is(bytes("\0\0\0\n[DATA]\n\0\0=\0\nCOLOR=1\nHIScore=42\n\0")), kVermilionInk, 42,
     is(bytes("\0\0\0\n[DATA]\n\0\0=\0\nCOLOR=0\nHIScore=42\n\0"))},
    {"TenMegabytesBeforeTheSection", Place::File,
     [] { return tenMegabytes() + "[DATA]\nCOLOR=1\nHIScore=42\n"; }, kVermilionInk, 42,
     [] { return tenMegabytes() + "[DATA]\nCOLOR=0\nHIScore=42\n"; }},
    // Line ends: kept on every line, and a new line takes the file's own.
    {"CrLfLineEnds", Place::File, is("[DATA]\r\nHIScore=42\r\nCOLOR=1\r\n[Other]\r\nx=1\r\n"),
     kVermilionInk, 42, is("[DATA]\r\nHIScore=42\r\nCOLOR=0\r\n[Other]\r\nx=1\r\n")},
    {"CrLfLineEndsKeyAdded", Place::File, is("[DATA]\r\nHIScore=42\r\n\r\n[Other]\r\nx=1\r\n"),
     kBlackInk, 42, is("[DATA]\r\nHIScore=42\r\nCOLOR=0\r\n\r\n[Other]\r\nx=1\r\n")},
    {"NoLineEndAtTheEnd", Place::File, is("[DATA]\nHIScore=42\nCOLOR=1"), kVermilionInk, 42,
     is("[DATA]\nHIScore=42\nCOLOR=0")},
    // A UTF-8 byte-order mark is no part of the first section's name, and stays.
    {"Utf8ByteOrderMark", Place::File, is("\xEF\xBB\xBF[DATA]\nCOLOR=1\nHIScore=42\n"),
     kVermilionInk, 42, is("\xEF\xBB\xBF[DATA]\nCOLOR=0\nHIScore=42\n")},
    {"Utf8ByteOrderMarkAlone", Place::File, is("\xEF\xBB\xBF"), kBlackInk, 0,
     is("\xEF\xBB\xBF[DATA]\nCOLOR=0\n")},
    {"EmptyFile", Place::File, is(""), kBlackInk, 0, is("[DATA]\nCOLOR=0\n")},
    // Odd lines, repeats and letter case: the first match counts, names in any case.
    {"LinesWithoutEquals", Place::File, is("[DATA]\njust some words\nHIScore 42\nCOLOR\nCOLOR=1\n"),
     kVermilionInk, 0, is("[DATA]\njust some words\nHIScore 42\nCOLOR\nCOLOR=0\n")},
    {"DuplicateSections", Place::File,
     is("[DATA]\nCOLOR=1\n[Other]\nx=y\n[DATA]\nCOLOR=0\nHIScore=42\n"), kVermilionInk, 0,
     is("[DATA]\nCOLOR=0\n[Other]\nx=y\n[DATA]\nCOLOR=0\nHIScore=42\n")},
    {"DuplicateKeys", Place::File, is("[DATA]\nCOLOR=1\nCOLOR=0\nHIScore=42\nHIScore=7\n"),
     kVermilionInk, 42, is("[DATA]\nCOLOR=0\nCOLOR=0\nHIScore=42\nHIScore=7\n")},
    {"LowerCaseNames", Place::File, is("[data]\ncolor=1\nhiscore=42\n"), kVermilionInk, 42,
     is("[data]\nCOLOR=0\nhiscore=42\n")},
    {"MixedCaseNamesAndBlanks", Place::File,
     is("  [ DaTa ]  \n  Color  =  1  \n\tHiScore\t=\t42\t\n"), kVermilionInk, 42,
     is("  [ DaTa ]  \nCOLOR=0\n\tHiScore\t=\t42\t\n")},
    {"KeysOutsideTheSection", Place::File, is("COLOR=1\nHIScore=42\n[Other]\nCOLOR=1\n"), kBlackInk,
     0, is("COLOR=1\nHIScore=42\n[Other]\nCOLOR=1\n[DATA]\nCOLOR=0\n")},
    // Best scores: the leading number, rounded, held within 32 bits.
    {"BestScore1e30", Place::File, is("[DATA]\nHIScore=1e30\nCOLOR=1\n"), kVermilionInk, 2147483647,
     is("[DATA]\nHIScore=1e30\nCOLOR=0\n")},
    {"BestScoreMinus1e30", Place::File, is("[DATA]\nHIScore=-1e30\nCOLOR=1\n"), kVermilionInk,
     -2147483647 - 1, is("[DATA]\nHIScore=-1e30\nCOLOR=0\n")},
    {"BestScoreMinus5", Place::File, is("[DATA]\nHIScore=-5\nCOLOR=1\n"), kVermilionInk, -5,
     is("[DATA]\nHIScore=-5\nCOLOR=0\n")},
    {"BestScore2To40", Place::File, is("[DATA]\nHIScore=1099511627776\nCOLOR=1\n"), kVermilionInk,
     2147483647, is("[DATA]\nHIScore=1099511627776\nCOLOR=0\n")},
    {"BestScoreWithBlanks", Place::File, is("[DATA]\nHIScore= 42 \nCOLOR=1\n"), kVermilionInk, 42,
     is("[DATA]\nHIScore= 42 \nCOLOR=0\n")},
    {"BestScore12Point5", Place::File, is("[DATA]\nHIScore=12.5\nCOLOR=1\n"), kVermilionInk, 12,
     is("[DATA]\nHIScore=12.5\nCOLOR=0\n")},
    // Colours: no number is black; only the first 510 bytes of a value are read.
    {"ColourX", Place::File, is("[DATA]\nHIScore=42\nCOLOR=x\n"), kBlackInk, 42,
     is("[DATA]\nHIScore=42\nCOLOR=0\n")},
    {"Colour600BytesWhoseOneIsPastTheLimit", Place::File,
     is("[DATA]\nCOLOR=" + k600Zeros + "\nHIScore=42\n"), kBlackInk, 42,
     is("[DATA]\nCOLOR=0\nHIScore=42\n")},
    {"Colour600BytesStartingWithOne", Place::File,
     is("[DATA]\nCOLOR=" + k600Junk + "\nHIScore=42\n"), kVermilionInk, 42,
     is("[DATA]\nCOLOR=0\nHIScore=42\n")},
    // Something in the way: the game reads and saves the per-user profile instead, or (a file
    // it may replace but not read) saves nothing rather than lose the file's other lines. A
    // readable profile in a read-only folder starts the per-user one, which has not been made.
    {"DirectoryInTheFilesPlace", Place::Directory, is(""), kBlackInk, 0, nullptr, std::nullopt,
     "[DATA]\nCOLOR=0\n"},
    {"UnreadableFile", Place::Unreadable, is("[DATA]\nCOLOR=1\nHIScore=42\n"), kBlackInk, 0,
     nullptr, std::nullopt, "[DATA]\nCOLOR=0\n"},
    // Wine opens no file for writing that it may not read: to the Windows program the file
    // can be written no more than read, and the colour goes to the per-user profile.
    {"WriteOnlyFile", Place::WriteOnly, is("[DATA]\nCOLOR=1\nHIScore=42\n"), kBlackInk, 0, nullptr,
     std::nullopt, std::nullopt, "[DATA]\nCOLOR=0\n"},
    {"ReadOnlyFolderStartsThePerUserProfile", Place::ReadOnlyFolder,
     is("[DATA]\nCOLOR=1\nHIScore=42\n"), kVermilionInk, 42, nullptr, std::nullopt,
     "[DATA]\nCOLOR=0\nHIScore=42\n"},
    {"ReadOnlyFolderWithAPerUserProfile", Place::ReadOnlyFolder, is("[DATA]\nCOLOR=0\nHIScore=7\n"),
     kVermilionInk, 42, nullptr, "[DATA]\r\nCOLOR=1\r\nHIScore=42\r\n[Mine]\r\nkey=value\r\n",
     "[DATA]\r\nCOLOR=0\r\nHIScore=42\r\n[Mine]\r\nkey=value\r\n"},
};

bool needsPermissionBits(Place place)
{
    return place == Place::Unreadable || place == Place::WriteOnly ||
           place == Place::ReadOnlyFolder;
}

// Root reads and writes files whatever their mode, so a game run as root would never meet an
// unreadable file or a read-only folder. The game is started from a thread whose capability
// bounding set lacks the two capabilities that override file permissions: a root process
// started from it has them neither, and the permission bits apply to it as to any user, on any
// file system. (Capabilities are per thread, and the game's parent-death signal follows the
// thread that started it, so the thread stays until the end of the test.)
class StartedWithoutFileOverrides {
public:
    explicit StartedWithoutFileOverrides(GameRun& game) : thread_([this, &game] { run(game); })
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_; });
        if (error_)
            std::rethrow_exception(error_);
    }
    ~StartedWithoutFileOverrides()
    {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    StartedWithoutFileOverrides(const StartedWithoutFileOverrides&) = delete;
    StartedWithoutFileOverrides& operator=(const StartedWithoutFileOverrides&) = delete;

    // Whether this process can drop them at all (root needs CAP_SETPCAP for it).
    static bool possible()
    {
        return ::geteuid() != 0 || ::prctl(PR_CAPBSET_READ, CAP_SETPCAP) == 1;
    }

private:
    void run(GameRun& game)
    {
        try {
            if (::geteuid() == 0) {
                for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
                    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
                        throw std::runtime_error(std::string("PR_CAPBSET_DROP: ") +
                                                 std::strerror(errno));
            }
            game.start();
        } catch (...) {
            error_ = std::current_exception();
        }
        std::unique_lock lock(mutex_);
        started_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return release_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool release_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

std::optional<std::string> readIfFile(const fs::path& p)
{
    if (!fs::is_regular_file(p))
        return std::nullopt;
    return readFile(p);
}

// Where a byte string first differs from the expected one, for failure messages: a 10 MB
// file is not printed.
std::string difference(const std::string& got, const std::string& want)
{
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    auto around = [&](const std::string& s) {
        std::string out;
        for (std::size_t j = i < 20 ? 0 : i - 20; j < std::min(s.size(), i + 40); ++j) {
            const unsigned char c = static_cast<unsigned char>(s[j]);
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                out += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
        }
        return out;
    };
    std::ostringstream s;
    s << got.size() << " bytes, expected " << want.size() << "; first difference at byte " << i
      << ":\n  got:      " << around(got) << "\n  expected: " << around(want);
    return s.str();
}

// What a text the game added lines to looks like on the build: the rows spell the lines a
// text without line ends of its own gets with the Linux build's "\n", the Windows build ends
// them as Windows' text files, "\r\n".
std::string inTheBuildsLines(std::string text, GameBuild build)
{
    if (build == GameBuild::Linux)
        return text;
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

bool hasLineEnds(const std::string& text)
{
    return text.find('\n') != std::string::npos;
}

class BadProfile : public GameTest<::testing::TestWithParam<Row>> {
protected:
    explicit BadProfile(GameBuild build = GameBuild::Linux)
        : GameTest(XvfbOptions(kScreenW, kScreenH, 96), build), build_(build)
    {
    }

    void playTheRow();

    // Where the stroke is drawn: the lower left, far from where the monsters start (within 200
    // pixels of the centre) and from the score panel; and where the menu is opened.
    static constexpr Point kStroke{120, 640};
    static constexpr Point kMenuAt{820, 660};

    // The picture of the ハイスコア submenu of a game that shows `best`, for comparison.
    std::optional<Image> referenceSubmenu(int best)
    {
        const std::unique_ptr<GameRun> reference = gameRunOf(build_, server.display());
        if (best != 0)
            reference->writeIni("[DATA]\nHIScore=" + std::to_string(best) + "\n");
        reference->start();
        if (!waitForGameWindow(x, kPlayField, reference->pid(), std::chrono::seconds(15)))
            return std::nullopt;
        GameDriver player(x, *reference);
        auto picture = player.bestScoreSubmenu(kMenuAt);
        if (player.quitThroughMenu(kMenuAt))
            reference->waitForExit(std::chrono::seconds(10));
        return picture;
    }

    GameBuild build_;
};

class BadProfileUnderWine : public BadProfile {
protected:
    BadProfileUnderWine() : BadProfile(GameBuild::Windows) {}
};

TEST_P(BadProfile, TheGameStartsPlaysShowsTheDefaultsAndTheSaveKeepsEveryOtherLine)
{
    playTheRow();
}

TEST_P(BadProfileUnderWine, TheGameStartsPlaysShowsTheDefaultsAndTheSaveKeepsEveryOtherLine)
{
    playTheRow();
}

void BadProfile::playTheRow()
{
    const Row& row = GetParam();
    if (needsPermissionBits(row.place) && !StartedWithoutFileOverrides::possible())
        GTEST_SKIP() << "running as root without CAP_SETPCAP: the game cannot be started "
                        "without root's power over file permissions";

    const fs::path beside = game.iniPath();
    const fs::path user = game.userIniPath();
    const std::string before = row.before ? row.before() : std::string();
    switch (row.place) {
    case Place::Directory:
        fs::create_directory(beside);
        writeFile(beside / "inside", "a file in the directory\n");
        break;
    case Place::Unreadable:
    case Place::WriteOnly:
        game.writeIni(before);
        fs::permissions(beside,
                        row.place == Place::Unreadable ? fs::perms::none : fs::perms::owner_write,
                        fs::perm_options::replace);
        break;
    case Place::ReadOnlyFolder:
        game.writeIni(before);
        fs::permissions(game.appDir(),
                        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::replace);
        break;
    case Place::File:
        game.writeIni(before);
        break;
    }
    if (row.userBefore)
        writeFile(user, *row.userBefore);
    // The folder becomes writable again for the clean-up, whatever happens.
    struct Restore {
        fs::path folder;
        ~Restore()
        {
            std::error_code ec;
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        }
    } restore{game.appDir()};

    ShapeRecorder recorder(server.display());
    std::optional<StartedWithoutFileOverrides> launcher;
    if (needsPermissionBits(row.place))
        launcher.emplace(game);
    else
        game.start();
    ASSERT_TRUE(waitForGameWindow(x, kPlayField, game.pid(), std::chrono::seconds(30)))
        << "no play field; stderr:\n"
        << game.stderrText();

    // It starts: the first shape of the play field is the first round's five monsters, and
    // the frame tick keeps changing it.
    std::vector<ShapeFrame> frames;
    waitFor(
        [&] {
            recorder.pump(std::chrono::milliseconds(20));
            frames = recorder.framesFromTheFirstShape(std::string(kPlayField));
            return frames.size() >= 10;
        },
        std::chrono::seconds(15));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().region, firstRoundShape(kScreenW, kScreenH))
        << "the play field did not start as the first round's five monsters";
    EXPECT_GE(frames.size(), 10u) << "the frame tick does not run";

    // It plays: a stroke shows, in the colour the file gave (black when it gave none).
    const auto ink = driver.inkColourOfAStroke(kStroke);
    ASSERT_TRUE(ink) << "no stroke could be drawn";
    EXPECT_EQ(*ink, row.ink) << "the ink colour at start";

    // The best score the menu shows, as a picture of its submenu.
    const auto submenu = driver.bestScoreSubmenu(kMenuAt);
    ASSERT_TRUE(submenu) << "the ハイスコア submenu did not show";

    // The colour chosen in the menu is saved; then the game is left through the menu, which
    // it handles after the save.
    ASSERT_TRUE(driver.chooseBlackInk(kMenuAt)) << "印の色 → 黒 could not be chosen";
    ASSERT_TRUE(driver.quitThroughMenu(kMenuAt));
    const auto status = game.waitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(status) << "終了 did not end the game";
    EXPECT_EQ(*status, (ExitStatus{true, 0, 0})) << game.stderrText();
    EXPECT_FALSE(crashReported(game.stderrText())) << game.stderrText();

    if (row.place == Place::File) {
        const auto now = readIfFile(beside);
        ASSERT_TRUE(now) << "the profile is gone";
        const std::string expected =
            hasLineEnds(before) ? row.after() : inTheBuildsLines(row.after(), build_);
        EXPECT_TRUE(*now == expected) << "the saved profile: " << difference(*now, expected);
    } else if (row.place == Place::Directory) {
        EXPECT_TRUE(fs::is_directory(beside));
        EXPECT_EQ(readIfFile(beside / "inside"), "a file in the directory\n");
    } else {
        const auto now = readIfFile(beside);
        ASSERT_TRUE(now) << "the profile is gone";
        EXPECT_TRUE(*now == before)
            << "the profile the game could not use: " << difference(*now, before);
    }
    // A per-user profile that started from nothing readable is a text of the game's own.
    const bool userFromNothing =
        !row.userBefore && (row.place == Place::Directory || row.place == Place::Unreadable ||
                            row.place == Place::WriteOnly);
    std::optional<std::string> userExpected = build_ == GameBuild::Windows && row.userAfterUnderWine
                                                  ? row.userAfterUnderWine
                                                  : row.userAfter;
    if (userExpected && userFromNothing)
        userExpected = inTheBuildsLines(*userExpected, build_);
    EXPECT_EQ(readIfFile(user), userExpected) << "the per-user profile";

    // The submenu shows what a clean profile with that best score shows.
    const auto expected = referenceSubmenu(row.best);
    ASSERT_TRUE(expected) << "the reference game's submenu did not show";
    EXPECT_TRUE(submenu->width == expected->width && submenu->height == expected->height &&
                submenu->pixels == expected->pixels)
        << "the ハイスコア submenu differs from the one of a game whose best score is " << row.best
        << " (" << submenu->width << "x" << submenu->height << " against " << expected->width << "x"
        << expected->height << ")";
}

INSTANTIATE_TEST_SUITE_P(, BadProfile, ::testing::ValuesIn(kRows), caseName<Row>);
INSTANTIATE_TEST_SUITE_P(, BadProfileUnderWine, ::testing::ValuesIn(kRows), caseName<Row>);

} // namespace
} // namespace kv::e2e::reliability
