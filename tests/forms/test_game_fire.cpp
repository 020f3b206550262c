// Firing the seal: the flash, the capture, the shrinking star, the score and its banner, the
// round clear and the end of the game.

#include "game_fixture.h"
#include "support/named_cases.h"

namespace kv::test {
namespace {

using game::MonsterInfo;
using game::Monsters;
using platform::WindowRegion;
using toolkit::kShapeBanner;
using toolkit::kShapeMonster;

// The seventh click, the one that fires, far from the star around (1000, 285). Its position ends
// up in SealPoints[6].
const QPoint kFireClick(5, 795);
// Thirteen waits of 20 ms. The round brackets matter: braces would make a list of the two values
// 13 and 20.
const std::vector<int> kShrinkWaits(13, 20);

// Where monsters that the star must not catch are put: near the top-left corner, 40 px apart.
QPoint awayFromStar(std::size_t i)
{
    // A monster is 13 pixels wide, so steps of 40 keep neighbours apart; seven of them reach x =
    // 340, still far left of the star.
    return QPoint(100 + 40 * static_cast<int>(i), 100);
}

// What one message-loop pass inside a firing saw.
struct Yield {
    // Waits recorded by the time of this pass, which tells the stages apart: below 13 the star is
    // still on show, at 13 the shrink is over.
    std::size_t sleepsBefore;
    QRegion ink;
    // Kept beside the pixels to tell an empty region from no region at all.
    WindowRegion::Kind inkKind;
    bool inkVisible;
    QColor inkColour;
    QRegion field;
    bool fieldVisible;
    bool bannerLabel;
    // The play field's frame tick, followed by the score panel's countdown; a firing pauses the
    // first and lets the second run.
    bool frameTimer;
    bool clock;
};

// The tests place the monsters, draw the star, install the recorder and then fire. Recording
// starts after the star is drawn, so the list holds the passes of the firing alone.
class FireSeal : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        if (const char* text = profileAtStart())
            writeIni(text);
        // Comes after the profile is written, so that the game finds it when it starts.
        start();
    }
    // The profile file the game starts with, if any.
    virtual const char* profileAtStart() const { return nullptr; }

    // Puts the first `caught` monsters inside the star and the others well away from it, each
    // a few twips off its whole pixel.
    void arrange(std::size_t caught)
    {
        // The 7 twips work as a trace: drawing snaps a monster to its whole pixel, so a record
        // that still has them was not drawn.
        for (std::size_t i = 0; i < Monsters.size(); ++i)
            place(i, i < caught ? kInsideStar.at(i) : awayFromStar(i), 7);
    }

    void recordYields()
    {
        fake.onYield = [this] {
            yields.push_back({fake.sleeps.size(), inkRegion(), ink().windowRegion().kind,
                              ink().formVisible(), toQt(ink().BackColor()), playfieldRegion(),
                              form1().formVisible(), form1().Label1.Visible(),
                              form1().Timer1.Enabled(), panel().Timer1.Enabled()});
        };
    }

    void fire() { click(kFireClick); }

    // The star, seven clicks, with every monster of the round inside it.
    void clearRound()
    {
        arrange(Monsters.size());
        drawStar();
        fire();
    }

    std::vector<Yield> yields;
};

// The play field expected for a set of records. It reads them as they are at the call, so a
// monster drops out as soon as it is flagged as captured.
QRegion monstersAt(const std::vector<MonsterInfo>& monsters)
{
    QRegion r;
    for (const MonsterInfo& m : monsters)
        if (m.Captured == game::kFalse)
            r |= shapeAt(kShapeMonster, pixelOf(m));
    return r;
}

