// Loading the play field: what the start-up leaves behind, in the order it does it.

#include "game_fixture.h"
#include "support/named_cases.h"

namespace kv::test {
namespace {

using game::MonsterInfo;
using game::Monsters;

// Starts the game on the test platform and compares what start() leaves in the monster records,
// the forms, the menu and the profile file with values worked out apart from it. Tests that need a
// stored score or colour write the profile before start(), because it is read during the start.
// The spawned monsters are checked by replaying the generator, and the moment of the single yield
// is caught by a hook. Two tables cover how stored text turns into a score and an ink colour.
class GameStartUp : public GameTest {};

TEST_F(GameStartUp, PlayFieldShowsExactlyTheFiveSpawnedMonstersOnWholePixelsNearTheCentre)
{
    start();

    // The same generator from its fixed start gives the same five monsters.
    Rng replay;
    // Filled one monster after another, as each spawn moves the generator on and another order
    // would give other monsters. These records are never drawn, so they keep their unsnapped
    // positions.
    std::vector<MonsterInfo> expected(5);
    for (MonsterInfo& m : expected)
        game::spawnMonster(m, replay, testPlayfield());

    // The loop below indexes five records, so a wrong count has to end the test here.
    ASSERT_EQ(Monsters.size(), 5u);
    QRegion frame;
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const MonsterInfo& m = Monsters[i];
        // The drawing snapped the record itself to whole pixels.
        EXPECT_EQ(m.X % kTwips, 0);
        EXPECT_EQ(m.Y % kTwips, 0);
        // Integer division drops the part of a pixel: at 15 twips a pixel, a spawn at 14407 gives
        // 960 and then 14400. The remainder check above would also accept a wrong whole pixel;
        // this one ties the place to the spawn.
        EXPECT_EQ(m.X, expected[i].X / kTwips * kTwips);
        EXPECT_EQ(m.Y, expected[i].Y / kTwips * kTwips);
        EXPECT_EQ(m.StepX, expected[i].StepX);
        EXPECT_EQ(m.AngleY, expected[i].AngleY);
        EXPECT_EQ(m.Captured, game::kFalse);
        EXPECT_EQ(m.Pause, 0);
        EXPECT_LE(std::abs(m.X / kTwips - kScreenW / 2), 200);
        EXPECT_LE(std::abs(m.Y / kTwips - kScreenH / 2), 200);
        // Only monsters go into the expected frame, so the exact match below also shows that the
        // start draws no cursor sprite.
        frame |= shapeAt(toolkit::kShapeMonster, pixelOf(m));
    }
    // Forty draws, eight per monster, and nothing else drew from the generator.
    EXPECT_EQ(rng().state(), replay.state());

