// The platform layer under the toolkit: the three states of a window region, the region kinds
// and polygon fill rules the region code relies on, against Qt's regions, timers, the cursor
// display counter and unloading the other forms at shutdown.

#include "region_pictures.h"
#include "screen_fixture.h"
#include "support/named_cases.h"

#include "platform/form.h"
#include "platform/region.h"
#include "platform/services.h"
#include "platform/timer.h"
#include "toolkit/desktop.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using kv::platform::COMPLEXREGION;
using kv::platform::Form;
using kv::platform::NULLREGION;
using kv::platform::RegionKind;
using kv::platform::SIMPLEREGION;
using kv::platform::WindowRegion;
using kv::test::fromQt;
using kv::test::regionFromRows;
using kv::test::rgn;
using kv::test::sameRegion;
using kv::test::toQt;
using Kind = WindowRegion::Kind;

const QRegion kLShape = regionFromRows({
    "##...",
    "##...",
    "#####",
});

// ---- The window region record -------------------------------------------------------------

struct RegionState {
    const char* name;
    std::optional<QRegion> set;
    Kind kind;
    QRegion copy; // what GetWindowRgn hands back
};

class WindowRegionRecord : public kv::test::ScreenTest,
                           public testing::WithParamInterface<RegionState> {};

TEST_P(WindowRegionRecord, EachOfTheThreeStatesIsKeptAsSetAndCopiedAsGetWindowRgnDoes)
{
    const RegionState& c = GetParam();
    Form form("Form1", Form::Surface::Retained);
    // Start from a shaped window so that a state which fails to replace it shows.
    ASSERT_TRUE(form.SetWindowRgn(rgn(QRegion(0, 0, 40, 40))));

    ASSERT_TRUE(form.SetWindowRgn(rgn(c.set)));

    EXPECT_EQ(form.windowRegion().kind, c.kind);
    EXPECT_TRUE(sameRegion(form.GetWindowRgn(), c.copy));
}

INSTANTIATE_TEST_SUITE_P(
    States, WindowRegionRecord,
    testing::Values(
        // Removing the region shows the whole window; a copy of "no region" is empty.
        RegionState{"NoRegion", std::nullopt, Kind::None, {}},
        // An empty region shows nothing: it must not collapse into "no region".
        RegionState{"EmptyRegionShowsNothing", QRegion(), Kind::Empty, {}},
        RegionState{"EmptyRectangleIsAnEmptyRegion", QRegion(5, 5, 0, 0), Kind::Empty, {}},
        RegionState{"Shaped", kLShape, Kind::Shaped, kLShape}),
    caseName<RegionState>);

TEST(WindowRegion, AFreshFormHasNoRegionAndCopiesNothing)
{
    Form form("Form4", Form::Surface::Retained);
    EXPECT_EQ(form.windowRegion().kind, Kind::None);
    EXPECT_TRUE(form.GetWindowRgn().isEmpty());
}

TEST(WindowRegion, SettingTheRegionOfAnUnloadedFormFailsAndChangesNothing)
{
    Form form("Form4", Form::Surface::Retained);
    ASSERT_TRUE(form.SetWindowRgn(rgn(kLShape)));
    form.Unload();

    EXPECT_FALSE(form.SetWindowRgn(rgn(QRegion(0, 0, 3, 3))));
    EXPECT_FALSE(form.SetWindowRgn(std::nullopt));
    EXPECT_EQ(form.windowRegion(), WindowRegion::of(fromQt(kLShape)));
}

// ---- Region kinds ---------------------------------------------------------------------------

struct KindCase {
    const char* name;
    QRegion region;
    RegionKind kind;
};

class RegionKindOf : public testing::TestWithParam<KindCase> {};

TEST_P(RegionKindOf, CountsBandedRectanglesAsCombineRgnReportsThem)
{
    const KindCase& c = GetParam();
    EXPECT_EQ(fromQt(c.region).kind(), c.kind) << kv::test::drawRegion(c.region);
}

