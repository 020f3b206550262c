// The profile file: parsing and changing its text, reading and writing real files (missing,
// unreadable, huge, binary, a directory in its place), the atomic save, and where the file goes.

#include "platform/app.h"
#include "platform/profile.h"

#include "platform/rng.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

using kv::platform::ProfileText;
using kv::platform::readProfileString;
using kv::platform::writeProfileString;

// Byte strings with NUL bytes inside need their length spelled out.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    // N counts the NUL that ends the literal, so one is taken off: "a\0b" has N = 4 and gives 3
    // bytes. Building from the bare pointer would stop at the first NUL and lose the rest.
    return QByteArray(text, N - 1);
}

// Turns line ends and NULs into visible escapes, so a failed comparison shows on one line which
// kind of line end differs. A backslash passes through as it is, so a comparison made on the
// result suits texts that hold no backslashes of their own.
std::string shown(const QByteArray& b)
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

// The effective user id is the one permission checks on files go by. Tests that depend on mode
// bits ask this first, because modes such as 0 or 0444 do not hold root back.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Noise that covers every byte value, line ends and NULs included, the same on every run.
QByteArray binaryNoise(int size)
{
    kv::Rng rnd;
    // The array gets its full size up front, so the loop only overwrites bytes. A draw of 0.5
    // becomes 128; values above 127 are stored through the cast as the same eight bits, whatever
    // the sign of char.
    QByteArray noise(size, '\0');
    for (char& c : noise)
        c = static_cast<char>(static_cast<int>(rnd.next() * 256.0f));
    return noise;
}

// Creates the file or empties an existing one, and is true only when every byte was accepted. The
// file closes as the function returns, so the caller can change its mode or time, or read it back,
// at once.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// No value means the file could not be opened, which keeps a missing file apart from an empty one.
// Callers that dereference the result straight away rely on the file being there.
std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Gives 0 when the file cannot be examined, so a caller must rule out 0 before comparing two
// results; otherwise two failures would look like the same file.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

TEST(ProfileText, ValuesAreFoundByCaseInsensitiveNamesFirstMatchFirstTrimmedAndCutAtNul)
{
    struct Case {
        const char* name;
        QByteArray text;
        std::optional<QByteArray> value; // of HIScore in DATA
    };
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
        // The comparison is between optionals, so a key with an empty value and a key that is not
        // found are different results: "HIScore=" must give an empty string, while a text without
        // the section must give no value.
        EXPECT_EQ(ProfileText(c.text).value("DATA", "HIScore"), c.value);
    }
}

TEST(ProfileText, TextThatIsNotChangedComesBackByteForByte)
{
    struct Case {
        const char* name;
        QByteArray text;
    };
    // These texts are ones a parser could easily tidy up: mixed line ends, a missing last line
    // end, a CR that ends no line. Any such change would show here, since nothing is set between
    // parsing and writing out.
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
        EXPECT_EQ(ProfileText(c.text).bytes(), c.text);
    }
}

TEST(ProfileText, SettingAValueChangesOneLineOrAddsOneAndKeepsEveryOtherByte)
{
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after; // with HIScore=250 set in DATA
    };
    // The written line takes its spelling from the call and not from the text: "hiscore=1" becomes
    // "HIScore=250", and the blanks in "HIScore = 10 " go with the old value. Line ends come from
    // the text instead.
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
        ProfileText text(c.before);
        text.setValue("DATA", "HIScore", "250");
        EXPECT_EQ(shown(text.bytes()), shown(c.after));
        // Parsing the output afresh checks that the new line lands where a lookup finds it first.
        // A key added to the second of two equal sections, for example, would be written but not
        // found by its first-match rule.
        EXPECT_EQ(ProfileText(text.bytes()).value("DATA", "HIScore"), QByteArray("250"));
    }
}