TEST_F(FireSeal, StarFlashesFullThenShrinksInThirteenFramesAndLeavesAnEmptyHiddenInk)
{
    // Two of the round's five monsters are caught, so the banner appears but the round goes on.
    arrange(2);
    drawStar();
    recordYields();
    fire();

    // Survivors drawn, thirteen frames each followed by a 20 ms wait, the banner drawn, 800 ms.
    ASSERT_EQ(yields.size(), 16u);
    EXPECT_EQ(fake.sleeps,
              (std::vector<int>{20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 800}));
    const std::array<QPoint, 5> corners = kStar;
    EXPECT_TRUE(sameRegion(yields[0].ink, filledStar(corners)));
    // The winding rule fills the inner pentagon as well.
    EXPECT_TRUE(yields[0].ink.contains(QPoint(1000, 300)));
    // Per cent of the full size, with a drop that grows by one each frame: 100 - n(n + 1) / 2.
    // Frame 1 gives 99, frame 4 gives 90 and frame 13 gives 100 - 91 = 9.
    const int scales[13] = {99, 97, 94, 90, 85, 79, 72, 64, 55, 45, 34, 22, 9};
    for (int k = 0; k < 13; ++k) {
        SCOPED_TRACE(scales[k]);
        // Entry 0 is the full star, so frame k is at 1 + k. It is seen before its own wait, which
        // is why k waits are recorded by then.
        const Yield& y = yields[1 + k];
        EXPECT_EQ(y.sleepsBefore, static_cast<std::size_t>(k));
        EXPECT_TRUE(sameRegion(y.ink, filledStar(shrunkStar(corners, kStarCentre, scales[k]))));
        EXPECT_TRUE(y.inkVisible);
        EXPECT_EQ(y.inkColour, QColor(200, 0, 0));
    }
    // The pass after the last frame's wait: the ink is emptied and hidden before the 800 ms of the
    // banner begin.
    EXPECT_EQ(yields[14].inkKind, WindowRegion::Kind::Empty);
    EXPECT_FALSE(yields[14].inkVisible);

    EXPECT_EQ(ink().windowRegion().kind, WindowRegion::Kind::Empty);
    EXPECT_FALSE(ink().formVisible());
    // Back to zero, so the next click starts a new star.
    EXPECT_EQ(form1().ClickCount, 0);
    // The last, smallest frame stays in the corners.
    const auto last = shrunkStar(corners, kStarCentre, 9);
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(form1().SealPoints[j], (game::PointAPI{last[j].x(), last[j].y()})) << j;
    // The corners were scaled in place, while this slot still holds the firing click as it was
    // given.
    EXPECT_EQ(form1().SealPoints[6], (game::PointAPI{kFireClick.x(), kFireClick.y()}));
    EXPECT_EQ(form1().SealCenterX, kStarCentre.x());
    EXPECT_EQ(form1().SealCenterY, kStarCentre.y());
}

struct CaptureCase {
    const char* name;
    std::size_t caught;
    // Ten times the square of the number caught by this one firing.
    std::int32_t gain;
    const char* banner;
};

class FireSealCapture : public FireSeal, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(FireSealCapture, MonstersUnderTheStarAreCaughtAndScoreTenTimesTheSquare)
{
    const CaptureCase& c = GetParam();
    // A total other than zero shows that the gain is added to it and doesn't replace it: with four
    // caught it becomes 90 + 160 = 250.
    form1().Score = 90;
    arrange(c.caught);
    drawStar();
    recordYields();
    fire();

    EXPECT_EQ(form1().CapturedCount, static_cast<std::int32_t>(c.caught));
    EXPECT_EQ(form1().LastGain, c.gain);
    EXPECT_EQ(form1().Score, 90 + c.gain);
    EXPECT_EQ(panel().Label4.Caption(), u8(shell::ScorePanel::scoreCaption(90 + c.gain)));
    for (std::size_t i = 0; i < Monsters.size(); ++i) {
        SCOPED_TRACE(i);
        const bool caught = i < c.caught;
        EXPECT_EQ(Monsters[i].Captured, caught ? game::kTrue : game::kFalse);
        // Survivors were drawn with their own records, which came back on the whole pixel;
        // the caught ones were never drawn.
        const QPoint px = caught ? kInsideStar.at(i) : awayFromStar(i);
        EXPECT_EQ(Monsters[i].X, px.x() * kTwips + (caught ? 7 : 0));
        EXPECT_EQ(Monsters[i].Y, px.y() * kTwips + (caught ? 7 : 0));
    }

