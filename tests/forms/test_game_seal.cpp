// Drawing the seal with the mouse: the six clicks of a star, the strokes that fail, and the
// other buttons.

#include "game_fixture.h"
#include "support/named_cases.h"

namespace kv::test {
namespace {

using platform::WindowRegion;

class Seal : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        start();
    }

    // The ink of the first n strokes of the star, the fifth one closing at the start point.
    static QRegion starInk(int strokes)
    {
        QRegion ink;
        for (int i = 1; i <= strokes; ++i)
            ink |= strokeRegion(kStar[i - 1], kStar[i % 5]);
        return ink;
    }
};

TEST_F(Seal, StarDrawnInOneLineIsAcceptedStrokeByStrokeAndClosesAtTheStartPoint)
{
    // Leftover ink of an abandoned seal.
    ink().SetWindowRgn(rgn(QRegion(10, 10, 50, 50)));
    const std::vector<QPoint> clicks = {kStar[0], kStar[1], kStar[2],
                                        kStar[3], kStar[4], kStarSixth};
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n + 1);
        click(clicks[n]);
        EXPECT_EQ(form1().ClickCount, n + 1);
        if (n < 5) {
            EXPECT_EQ(form1().SealPoints[n], (game::PointAPI{clicks[n].x(), clicks[n].y()}));
        }
        EXPECT_TRUE(form1().Timer1.Enabled());
        if (n == 0) {
            // The first point empties the ink (an empty region, not none: nothing shows) and
            // leaves its window as it was.
            EXPECT_EQ(ink().windowRegion().kind, WindowRegion::Kind::Empty);
            EXPECT_FALSE(ink().formVisible());
        } else {
            EXPECT_TRUE(sameRegion(inkRegion(), starInk(n)));
            EXPECT_TRUE(ink().formVisible());
        }
    }
    // The sixth click was tested where it was clicked; the point then became the start point
    // again, and the closing stroke runs to it, not to the click.
    EXPECT_EQ(form1().SealPoints[5], form1().SealPoints[0]);
    // (A stroke to the click would show outside the star's ink.)
    EXPECT_FALSE((strokeRegion(kStar[4], kStarSixth) - starInk(5)).isEmpty());
    EXPECT_TRUE(fake.messages.empty());
}

TEST_F(Seal, SixthClickOnTheStartPointItselfIsAcceptedToo)
{
    for (const QPoint& p : kStar)
        click(p);
    click(kStar[0]);
    EXPECT_EQ(form1().ClickCount, 6);
    EXPECT_TRUE(sameRegion(inkRegion(), starInk(5)));
}

struct FailCase {
    const char* name;
    int goodClicks; // corners of the star clicked first
    QPoint failing; // the click whose stroke fails
};

class SealFailure : public Seal, public ::testing::WithParamInterface<FailCase> {};

TEST_P(SealFailure, FailedCrossingHidesTheInkAndStartsTheSealOver)
{
    const FailCase& c = GetParam();
    for (int i = 0; i < c.goodClicks; ++i)
        click(kStar[i]);
    ASSERT_EQ(form1().ClickCount, c.goodClicks);
    const QRegion before = inkRegion();

    click(c.failing);

    EXPECT_EQ(form1().ClickCount, 0);
    EXPECT_FALSE(ink().formVisible());
    EXPECT_TRUE(form1().Timer1.Enabled());
    // Hidden, not erased: the next seal's first point empties it.
    EXPECT_TRUE(sameRegion(inkRegion(), before));
    click(kStar[0]);
    EXPECT_EQ(form1().ClickCount, 1);
    EXPECT_EQ(ink().windowRegion().kind, WindowRegion::Kind::Empty);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SealFailure,
    ::testing::Values(
        FailCase{"FourthClickMissesTheFirstStroke", 3, QPoint(700, 254)},
        FailCase{"FourthClickPassesThroughTheFirstStrokesEnd", 3, QPoint(1319, 588)},
        FailCase{"FifthClickMissesTheFirstStroke", 4, QPoint(1143, 500)},
        FailCase{"FifthClickCrossesTheFirstStrokeOnly", 4, QPoint(1000, 250)},
        FailCase{"SixthClickMissesTheSecondStroke", 5, QPoint(800, 421)},
        FailCase{"SixthClickCrossesTheSecondStrokeOnly", 5, QPoint(1000, 300)},
        // A click on the previous point makes a stroke of no length: from the fourth click on
        // it cannot cross anything. (The second and third clicks are never tested.)
        FailCase{"FourthClickOnTheThirdPoint", 3, QPoint(857, 254)},
        FailCase{"FifthClickOnTheFourthPoint", 4, QPoint(1143, 254)},
        FailCase{"SixthClickOnTheFifthPoint", 5, QPoint(912, 421)}),
    caseName<FailCase>);