TEST(ProfileText, SettingAValueAfterBinaryNoiseKeepsTheNoiseAndReadsBack)
{
    const QByteArray noise = binaryNoise(64 * 1024);
    // The checks below need the key to be absent from the noise. If it were there, its line would
    // be replaced in place and the output would no longer start with the untouched noise.
    ASSERT_FALSE(ProfileText(noise).value("DATA", "HIScore").has_value());
    ProfileText text(noise);
    text.setValue("DATA", "HIScore", "250");
    const QByteArray out = text.bytes();
    EXPECT_TRUE(out.startsWith(noise));
    // Which line end the noise leads to is left open, so only an upper bound is set. The longest
    // addition ends the noise's last line, then adds header and key, all with CRLF: 2 + 8 + 13 =
    // 23 bytes. With LF it is 1 + 7 + 12 = 20.
    EXPECT_LE(out.size() - noise.size(),
              std::ssize(std::string_view("\r\n[DATA]\r\nHIScore=250\r\n")));
    EXPECT_EQ(ProfileText(out).value("DATA", "HIScore"), QByteArray("250"));
}

TEST(ProfileText, OneSaveIsOneKeySetToANewValueAndNothingElse)
{
    const QByteArray profile =
        "; mine\r\n[DATA]\r\nHIScore=100\r\nCOLOR=0\r\n\r\n[Other]\r\nx=y\r\n";
    // The first case takes its later text from setValue itself, which ties the check to what a
    // save really produces. The same bytes, cut in half, serve further down as a save that was
    // interrupted.
    ProfileText saved(profile);
    saved.setValue("DATA", "HIScore", "900");
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
        bool oneSave;
    };
    // Each refused pair breaks one part of the rule: nothing changed, more than one line changed,
    // a line written in a form setValue does not use, or bytes outside the key's line altered.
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
        {"the first half of a save", profile, saved.bytes().left(saved.bytes().size() / 2), false},
        {"a byte order mark added", "[DATA]\nHIScore=1\n", "\xEF\xBB\xBF[DATA]\nHIScore=5\n",
         false},
        {"other line ends", "[DATA]\nHIScore=1\n", "[DATA]\r\nHIScore=5\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The direction matters: the later text is asked whether it is one save away from the
        // earlier one. Swapping the two would turn an added key into a removed one.
        EXPECT_EQ(ProfileText(c.after).isOneSaveOf(ProfileText(c.before)), c.oneSave);
    }
}

// Each test gets its own fixture object and so its own empty folder, which means files left by one
// test cannot reach another. The folder and what is in it are removed when the member is
// destroyed.
class ProfileFile : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with paths built
    // from a folder that was not created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Only joins the name to the temporary folder; nothing is created. The name may hold
    // subfolders, as in "missing/kurovane.ini", and without an argument it is the profile itself.
    QString path(const char* name = "kurovane.ini") const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(ProfileFile, ReadingGivesTheStoredValueOrEmptyWhenThereIsNoReadableValue)
{
    // 10 MB must still be read whole, while a later test expects a file of just over 17 MB to be
    // refused. A change to the reader's limit has to stay between the two.
    const QByteArray bigFiller(10 * 1024 * 1024, 'x');
    struct Case {
        const char* name;
        std::optional<QByteArray> content; // nothing: no file at all
        QByteArray expected;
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
        // The cases share one path, so the file of the case before has to go. Without this the "no
        // file" case would read the 42 stored by the first one.
        QFile::remove(path());
        if (c.content) {
            ASSERT_TRUE(writeFile(path(), *c.content));
        }
        // Unlike ProfileText::value, this returns a plain byte array, so a missing file, a missing
        // key and an empty value all come back as empty and cannot be told apart.
        EXPECT_EQ(readProfileString(path(), "DATA", "HIScore"), c.expected);
    }
}

TEST_F(ProfileFile, ADirectoryInTheFilesPlaceReadsAsEmptyAndIsNotWritten)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("kurovane.ini"));
    // The file inside makes the directory non-empty and gives it content to lose, so the last
    // check can tell an untouched directory from one that was removed and made again.
    ASSERT_TRUE(writeFile(path("kurovane.ini/inside"), "[DATA]\nHIScore=5\n"));
    EXPECT_EQ(readProfileString(path(), "DATA", "HIScore"), QByteArray());
    EXPECT_FALSE(writeProfileString(path(), "DATA", "HIScore", "250"));
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_EQ(readFile(path("kurovane.ini/inside")), QByteArray("[DATA]\nHIScore=5\n"));
}