    // Before the shrink the play field shows the survivors alone: no cursor, no marker.
    ASSERT_FALSE(yields.empty());
    EXPECT_TRUE(sameRegion(yields[0].field, monstersAt(Monsters)));
    // After the firing the banner's shape is still part of the play field's region; what gets
    // hidden is the label on it.
    EXPECT_TRUE(sameRegion(playfieldRegion(),
                           monstersAt(Monsters) |
                               (c.caught ? shapeAt(kShapeBanner, {970, 277}) : QRegion())));

    if (c.caught == 0) {
        // Without a catch there is no banner, hence no 800 ms wait after the shrink.
        EXPECT_EQ(fake.sleeps, kShrinkWaits);
        EXPECT_FALSE(form1().Label1.Visible());
        for (const Yield& y : yields)
            EXPECT_FALSE(y.bannerLabel);
        return;
    }
    std::vector<int> waits = kShrinkWaits;
    waits.push_back(800);
    EXPECT_EQ(fake.sleeps, waits);
    // During the 800 ms the banner sits on the star's centre with the points on it.
    const Yield& banner = yields.back();
    EXPECT_EQ(banner.sleepsBefore, 13u);
    EXPECT_TRUE(banner.bannerLabel);
    EXPECT_TRUE(sameRegion(banner.field, monstersAt(Monsters) | shapeAt(kShapeBanner, {970, 277})));
    EXPECT_EQ(form1().Label1.Caption(), c.banner);
    // The label is inset 18 pixels across and 3 down from the banner's corner, at pixel (988, 280)
    // expressed in twips.
    EXPECT_EQ(form1().Label1.Left(), 970 * kTwips + 18 * kTwips);
    EXPECT_EQ(form1().Label1.Top(), 277 * kTwips + 3 * kTwips);
    EXPECT_FALSE(form1().Label1.Visible());
    EXPECT_TRUE(form1().formVisible());
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_EQ(form1().RoundNo, 1);
}

// Four is the most that can be caught of five without clearing the round, which would bring
// messages and a new set of monsters.
INSTANTIATE_TEST_SUITE_P(Table, FireSealCapture,
                         ::testing::Values(CaptureCase{"None", 0, 0, ""},
                                           CaptureCase{"One", 1, 10, "10pt."},
                                           CaptureCase{"Two", 2, 40, "40pt."},
                                           CaptureCase{"Four", 4, 160, "160pt."}),
                         caseName<CaptureCase>);

TEST_F(FireSeal, MonsterCaughtByAnEarlierSealIsNeitherTestedNorDrawnAgain)
{
    arrange(2);
    Monsters[1].Captured = game::kTrue; // caught before, still lying under the new star
    drawStar();
    recordYields();
    fire();
    // One new capture gives 10 * 1 * 1 = 10. Counting the earlier one again would give 10 * 2 * 2
    // = 40.
    EXPECT_EQ(form1().CapturedCount, 1);
    EXPECT_EQ(form1().LastGain, 10);
    // The 7 twips are still there, so the record didn't go through a draw.
    EXPECT_EQ(Monsters[1].X, kInsideStar[1].x() * kTwips + 7);
    ASSERT_FALSE(yields.empty());
    EXPECT_TRUE((yields[0].field & shapeAt(kShapeMonster, kInsideStar[1])).isEmpty());
    EXPECT_TRUE(sameRegion(yields[0].field, monstersAt(Monsters)));
}

TEST_F(FireSeal, CountdownRunsOnWhileTheFrameTickStaysPaused)
{
    arrange(1);
    drawStar();
    recordYields();
    fire();
    ASSERT_FALSE(yields.empty());
    for (const Yield& y : yields) {
        EXPECT_FALSE(y.frameTimer);
        EXPECT_TRUE(y.clock);
    }
    // Once the firing has returned, the frame tick runs again.
    EXPECT_TRUE(form1().Timer1.Enabled());
}

