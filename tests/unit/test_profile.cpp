// The profile file: parsing and changing its text, reading and writing real files (missing,
// unreadable, huge, binary, a directory in its place), the atomic save, and where the file goes.
// Standard C++ only, so that the same tests run on Linux and, cross-built, on Windows.

#include "platform/app.h"
#include "platform/profile.h"

#include "platform/rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdlib.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using kv::platform::PathSystem;
using kv::platform::ProfileText;
using kv::platform::readProfileString;
using kv::platform::writeProfileString;

// The line end of the system's text files, which a profile written anew takes.
#ifdef _WIN32
constexpr std::string_view kTextLineEnd = "\r\n";
#else
constexpr std::string_view kTextLineEnd = "\n";
#endif

// The lines, each with that line end.
std::string lines(std::initializer_list<std::string_view> each)
{
    std::string out;
    for (std::string_view line : each)
        (out += line) += kTextLineEnd;
    return out;
}

// Byte strings with NUL bytes inside need their length spelled out.
template <std::size_t N> std::string bytes(const char (&text)[N])
{
    // N counts the NUL that ends the literal, so N - 1 drops that one and keeps the NULs inside:
    // "a\0b" has N = 4 and gives three bytes. Building from the pointer alone would stop at the
    // first NUL and give one byte.
    return std::string(text, N - 1);
}