TEST_F(ProfileFile, AnUnreadableFileReadsAsEmptyAndIsLeftAsItWas)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root reads files whatever their mode, so no file is unreadable here";
    const QByteArray content = "[DATA]\nHIScore=5\nCOLOR=1\n";
    ASSERT_TRUE(writeFile(path(), content));
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0), 0);
    EXPECT_EQ(readProfileString(path(), "DATA", "HIScore"), QByteArray());
    // Replacing it would lose every line that could not be read.
    EXPECT_FALSE(writeProfileString(path(), "DATA", "HIScore", "250"));
    // The mode is put back only so that the test can open the file itself; the content is then
    // compared to show that the refused save changed nothing.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0600), 0);
    EXPECT_EQ(readFile(path()), content);
}

TEST_F(ProfileFile, WritingCreatesTheFileWithTheSectionAndTheKey)
{
    ASSERT_TRUE(writeProfileString(path(), "DATA", "HIScore", "250"));
    EXPECT_EQ(readFile(path()), QByteArray("[DATA]\nHIScore=250\n"));
    // Reading with lower-case names shows that the written section and key are matched without
    // regard to case, just as in a text that was parsed from elsewhere.
    EXPECT_EQ(readProfileString(path(), "data", "hiscore"), QByteArray("250"));
}

TEST_F(ProfileFile, WritingReplacesTheFileThroughARenameAndKeepsEveryOtherLine)
{
    // The text gathers what a rewrite could lose: a byte order mark, a comment, CRLF ends, a
    // second section, a trailing blank and a last line with neither '=' nor a line end.
    const QByteArray before = "\xEF\xBB\xBF; scores\r\n[DATA]\r\nCOLOR=1\r\nHIScore=120\r\n\r\n"
                              "[Other]\r\nkept = as it was \r\nno equals sign here";
    ASSERT_TRUE(writeFile(path(), before));
    // Writing into the existing file would keep this number. A new file made while the old one
    // still exists cannot share it, so a changed number shows that the file was replaced.
    const ino_t oldInode = inodeOf(path());
    ASSERT_NE(oldInode, 0u);

    ASSERT_TRUE(writeProfileString(path(), "DATA", "HIScore", "250"));
    QByteArray expected = before;
    expected.replace("HIScore=120", "HIScore=250");
    EXPECT_EQ(shown(*readFile(path())), shown(expected));
    // A new file took the old one's name: a reader sees either the old or the new content.
    EXPECT_NE(inodeOf(path()), oldInode);
    // Hidden entries are listed too, so a temporary copy left behind by the save would show up
    // here whatever its name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"kurovane.ini"});
}