struct InkColourCase {
    const char* name;
    int menuItem;
    QColor after;
};

class FireSealInkColour : public FireSeal, public ::testing::WithParamInterface<InkColourCase> {};

TEST_P(FireSealInkColour, StarFlashesVermilionAndTheChosenInkColourComesBack)
{
    // Picked before the firing, which covers this colour with its own and must bring it back at
    // the end.
    menu().mi_Click(GetParam().menuItem);
    arrange(1);
    drawStar();
    recordYields();
    fire();
    ASSERT_FALSE(yields.empty());
    for (const Yield& y : yields)
        EXPECT_EQ(y.inkColour, QColor(200, 0, 0));
    EXPECT_EQ(toQt(ink().BackColor()), GetParam().after);
}

// The first case is the one that proves the colour is restored; in the second the chosen colour
// equals the flash, so a leftover flash would look the same.
INSTANTIATE_TEST_SUITE_P(Table, FireSealInkColour,
                         ::testing::Values(InkColourCase{"Black", 0, QColor(80, 80, 80)},
                                           InkColourCase{"Vermilion", 1, QColor(200, 0, 0)}),
                         caseName<InkColourCase>);

TEST_F(FireSeal, CatchingTheLastMonstersShowsOnlyTheBannerThenStartsTheNextRound)
{
    // Values the new round has to replace: the time goes back to 120, and the fresh records must
    // not carry this pause over.
    form1().tm = 7;
    Monsters[0].Pause = 99;
    arrange(5);
    drawStar();
    recordYields();

    // State captured while a message is shown. It can't be checked after fire() returns, because
    // the next round is running by then.
    struct AtMessage {
        std::string text;
        bool fieldVisible;
        int counter;
        bool clock;
        float monsterCount;
        std::size_t records;
        std::int32_t roundNo;
        // Held by value, so spawning can be replayed from this point without disturbing the game's
        // own generator.
        Rng generator;
    };
    std::vector<AtMessage> at;
    fake.onMessage = [&](const std::string& text) {
        at.push_back({u8(text), form1().formVisible(), platform::cursorDisplayCounter(),
                      panel().Timer1.Enabled(), form1().MonsterCount, Monsters.size(),
                      form1().RoundNo, rng()});
    };
    fire();

    // The play field is hidden while the star shrinks (no monster is left to draw), shown with
    // the banner alone for the 800 ms, hidden again for the round's messages.
    for (const Yield& y : yields) {
        if (y.sleepsBefore < 13) {
            EXPECT_FALSE(y.fieldVisible) << y.sleepsBefore;
        }
    }
    // Finds the first pass with the label showing, which falls in the banner's 800 ms.
    const auto banner =
        std::find_if(yields.begin(), yields.end(), [](const Yield& y) { return y.bannerLabel; });
    ASSERT_NE(banner, yields.end());
    EXPECT_TRUE(banner->fieldVisible);
    EXPECT_TRUE(sameRegion(banner->field, shapeAt(kShapeBanner, {970, 277})));

    ASSERT_EQ(at.size(), 2u);
    // The first message says that all the monsters have been driven off, the second announces
    // round 2; the round number goes up between them.
    EXPECT_EQ(at[0].text, "もののけを全て退治しました");
    EXPECT_EQ(at[1].text, "第2回戦");
    for (const AtMessage& m : at) {
        EXPECT_FALSE(m.fieldVisible);
        EXPECT_EQ(m.counter, 0); // the system pointer is shown for the messages
        EXPECT_FALSE(m.clock);
        // The monsters were counted up and made afresh before the first message.
        EXPECT_EQ(m.monsterCount, 6.0f);
        EXPECT_EQ(m.records, 6u);
    }
    EXPECT_EQ(at[0].roundNo, 1);
    EXPECT_EQ(at[1].roundNo, 2);

    // Five caught at once, from a score of zero: 10 * 5 * 5.
    EXPECT_EQ(form1().Score, 250);
    EXPECT_EQ(panel().Label4.Caption(), "000250");
    EXPECT_EQ(form1().RoundNo, 2);
    EXPECT_EQ(form1().MonsterCount, 6.0f);
    EXPECT_EQ(form1().tm, 120);
    EXPECT_EQ(panel().Label3.Caption(), "120");
    EXPECT_TRUE(panel().Timer1.Enabled());
    EXPECT_TRUE(form1().Timer1.Enabled());
    // Below zero the system pointer is hidden again, after being at 0 for the messages.
    EXPECT_EQ(platform::cursorDisplayCounter(), -1);
    EXPECT_EQ(form1().ClickCount, 0);
    // The ink window is shown again, with nothing in it.
    EXPECT_TRUE(ink().formVisible());
    EXPECT_EQ(ink().windowRegion().kind, WindowRegion::Kind::Empty);
    EXPECT_EQ(toQt(ink().BackColor()), QColor(80, 80, 80));

    // Six new monsters from the generator as it stood, all fields fresh, drawn as the frame.
    Rng replay = at[1].generator;
    ASSERT_EQ(Monsters.size(), 6u);
    // Six records exist by the first message but get their values after the second, so the replay
    // starts from the generator saved there and has to spawn in the same order, index 0 first.
    for (std::size_t i = 0; i < 6; ++i) {
        MonsterInfo m;
        game::spawnMonster(m, replay, testPlayfield());
        // Drawing the frame moved the real monsters onto whole pixels; dropping the remainder here
        // does the same to the replayed ones.
        m.X = m.X / kTwips * kTwips;
        m.Y = m.Y / kTwips * kTwips;
        EXPECT_TRUE(sameMonster(Monsters[i], m)) << i;
    }
    EXPECT_TRUE(sameRegion(playfieldRegion(), monstersAt(Monsters)));
}

