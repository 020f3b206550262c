#pragma once
// The score panel (Form5): a small borderless window in the top-left corner with the seconds
// left and the score; its timer is the round's one-second countdown.

#include "platform/form.h"
#include "platform/timer.h"

#include <cstdint>
#include <string>

namespace kv::shell {

class ScorePanel : public platform::Form {
public:
    // tm is the play field's seconds left, which the countdown counts down.
    explicit ScorePanel(std::int32_t& tm);

    platform::Timer Timer1{1000, true};
    platform::Label& Label1; // "残り時間"
    platform::Label& Label2; // "得点"
    platform::Label& Label3; // seconds left
    platform::Label& Label4; // score

    // One countdown step.
    void Timer1_Timer();

    // The last three characters of "000" followed by tm.
    static std::string timeCaption(std::int32_t tm);
    // The last six characters of "000000" followed by the score.
    static std::string scoreCaption(std::int32_t score);

private:
    std::int32_t& tm_;
};

// The panel's picture made as large as a window of that size: its one-pixel edges along the
// window's own border, its corners in the corners, its face filling the rest.
platform::Picture faceOfSize(const platform::Picture& picture, platform::Size size);

} // namespace kv::shell