TEST_F(ProfileFile, WritingKeepsBinaryNoiseAndA10MbFileIntact)
{
    struct Case {
        const char* name;
        QByteArray content;
    };
    // Both contents are chosen so that COLOR can only be added at the very end: the noise needs a
    // new section there, and in the 10 MB text DATA is the last section. That is why the result
    // must start with the old content.
    const Case cases[] = {
        {"binary noise", binaryNoise(256 * 1024)},
        {"10 MB", QByteArray(10 * 1024 * 1024, 'x') + "\n[DATA]\nHIScore=7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path(), c.content));
        ASSERT_TRUE(writeProfileString(path(), "DATA", "COLOR", "1"));
        const QByteArray after = *readFile(path());
        EXPECT_TRUE(after.startsWith(c.content));
        EXPECT_EQ(readProfileString(path(), "DATA", "COLOR"), QByteArray("1"));
    }
}

TEST_F(ProfileFile, AFileTooBigToReadWholeIsNotReplaced)
{
    // Bigger than anything the reader takes in; a save would cut off what it did not read.
    const QByteArray huge = QByteArray(17 * 1024 * 1024, 'x') + "\n[DATA]\nHIScore=7\n";
    ASSERT_TRUE(writeFile(path(), huge));
    EXPECT_FALSE(writeProfileString(path(), "DATA", "HIScore", "250"));
    // Comparing sizes is enough to notice a save built from a partly read file, because it would
    // come out shorter than the original, and it avoids reading the 17 MB back.
    EXPECT_EQ(QFileInfo(path()).size(), huge.size());
}

TEST_F(ProfileFile, WritingIntoAMissingFolderFailsWithoutCreatingIt)
{
    const QString inMissing = path("missing/kurovane.ini");
    // A save does not make folders; the caller has to provide one. startProfileFrom, tested below,
    // differs in this and does create the folders it needs.
    EXPECT_FALSE(writeProfileString(inMissing, "DATA", "HIScore", "250"));
    EXPECT_FALSE(QFileInfo::exists(path("missing")));
}

// Sets a file's modification time that many seconds before now.
void age(const QString& path, int seconds)
{
    const timespec now = [] {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        return t;
    }();
    // The first entry is the access time and the second the modification time. Both are set to
    // whole seconds, so ages given in the tests order the files exactly.
    const timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
    // With AT_SYMLINK_NOFOLLOW a link would be aged itself and not its target. The assertion
    // returns from this helper only; a failure is recorded, but the calling test goes on.
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST_F(ProfileFile, AStartFinishesTheNewestInterruptedSaveAndLeavesEveryOtherFileAlone)
{
    const QByteArray profile = "[DATA]\r\nHIScore=100\r\nCOLOR=0\r\n[Mine]\r\nkey=value\r\n";
    // Builds the text a single save would leave behind, always starting from the same profile, so
    // each result differs from it by one key and not by the saves before.
    auto savedWith = [&](const char* key, const char* value) {
        ProfileText text(profile);
        text.setValue("DATA", key, value);
        return text.bytes();
    };
    const QByteArray bestScore = savedWith("HIScore", "900"), colour = savedWith("COLOR", "1");
    ASSERT_TRUE(writeFile(path(), profile));
    // The ages form a time line, in seconds before now: the stale copy at 10800, the profile at
    // 7200, then the two copies at 5400 and 3600. Only what is newer than the profile can be a
    // save that still has to be finished.
    age(path(), 7200);

    // Two saves cut short after their copies were complete: the newer one is finished.
    ASSERT_TRUE(writeFile(path("kurovane.ini.QxTmbA"), bestScore));
    age(path("kurovane.ini.QxTmbA"), 3600);
    ASSERT_TRUE(writeFile(path("kurovane.ini.bZkPwe"), colour));
    age(path("kurovane.ini.bZkPwe"), 5400);

    // Files that are no such copy, each with what it holds.
    const QString elsewhere = path("elsewhere");
    ASSERT_TRUE(QDir(dir.path()).mkdir("elsewhere"));
    ASSERT_TRUE(writeFile(elsewhere + "/save", bestScore));
    // The link has a fitting six-letter name and leads to a fitting text, so only its being a link
    // rules it out. It is also newer than both real copies and would win if it were accepted.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + "/save").constData(),
                        QFile::encodeName(path("kurovane.ini.LinkEd")).constData()),
              0);
    ASSERT_TRUE(writeFile(path("kurovane.ini.HardLk"), bestScore));
    // A second name for the same file is the only thing that sets this one apart from a real copy.
    // Taking it would move or remove a file that is also in use under another name.
    ASSERT_EQ(::link(QFile::encodeName(path("kurovane.ini.HardLk")).constData(),
                     QFile::encodeName(elsewhere + "/second-name").constData()),
              0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("kurovane.ini.Folder"));
    // Each entry fails in one respect and is otherwise as close to a real copy as it can be. An
    // age of 0 leaves the time of writing, which is later than the true copies, so an entry
    // wrongly accepted would be the newest and its text would replace the profile.
    const struct {
        const char* name;
        QByteArray bytes;
        int ageSeconds;
    } others[] = {
        {"kurovane.ini.backup", profile, 0},            // the profile as it is
        {"kurovane.ini.before", bestScore, 3 * 3600},   // older than the profile
        {"kurovane.ini.Ab1dEf", bestScore, 0},          // not a name Qt gives
        {"kurovane.ini.AbCdEfG", bestScore, 0},         // seven letters
        {"kurovane.ini.TornUp", bestScore.left(20), 0}, // half a save
        {"kurovane.ini.Edited", savedWith("key", "x") + "more=1\r\n", 0},
        {"other.ini.QxTmbA", bestScore, 0}, // beside another file
    };
    for (const auto& o : others) {
        ASSERT_TRUE(writeFile(path(o.name), o.bytes)) << o.name;
        if (o.ageSeconds)
            age(path(o.name), o.ageSeconds);
    }

    kv::platform::finishInterruptedSaves(path());

    // The result is the newer copy whole and not a merge of the two: HIScore is 900, while COLOR
    // stays 0 although the older copy had set it to 1.
    EXPECT_EQ(shown(*readFile(path())), shown(bestScore)) << "the newest save was not finished";
    EXPECT_FALSE(QFileInfo::exists(path("kurovane.ini.QxTmbA")));
    EXPECT_FALSE(QFileInfo::exists(path("kurovane.ini.bZkPwe"))) << "the older copy is still there";
    for (const auto& o : others)
        EXPECT_EQ(readFile(path(o.name)), std::optional(o.bytes)) << o.name;
    EXPECT_TRUE(QFileInfo(path("kurovane.ini.LinkEd")).isSymLink());
    // Checking the link's target as well as the link shows that nothing was written or moved
    // through it.
    EXPECT_EQ(readFile(elsewhere + "/save"), std::optional(bestScore));
    EXPECT_EQ(readFile(path("kurovane.ini.HardLk")), std::optional(bestScore));
    EXPECT_TRUE(QFileInfo(path("kurovane.ini.Folder")).isDir());
}