struct GameEndCase {
    const char* name;
    // Null means that no profile is written before the game starts.
    const char* ini;
    const char* finalMessage;
    bool stores;
};

class FireSealGameEnd : public FireSeal, public ::testing::WithParamInterface<GameEndCase> {
protected:
    // SetUp calls this, and by then the test parameter is available.
    const char* profileAtStart() const override { return GetParam().ini; }
};

TEST_P(FireSealGameEnd, ThirdRoundClearAnnouncesTheScoreAndStoresOnlyABetterOne)
{
    const GameEndCase& c = GetParam();
    // Clears the rounds of five and six monsters, which leaves the third with seven.
    clearRound();
    clearRound();
    EXPECT_EQ(form1().RoundNo, 3);
    EXPECT_EQ(Monsters.size(), 7u);
    EXPECT_EQ(panel().Label3.Caption(), "120");
    // Taken after two cleared rounds, so the comparison below covers the last firing alone.
    const QByteArray before = iniBytes();
    fake.messages.clear();

    arrange(7);
    drawStar();
    // Here the end of the process arrives as an exception, which hands control back to the test so
    // that the state left behind can be checked.
    EXPECT_THROW(fire(), ProcessEnded);

    // Ten times 25, 36 and 49 make 1100, the total that the cases' stored scores are set around.
    EXPECT_EQ(form1().Score, 250 + 360 + 490);
    EXPECT_EQ(u8(fake.messages),
              (std::vector<std::string>{"もののけを全て退治しました", c.finalMessage}));
    EXPECT_EQ(fake.ended, 1);
    EXPECT_EQ(platform::cursorDisplayCounter(), 0);
    if (c.stores) {
        EXPECT_EQ(iniValue("HIScore"), "1100");
        // Storing the score must leave the other key alone: COLOR=0 stays where the profile had
        // it, and no such key appears where it did not.
        EXPECT_EQ(iniValue("COLOR"), before.contains("COLOR") ? "0" : "");
    } else {
        // Compared as bytes, so even writing the same score in another layout would fail.
        EXPECT_EQ(iniBytes(), before);
    }
}