// Spells out line ends and NULs so that a failed comparison shows which of them differ.
// Backslashes pass through as they are, so it suits the short texts of these tests; noise is
// compared as raw bytes instead.
std::string shown(std::string_view b)
{
    std::string out;
    for (const char c : b) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

// Permission bits do not hold root back, so tests that take a permission away skip or use another
// path when this is true. The answer on Windows is false even for Wine run as root; tests there
// ask mayWrite() about the file or folder itself.
bool runningAsRoot()
{
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}

// Noise that covers every byte value, line ends and NULs included, the same on every run.
std::string binaryNoise(int size)
{
    kv::Rng rnd;
    std::string noise(static_cast<std::size_t>(size), '\0');
    // Scales a fraction to a byte: a draw of 0.5 gives 128. The cast goes through int because 128
    // to 255 may not fit a signed char, and converting a float straight to a type that cannot hold
    // it is undefined.
    for (char& c : noise)
        c = static_cast<char>(static_cast<int>(rnd.next() * 256.0f));
    return noise;
}

bool writeFile(const fs::path& path, std::string_view content)
{
    // Binary mode stops Windows from turning "\n" into "\r\n", which would spoil the tests that
    // compare bytes. Truncation lets a table of cases write one path again and again.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file.good();
}

// No value means that there is no regular file or that it does not open; an empty file gives an
// empty string. Links are followed, so a link to a regular file reads as its target.
std::optional<std::string> readFile(const fs::path& path)
{
    std::error_code ec;
    // With the error code a missing path gives false here instead of an exception, so tests can
    // ask for files that should be gone.
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // Stream buffer iterators hand over raw characters; istream_iterator would skip blanks and
    // line ends.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Whether the system lets this process write the file, or make a file in the folder: how a
// fixture proves that it stands in the way (POSIX: access(); Windows: opening the file for
// writing without changing it, or making a file in the folder).
bool mayWrite(const fs::path& path)
{
#ifdef _WIN32
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        return std::ofstream(path, std::ios::binary | std::ios::app).is_open();
    const fs::path probe = path / "kurovane-test-probe";
    // The stream is a temporary that closes at the end of this statement, so the probe is no
    // longer open when the next line removes it. Windows would refuse to delete it while it is
    // open.
    const bool made = std::ofstream(probe, std::ios::binary).is_open();
    fs::remove(probe, ec);
    return made;
#else
    return ::access(path.c_str(), W_OK) == 0;
#endif
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    // The iterator gives names in no fixed order, hence the sort before tests compare with a
    // written list. Names of subfolders are included, but not what is inside them.
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A new empty folder under the system's temporary folder, removed with all it holds.
class TempDir {
public:
    TempDir()
    {
        // Seeded from the system, unlike the repeatable noise above, so that test programs running
        // side by side pick different folders.
        std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> letter(0, 25);
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::string name = "kurovane-test-";
            for (int i = 0; i < 8; ++i)
                name += static_cast<char>('a' + letter(random));
            const fs::path candidate = fs::temp_directory_path() / name;
            std::error_code ec;
            // True only if the folder was made by this call; one that exists already gives false
            // and another name is tried. That matters because the destructor deletes the whole
            // folder, which must therefore not be someone else's. After 100 failures path_ stays
            // empty and isValid() is false.
            if (fs::create_directory(candidate, ec))
                path_ = candidate;
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error code keeps a failed removal from throwing out of a destructor. With an empty
        // path_ there is nothing to remove.
        fs::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    bool isValid() const { return !path_.empty(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets a file's modification time that many seconds before now.
void age(const fs::path& path, int seconds)
{
    std::error_code ec;
    // Takes the time from the file system's own clock, so that it needs no conversion and compares
    // directly with the times of files written normally.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds), ec);
    // A fatal assertion in a helper returns from the helper only: the calling test is marked as
    // failed but runs on.
    ASSERT_FALSE(ec) << path.string() << ": " << ec.message();
}

// Makes a file that this process cannot read, for as long as it lives, or says why it cannot.
class UnreadableFile {
public:
    explicit UnreadableFile(const fs::path& path) : path_(path)
    {
#ifdef _WIN32
        // Held open by a program that shares it with no one, as an editor or a scanner may.
        fd_ = ::_wsopen(path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYRW);
        // _wsopen gives -1 on failure, so 0 and above mean that the file is held.
        made_ = fd_ >= 0;
#else
        std::error_code ec;
        // Replaces the whole mode with 000. The owner can still change the mode back later, since
        // that takes ownership and no read permission.
        fs::permissions(path, fs::perms::none, ec);
        made_ = !ec;
#endif
    }
    // Ends the block, so a test can read the file back once the object's scope is left. On POSIX
    // the owner gets read and write, whatever the mode was before.
    ~UnreadableFile()
    {
#ifdef _WIN32
        if (fd_ >= 0)
            ::_close(fd_);
#else
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write, ec);
#endif
    }
    // Two objects for one file would lift the block twice, the first time too early, and on
    // Windows would close one descriptor twice.
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;
    bool made() const
    {
        return made_;
    }

private:
    fs::path path_;
    bool made_ = false;
#ifdef _WIN32
    // Stays -1 when opening fails, which tells the destructor that there is nothing to close.
    int fd_ = -1;
#endif
};

TEST(ProfileText, ValuesAreFoundByCaseInsensitiveNamesFirstMatchFirstTrimmedAndCutAtNul)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> value; // of HIScore in DATA
    };
    // In the two NUL cases the blank after \0 also ends the octal escape: "\034" without it would
    // be the single byte 28, not a NUL followed by 34.
    const Case cases[] = {
        {"a plain key", "[DATA]\nHIScore=120\n", "120"},
        {"names in another letter case", "[data]\nhiscore=5\n", "5"},
        {"blanks around names and value", "[ DATA ]\n  HIScore  =  42  \n", "42"},
        {"tabs around the value", "[DATA]\nHIScore=\t42\t\n", "42"},
        {"the first of two equal sections", "[DATA]\nHIScore=1\n[Data]\nHIScore=2\n", "1"},
        {"the first of two equal keys", "[DATA]\nHIScore=1\nHISCORE=2\n", "1"},
        {"a line without '=' is passed over", "[DATA]\njunk line\nHIScore=3\n", "3"},
        {"a longer key is another key", "[DATA]\nHIScoreX=9\nHIScore=3\n", "3"},
        {"an '=' inside the value", "[DATA]\nHIScore=a=b\n", "a=b"},
        {"CRLF line ends", "[DATA]\r\nHIScore=77\r\n", "77"},
        {"a UTF-8 byte order mark", "\xEF\xBB\xBF[DATA]\nHIScore=8\n", "8"},
        {"a NUL byte cuts the value", bytes("[DATA]\nHIScore=12\0 34\n"), "12"},
        {"a NUL byte right after '='", bytes("[DATA]\nHIScore=\0 34\n"), ""},
        {"a last line without a line end", "[DATA]\nHIScore=5", "5"},
        {"an empty value", "[DATA]\nHIScore=\n", ""},
        {"the key only in another section", "[OTHER]\nHIScore=9\n[DATA]\nCOLOR=1\n", std::nullopt},
        {"the key before any section", "HIScore=1\n[DATA]\n", std::nullopt},
        {"no such section", "[OTHER]\nHIScore=1\n", std::nullopt},
        {"an unclosed section header", "[DATA\nHIScore=1\n", std::nullopt},
        {"the empty text", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing optionals keeps two outcomes apart: a key that is there with nothing after '='
        // gives "", a key that is not found gives no value.
        EXPECT_EQ(ProfileText(c.text).value("DATA", "HIScore"), c.value);
    }
}

// Parsing and putting together again must lose nothing, not even what is no valid profile. The
// cases aim at what splitting into lines loses easily: whether the last line had an end, which end
// a given line had, and a CR that ends no line.
TEST(ProfileText, TextThatIsNotChangedComesBackByteForByte)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // The '[' after the byte order mark also ends the last hex escape. A digit or a letter from A
    // to F in that place would be read as part of the escape.
    const Case cases[] = {
        {"the empty text", ""},
        {"CRLF and LF mixed", "[DATA]\r\nHIScore=1\nCOLOR=0\r\n"},
        {"a byte order mark", "\xEF\xBB\xBF[DATA]\nHIScore=1\n"},
        {"a last line without a line end", "[DATA]\nHIScore=1"},
        {"a lone CR inside a line and at the end", "a\rb\nc\r"},
        {"blank lines only", "\n\n\r\n"},
        {"NUL bytes", bytes("[DATA]\0\nHIScore=\0\0\n")},
        {"binary noise", binaryNoise(64 * 1024)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the raw strings, since escaping 64 KB of noise would make the message no
        // clearer.
        EXPECT_EQ(ProfileText(c.text).bytes(), c.text);
    }
}

// A replaced line is written anew as name=value, with the name as the caller spells it and no
// blanks: "HIScore = 10 " becomes "HIScore=250", and "hiscore=1" becomes "HIScore=250" while its
// header stays "[data]". A line that is added brings its own line end, and a last line that lacked
// one is given it first; a replaced last line stays without.
TEST(ProfileText, SettingAValueChangesOneLineOrAddsOneAndKeepsEveryOtherByte)
{
    struct Case {
        const char* name;
        std::string before;
        std::string after; // with HIScore=250 set in DATA
    };
    const Case cases[] = {
        {"the value is replaced in place",
         "; best\n[DATA]\nHIScore = 10 \nCOLOR=1\n\n[OTHER]\nx=y\n",
         "; best\n[DATA]\nHIScore=250\nCOLOR=1\n\n[OTHER]\nx=y\n"},
        {"only the first of equal keys in any case is replaced", "[data]\nhiscore=1\nHISCORE=2\n",
         "[data]\nHIScore=250\nHISCORE=2\n"},
        {"a new key goes after the section's last line, before blank lines",
         "[DATA]\nCOLOR=1\n\n\n[OTHER]\nx=y\n", "[DATA]\nCOLOR=1\nHIScore=250\n\n\n[OTHER]\nx=y\n"},
        {"a new key goes into the first of equal sections", "[DATA]\nCOLOR=1\n[DATA]\nCOLOR=2\n",
         "[DATA]\nCOLOR=1\nHIScore=250\n[DATA]\nCOLOR=2\n"},
        {"a new key in an empty section", "[DATA]\n[OTHER]\n", "[DATA]\nHIScore=250\n[OTHER]\n"},
        {"a new key at the end of the text keeps trailing blank lines below it",
         "[DATA]\nCOLOR=1\n\n", "[DATA]\nCOLOR=1\nHIScore=250\n\n"},
        {"a new key after a last line without a line end", "[DATA]\nCOLOR=1",
         "[DATA]\nCOLOR=1\nHIScore=250\n"},
        {"a new section goes at the end", "[OTHER]\nx=y\n", "[OTHER]\nx=y\n[DATA]\nHIScore=250\n"},
        {"a new section after a last line without a line end", "[OTHER]\nx=y",
         "[OTHER]\nx=y\n[DATA]\nHIScore=250\n"},
        {"the empty text gets the section and the key", "", "[DATA]\nHIScore=250\n"},
        {"a replaced last line keeps having no line end", "[DATA]\nHIScore=1",
         "[DATA]\nHIScore=250"},
        {"added lines take the CRLF ends of the text", "[DATA]\r\nCOLOR=1\r\n",
         "[DATA]\r\nCOLOR=1\r\nHIScore=250\r\n"},
        {"a replaced line keeps its CRLF end", "[DATA]\r\nHIScore=1\r\n",
         "[DATA]\r\nHIScore=250\r\n"},
        {"the byte order mark stays in front", "\xEF\xBB\xBF[DATA]\nHIScore=1\n",
         "\xEF\xBB\xBF[DATA]\nHIScore=250\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a second argument, lines added to a text that has no line ends get LF, as the
        // case of the empty text expects on either system.
        ProfileText text(c.before);
        text.setValue("DATA", "HIScore", "250");
        EXPECT_EQ(shown(text.bytes()), shown(c.after));
        // Parses the produced bytes afresh, so the value has to be in the text and not just in the
        // object that set it.
        EXPECT_EQ(ProfileText(text.bytes()).value("DATA", "HIScore"), std::string("250"));
    }
}

// The second constructor argument is a fallback. It counts when the text holds no line end to
// copy: "[DATA]" gets CRLF, but in "[DATA]\nCOLOR=1" the one LF decides, and the added end and the
// new line both take LF although CRLF was asked for.
TEST(ProfileText, LinesAddedToATextWithoutLineEndsEndAsAskedAndOtherwiseAsTheTextsOwn)
{
    struct Case {
        const char* name;
        std::string before;
        std::string after; // with HIScore=250 set in DATA, CRLF asked for
    };
    const Case cases[] = {
        {"the empty text", "", "[DATA]\r\nHIScore=250\r\n"},
        {"a byte order mark alone", "\xEF\xBB\xBF", "\xEF\xBB\xBF[DATA]\r\nHIScore=250\r\n"},
        {"one line without a line end", "[DATA]", "[DATA]\r\nHIScore=250\r\n"},
        {"a text with LF ends keeps to them", "[DATA]\nCOLOR=1", "[DATA]\nCOLOR=1\nHIScore=250\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileText text(c.before, "\r\n");
        text.setValue("DATA", "HIScore", "250");
        EXPECT_EQ(shown(text.bytes()), shown(c.after));
    }
}

TEST(ProfileText, SettingAValueAfterBinaryNoiseKeepsTheNoiseAndReadsBack)
{
    const std::string noise = binaryNoise(64 * 1024);
    // A precondition: if the noise happened to hold the key, setValue would replace a line in its
    // middle, and the check that the result starts with the noise would fail for the wrong reason.
    ASSERT_FALSE(ProfileText(noise).value("DATA", "HIScore").has_value());
    ProfileText text(noise);
    text.setValue("DATA", "HIScore", "250");
    const std::string out = text.bytes();
    EXPECT_TRUE(out.starts_with(noise));
    // The most that may be added is a line end for the unfinished last line, the header, and the
    // key line, with CRLF throughout: 2 + 8 + 13 = 23 bytes. Less is fine, as the noise may end in
    // a line end or take LF. The signed sizes keep the subtraction from wrapping if the text
    // shrank.
    EXPECT_LE(std::ssize(out) - std::ssize(noise),
              std::ssize(std::string_view("\r\n[DATA]\r\nHIScore=250\r\n")));
    // The new section must be found behind 64 KB of noise, so no byte in it may stop the parser
    // early.
    EXPECT_EQ(ProfileText(out).value("DATA", "HIScore"), std::string("250"));
}

// The question has a direction: the later text is asked whether one setValue could have made it
// from the earlier one. The form counts as well as the meaning: "HIScore = 5" is refused because
// setValue writes no blanks around '=', and an unchanged text is refused because no value is new.
TEST(ProfileText, OneSaveIsOneKeySetToANewValueAndNothingElse)
{
    const std::string profile =
        "; mine\r\n[DATA]\r\nHIScore=100\r\nCOLOR=0\r\n\r\n[Other]\r\nx=y\r\n";
    // A true example made by setValue itself: the profile with 100 turned into 900. Its first half
    // serves below as a copy that was cut short.
    ProfileText saved(profile);
    saved.setValue("DATA", "HIScore", "900");
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        bool oneSave;
    };
    const Case cases[] = {
        {"a value replaced", profile, saved.bytes(), true},
        {"a key added to its section", "[DATA]\nCOLOR=1\n\n[Other]\nx=y\n",
         "[DATA]\nCOLOR=1\nHIScore=5\n\n[Other]\nx=y\n", true},
        {"a section added after a last line without a line end", "[Other]\nx=y",
         "[Other]\nx=y\n[DATA]\nHIScore=5\n", true},
        {"a key of another letter case replaced", "[data]\nhiscore=1\n", "[data]\nHIScore=5\n",
         true},
        {"the empty text given its section and key", "", "[DATA]\nHIScore=5\n", true},
        {"the same text", profile, profile, false},
        {"two values changed", "[DATA]\nHIScore=1\nCOLOR=0\n", "[DATA]\nHIScore=5\nCOLOR=1\n",
         false},
        {"a value with blanks, as no save writes it", "[DATA]\nHIScore=1\n",
         "[DATA]\nHIScore = 5\n", false},
        {"a line taken away", "[DATA]\nHIScore=1\nCOLOR=0\n", "[DATA]\nHIScore=1\n", false},
        {"a line that is no key added", "[DATA]\nHIScore=1\n", "[DATA]\nHIScore=1\nwords\n", false},
        {"a key added before every section", "[DATA]\nHIScore=1\n", "x=1\n[DATA]\nHIScore=1\n",
         false},
        {"the first half of a save", profile, saved.bytes().substr(0, saved.bytes().size() / 2),
         false},
        {"a byte order mark added", "[DATA]\nHIScore=1\n", "\xEF\xBB\xBF[DATA]\nHIScore=5\n",
         false},
        {"other line ends", "[DATA]\nHIScore=1\n", "[DATA]\r\nHIScore=5\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The receiver is the later text and the argument the earlier one; swapped, most added
        // lines would look like removed ones.
        EXPECT_EQ(ProfileText(c.after).isOneSaveOf(ProfileText(c.before)), c.oneSave);
    }
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder
// of its own and files from one cannot reach another.
class ProfileFile : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running. Without a folder, dir.path()
    // would be empty and the tests would write into the current directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The name may contain slashes, as "kurovane.ini/inside" does. Nothing is created here.
    fs::path path(const char* name = "kurovane.ini") const { return dir.path() / name; }
    TempDir dir;
};

// Unlike ProfileText::value(), this reader returns a plain string, so a missing file, a missing
// key and an empty value all come out as "".
TEST_F(ProfileFile, ReadingGivesTheStoredValueOrEmptyWhenThereIsNoReadableValue)
{
    const std::string bigFiller(10 * 1024 * 1024, 'x');
    struct Case {
        const char* name;
        std::optional<std::string> content; // nothing: no file at all
        std::string expected;
    };
    const Case cases[] = {
        {"a stored value", "[DATA]\nHIScore=  42  \n", "42"},
        {"no file", std::nullopt, ""},
        {"an empty file", "", ""},
        {"a file without the key", "[DATA]\nCOLOR=1\n", ""},
        {"binary noise", binaryNoise(256 * 1024), ""},
        {"10 MB of one line before the section", bigFiller + "\n[DATA]\nHIScore=7\n", "7"},
        {"10 MB of one value", "[DATA]\nCOLOR=" + bigFiller + "\nHIScore=7\n", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Removes what the previous case wrote; otherwise "no file" would read the value 42 from
        // the case before it.
        fs::remove(path(), ec);
        // Tests whether there is content to write, not whether it is empty: "an empty file" holds
        // "" and does create a file of zero bytes.
        if (c.content) {
            ASSERT_TRUE(writeFile(path(), *c.content));
        }
        EXPECT_EQ(readProfileString(path(), "DATA", "HIScore"), c.expected);
    }
}

TEST_F(ProfileFile, ADirectoryInTheFilesPlaceReadsAsEmptyAndIsNotWritten)
{
    ASSERT_TRUE(fs::create_directory(path()));
    // Something inside the folder makes damage visible: had the save removed the folder and made
    // it again, is_directory() would still be true but this file would be gone.
    ASSERT_TRUE(writeFile(path("kurovane.ini/inside"), "[DATA]\nHIScore=5\n"));
    EXPECT_EQ(readProfileString(path(), "DATA", "HIScore"), std::string());
    EXPECT_FALSE(writeProfileString(path(), "DATA", "HIScore", "250"));
    EXPECT_TRUE(fs::is_directory(path()));
    EXPECT_EQ(readFile(path("kurovane.ini/inside")), std::string("[DATA]\nHIScore=5\n"));
}

TEST_F(ProfileFile, AnUnreadableFileReadsAsEmptyAndIsLeftAsItWas)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root reads files whatever their mode, so no file is unreadable here";
    const std::string content = "[DATA]\nHIScore=5\nCOLOR=1\n";
    ASSERT_TRUE(writeFile(path(), content));
    {
        const UnreadableFile unreadable(path());
        ASSERT_TRUE(unreadable.made());
        EXPECT_EQ(readProfileString(path(), "DATA", "HIScore"), std::string());
        // Replacing it would lose every line that could not be read.
        EXPECT_FALSE(writeProfileString(path(), "DATA", "HIScore", "250"));
    }
    // The inner scope has ended by now, which made the file readable again; inside it this check
    // could not read the content.
    EXPECT_EQ(readFile(path()), content);
}

TEST_F(ProfileFile, WritingCreatesTheFileWithTheSectionAndTheKeyInTheSystemsLines)
{
    ASSERT_TRUE(writeProfileString(path(), "DATA", "HIScore", "250"));
    EXPECT_EQ(shown(readFile(path()).value_or("(none)")), shown(lines({"[DATA]", "HIScore=250"})));
    EXPECT_EQ(readProfileString(path(), "data", "hiscore"), std::string("250"));
}

TEST_F(ProfileFile, WritingReplacesTheFileThroughARenameAndKeepsEveryOtherLine)
{
    // Mixes what a careless rewrite would normalize: a byte order mark, CRLF ends, blanks around
    // '=' and at the end of a line, a line without '=', and a last line without a line end.
    const std::string before = "\xEF\xBB\xBF; scores\r\n[DATA]\r\nCOLOR=1\r\nHIScore=120\r\n\r\n"
                               "[Other]\r\nkept = as it was \r\nno equals sign here";
    // The profile in a folder of its own; a second name of the old file outside it tells
    // whether the save wrote a new file or into the old one.
    ASSERT_TRUE(fs::create_directory(path("folder")));
    const fs::path file = path("folder/kurovane.ini"), oldFile = path("old-file");
    ASSERT_TRUE(writeFile(file, before));
    // Both names now refer to one file. Writing in place would change the content seen through
    // both; a rename puts a new file under the first name and leaves the second with the old
    // content.
    fs::create_hard_link(file, oldFile);

    ASSERT_TRUE(writeProfileString(file, "DATA", "HIScore", "250"));
    std::string expected = before;
    // "HIScore=120" is 11 characters long. The rest of the expected text is the input itself, so a
    // change in any other byte fails the comparison.
    expected.replace(expected.find("HIScore=120"), 11, "HIScore=250");
    EXPECT_EQ(shown(*readFile(file)), shown(expected));
    // A new file took the old one's name: a reader sees either the old or the new content.
    EXPECT_FALSE(fs::equivalent(file, oldFile));
    EXPECT_EQ(readFile(oldFile), before);
    // Catches a temporary copy left beside the profile. The second name of the old file lies
    // outside this folder so that it does not appear in the list.
    EXPECT_EQ(namesIn(path("folder")), std::vector<std::string>{"kurovane.ini"});
}

TEST_F(ProfileFile, WritingKeepsBinaryNoiseAndA10MbFileIntact)
{
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"binary noise", binaryNoise(256 * 1024)},
        {"10 MB", std::string(10 * 1024 * 1024, 'x') + "\n[DATA]\nHIScore=7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path(), c.content));
        // COLOR is chosen because neither content has it, so the save has to add lines. In both
        // cases they go to the very end: the noise gets a new section, and in the 10 MB text DATA
        // is the last section. That is why the old content must come back as an unbroken prefix.
        ASSERT_TRUE(writeProfileString(path(), "DATA", "COLOR", "1"));
        const std::string after = *readFile(path());
        EXPECT_TRUE(after.starts_with(c.content));
        EXPECT_EQ(readProfileString(path(), "DATA", "COLOR"), std::string("1"));
    }
}

TEST_F(ProfileFile, AFileTooBigToReadWholeIsNotReplaced)
{
    // Bigger than anything the reader takes in; a save would cut off what it did not read.
    const std::string huge = std::string(17 * 1024 * 1024, 'x') + "\n[DATA]\nHIScore=7\n";
    ASSERT_TRUE(writeFile(path(), huge));
    EXPECT_FALSE(writeProfileString(path(), "DATA", "HIScore", "250"));
    // A shortened or extended file would differ in size, so 17 MB need not be read back. Together
    // with the 10 MB cases above, which do succeed, this puts the reader's limit somewhere between
    // the two sizes.
    EXPECT_EQ(fs::file_size(path()), huge.size());
}

TEST_F(ProfileFile, WritingIntoAMissingFolderFailsWithoutCreatingIt)
{
    // A save makes no folders; startProfileFrom(), tested further down, does make them for a new
    // profile.
    const fs::path inMissing = path("missing/kurovane.ini");
    EXPECT_FALSE(writeProfileString(inMissing, "DATA", "HIScore", "250"));
    EXPECT_FALSE(fs::exists(path("missing")));
}

#ifndef _WIN32
// What a save keeps that the text does not show: the file's permissions, and a link in the
// profile's place, which goes on naming the saved file.
TEST_F(ProfileFile, ASaveKeepsThePermissionsOfTheFileAndALinkToIt)
{
    ASSERT_TRUE(writeFile(path("real.ini"), "[DATA]\nHIScore=1\n"));
    // Set explicitly, as 0644, so that the umask of whoever runs the tests does not decide what is
    // compared at the end.
    fs::permissions(path("real.ini"), fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::others_read);
    // A relative target is resolved from the folder that holds the link, so the link leads to the
    // file beside it.
    fs::create_symlink("real.ini", path());

    ASSERT_TRUE(writeProfileString(path(), "DATA", "HIScore", "250"));
    // symlink_status looks at the link itself, whereas status would follow it to real.ini. A save
    // that renamed its copy over the link would leave a regular file here.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path())));
    EXPECT_EQ(readFile(path("real.ini")), std::string("[DATA]\nHIScore=250\n"));
    EXPECT_EQ(fs::status(path("real.ini")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    // Two names and no third: the copy that the save wrote is gone from the folder as well.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"kurovane.ini", "real.ini"}));
}
#endif

TEST_F(ProfileFile, AStartFinishesTheNewestInterruptedSaveAndLeavesEveryOtherFileAlone)
{
    const std::string profile = "[DATA]\r\nHIScore=100\r\nCOLOR=0\r\n[Mine]\r\nkey=value\r\n";
    // Gives the text that one completed save of this profile would hold, starting from the
    // unchanged profile at each call. The two copies below are therefore alternatives, not steps
    // that build on each other.
    auto savedWith = [&](const char* key, const char* value) {
        ProfileText text(profile);
        text.setValue("DATA", key, value);
        return text.bytes();
    };
    const std::string bestScore = savedWith("HIScore", "900"), colour = savedWith("COLOR", "1");
    ASSERT_TRUE(writeFile(path(), profile));
    // The order of ages decides this test: the profile is 7200 seconds old, the colour copy 5400
    // and the score copy 3600. Both copies are thus newer than the profile, and the score copy is
    // the newest. The ages are set by hand because files written in quick succession could carry
    // equal times.
    age(path(), 7200);

    // Two saves cut short after their copies were complete: the newer one is finished.
    ASSERT_TRUE(writeFile(path("kurovane.ini.QxTmbA"), bestScore));
    age(path("kurovane.ini.QxTmbA"), 3600);
    ASSERT_TRUE(writeFile(path("kurovane.ini.bZkPwe"), colour));
    age(path("kurovane.ini.bZkPwe"), 5400);

    // Files that are no such copy, each with what it holds.
    const fs::path elsewhere = path("elsewhere");
    ASSERT_TRUE(fs::create_directory(elsewhere));
    // Holds the text of a good copy, so the link made to it fails to qualify for being a link and
    // not for its content.
    ASSERT_TRUE(writeFile(elsewhere / "save", bestScore));
#ifndef _WIN32
    // (Windows: the standard library makes no links of that kind there.)
    fs::create_symlink(elsewhere / "save", path("kurovane.ini.LinkEd"));
#endif
    ASSERT_TRUE(writeFile(path("kurovane.ini.HardLk"), bestScore));
    // Gives the file a second name. Its suffix has six letters and its text is a complete save, so
    // the extra hard link is what sets it apart from a real copy.
    fs::create_hard_link(path("kurovane.ini.HardLk"), elsewhere / "second-name");
    ASSERT_TRUE(fs::create_directory(path("kurovane.ini.Folder")));
    // Each entry misses in some respect while looking right in others: "backup" and "before" have
    // six letters as a save's names do, but one equals the profile and the other, at 10800
    // seconds, is older than it. "TornUp" stops after 20 bytes, between the CR and the LF of the
    // score line. "Edited" has two added keys where one save adds at most one.
    const struct {
        const char* name;
        std::string bytes;
        int ageSeconds;
    } others[] = {
        {"kurovane.ini.backup", profile, 0},                 // the profile as it is
        {"kurovane.ini.before", bestScore, 3 * 3600},        // older than the profile
        {"kurovane.ini.Ab1dEf", bestScore, 0},               // not a name a save gives
        {"kurovane.ini.AbCdEfG", bestScore, 0},              // seven letters
        {"kurovane.ini.TornUp", bestScore.substr(0, 20), 0}, // half a save
        {"kurovane.ini.Edited", savedWith("key", "x") + "more=1\r\n", 0},
        {"other.ini.QxTmbA", bestScore, 0}, // beside another file
    };
    for (const auto& o : others) {
        ASSERT_TRUE(writeFile(path(o.name), o.bytes)) << o.name;
        // Zero keeps the time of writing, which makes the file newer than the profile and both
        // good copies. Picking the newest file without looking at its name and content would
        // therefore go wrong.
        if (o.ageSeconds)
            age(path(o.name), o.ageSeconds);
    }

    // Runs after every file and age is in place, as it decides from the state of the whole folder
    // at this moment.
    kv::platform::finishInterruptedSaves(path());

    // The result is the newest copy as it stands, not a merge: HIScore is 900, while COLOR is
    // still 0 although the older copy had set it to 1.
    EXPECT_EQ(shown(readFile(path()).value_or("(none)")), shown(bestScore))
        << "the newest save was not finished";
    EXPECT_FALSE(fs::exists(path("kurovane.ini.QxTmbA")));
    EXPECT_FALSE(fs::exists(path("kurovane.ini.bZkPwe"))) << "the older copy is still there";
    for (const auto& o : others)
        EXPECT_EQ(readFile(path(o.name)), std::optional(o.bytes)) << o.name;
#ifndef _WIN32
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path("kurovane.ini.LinkEd"))));
#endif
    EXPECT_EQ(readFile(elsewhere / "save"), std::optional(bestScore));
    EXPECT_EQ(readFile(path("kurovane.ini.HardLk")), std::optional(bestScore));
    EXPECT_TRUE(fs::is_directory(path("kurovane.ini.Folder")));
}

TEST_F(ProfileFile, AStartFinishesTheInterruptedFirstSaveOfAProfileThatWasNotThereYet)
{
    // The copy that the first save writes, complete, with no profile beside it yet.
    const std::string firstSave = lines({"[DATA]", "COLOR=1"});
    // The text is what one setValue makes of an empty profile, so it passes as a single save even
    // with no earlier file to compare with.
    ASSERT_TRUE(writeFile(path("kurovane.ini.QxTmbA"), firstSave));

    kv::platform::finishInterruptedSaves(path());

    EXPECT_EQ(shown(readFile(path()).value_or("(none)")), shown(firstSave));
    EXPECT_FALSE(fs::exists(path("kurovane.ini.QxTmbA")));
}

TEST_F(ProfileFile, AProfileStartedFromAnotherIsAWholeCopyInANewFolderAndReplacesNothing)
{
    // The noise after the readable lines requires a copy byte by byte; a parser that kept just
    // sections and keys would lose it.
    const std::string beside = "[DATA]\r\nHIScore=42\r\nCOLOR=1\r\n" + binaryNoise(4096);
    ASSERT_TRUE(writeFile(path(), beside));
    // None of the three folders "home", ".config" and "kurovane" exists yet, so the call has to
    // make them all before it can write the file.
    const fs::path user = path("home/.config/kurovane/kurovane.ini");
    EXPECT_TRUE(kv::platform::startProfileFrom(path(), user));
    EXPECT_EQ(readFile(user), std::optional(beside));

    // A profile that exists already stays as it is.
    ASSERT_TRUE(writeFile(path("other.ini"), "[DATA]\nHIScore=1\n"));
    // The source is readable and differs from the target, so false here comes from the target
    // being there already. A player's own profile must survive a later start.
    EXPECT_FALSE(kv::platform::startProfileFrom(path("other.ini"), user));
    EXPECT_EQ(readFile(user), std::optional(beside));

    // Nothing is made from what is no readable file.
    ASSERT_TRUE(fs::create_directory(path("a-folder")));
    EXPECT_FALSE(kv::platform::startProfileFrom(path("a-folder"), path("new/kurovane.ini")));
    EXPECT_FALSE(kv::platform::startProfileFrom(path("missing.ini"), path("new/kurovane.ini")));
    // Looks at the file alone and leaves open whether the folder "new" was made.
    EXPECT_FALSE(fs::exists(path("new/kurovane.ini")));
}

// Only the last extension gives way to .ini: "my.seal.bin" becomes "my.seal.ini", and a name
// without an extension just gets it added. A separator is put in unless the folder already ends in
// one, so "/" gives "/kurovane.ini" with a single slash.
TEST(ProfilePathBeside, ThePathIsTheFolderOneSeparatorAndTheExecutableNameWithIni)
{
    struct Case {
        const char* folder;
        const char* executable;
        PathSystem system;
        const char* expected;
    };
    // The system is an argument, not the one the test runs on, so the Windows rules are checked on
    // Linux and the other way round.
    const Case cases[] = {
        {"/opt/games", "kurovane", PathSystem::posix, "/opt/games/kurovane.ini"},
        {"/opt/games/", "kurovane", PathSystem::posix, "/opt/games/kurovane.ini"},
        {"/", "kurovane", PathSystem::posix, "/kurovane.ini"},
        {"/opt/games", "seal.bin", PathSystem::posix, "/opt/games/seal.ini"},
        {"/opt/games", "my.seal.bin", PathSystem::posix, "/opt/games/my.seal.ini"},
        // A backslash is part of a name on POSIX.
        {"/opt/games\\", "kurovane", PathSystem::posix, "/opt/games\\/kurovane.ini"},
        {"C:\\", "kurovane.exe", PathSystem::windows, "C:\\kurovane.ini"},
        {"C:\\Games", "kurovane.exe", PathSystem::windows, "C:\\Games\\kurovane.ini"},
        {"C:\\Program Files\\Kurovane\\", "kurovane.exe", PathSystem::windows,
         "C:\\Program Files\\Kurovane\\kurovane.ini"},
        {"C:/Games/", "KUROVANE.EXE", PathSystem::windows, "C:/Games/KUROVANE.ini"},
        {"\\\\server\\share", "kurovane.exe", PathSystem::windows,
         "\\\\server\\share\\kurovane.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Compares the stored strings. Equality of fs::path goes by components and would accept a
        // doubled separator, which this test is meant to catch.
        EXPECT_EQ(kv::platform::profilePathBeside(c.folder, c.executable, c.system).native(),
                  fs::path(c.expected).native());
    }
}

class ChooseProfilePath : public ProfileFile {
protected:
    // Only its text is compared, so the path need not exist, and it cannot be mistaken for one in
    // the temporary folder.
    const fs::path user = "/nonexistent-home/.config/kurovane/kurovane.ini";
    fs::path::string_type choose(const fs::path& beside) const
    {
        return kv::platform::chooseProfilePath(beside, user).native();
    }
    // A folder no one here may write: a read-only folder for a user, /proc/self for root (and
    // on Windows under Wine, whose drive Z: is the Unix root).
    fs::path readOnlyFolder()
    {
#ifdef _WIN32
        return "Z:\\proc\\self";
#else
        if (runningAsRoot())
            return "/proc/self";
        const fs::path folder = path("read-only");
        // If the folder exists already this does nothing and raises no error. One test relies on
        // that: it puts a file into "read-only" first and then calls this function to take the
        // write permission away.
        fs::create_directory(folder);
        // Mode 0555. The execute bits stay so that files in the folder can still be reached;
        // without them the lookup of the file would fail before its own permissions counted.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        return folder;
#endif
    }
    // Runs before the fixture's members are destroyed, and has to: TempDir cannot delete a file
    // from a folder without write permission, and Windows does not delete a read-only file. The
    // error code covers tests that made neither path.
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(path("read-only"), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::permissions(path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
};

TEST_F(ChooseProfilePath, TheFileBesideIsChosenWhenItCanBeWrittenOrCreated)
{
    // Comes before the file is written, since this half is about a file that could be created.
    EXPECT_EQ(choose(path()), path().native()) << "a writable folder without the file";
    ASSERT_TRUE(writeFile(path(), "[DATA]\nHIScore=1\n"));
    EXPECT_EQ(choose(path()), path().native()) << "a writable file in a writable folder";
}

TEST_F(ChooseProfilePath, ThePerUserFileIsChosenWhenTheFileBesideCannotBeWritten)
{
    ASSERT_TRUE(fs::create_directory(path()));
    EXPECT_EQ(choose(path()), user.native()) << "a directory in the file's place";

    const fs::path folder = readOnlyFolder();
#ifdef _WIN32
    if (!fs::is_directory(folder))
        GTEST_SKIP() << "no folder here that this process cannot write";
#endif
    // Proves the fixture first: if this process could write there after all, the check below would
    // fail through no fault of the choice.
    ASSERT_FALSE(mayWrite(folder)) << folder.string();
    EXPECT_EQ(choose(folder / "kurovane.ini"), user.native())
        << "a read-only folder without the file";
}

TEST_F(ChooseProfilePath, AWritableFileInAReadOnlyFolderIsNotChosenAsSavesReplaceItThere)
{
    // A save writes a new file beside the old one and renames it, which the folder must allow.
    fs::path file;
#ifdef _WIN32
    file = readOnlyFolder() / "status"; // Wine's Z:\proc\self\status, when root may write it
    if (!fs::is_regular_file(file) || !mayWrite(file))
        GTEST_SKIP() << "no writable file here in a folder that this process cannot write";
#else
    if (runningAsRoot()) {
        // Files under /proc take no new neighbours, not even from root, so this gives root a
        // writable file in a folder that is closed to it.
        file = "/proc/self/status"; // root may write it, not its folder
    } else {
        ASSERT_TRUE(fs::create_directory(path("read-only")));
        file = path("read-only/kurovane.ini");
        // The file has to be written while the folder still allows it; readOnlyFolder() then
        // closes the folder around it.
        ASSERT_TRUE(writeFile(file, "[DATA]\nHIScore=1\n"));
        readOnlyFolder();
    }
#endif
    // Shows that the file itself is writable, which leaves the folder as the reason for choosing
    // the per-user path.
    ASSERT_TRUE(mayWrite(file));
    EXPECT_EQ(choose(file), user.native());
}

TEST_F(ChooseProfilePath, AReadOnlyFileIsNotChosen)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root may write files whatever their mode";
    ASSERT_TRUE(writeFile(path(), "[DATA]\nHIScore=1\n"));
    // Takes away the three write bits and leaves the rest of the mode, so the file stays readable.
    fs::permissions(path(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    if (mayWrite(path()))
        GTEST_SKIP() << "this process may write a read-only file (Wine run as root)";
    // The folder is still writable here, so a rename could replace the file. The choice
    // nevertheless respects the read-only mark.
    EXPECT_EQ(choose(path()), user.native());
}

// Sets an environment variable for one test and puts back what was there.
class ScopedEnv {
public:
    // The name is kept as a pointer and used again in the destructor, so it must outlive the
    // object; string literals do.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        // Copies the old value before set() runs, because changing the environment may invalidate
        // the pointer that getenv returned. A variable that was not set leaves old_ without a
        // value, and the destructor then removes it again.
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value)
    {
#ifdef _WIN32
        // An empty value removes the variable there.
        ::_putenv_s(name_, value ? value->c_str() : "");
#else
        // An empty value and no value stay different here: the first leaves the variable set to
        // "", the second removes it. The two cases "an empty config home" and "no config home"
        // depend on that.
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
#endif
    }
    const char* name_;
    std::optional<std::string> old_;
};

#ifdef _WIN32
TEST(UserProfilePath, AnAbsoluteAppDataIsHonouredAndAnythingElseFallsBackToTheShellsFolder)
{
    {
        // Lives in a block of its own, so APPDATA is back to its old value before the cases below
        // set it again.
        const ScopedEnv appData("APPDATA", "D:\\Profiles\\player\\Roaming");
        EXPECT_EQ(kv::platform::userProfilePath().native(),
                  fs::path("D:\\Profiles\\player\\Roaming\\kurovane\\kurovane.ini").native());
    }
    struct Case {
        const char* name;
        std::optional<std::string> appData;
    };
    // "\\Profiles\\player" starts at a root but names no drive. Windows would resolve it against
    // the current drive, so it does not count as absolute.
    const Case cases[] = {
        {"a relative folder", "relative\\appdata"},
        {"a folder without its drive", "\\Profiles\\player"},
        {"no folder", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv appData("APPDATA", c.appData);
        const fs::path user = kv::platform::userProfilePath();
        // The shell's folder differs between machines and users, so the test checks the form of
        // the path: absolute, and ending in kurovane\kurovane.ini.
        EXPECT_TRUE(user.is_absolute()) << user.string();
        EXPECT_EQ(user.filename().native(), fs::path("kurovane.ini").native());
        EXPECT_EQ(user.parent_path().filename().native(), fs::path("kurovane").native());
        // With no value set there is no text that could have slipped into the path.
        if (c.appData) {
            EXPECT_EQ(user.string().find(*c.appData), std::string::npos) << user.string();
        }
    }
}
#else
TEST(UserProfilePath, AnAbsoluteConfigHomeIsHonouredAndAnythingElseFallsBackToDotConfig)
{
    // Fixes the fallback for the whole test, so the expected paths do not depend on who runs it.
    const ScopedEnv home("HOME", "/home/player");
    struct Case {
        const char* name;
        std::optional<std::string> configHome;
        const char* expected;
    };
    const Case cases[] = {
        {"an absolute config home", "/srv/config", "/srv/config/kurovane/kurovane.ini"},
        {"a relative config home", "relative/config", "/home/player/.config/kurovane/kurovane.ini"},
        {"an empty config home", "", "/home/player/.config/kurovane/kurovane.ini"},
        {"no config home", std::nullopt, "/home/player/.config/kurovane/kurovane.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so the old value returns after each case; HOME, set outside, stays
        // in force throughout.
        const ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome);
        // Compares text only: neither /srv/config nor /home/player has to exist for the path to be
        // worked out.
        EXPECT_EQ(kv::platform::userProfilePath().native(), std::string(c.expected));
    }
}
#endif

} // namespace
