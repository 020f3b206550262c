#include "play_field.h"

#include "ink_window.h"
#include "monster_rules.h"
#include "probe_window.h"
#include "program.h"

#include "platform/captions.h"
#include "platform/numbers.h"
#include "platform/region.h"
#include "platform/rng.h"
#include "platform/screen.h"
#include "platform/services.h"
#include "platform/ui_thread.h"
#include "shell/game_menu.h"
#include "shell/score_panel.h"
#include "toolkit/desktop.h"
#include "toolkit/ini_values.h"
#include "toolkit/region_canvas.h"
#include "toolkit/shape_data.h"
#include "toolkit/twips.h"

#include <array>
#include <string>

namespace kv::game {

using namespace toolkit;
using platform::services;
using platform::ShowCursor;

namespace {

constexpr int kRoundSeconds = 120;
constexpr int kLastRound = 3;
constexpr float kFirstRoundMonsters = 5;
constexpr int kCursorHalf = 8;
constexpr platform::Colour kFlash{200, 0, 0};
// Label1 lies 18 and 3 pixels into the score banner, whose white face ends at its column 59
// and row 14: only that part of the label shows its caption whole.
constexpr platform::Size kLabel1OnTheBannersFace{59 - 18 + 1, 14 - 3 + 1};
const platform::ControlFont kLabel1Font{"ＭＳ Ｐゴシック", 9, true};

constexpr char kTimeUp[] = "時間切れです";
constexpr char kAllCaught[] = "もののけを全て退治しました";

FieldMetrics fieldMetrics()
{
    const platform::ScreenMetrics m = platform::screenMetrics();
    return {platform::screenWidthTwips(), platform::screenHeightTwips(), m.twipsPerPixelX,
            m.twipsPerPixelY};
}

// Restores the flag on every way out, the process end of a test double included.
class FiringGuard {
public:
    explicit FiringGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FiringGuard() { flag_ = false; }
    FiringGuard(const FiringGuard&) = delete;
    FiringGuard& operator=(const FiringGuard&) = delete;

private:
    bool& flag_;
};

} // namespace

PlayField::PlayField(FormSet& forms)
    : Form("Form1", Surface::Retained), Label1(addLabel("Label1")), forms_(forms)
{
    makeOverlay({.translucent = true, .takesInput = true});
    catchPressesOnItsArea();
    setWidthTwips(4680);
    setHeightTwips(3195);
    Label1.setCaption("0000pt");
    Label1.setTransparent(true);
    Label1.setFont(kLabel1Font);
    Label1.move(0, 0, 1335, 255);
    Label1.setVisible(false);
    Timer1.onTimer = [this] { Timer1_Timer(); };
}

PlayField::~PlayField() = default;

// Index of the last monster, or -1 when the array is empty, so that loops up to it do not run at
// all. The smaller of the two bounds counts, which keeps an index inside the array even if
// MonsterCount has moved ahead of the allocation.
int PlayField::lastMonster() const
{
    // The bound is taken once; a reallocation in a handler never shortens a running loop's array.
    return std::min(roundHalfEven(static_cast<double>(MonsterCount) - 1),
                    static_cast<int>(Monsters.size()) - 1);
}

// ---- Start-up, rounds and shutdown ----

void PlayField::Form_Load()
{
    input::InitDirectInput(*this);
    MonsterCount = kFirstRoundMonsters;
    HighScore = roundHalfEven(numberIgnoringBlanks(ReadIniValue("DATA", "HIScore")));
    forms_.menu().mh->Caption = std::to_string(HighScore) + "pt";
    AllocateMonsters(MonsterCount);
    StartRound();
    setFormVisible(true);

    InkWindow& ink = forms_.inkWindow();
    ink.setLeftTwips(leftTwips());
    ink.setTopTwips(topTwips());
    ink.setWidthTwips(widthTwips());
    ink.setHeightTwips(heightTwips());
    ink.setBackColor(shell::kInkBlack);
    ink.setFormVisible(false);

    ProbeWindow& probe = forms_.probeWindow();
    MakeRGNWindow(kShapeMonster, probe, true);
    probe.setFormVisible(false);

    tm = kRoundSeconds;
    forms_.scorePanel().Label3.setCaption(std::to_string(tm));
    RoundNo = 1;
    LastGain = 0;
    Score = 0;
    // A pass of the whole event loop for every frame costs more than the frame itself; where
    // the windows are drawn through their own connection the tick has a thread of its own.
    Timer1.runOnThreadOfItsOwn();
    Timer1.setEnabled(true);
    ShowCursor(false);
    input::ToggleMouseAcquire();
    setFormVisible(true);

    shell::ScorePanel& panel = forms_.scorePanel();
    panel.setLeftTwips(PixelToTwipsX(8));
    panel.setTopTwips(PixelToTwipsY(8));
    panel.setFormVisible(true);
    SetTopMost(panel, false);

    forms_.menu().applyStoredColour(ReadIniValue("DATA", "COLOR"));
}

// Gives each record its start values and draws it, then commits once for the whole round. The
// records must already be allocated for the current MonsterCount.
void PlayField::StartRound()
{
    BeginRGNCanvas(*this, kCanvasPictures, -1, -1);
    const int last = lastMonster();
    for (std::int32_t i = 0; i <= last; ++i) {
        SpawnMonster(i);
        DrawRGNSprite(kShapeMonster, *this, Monsters[i].X, Monsters[i].Y);
    }
    CommitRGNCanvas(*this);
}

void PlayField::SpawnMonster(std::int32_t i)
{
    spawnMonster(Monsters[i], rng(), fieldMetrics());
}

// Input devices are released and the system pointer is back before the other forms unload and the
// process ends.
void PlayField::QueryUnload()
{
    input::ShutdownDirectInput();
    ShowCursor(true);
    UnloadFormsExcept(Name());
    services().endProcess();
}

// ---- The frame tick ----

void PlayField::Timer1_Timer()
{
    SetTopMost(*this, false);
    Timer1.setEnabled(false);
    drawFrame(true);
    if (tm <= 0) {
        // The box is the UI thread's: from a tick of its own thread it comes in the UI
        // thread's next turn. Until it is up the game is over all the same: no click is
        // handled and the tick stays off, so that no second tick can find the time used up
        // and ask for a second box.
        timeUpPending_ = true;
        platform::runOnUiThread([this] {
            timeUp();
            Timer1.setEnabled(true);
        });
        return;
    }
    Timer1.setEnabled(true);
}

void PlayField::timeUp()
{
    ShowCursor(true);
    forms_.scorePanel().Timer1.setEnabled(false);
    services().messageBox(kTimeUp);
    services().endProcess();
}

// Redraw asked for by the input module. Nothing moves, so the monsters keep the pace of the tick
// however often the mouse reports. The check also holds these redraws back while a click, the menu
// or a firing has the timer off.
void PlayField::Timer1_TimerZ()
{
    if (!Timer1.Enabled())
        return;
    drawFrame(false);
}

// Draws one frame in a fixed order: ink test, marker, monsters, cursor. The test comes before any
// movement and so judges the monsters where they were last placed.
void PlayField::drawFrame(bool move)
{
    const int last = lastMonster();
    for (std::int32_t i = 0; i <= last; ++i) {
        // A free monster on the ink breaks the unfinished seal: the strokes disappear and the next
        // left click counts as the first again.
        if (MonsterTouchesInk(i)) {
            forms_.inkWindow().setFormVisible(false);
            ClickCount = 0;
        }
    }
    // Marks the first corner, which has no stroke of its own to show until the second click is
    // made.
    if (ClickCount >= 1) {
        std::int32_t x = PixelToTwipsX(SealPoints[0].x), y = PixelToTwipsY(SealPoints[0].y);
        DrawRGNSprite(kShapeMarker, *this, x, y);
    }
    for (std::int32_t i = 0; i <= last; ++i) {
        if (Monsters[i].Captured != kFalse)
            continue;
        if (move)
            MoveMonster(i);
        std::int32_t x = Monsters[i].X, y = Monsters[i].Y;
        DrawRGNSprite(kShapeMonster, *this, x, y);
    }
    std::int32_t cx = GetCursorXTwips() - PixelToTwipsX(kCursorHalf);
    std::int32_t cy = GetCursorYTwips() - PixelToTwipsY(kCursorHalf);
    // Drawn in every frame, even with no monster free, so this commit never comes without a
    // sprite, the case FireSeal has to avoid.
    DrawRGNSprite(kShapeCursor, *this, cx, cy);
    CommitRGNCanvas(*this);
}

void PlayField::MoveMonster(std::int32_t i)
{
    moveMonster(Monsters[i], rng(), fieldMetrics(), RoundNo);
}

// Moves the one shared probe window onto the monster and compares regions. FireSeal uses the same
// probe, so the two must not run interleaved. A captured monster keeps its last position but can
// no longer break a seal.
bool PlayField::MonsterTouchesInk(std::int32_t i)
{
    const MonsterInfo& m = Monsters[i];
    if (m.Captured != kFalse)
        return false;
    ProbeWindow& probe = forms_.probeWindow();
    probe.moveTwips(m.X, m.Y);
    return IsRGNOverlap(forms_.inkWindow(), probe);
}

// ---- Mouse buttons and the seal ----

void PlayField::MouseDown(const platform::MouseEvent& event)
{
    // Every press made while a seal fired is dropped, also one that waited in the queue
    // through the firing's sleeps and comes only now. A press without a stamp is no event of
    // the window system's and is taken as it comes.
    if (firingEndedAt_ && event.time &&
        static_cast<std::int32_t>(*event.time - *firingEndedAt_) <= 0)
        return;
    Form_MouseDown(event.Button);
}

void PlayField::Form_MouseDown(int button)
{
    // A click that arrives while a seal fires (in its waits and message boxes) would start a
    // second firing or wake the frame tick in the middle of it: it is ignored, and so is one
    // that comes once the time is up, before its box opens.
    if (firing_ || timeUpPending_)
        return;
    if (button == 1)
        leftButton();
    else if (button == 2)
        rightButton();
}

void PlayField::rightButton()
{
    shell::ScorePanel& panel = forms_.scorePanel();
    // Both timers stop before the menu opens and start again only after PopupMenu returns, so
    // neither monsters nor the panel's timer run on behind it.
    Timer1.setEnabled(false);
    panel.Timer1.setEnabled(false);
    ShowCursor(true);
    services().processEvents();
    forms_.menu().PopupMenu();
    ShowCursor(false);
    Timer1.setEnabled(true);
    panel.Timer1.setEnabled(true);
}

void PlayField::leftButton()
{
    Timer1.setEnabled(false);
    const std::int32_t n = ClickCount;
    SealPoints[n] = {TwipsToPixelX(GetCursorXTwips()), TwipsToPixelY(GetCursorYTwips())};
    const bool accepted = StrokeCrossesAsTheStarNeeds(SealPoints, n);
    if (n == 0)
        forms_.inkWindow().SetWindowRgn(platform::Region());
    // The fifth stroke is tested to the click, and drawn to the first corner.
    if (n == 5)
        SealPoints[5] = SealPoints[0];
    if (n == 6) {
        FireSeal();
    } else if (n == 0) {
        ClickCount = 1;
    } else if (accepted) {
        AddInkStroke(ClickCount);
        InkWindow& ink = forms_.inkWindow();
        ink.setFormVisible(true);
        SetTopMost(ink, false);
        ClickCount = ClickCount + 1;
    } else {
        forms_.inkWindow().setFormVisible(false);
        ClickCount = 0;
    }
    Timer1.setEnabled(true);
}

void PlayField::AddInkStroke(std::int32_t i)
{
    StrokePolygon = strokeQuad(SealPoints[i - 1], SealPoints[i]);
    std::array<platform::Point, 4> outline;
    for (std::size_t k = 0; k < outline.size(); ++k)
        outline[k] = {StrokePolygon[k].x, StrokePolygon[k].y};
    InkWindow& ink = forms_.inkWindow();
    const platform::Region stroke = platform::Region::polygon(outline, platform::ALTERNATE);
    ink.SetWindowRgn(ink.GetWindowRgn() | stroke);
}

// Has to run while SealPoints still holds the clicked corners, as the shrink animation overwrites
// them. Each of its frames is computed from these offsets, so rounding errors do not add up from
// frame to frame.
void PlayField::ComputeSealCenter()
{
    const std::array<PointAPI, 5> corners = {SealPoints[0], SealPoints[1], SealPoints[2],
                                             SealPoints[3], SealPoints[4]};
    const SealCenter c = computeSealCenter(corners, TwipsToPixelX(platform::screenWidthTwips()),
                                           TwipsToPixelY(platform::screenHeightTwips()));
    SealCenterX = c.x;
    SealCenterY = c.y;
    SealOffsets = c.offsets;
}

void PlayField::FillSealStar()
{
    std::array<platform::Point, 5> corners;
    for (std::size_t i = 0; i < corners.size(); ++i)
        corners[i] = {SealPoints[i].x, SealPoints[i].y};
    forms_.inkWindow().SetWindowRgn(platform::Region::polygon(corners, platform::WINDING));
}

void PlayField::FireSeal()
{
    FiringGuard guard(firing_);
    InkWindow& ink = forms_.inkWindow();
    ProbeWindow& probe = forms_.probeWindow();
    shell::ScorePanel& panel = forms_.scorePanel();

    CapturedCount = 0;
    ink.setBackColor(kFlash);
    ComputeSealCenter();
    FillSealStar();

    bool survivorDrawn = false;
    const int last = lastMonster();
    for (std::int32_t i = 0; i <= last; ++i) {
        MonsterInfo& m = Monsters[i];
        if (m.Captured != kFalse)
            continue;
        probe.moveTwips(m.X, m.Y);
        if (IsRGNOverlap(ink, probe)) {
            m.Captured = kTrue;
            CapturedCount = CapturedCount + 1;
        } else {
            DrawRGNSprite(kShapeMonster, *this, m.X, m.Y);
            survivorDrawn = true;
        }
    }
    // With no sprite drawn a commit would remove the play field's region and show the whole
    // window; it is hidden instead.
    if (survivorDrawn)
        CommitRGNCanvas(*this);
    else
        setFormVisible(false);

    std::int32_t step = 0, scale = 100;
    for (int pass = 0; pass < 100; ++pass) {
        step = step + 1;
        scale = scale - step;
        if (scale < 0) {
            ink.setFormVisible(false);
            ink.SetWindowRgn(platform::Region());
            break;
        }
        for (int j = 0; j < 5; ++j)
            SealPoints[j] = scaledCorner(SealOffsets[j], scale, SealCenterX, SealCenterY);
        FillSealStar();
        WaitMs(20);
    }

    LastGain = sealGain(CapturedCount);
    Score = Score + LastGain;
    panel.Label4.setCaption(shell::ScorePanel::scoreCaption(Score));

    if (CapturedCount > 0) {
        for (std::int32_t i = 0; i <= last; ++i) {
            MonsterInfo& m = Monsters[i];
            if (m.Captured == kFalse)
                DrawRGNSprite(kShapeMonster, *this, m.X, m.Y);
        }
        std::int32_t bx = PixelToTwipsX(SealCenterX - 30);
        std::int32_t by = PixelToTwipsY(SealCenterY - 8);
        DrawRGNSprite(kShapeBanner, *this, bx, by);
        const std::string caption = std::to_string(LastGain) + "pt.";
        Label1.setCaption(caption);
        // Drawn in its points, or smaller where the banner's face would not show it whole.
        Label1.setFont(platform::fitted(
            kLabel1Font, platform::fitCaptions(kLabel1Font, {{caption, kLabel1OnTheBannersFace}})));
        Label1.move(bx + PixelToTwipsX(18), by + PixelToTwipsY(3), Label1.Width(), Label1.Height());
        Label1.setVisible(true);
        if (!survivorDrawn)
            setFormVisible(true);
        CommitRGNCanvas(*this);
        WaitMs(800);
        Label1.setVisible(false);
        if (!survivorDrawn)
            setFormVisible(false);
    }

    ClickCount = 0;

    bool allCaught = true;
    for (std::int32_t i = 0; i <= last; ++i)
        allCaught = allCaught && Monsters[i].Captured != kFalse;
    if (allCaught)
        roundCleared();

    restoreInkColour();
    firingEndedAt_ = services().serverTime();
}

void PlayField::roundCleared()
{
    shell::ScorePanel& panel = forms_.scorePanel();
    panel.Timer1.setEnabled(false);
    MonsterCount = MonsterCount + 1;
    AllocateMonsters(MonsterCount);
    ShowCursor(true);
    services().messageBox(kAllCaught);
    RoundNo = RoundNo + 1;
    if (RoundNo > kLastRound) {
        if (Score > HighScore) {
            // Stored before the announcement, so that a best score survives whatever happens
            // to the process while the box is open.
            WriteIniValue("DATA", "HIScore", std::to_string(Score));
            services().messageBox("終了！最高得点 " + std::to_string(Score) + "です。");
        } else {
            services().messageBox("終了！あなたの得点は " + std::to_string(Score) + "です。");
        }
        services().endProcess();
    }
    services().messageBox("第" + std::to_string(RoundNo) + "回戦");
    StartRound();
    forms_.inkWindow().setFormVisible(true);
    tm = kRoundSeconds;
    panel.Label3.setCaption(std::to_string(tm));
    panel.Timer1.setEnabled(true);
    ShowCursor(false);
}

void PlayField::restoreInkColour()
{
    forms_.inkWindow().setBackColor(forms_.menu().mi[0]->Checked ? shell::kInkBlack
                                                                 : shell::kInkVermilion);
}

// ---- Input notifications ----

void PlayField::DXCallback(std::int32_t eventid)
{
    input::HandleInputEvent(eventid);
}

platform::WindowHandle PlayField::inputWindowHandle() const
{
    return hWnd();
}

} // namespace kv::game
