// The toolkit's desktop helpers on a fixed screen: the pointer and the usable height in twips,
// the short wait, raising a window to the topmost band, and one value of the profile file.

#include "screen_fixture.h"
#include "support/named_cases.h"
#include "support/qt_types.h"

#include "platform/app.h"
#include "platform/form.h"
#include "qt_x11/window_registry.h"
#include "toolkit/desktop.h"
#include "toolkit/ini_values.h"
#include "toolkit/twips.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kv::platform::Form;
using kv::test::pt;
using namespace kv::toolkit;

// ---- The pointer and the screen in twips ----------------------------------------------------

struct CursorCase {
    const char* name;
    // One factor per axis, in twips per pixel. The row with 15 and 12 tells the axes apart: pixel
    // (10, 7) must give 150 and 84, while swapped factors would give 120 and 105.
    double factorX, factorY;
    QPoint pixels;
    int xTwips, yTwips;
};

class CursorInTwips : public kv::test::ScreenTest,
                      public testing::WithParamInterface<CursorCase> {};

TEST_P(CursorInTwips, IsThePointersPixelPositionTimesEachAxisOwnFactor)
{
    const CursorCase& c = GetParam();
    useFactors(c.factorX, c.factorY);
    services.cursor = pt(c.pixels);
    EXPECT_EQ(GetCursorXTwips(), c.xTwips);
    EXPECT_EQ(GetCursorYTwips(), c.yTwips);
}

// The pointer can stand left of the origin, so the sign has to survive the conversion: -3 pixels
// times 15 is -45 twips.
INSTANTIATE_TEST_SUITE_P(
    Pointer, CursorInTwips,
    testing::Values(CursorCase{"Factor15", 15, 15, {10, 7}, 150, 105},
                    CursorCase{"Factor12", 12, 12, {10, 7}, 120, 84},
                    CursorCase{"AxesKeepTheirOwnFactor", 15, 12, {10, 7}, 150, 84},
                    CursorCase{"Origin", 15, 15, {0, 0}, 0, 0},
                    CursorCase{"LeftOfThePrimaryScreen", 15, 15, {-3, 5}, -45, 75}),
    caseName<CursorCase>);

struct HeightCase {
    const char* name;
    double factorX, factorY;
    int availableHeight;
    int twips;
};

class FullScreenHeight : public kv::test::ScreenTest,
                         public testing::WithParamInterface<HeightCase> {};

TEST_P(FullScreenHeight, IsTheMaximisedWindowHeightTimesTheVerticalFactor)
{
    const HeightCase& c = GetParam();
    metrics.availableHeight = c.availableHeight;
    useFactors(c.factorX, c.factorY);
    EXPECT_EQ(GetFullScreenHeight(), c.twips);
}

// With factors 12 and 15, a height of 770 pixels must give 770 * 15 = 11550; using the horizontal
// factor by mistake would give 9240.
INSTANTIATE_TEST_SUITE_P(Screen, FullScreenHeight,
                         testing::Values(HeightCase{"Factor15", 15, 15, 770, 11550},
                                         HeightCase{"Factor12", 12, 12, 770, 9240},
                                         HeightCase{"VerticalFactorOnly", 12, 15, 770, 11550},
                                         HeightCase{"NoPanelTakesTheWholeHeight", 15, 15, 800,
                                                    12000}),
                         caseName<HeightCase>);

// ---- Waiting --------------------------------------------------------------------------------

struct WaitCase {
    const char* name;
    double ms;
    int slept;
};

class Wait : public kv::test::ScreenTest, public testing::WithParamInterface<WaitCase> {};