TEST_F(Seal, ZeroLengthSecondStrokeIsAcceptedButAddsNoInk)
{
    click(kStar[0]);
    click(kStar[0]);
    EXPECT_EQ(form1().ClickCount, 2);
    EXPECT_TRUE(ink().formVisible());
    EXPECT_EQ(ink().windowRegion().kind, WindowRegion::Kind::Empty);
}

TEST_F(Seal, ZeroLengthThirdStrokeIsAcceptedButAddsNoInk)
{
    click(kStar[0]);
    click(kStar[1]);
    click(kStar[1]);
    EXPECT_EQ(form1().ClickCount, 3);
    EXPECT_TRUE(ink().formVisible());
    EXPECT_TRUE(sameRegion(inkRegion(), strokeRegion(kStar[0], kStar[1])));
}

TEST_F(Seal, MiddleButtonDoesNothing)
{
    click(kStar[0]);
    click(kStar[1]);
    const auto points = form1().SealPoints;
    const QRegion before = inkRegion();
    const int yields = fake.yields;

    click(QPoint(5, 5), 4);

    EXPECT_EQ(form1().ClickCount, 2);
    EXPECT_EQ(form1().SealPoints, points);
    EXPECT_TRUE(sameRegion(inkRegion(), before));
    EXPECT_TRUE(ink().formVisible());
    EXPECT_TRUE(form1().Timer1.Enabled());
    EXPECT_TRUE(panel().Timer1.Enabled());
    EXPECT_EQ(fake.yields, yields);
    EXPECT_EQ(fake.popups, 0);
    EXPECT_EQ(platform::cursorDisplayCounter(), -1);
}

TEST_F(Seal, RightButtonPausesBothTimersAroundTheMenuAndKeepsTheSeal)
{
    for (int i = 0; i < 4; ++i)
        click(kStar[i]);
    const auto points = form1().SealPoints;
    const QRegion before = inkRegion();
    const int yields = fake.yields;

    struct AtPopup {
        bool frameTimer, clock;
        int counter, yieldsBefore;
    } at{true, true, -9, -1};
    fake.onPopup = [&](platform::Menu& shown) {
        EXPECT_EQ(&shown, &menu().mpop);
        at = {form1().Timer1.Enabled(), panel().Timer1.Enabled(), platform::cursorDisplayCounter(),
              fake.yields - yields};
    };
    click(QPoint(444, 333), 2);

    ASSERT_EQ(fake.popups, 1);
    EXPECT_EQ(fake.popupAt, (platform::Point{444, 333}));
    EXPECT_FALSE(at.frameTimer);
    EXPECT_FALSE(at.clock);
    EXPECT_EQ(at.counter, 0); // the system pointer is shown while the menu is open
    EXPECT_EQ(at.yieldsBefore, 1);

    EXPECT_EQ(platform::cursorDisplayCounter(), -1);
    EXPECT_TRUE(fake.cursorHidden);
    EXPECT_TRUE(form1().Timer1.Enabled());
    EXPECT_TRUE(panel().Timer1.Enabled());
    EXPECT_EQ(form1().ClickCount, 4);
    EXPECT_EQ(form1().SealPoints, points);
    EXPECT_TRUE(sameRegion(inkRegion(), before));
    EXPECT_TRUE(ink().formVisible());

    // The seal goes on where it was.
    click(kStar[4]);
    click(kStarSixth);
    EXPECT_EQ(form1().ClickCount, 6);
}

} // namespace
} // namespace kv::test
