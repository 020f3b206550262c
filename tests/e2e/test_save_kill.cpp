// A best score being saved when the process is killed (SIGKILL) at a random moment: the profile
// file holds the old or the new content, never a torn mix, and whatever a kill leaves beside it
// is a whole copy that later saves and reads are not disturbed by, and that the next start of the
// game puts in the profile's place. The game saves its best score only at the end of a won game,
// so the save is made by a small program with the game's own save code
// (kurovane_profile_writer), 200 times killed.
#include "player/game_screen.h"
#include "xharness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef KUROVANE_PROFILE_WRITER
#define KUROVANE_PROFILE_WRITER ""
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kv::e2e::readFile;
using kv::e2e::writeFile;

using kv::e2e::ExitStatus;

// The writer, started with its standard output on a pipe that carries its marks.
class Writer {
public:
    Writer(const fs::path& file, const std::string& a, const std::string& b, long count)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        marks_ = fds[0];
        kv::e2e::ProgramLaunch launch;
        launch.path = KUROVANE_PROFILE_WRITER;
        launch.argv = {launch.path.string(), file.string(), a, b, std::to_string(count)};
        launch.env = {std::string("PATH=") + kv::e2e::kSystemPath, "LANG=C.UTF-8",
                      "HOME=" + file.parent_path().string()};
        for (const std::string& e : kv::e2e::sanitizerEnvironment())
            launch.env.push_back(e);
        launch.outFd = fds[1];
        // Beside the profile's folder, which holds nothing but what the saves leave.
        launch.log = file.parent_path().parent_path() / "writer.log";
        try {
            program_.emplace(launch);
        } catch (...) {
            ::close(fds[1]);
            ::close(marks_);
            throw;
        }
        ::close(fds[1]);
    }
    ~Writer() { ::close(marks_); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Reads the marks that have arrived, waiting at most timeout for the first.
    void readMarks(std::chrono::milliseconds timeout)
    {
        pollfd p{marks_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return;
        char buf[4096];
        for (;;) {
            const ssize_t got = ::read(marks_, buf, sizeof buf);
            if (got <= 0)
                return;
            marks.append(buf, static_cast<std::size_t>(got));
            pollfd again{marks_, POLLIN, 0};
            if (::poll(&again, 1, 0) <= 0)
                return;
        }
    }
    ExitStatus wait() { return program_->wait(std::chrono::hours(1)).value_or(ExitStatus{}); }
    void kill() { program_->kill(SIGKILL); }

    std::string marks;

private:
    std::optional<kv::e2e::Program> program_;
    int marks_ = -1;
};

// Where two texts first differ, for a failure message.
std::string firstDifference(const std::string& got, const std::string& want)
{
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    std::ostringstream s;
    s << "size " << got.size() << " (expected " << want.size() << "), first difference at byte "
      << i;
    return s.str();
}

TEST(SaveUnderKill, EveryKillLeavesTheOldOrTheNewFileAndNothingTorn)
{
    ASSERT_TRUE(fs::is_regular_file(KUROVANE_PROFILE_WRITER)) << "build kurovane_profile_writer";
    const fs::path root = kv::e2e::makeTempDir("kurovane-savekill-");
    struct Cleanup {
        fs::path dir;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{root};
    const fs::path dir = root / "profile";
    fs::create_directory(dir);
    const fs::path ini = dir / "kurovane.ini";

    // The best score first, then a megabyte of other lines that a save must carry over: a
    // save cut short after the changed line would lose the tail.
    std::string others = "[NOTES]\r\n";
    for (int i = 0; others.size() < 1024 * 1024; ++i)
        others += "note" + std::to_string(i) + "=the quick brown fox jumps over the lazy dog\r\n";
    auto fileWith = [&](const std::string& best) {
        return "[DATA]\r\nHIScore=" + best + "\r\nCOLOR=1\r\n" + others;
    };
    const std::string oldValue = "1234567", newValue = "89";
    const std::string oldText = fileWith(oldValue), newText = fileWith(newValue);
    writeFile(ini, oldText);

    // How long one save takes here, so that the kills spread over a few saves.
    const auto t0 = std::chrono::steady_clock::now();
    {
        Writer calibration(ini, newValue, oldValue, 20);
        ASSERT_EQ(calibration.wait(), (ExitStatus{true, 0, 0}));
    }
    const auto perSave =
        std::max<std::chrono::microseconds>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - t0) /
                                                20,
                                            100us);
    ASSERT_EQ(readFile(ini), oldText) << "20 saves, alternating, end with the first value back";

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, 3 * perSave.count());
    int midSave = 0, oldSeen = 0, newSeen = 0;
    long savesDone = 0;
    std::set<std::string> leftovers;
    constexpr int kKills = 200;
    for (int kill = 0; kill < kKills; ++kill) {
        const bool holdsOld = readFile(ini) == oldText;
        // Each run stores the other value first, then goes back and forth.
        Writer writer(ini, holdsOld ? newValue : oldValue, holdsOld ? oldValue : newValue, 100000);
        // Once it has begun its first save, a random moment over the next few saves.
        for (int i = 0; i < 100 && writer.marks.empty(); ++i)
            writer.readMarks(100ms);
        ASSERT_FALSE(writer.marks.empty()) << "the writer did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        writer.kill();
        const ExitStatus status = writer.wait();
        ASSERT_EQ(status, (ExitStatus{false, 0, SIGKILL})) << "the writer ended before the kill";
        writer.readMarks(0ms);
        midSave += writer.marks.back() == 'b';
        savesDone += static_cast<long>(std::count(writer.marks.begin(), writer.marks.end(), 'e'));

        const std::string now = readFile(ini);
        if (now == oldText) {
            ++oldSeen;
        } else if (now == newText) {
            ++newSeen;
        } else {
            FAIL() << "kill " << kill << " (seed " << seed << ") left a file that is neither: "
                   << firstDifference(now, oldText.size() == now.size() ? oldText : newText);
        }
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename() != "kurovane.ini")
                leftovers.insert(entry.path().filename().string());
    }
    std::cout << "[ figures ] one save of " << oldText.size() << " bytes: " << perSave.count()
              << " us; " << kKills << " kills, " << midSave << " in the middle of a save, "
              << savesDone << " saves completed; the file held the old text " << oldSeen
              << " times and the new one " << newSeen << " times; seed " << seed << "\n";
    RecordProperty("kills_mid_save", midSave);
    RecordProperty("saves_completed", static_cast<int>(savesDone));

    // A kill between the moment the finished copy gets its name and the rename leaves that
    // copy behind. It is whole (it was complete and on disk before it was named), and the game
    // never reads it; the next save neither needs nor removes it.
    std::cout << "[ figures ] " << leftovers.size() << " copies left beside the profile\n";
    for (const std::string& name : leftovers) {
        const std::string copy = readFile(dir / name);
        EXPECT_TRUE(copy == oldText || copy == newText)
            << name << " is a torn copy: " << firstDifference(copy, newText);
    }
    {
        const bool holdsOld = readFile(ini) == oldText;
        Writer last(ini, holdsOld ? newValue : oldValue, "unused", 1);
        ASSERT_EQ(last.wait(), (ExitStatus{true, 0, 0}));
        EXPECT_EQ(readFile(ini), holdsOld ? newText : oldText)
            << "a save after the kills, with their leftovers beside the file";
    }
    // The kills came while the writer was saving, not between saves: the test means something.
    EXPECT_GE(midSave, kKills / 2);
    // And saves were under way in both directions: some kills came after a save had finished.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
}