TEST_P(Wait, LetsPendingMessagesRunOnceThenSleepsTheRoundedTime)
{
    const WaitCase& c = GetParam();
    // A value the callback has to overwrite. If the wait never yields, 99 stays and the comparison
    // with 0 fails.
    std::size_t sleepsWhenYielding = 99;
    services.onYield = [&] { sleepsWhenYielding = services.sleeps.size(); };

    WaitMs(c.ms);

    EXPECT_EQ(services.yields, 1);
    EXPECT_EQ(sleepsWhenYielding, 0u) << "messages run before the sleep, not after";
    // Comparing the whole list demands exactly one sleep, so a zero wait still has to ask for a
    // sleep of 0. The braces make a list holding one duration; parentheses would make a list of
    // that many zeros.
    EXPECT_EQ(services.sleeps, std::vector<int>{c.slept});
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, Wait,
                         testing::Values(WaitCase{"Whole", 20, 20},
                                         WaitCase{"HalfToEvenDown", 20.5, 20},
                                         WaitCase{"HalfToEvenUp", 21.5, 22},
                                         WaitCase{"Nearest", 799.6, 800}, WaitCase{"Zero", 0, 0}),
                         caseName<WaitCase>);

// ---- Topmost --------------------------------------------------------------------------------

struct TopMostCase {
    const char* name;
    bool visibleBefore;
    // False shows the form; true leaves its visibility as it was. Either way the form moves to the
    // top of the band.
    bool flag;
    bool visibleAfter;
};

class TopMost : public kv::test::ScreenTest, public testing::WithParamInterface<TopMostCase> {};

TEST_P(TopMost, PutsTheFormAtTheTopOfTheBandAndShowsItUnlessTheFlagIsTrue)
{
    const TopMostCase& c = GetParam();
    // Two of the game's overlays, which make the topmost band.
    Form form("Form5", Form::Surface::Retained);
    form.makeOverlay({});
    form.setFormVisible(c.visibleBefore);
    // The other lies above it until the call.
    Form other("Form2", Form::Surface::Retained);
    other.makeOverlay({});
    other.setFormVisible(true);
    // Without this call the form might already be last in the band, and the check on its place
    // would prove little.
    SetTopMost(other, false);

    SetTopMost(form, c.flag);

    EXPECT_EQ(form.formVisible(), c.visibleAfter);
    EXPECT_EQ(form.isShown(), c.visibleAfter);
    // A reference, not a copy, so the last check sees the band as it is after the form is shown
    // again. The back of the band is its top.
    const auto& band = kv::platform::WindowRegistry::get().topmostBand;
    // Stops the test here, because back() on an empty container is undefined.
    ASSERT_FALSE(band.empty());
    EXPECT_EQ(band.back(), &kv::test::qwindow(form))
        << "the form is not at the top of the topmost band";
    // A hidden form shows there once it is shown.
    form.setFormVisible(true);
    EXPECT_EQ(band.back(), &kv::test::qwindow(form));
}

INSTANTIATE_TEST_SUITE_P(Flag, TopMost,
                         testing::Values(TopMostCase{"FalseShowsAHiddenForm", false, false, true},
                                         TopMostCase{"TrueKeepsAHiddenFormHidden", false, true,
                                                     false},
                                         TopMostCase{"TrueKeepsAShownFormShown", true, true, true}),
                         caseName<TopMostCase>);

// ---- The profile file -----------------------------------------------------------------------

class ProfileValue : public kv::test::ScreenTest {
protected:
    // The base fixture is set up first. The path is then fixed to a file in a fresh temporary
    // directory, but the file itself is not created, so a test starts without one until it stores
    // or writes something.
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("kurovane.ini"));
        kv::platform::fixProfilePath(path.toStdString());
    }
    void TearDown() override
    {
        // QTemporaryDir removes its directory when the fixture is destroyed, so the path into it
        // is replaced before that happens.
        kv::platform::fixProfilePath({});
        ScreenTest::TearDown();
    }
    // Replaces the whole file, byte for byte, since it is not opened in text mode and "\r\n" stays
    // as given. The local QFile closes on return, which flushes the bytes before the code under
    // test reads them. A failed assertion leaves only this helper, not the calling test.
    void store(const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened reads as empty, so comparing with non-empty contents also fails
    // when nothing was written.
    QByteArray stored()
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString path;
};

struct ReadCase {
    const char* name;
    const char* file; // nullptr: no file at all
    const char* key;
    std::string value;
};

