/*
 * Owns the game's windows and hands them to the play field through FormSet. The play field exists
 * from the start, the other four are built when first asked for, and start passes control to
 * Form_Load.
 */
#include "program.h"

#include "ink_window.h"
#include "probe_window.h"

#include "shell/game_menu.h"
#include "shell/score_panel.h"

namespace kv::game {

// The play field may only keep the reference here: the other window pointers are not constructed
// yet.
Program::Program() : playField_(std::make_unique<PlayField>(*this)) {}

Program::~Program()
{
    // The menu refers to the ink window and the panel to the play field: they go first.
    menu_.reset();
    scorePanel_.reset();
    probeWindow_.reset();
    inkWindow_.reset();
    playField_.reset();
}

InkWindow& Program::inkWindow()
{
    if (!inkWindow_)
        inkWindow_ = std::make_unique<InkWindow>();
    return *inkWindow_;
}

ProbeWindow& Program::probeWindow()
{
    if (!probeWindow_)
        probeWindow_ = std::make_unique<ProbeWindow>();
    return *probeWindow_;
}

shell::ScorePanel& Program::scorePanel()
{
    if (!scorePanel_)
        scorePanel_ = std::make_unique<shell::ScorePanel>(playField_->tm);
    return *scorePanel_;
}

shell::GameMenu& Program::menu()
{
    if (!menu_)
        menu_ = std::make_unique<shell::GameMenu>(inkWindow());
    return *menu_;
}

void Program::start()
{
    playField_->Form_Load();
}

} // namespace kv::game