    EXPECT_EQ(form1().windowRegion().kind, platform::WindowRegion::Kind::Shaped);
    EXPECT_TRUE(sameRegion(playfieldRegion(), frame));
    EXPECT_TRUE(form1().formVisible());
    EXPECT_EQ(form1().leftTwips(), 0);
    EXPECT_EQ(form1().topTwips(), 0);
    EXPECT_EQ(form1().widthTwips(), kScreenW * kTwips);
    // The height is kMaximisedH, not the kScreenH used for the centre above, while the width is
    // the full kScreenW.
    EXPECT_EQ(form1().heightTwips(), kMaximisedH * kTwips);
}

TEST_F(GameStartUp, InkAndProbeWindowsAreLaidOutAndHiddenTheClockAndTheRoundStart)
{
    start();
    game::PlayField& f = form1();

    // The ink covers the same full-screen rectangle as the play field, after the round made it
    // full screen.
    EXPECT_EQ(ink().leftTwips(), f.leftTwips());
    EXPECT_EQ(ink().topTwips(), f.topTwips());
    EXPECT_EQ(ink().widthTwips(), f.widthTwips());
    EXPECT_EQ(ink().heightTwips(), f.heightTwips());
    EXPECT_EQ(toQt(ink().BackColor()), QColor(80, 80, 80));
    EXPECT_FALSE(ink().formVisible());

    // The probe is one monster, picture and shape, hidden.
    EXPECT_EQ(probe().widthTwips(), 195);
    // At 15 twips a pixel, 195 by 210 twips is a window of 13 by 14 pixels.
    EXPECT_EQ(probe().heightTwips(), 210);
    EXPECT_EQ(probe().windowRegion().kind, platform::WindowRegion::Kind::Shaped);
    // The shape is placed at the origin because a window's region is measured from its own corner,
    // not from the screen's.
    EXPECT_TRUE(sameRegion(probe().GetWindowRgn(), shapeAt(toolkit::kShapeMonster, {0, 0})));
    // A single drawing operation is expected, and the next line reads it by index.
    ASSERT_EQ(probe().surfaceOps().size(), 1u);
    EXPECT_EQ(probe().surfaceOps()[0].picture, toolkit::pPicture(toolkit::kShapeMonster));
    EXPECT_FALSE(probe().formVisible());

    EXPECT_EQ(f.tm, 120);
    EXPECT_EQ(panel().Label3.Caption(), "120");
    // The score of 0 is shown padded to six digits, unlike the clock, which is shown as it is.
    EXPECT_EQ(panel().Label4.Caption(), "000000");
    EXPECT_EQ(f.RoundNo, 1);
    EXPECT_EQ(f.MonsterCount, 5.0f);
    EXPECT_EQ(f.Score, 0);
    EXPECT_EQ(f.LastGain, 0);
    EXPECT_EQ(f.ClickCount, 0);
    EXPECT_TRUE(f.Timer1.Enabled());
    EXPECT_EQ(f.Timer1.Interval(), 30);
    EXPECT_TRUE(panel().Timer1.Enabled());
    EXPECT_EQ(panel().Timer1.Interval(), 1000);

    // The system pointer is hidden once; the sprite takes its place.
    EXPECT_EQ(platform::cursorDisplayCounter(), -1);
    // A count below zero means hidden. A second hiding would give -2, and the single showing
    // around the popup would then no longer bring the pointer back.
    EXPECT_TRUE(fake.cursorHidden);

    // The panel sits 8 pixels from the top-left corner, shown.
    EXPECT_EQ(panel().leftTwips(), 120);
    EXPECT_EQ(panel().topTwips(), 120);
    // 120 twips at 15 a pixel is the 8 on both axes.
    EXPECT_EQ(toQt(panel().pixelRect()), QRect(8, 8, 139, 40));
    EXPECT_TRUE(panel().formVisible());
}

TEST_F(GameStartUp, OnlyTheRoundCommitYieldsAndNoGameEventCanRunThere)
{
    // An int, so that -1 can stand for a hook that never ran, apart from off (0) and on (1). The
    // counter likewise starts at 1, which is not the value expected.
    int frameTimerOnAtYield = -1, counterAtYield = 1;
    fake.onYield = [&] {
        frameTimerOnAtYield = form1().Timer1.Enabled();
        counterAtYield = platform::cursorDisplayCounter();
    };
    start();
    EXPECT_EQ(fake.yields, 1);
    // With the frame timer off, events handled during the yield cannot include a tick that would
    // move or draw a round still being set up.
    EXPECT_EQ(frameTimerOnAtYield, 0);
    // The pointer is hidden only after the round is on the screen.
    EXPECT_EQ(counterAtYield, 0);
    EXPECT_TRUE(fake.sleeps.empty());
    EXPECT_EQ(fake.ended, 0);
}

// One profile text with the number it must be read as and the caption the menu must build from
// that number.
struct BestScoreCase {
    const char* name;
    const char* ini; // nullptr: no profile file at all
    std::int32_t highScore;
    const char* caption;
};

// GameTest already brings in the test base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class GameStartUpBestScore : public GameTest,
                             public ::testing::WithParamInterface<BestScoreCase> {};

TEST_P(GameStartUpBestScore, MenuShowsTheStoredBestScoreReadAsARoundedNumber)
{
    const BestScoreCase& c = GetParam();
    // A null text leaves the file missing altogether, which is a different case from a file
    // without the key.
    if (c.ini)
        writeIni(c.ini);
    start();
    EXPECT_EQ(form1().HighScore, c.highScore);
    EXPECT_EQ(menu().mh->Caption, c.caption);
}

// Halves go to the even neighbour, so 12.5 gives 12 and 13.5 gives 14; rounding halves up would
// give 13 for the first. Blanks are skipped even between digits, so " 1 2 " reads as 12. Reading
// stops at the first character that is no part of a number, so "7abc" gives 7 and "abc" gives 0. A
// value above 2147483647 is held at that limit instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(
    Table, GameStartUpBestScore,
    ::testing::Values(
        BestScoreCase{"NoFile", nullptr, 0, "0pt"},
        BestScoreCase{"NoKey", "[DATA]\nCOLOR=0\n", 0, "0pt"},
        BestScoreCase{"Whole", "[DATA]\nHIScore=1234\n", 1234, "1234pt"},
        BestScoreCase{"HalfGoesDownToEven", "[DATA]\nHIScore=12.5\n", 12, "12pt"},
        BestScoreCase{"HalfGoesUpToEven", "[DATA]\nHIScore=13.5\n", 14, "14pt"},
        BestScoreCase{"LeadingNumberOnly", "[DATA]\nHIScore=7abc\n", 7, "7pt"},
        BestScoreCase{"NoNumber", "[DATA]\nHIScore=abc\n", 0, "0pt"},
        BestScoreCase{"BlanksAround", "[DATA]\nHIScore=  42  \n", 42, "42pt"},
        BestScoreCase{"BlanksBetweenTheDigits", "[DATA]\nHIScore= 1 2 \n", 12, "12pt"},
        BestScoreCase{"FourNinesWithBlanks", "[DATA]\nHIScore=9 9 9 9\n", 9999, "9999pt"},
        BestScoreCase{"BeyondThirtyTwoBitsIsClamped", "[DATA]\nHIScore=99999999999\n", 2147483647,
                      "2147483647pt"}),
    caseName<BestScoreCase>);