class ReadValue : public ProfileValue, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadValue, GivesTheTrimmedValueOrTheEmptyText)
{
    const ReadCase& c = GetParam();
    if (c.file)
        store(c.file);
    EXPECT_EQ(ReadIniValue("DATA", c.key), c.value);
}

// In the row with two sections the key stands under [OTHER] and [DATA] is empty, so a search that
// ignored section headings would wrongly return 5.
INSTANTIATE_TEST_SUITE_P(
    Profile, ReadValue,
    testing::Values(ReadCase{"Plain", "[DATA]\nHIScore=1200\n", "HIScore", "1200"},
                    ReadCase{"BlanksAroundAreTrimmed", "[DATA]\nHIScore=  42  \n", "HIScore", "42"},
                    ReadCase{"WindowsLineEndings", "[DATA]\r\nCOLOR=1\r\n", "COLOR", "1"},
                    ReadCase{"NamesIgnoreLetterCase", "[data]\nhiscore=7\n", "HIScore", "7"},
                    ReadCase{"KeyAbsent", "[DATA]\nCOLOR=1\n", "HIScore", ""},
                    ReadCase{"KeyInAnotherSection", "[OTHER]\nHIScore=5\n[DATA]\n", "HIScore", ""},
                    ReadCase{"MissingFile", nullptr, "HIScore", ""}),
    caseName<ReadCase>);

struct LongValueCase {
    const char* name;
    int letters, blanks, more; // the stored value: letters, then blanks, then more letters
    int kept;                  // letters read back
};

class LongValue : public ProfileValue, public testing::WithParamInterface<LongValueCase> {};

TEST_P(LongValue, ComesBackCutToItsFirst510BytesThenTrimmed)
{
    const LongValueCase& c = GetParam();
    QByteArray letters;
    for (int i = 0; i < c.letters + c.more; ++i)
        letters += static_cast<char>('a' + i % 26);
    // For 505 letters, 10 blanks and 85 more letters the value has 600 bytes. Its first 510 are
    // the 505 letters and 5 blanks, and trimming leaves 505. Trimming before the cut would leave
    // those 5 blanks at the end.
    const QByteArray value =
        letters.left(c.letters) + QByteArray(c.blanks, ' ') + letters.mid(c.letters);
    store("[DATA]\nHIScore=" + value + "\n");

    EXPECT_EQ(ReadIniValue("DATA", "HIScore"), letters.left(c.kept).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Profile, LongValue,
                         testing::Values(LongValueCase{"Exactly510", 510, 0, 0, 510},
                                         LongValueCase{"600Bytes", 600, 0, 0, 510},
                                         // The cut falls among the blanks, which the trim removes.
                                         LongValueCase{"CutInsideBlanks", 505, 10, 85, 505}),
                         caseName<LongValueCase>);

TEST_F(ProfileValue, WritingAValueKeepsEveryOtherLineAndReadsBack)
{
    // The key is not there yet. Its new line must follow COLOR=1 directly, ahead of the blank line
    // that separates the sections, while the comment and the other section stay untouched.
    store("; best score and ink\n[DATA]\nCOLOR=1\n\n[Other]\nkey=v\n");

    WriteIniValue("DATA", "HIScore", "900");

    EXPECT_EQ(ReadIniValue("DATA", "HIScore"), "900");
    EXPECT_EQ(stored(),
              QByteArray("; best score and ink\n[DATA]\nCOLOR=1\nHIScore=900\n\n[Other]\nkey=v\n"));
}

TEST_F(ProfileValue, WritingCreatesTheFileAndItsFolder)
{
    // The member changes as well because stored() opens it; the profile path was given as a string
    // and has to be fixed again. Neither folder exists yet in the fresh directory.
    path = dir.filePath(QStringLiteral("config/kurovane/kurovane.ini"));
    kv::platform::fixProfilePath(path.toStdString());

    WriteIniValue("DATA", "COLOR", "2");

    EXPECT_EQ(stored(), QByteArray("[DATA]\nCOLOR=2\n"));
    EXPECT_EQ(ReadIniValue("DATA", "COLOR"), "2");
}

} // namespace