TEST_F(ProfileFile, AProfileStartedFromAnotherIsAWholeCopyInANewFolderAndReplacesNothing)
{
    // The noise after the ordinary lines makes this a test of a byte copy: a version that went
    // through text handling could alter NULs or line ends and would not match.
    const QByteArray beside = "[DATA]\r\nHIScore=42\r\nCOLOR=1\r\n" + binaryNoise(4096);
    ASSERT_TRUE(writeFile(path(), beside));
    // None of the three folders above the file exists yet, so the call has to create the whole
    // chain before it can write the copy.
    const QString user = path("home/.config/kurovane/kurovane.ini");
    EXPECT_TRUE(kv::platform::startProfileFrom(path(), user));
    EXPECT_EQ(readFile(user), std::optional(beside));

    // A profile that exists already stays as it is.
    ASSERT_TRUE(writeFile(path("other.ini"), "[DATA]\nHIScore=1\n"));
    // The source here is readable and differs from the profile in place, so the refusal can only
    // come from the target existing, and an overwrite would show in the next comparison.
    EXPECT_FALSE(kv::platform::startProfileFrom(path("other.ini"), user));
    EXPECT_EQ(readFile(user), std::optional(beside));

    // Nothing is made from what is no readable file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("a-folder"));
    EXPECT_FALSE(kv::platform::startProfileFrom(path("a-folder"), path("new/kurovane.ini")));
    EXPECT_FALSE(kv::platform::startProfileFrom(path("missing.ini"), path("new/kurovane.ini")));
    EXPECT_FALSE(QFileInfo::exists(path("new/kurovane.ini")));
}