INSTANTIATE_TEST_SUITE_P(
    Regions, RegionKindOf,
    testing::Values(KindCase{"Nothing", QRegion(), NULLREGION},
                    KindCase{"OneRectangle", QRegion(2, 3, 4, 5), SIMPLEREGION},
                    // Neighbours that line up merge into one rectangle.
                    KindCase{"SideBySideRectanglesMerge", QRegion(0, 0, 3, 2) | QRegion(3, 0, 2, 2),
                             SIMPLEREGION},
                    KindCase{"StackedRectanglesMerge", QRegion(0, 0, 4, 2) | QRegion(0, 2, 4, 3),
                             SIMPLEREGION},
                    KindCase{"LShape", kLShape, COMPLEXREGION},
                    KindCase{"TwoApart", QRegion(0, 0, 2, 2) | QRegion(5, 0, 2, 2), COMPLEXREGION}),
    caseName<KindCase>);

// ---- Polygons -------------------------------------------------------------------------------

// A five-pointed star drawn in one line around (13, 13): each point joins the one two further
// round the circle, so the lines cross and enclose an inner pentagon twice.
const std::vector<kv::platform::Point> kPentagram = {{13, 1}, {20, 23}, {2, 9}, {24, 9}, {6, 23}};
constexpr QPoint kStarCentre{13, 13};
constexpr QPoint kNearTopTip{13, 4};

TEST(PolygonRegion, AlternateLeavesThePentagramsInnerPentagonEmptyWhileWindingFillsIt)
{
    const QRegion alternate =
        toQt(kv::platform::Region::polygon(kPentagram, kv::platform::ALTERNATE));
    const QRegion winding = toQt(kv::platform::Region::polygon(kPentagram, kv::platform::WINDING));

    EXPECT_FALSE(alternate.contains(kStarCentre)) << kv::test::drawRegion(alternate);
    EXPECT_TRUE(alternate.contains(kNearTopTip)) << kv::test::drawRegion(alternate);
    EXPECT_TRUE(winding.contains(kStarCentre)) << kv::test::drawRegion(winding);
    EXPECT_TRUE(winding.contains(kNearTopTip)) << kv::test::drawRegion(winding);

    // The rules differ in the inner pentagon only.
    EXPECT_TRUE(sameRegion(alternate & winding, alternate));
    const QRect hole = (winding - alternate).boundingRect();
    EXPECT_TRUE(QRect(8, 8, 11, 11).contains(hole)) << kv::test::drawRegion(winding - alternate);
}

TEST(PolygonRegion, AQuadrilateralWithoutAreaGivesAnEmptyRegionUnderBothRules)
{
    const std::vector<kv::platform::Point> flat = {{0, 4}, {10, 4}, {20, 4}, {5, 4}};
    for (auto mode : {kv::platform::ALTERNATE, kv::platform::WINDING}) {
        const kv::platform::Region r = kv::platform::Region::polygon(flat, mode);
        EXPECT_EQ(r.kind(), NULLREGION) << "mode " << mode << '\n' << kv::test::drawRegion(toQt(r));
    }
}

// ---- Timers ---------------------------------------------------------------------------------

// Long enough that no tick falls inside a test; the checks read the time left of the interval.
constexpr int kLongInterval = 60000;
// How far the clock is moved on before a check that tells a restart from a running interval.
constexpr unsigned long kAdvanceMs = 50;
constexpr int kSlackMs = 25;

TEST(Timer, DisablingStopsItAndEnablingAgainStartsAFullNewInterval)
{
    kv::platform::Timer timer(kLongInterval, true);
    ASSERT_TRUE(timer.Enabled());
    QThread::msleep(kAdvanceMs);

    timer.setEnabled(false);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.remainingTime(), -1);

    timer.setEnabled(true);
    EXPECT_GE(timer.remainingTime(), kLongInterval - kSlackMs);
    EXPECT_LE(timer.remainingTime(), kLongInterval);
}

TEST(Timer, EnablingATimerThatIsAlreadyOnDoesNotRestartItsInterval)
{
    kv::platform::Timer timer(kLongInterval);
    EXPECT_EQ(timer.remainingTime(), -1) << "a timer starts disabled unless asked";
    timer.setEnabled(true);
    QThread::msleep(kAdvanceMs);

    timer.setEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_LE(timer.remainingTime(), kLongInterval - static_cast<int>(kAdvanceMs) + 1);
}