// The edge lies between 1099, which 1100 beats and replaces, and an equal 1100, which it leaves
// alone. Without a new best the final message calls the figure the player's score, not the highest
// score.
INSTANTIATE_TEST_SUITE_P(
    Table, FireSealGameEnd,
    ::testing::Values(GameEndCase{"NoBestScoreYet", nullptr, "終了！最高得点 1100です。", true},
                      GameEndCase{"BetterThanTheBest", "[DATA]\r\nHIScore=1099\r\nCOLOR=0\r\n",
                                  "終了！最高得点 1100です。", true},
                      GameEndCase{"EqualToTheBest", "[DATA]\r\nHIScore=1100\r\n",
                                  "終了！あなたの得点は 1100です。", false},
                      GameEndCase{"BelowTheBest", "[DATA]\r\nHIScore=5000\r\n",
                                  "終了！あなたの得点は 1100です。", false}),
    caseName<GameEndCase>);

TEST_F(FireSeal, SecondRoundClearLeadsToTheThirdRoundWithSevenMonsters)
{
    clearRound();
    // Drops the messages of the first clear, so the list compared below belongs to the second.
    fake.messages.clear();
    clearRound();
    EXPECT_EQ(u8(fake.messages),
              (std::vector<std::string>{"もののけを全て退治しました", "第3回戦"}));
    EXPECT_EQ(form1().RoundNo, 3);
    EXPECT_EQ(form1().MonsterCount, 7.0f);
    EXPECT_EQ(Monsters.size(), 7u);
    EXPECT_EQ(form1().tm, 120);
    EXPECT_EQ(form1().Score, 250 + 360);
}

struct ClickDuringFiringCase {
    const char* name;
    bool duringMessage; // else during the first wait of the shrink
};

class FireSealReentry : public FireSeal,
                        public ::testing::WithParamInterface<ClickDuringFiringCase> {};

TEST_P(FireSealReentry, ClicksArrivingWhileASealFiresChangeNothing)
{
    const bool duringMessage = GetParam().duringMessage;
    // Five caught clear the round and bring its messages; two leave the round open, so the shrink
    // is the place to click.
    arrange(duringMessage ? 5 : 2);
    drawStar();
    bool injected = false;
    auto inject = [&] {
        if (injected)
            return;
        // Set before the clicks, so that a nested call of this hook returns at once instead of
        // clicking again.
        injected = true;
        click(QPoint(1000, 285), 1);
        click(QPoint(1000, 285), 2);
        click(QPoint(1000, 285), 1);
    };
    std::vector<bool> frameTimerAfter;
    fake.onYield = [&] {
        // One recorded wait means the first small frame is over, so the clicks land in the middle
        // of the shrink.
        if (!duringMessage && fake.sleeps.size() == 1)
            inject();
        frameTimerAfter.push_back(form1().Timer1.Enabled());
    };
    if (duringMessage)
        fake.onMessage = [&](const std::string&) { inject(); };
    fire();

    // Without this the test would also pass if the hook had not run.
    ASSERT_TRUE(injected);
    EXPECT_EQ(fake.popups, 0);
    // One firing only: thirteen frames and one banner.
    std::vector<int> waits = kShrinkWaits;
    waits.push_back(800);
    EXPECT_EQ(fake.sleeps, waits);
    // The passes after the injected clicks are included, so a click that restarted the frame tick
    // would show here.
    for (bool on : frameTimerAfter)
        EXPECT_FALSE(on);
    EXPECT_EQ(form1().ClickCount, 0);
    // Had an injected click been taken as the next point of a star, the click count or this stored
    // point would have changed.
    EXPECT_EQ(form1().SealPoints[6], (game::PointAPI{kFireClick.x(), kFireClick.y()}));
    EXPECT_TRUE(form1().Timer1.Enabled());
    EXPECT_EQ(platform::cursorDisplayCounter(), -1);

    // Once it has returned, clicks work again.
    click(kStar[0]);
    EXPECT_EQ(form1().ClickCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, FireSealReentry,
                         ::testing::Values(ClickDuringFiringCase{"DuringAWait", false},
                                           ClickDuringFiringCase{"DuringARoundMessage", true}),
                         caseName<ClickDuringFiringCase>);

} // namespace
} // namespace kv::test
