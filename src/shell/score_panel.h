#pragma once
// The score panel (Form5): a small borderless window in the top-left corner with the seconds
// left and the score; its timer is the round's one-second countdown.

#include "platform/form.h"
#include "platform/timer.h"

#include <QImage>
#include <QLabel>

#include <cstdint>

namespace kv::shell {

class ScorePanel : public platform::Form {
    Q_OBJECT
public:
    // tm is the play field's seconds left, which the countdown counts down.
    explicit ScorePanel(std::int32_t& tm);

    platform::Timer Timer1{1000, true};
    QLabel* Label1; // "残り時間"
    QLabel* Label2; // "得点"
    QLabel* Label3; // seconds left
    QLabel* Label4; // score

    // One countdown step.
    void Timer1_Timer();

    // The last three characters of "000" followed by tm.
    static QString timeCaption(std::int32_t tm);
    // The last six characters of "000000" followed by the score.
    static QString scoreCaption(std::int32_t score);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int32_t& tm_;
    QImage face_; // the picture made as large as the window
};

} // namespace kv::shell