// What a kill between the finished copy and the rename leaves, at the next start of the game: the
// save is finished, so the best score it was storing is not lost, and a copy of the profile that
// the player keeps beside it is left alone.
TEST(SaveUnderKill, TheNextStartFinishesTheCutShortSaveAndLeavesThePlayersCopyAlone)
{
    kv::e2e::GameScreen screen{kv::e2e::XvfbOptions(1024, 768, 96)};
    kv::e2e::GameRun& game = screen.game;
    const std::string profile = "[DATA]\r\nHIScore=100\r\nCOLOR=1\r\n[Mine]\r\nkey=value\r\n";
    const std::string saving = "[DATA]\r\nHIScore=900\r\nCOLOR=1\r\n[Mine]\r\nkey=value\r\n";
    const fs::path copy = game.appDir() / "kurovane.ini.QxTmbA";
    const fs::path players = game.appDir() / "kurovane.ini.backup";
    game.writeIni(profile);
    writeFile(copy, saving);
    writeFile(players, profile);
    // The profile was saved before the copy was made.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(game.iniPath(), now - 2h);
    fs::last_write_time(copy, now - 1h);

    ASSERT_TRUE(screen.start()) << screen.failure();
    EXPECT_EQ(readFile(game.iniPath()), saving) << "the save was not finished";
    EXPECT_FALSE(fs::exists(copy)) << "the save's copy is still there";
    EXPECT_EQ(readFile(players), profile) << "the player's copy was touched";
}

} // namespace