// ---- The cursor display counter -------------------------------------------------------------

class CursorCallRecorder : public kv::test::FakeServices {
public:
    void setSystemCursorHidden(bool hidden) override
    {
        calls.push_back(hidden);
        FakeServices::setSystemCursorHidden(hidden);
    }
    std::vector<bool> calls;
};

TEST(ShowCursor, HidesAtTheFirstFalseAndShowsOnlyWhenTheCounterIsBackToZero)
{
    CursorCallRecorder services;
    kv::platform::resetCursorDisplayCounter();
    struct Step {
        bool show;
        int counter;
        std::vector<bool> calls; // every call to the system cursor so far
    };
    const std::vector<Step> steps = {
        {false, -1, {true}},
        {false, -2, {true}},
        {true, -1, {true}},
        {true, 0, {true, false}},
        {true, 1, {true, false}},
        {false, 0, {true, false}},
        {false, -1, {true, false, true}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        EXPECT_EQ(kv::platform::ShowCursor(s.show), s.counter) << "step " << i;
        EXPECT_EQ(services.calls, s.calls) << "step " << i;
        EXPECT_EQ(kv::platform::cursorDisplayCounter(), s.counter) << "step " << i;
    }
    kv::platform::resetCursorDisplayCounter();
}

// ---- Unloading the other forms --------------------------------------------------------------

class RecordingForm : public Form {
public:
    RecordingForm(const std::string& name, std::vector<std::string>& log)
        : Form(name, Surface::Retained), log_(log)
    {
    }
    Form* alsoUnload = nullptr; // a form this one's unload handling unloads in turn

protected:
    void QueryUnload() override
    {
        log_.push_back(Name());
        if (alsoUnload)
            alsoUnload->Unload();
    }

private:
    std::vector<std::string>& log_;
};

std::vector<std::string> loadedNames()
{
    std::vector<std::string> names;
    for (const Form* f : Form::loadedForms())
        names.push_back(f->Name());
    return names;
}

TEST(UnloadFormsExcept, UnloadsEveryFormWhoseNameDiffersExactlyAndRunsItsUnloadHandling)
{
    std::vector<std::string> log;
    RecordingForm menu("frmMenu", log), play("Form1", log), lower("form1", log),
        padded("Form1 ", log), panel("Form5", log);

    kv::toolkit::UnloadFormsExcept("Form1");

    EXPECT_EQ(loadedNames(), std::vector<std::string>{"Form1"});
    EXPECT_TRUE(play.isLoaded());
    EXPECT_FALSE(lower.isLoaded()) << "names compare case-sensitively";
    EXPECT_FALSE(padded.isLoaded());
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"Form1 ", "Form5", "form1", "frmMenu"}));
}

TEST(UnloadFormsExcept, ANameThatNoFormHasUnloadsEveryForm)
{
    std::vector<std::string> log;
    RecordingForm a("Form1", log), b("Form2", log), c("Form5", log);

    kv::toolkit::UnloadFormsExcept("NoSuchForm");

    EXPECT_TRUE(Form::loadedForms().empty()) << loadedNames().size() << " still loaded";
    EXPECT_EQ(log.size(), 3u);
}

TEST(UnloadFormsExcept, AFormUnloadedByAnotherFormsHandlerDuringTheWalkIsUnloadedOnce)
{
    std::vector<std::string> log;
    RecordingForm first("Form1", log), second("Form2", log), third("Form5", log);
    first.alsoUnload = &third; // later in the walk
    third.alsoUnload = &second;

    kv::toolkit::UnloadFormsExcept("");

    EXPECT_EQ(log, (std::vector<std::string>{"Form1", "Form5", "Form2"}));
    EXPECT_TRUE(Form::loadedForms().empty());

    second.Unload(); // a form that is gone runs no handler again
    EXPECT_EQ(log.size(), 3u);
}

} // namespace