TEST(ProfilePathBeside, ThePathIsTheFolderOneSlashAndTheExecutableNameWithIni)
{
    struct Case {
        const char* folder;
        const char* executable;
        const char* expected;
    };
    // Only the last suffix gives way to ".ini", so "my.seal.bin" keeps "my.seal". A folder that
    // already ends in a slash, the root included, does not get a second one.
    const Case cases[] = {
        {"/opt/games", "kurovane", "/opt/games/kurovane.ini"},
        {"/opt/games/", "kurovane", "/opt/games/kurovane.ini"},
        {"/", "kurovane", "/kurovane.ini"},
        {"/opt/games", "seal.bin", "/opt/games/seal.ini"},
        {"/opt/games", "my.seal.bin", "/opt/games/my.seal.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(kv::platform::profilePathBeside(c.folder, c.executable), QString(c.expected));
    }
}

class ChooseProfilePath : public ProfileFile {
protected:
    // This path is only handed in and compared with the result, so it need not exist. It lies
    // outside the temporary folder and cannot be mistaken for the file beside.
    const QString user = QStringLiteral("/nonexistent-home/.config/kurovane/kurovane.ini");
    QString choose(const QString& beside) const
    {
        return kv::platform::chooseProfilePath(beside, user);
    }
    // A folder no one here may write: a read-only folder for a user, /proc/self for root.
    QString readOnlyFolder()
    {
        // Mode bits do not stop root, so a chmod would prove nothing there; the process's own
        // folder under /proc refuses new files even to root.
        if (runningAsRoot())
            return QStringLiteral("/proc/self");
        const QString folder = path("read-only");
        // The result is not checked because the folder may exist already: one test creates it
        // first and puts a file in it, and then calls this only to take the write permission away.
        QDir().mkdir(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0555);
        return folder;
    }
    // Write permission has to come back before the temporary folder is destroyed, or a file inside
    // the read-only folder could not be deleted. In tests that never made the folder the call
    // fails, which does no harm.
    void TearDown() override { ::chmod(QFile::encodeName(path("read-only")).constData(), 0755); }
};

TEST_F(ChooseProfilePath, TheFileBesideIsChosenWhenItCanBeWrittenOrCreated)
{
    // This runs before the file is written, so it covers the first start, when only the folder can
    // be judged.
    EXPECT_EQ(choose(path()), path()) << "a writable folder without the file";
    ASSERT_TRUE(writeFile(path(), "[DATA]\nHIScore=1\n"));
    EXPECT_EQ(choose(path()), path()) << "a writable file in a writable folder";
}

TEST_F(ChooseProfilePath, ThePerUserFileIsChosenWhenTheFileBesideCannotBeWritten)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("kurovane.ini"));
    EXPECT_EQ(choose(path()), user) << "a directory in the file's place";

    const QString folder = readOnlyFolder();
    // Confirms that the folder really refuses writing for whoever runs the test; otherwise the
    // next check would fail for a reason that has nothing to do with the choice of path.
    ASSERT_NE(::access(QFile::encodeName(folder).constData(), W_OK), 0) << folder.toStdString();
    EXPECT_EQ(choose(folder + "/kurovane.ini"), user) << "a read-only folder without the file";
}

TEST_F(ChooseProfilePath, AWritableFileInAReadOnlyFolderIsNotChosenAsSavesReplaceItThere)
{
    // A save writes a new file beside the old one and renames it, which the folder must allow.
    QString file;
    if (runningAsRoot()) {
        file = QStringLiteral("/proc/self/status"); // root may write it, not its folder
    } else {
        // The order matters: the folder is made writable, the file goes in, and only then is the
        // folder locked. Locking it first would make the file impossible to create.
        ASSERT_TRUE(QDir(dir.path()).mkdir("read-only"));
        file = path("read-only/kurovane.ini");
        ASSERT_TRUE(writeFile(file, "[DATA]\nHIScore=1\n"));
        readOnlyFolder();
    }
    // With the file itself proved writable, choosing the per-user path can only be due to its
    // folder.
    ASSERT_EQ(::access(QFile::encodeName(file).constData(), W_OK), 0);
    EXPECT_EQ(choose(file), user);
}

TEST_F(ChooseProfilePath, AReadOnlyFileIsNotChosen)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root may write files whatever their mode";
    ASSERT_TRUE(writeFile(path(), "[DATA]\nHIScore=1\n"));
    // The folder stays writable, so a rename over the file would succeed. The file's own mode
    // still counts: a profile marked read-only is not to be replaced.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0444), 0);
    EXPECT_EQ(choose(path()), user);
}

// Sets an environment variable for one test and puts back what was there.
class ScopedEnv {
public:
    // The old value is stored by the member initialisers, which run before the body sets the new
    // one. Keeping no value for an unset variable lets the destructor remove it again instead of
    // leaving it set but empty.
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : name_(name),
          old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~ScopedEnv() { set(old_); }

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    // Only the pointer is kept and it is used again in the destructor, so the name must outlive
    // the object; string literals do.
    const char* name_;
    std::optional<QByteArray> old_;
};

TEST(UserProfilePath, AnAbsoluteConfigHomeIsHonouredAndAnythingElseFallsBackToDotConfig)
{
    // The object needs a name to live until the end of the test. HOME is fixed because three of
    // the four expected paths are built from it, whoever runs the test.
    const ScopedEnv home("HOME", "/home/player");
    struct Case {
        const char* name;
        std::optional<QByteArray> configHome;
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
        // Made anew in each round and destroyed at its end, so every case starts from the
        // environment's own setting and not from the value of the case before.
        const ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(kv::platform::userProfilePath(), QString(c.expected));
    }
}

} // namespace