struct InkColourCase {
    const char* name;
    const char* ini;
    // True when the second colour is expected; the first item must then be unchecked, so one flag
    // settles both.
    bool vermilion;
};

class GameStartUpInkColour : public GameTest,
                             public ::testing::WithParamInterface<InkColourCase> {};

TEST_P(GameStartUpInkColour, StoredColourChecksExactlyOneMenuItemAndColoursTheInk)
{
    const InkColourCase& c = GetParam();
    if (c.ini)
        writeIni(c.ini);
    start();
    EXPECT_EQ(menu().mi[0]->Checked, !c.vermilion);
    EXPECT_EQ(menu().mi[1]->Checked, c.vermilion);
    // The ink must agree with the check mark, since both come from the same stored value.
    EXPECT_EQ(toQt(ink().BackColor()), c.vermilion ? QColor(200, 0, 0) : QColor(80, 80, 80));
}

// The numbers other than zero, 2 and -1 included, choose vermilion. Text without a number, an
// empty value, a missing key and a missing file all count as zero and choose black.
INSTANTIATE_TEST_SUITE_P(Table, GameStartUpInkColour,
                         ::testing::Values(InkColourCase{"One", "[DATA]\nCOLOR=1\n", true},
                                           InkColourCase{"Two", "[DATA]\nCOLOR=2\n", true},
                                           InkColourCase{"MinusOne", "[DATA]\nCOLOR=-1\n", true},
                                           InkColourCase{"Zero", "[DATA]\nCOLOR=0\n", false},
                                           InkColourCase{"NoNumber", "[DATA]\nCOLOR=x\n", false},
                                           InkColourCase{"Empty", "[DATA]\nCOLOR=\n", false},
                                           InkColourCase{"NoKey", "[DATA]\nHIScore=5\n", false},
                                           InkColourCase{"NoFile", nullptr, false}),
                         caseName<InkColourCase>);

TEST_F(GameStartUp, StartUpWritesNothingToTheProfileFile)
{
    // No file: none is made.
    start();
    // Reading falls back to defaults here, and those defaults must not be saved by the start.
    EXPECT_FALSE(iniExists());
}

TEST_F(GameStartUp, StartUpLeavesAnExistingProfileFileByteForByte)
{
    // Holds what a rewrite would be likely to lose: a comment line, CRLF line ends, a score that
    // is rounded when read, a colour that is no number, and a section the game does not use.
    const QByteArray text = "; kept\r\n[DATA]\r\nHIScore=12.5\r\nCOLOR=x\r\n[Other]\r\na=b\r\n";
    writeIni(text);
    start();
    // Compares raw bytes, because reading the keys back would miss changed line ends or a lost
    // comment.
    EXPECT_EQ(iniBytes(), text);
}

} // namespace
} // namespace kv::test
