#pragma once
// The play field (Form1): a borderless full-screen window shaped by this frame's sprites, and
// the owner of the game: start-up, rounds, the frame tick, the seal and its firing.

#include "monsters.h"
#include "seal_geometry.h"

#include "input/input_events.h"
#include "platform/form.h"
#include "platform/timer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace kv::game {

class FormSet;

class PlayField : public platform::Form, public input::DirectXEvent8 {
public:
    explicit PlayField(FormSet& forms);
    ~PlayField() override;

    // The game variables, in the order of their declaration.
    std::int32_t tm = 0;
    SealClicks SealPoints{};
    std::array<PointAPI, 5> SealOffsets{};
    std::array<PointAPI, 4> StrokePolygon{};
    std::int32_t ClickCount = 0;
    std::int32_t SealCenterX = 0, SealCenterY = 0;
    float MonsterCount = 0;
    std::int32_t CapturedCount = 0;
    std::int32_t LastGain = 0;
    std::int32_t Score = 0;
    std::int32_t RoundNo = 0;
    std::int32_t HighScore = 0;

    platform::Timer Timer1{30, false};

    // The points banner's label: transparent, over the banner sprite, hidden until a seal
    // scores.
    platform::Label& Label1;

    // Start-up (the Load event).
    void Form_Load();
    void StartRound();
    void SpawnMonster(std::int32_t i);

    // The frame tick and the redraw without movement.
    void Timer1_Timer();
    void Timer1_TimerZ() override;
    void MoveMonster(std::int32_t i);
    bool MonsterTouchesInk(std::int32_t i);

    // Mouse buttons: 1 left, 2 right, 4 middle.
    void Form_MouseDown(int button);
    void AddInkStroke(std::int32_t i);
    void FireSeal();
    void ComputeSealCenter();
    void FillSealStar();
    bool sealFiring() const { return firing_; }

    // Input notifications.
    void DXCallback(std::int32_t eventid) override;
    platform::WindowHandle inputWindowHandle() const override;

    // The unload request: the shutdown of the whole program.
    void QueryUnload() override;

protected:
    void MouseDown(const platform::MouseEvent& event) override;

private:
    void rightButton();
    void leftButton();
    void drawFrame(bool move);
    void roundCleared();
    void timeUp();
    void restoreInkColour();
    int lastMonster() const;

    FormSet& forms_;
    bool firing_ = false;
    // The time is up and its box is on its way to the UI thread.
    bool timeUpPending_ = false;
    // When the last firing ended, by the window system's clock: a press stamped before it was
    // made during the firing and waited in the queue meanwhile.
    std::optional<std::uint32_t> firingEndedAt_;
};

} // namespace kv::game
