#pragma once
// The program's windows: the play field and the windows it creates on first use, as the game
// knows them.

#include "play_field.h"

#include <memory>

namespace kv::shell {
class ScorePanel;
class GameMenu;
} // namespace kv::shell

namespace kv::game {

class InkWindow;
class ProbeWindow;

// The other windows the play field works with, created on first use.
class FormSet {
public:
    virtual ~FormSet() = default;
    virtual InkWindow& inkWindow() = 0;
    virtual ProbeWindow& probeWindow() = 0;
    virtual shell::ScorePanel& scorePanel() = 0;
    virtual shell::GameMenu& menu() = 0;
};

// The program that owns them all.
class Program final : public FormSet {
public:
    Program();
    ~Program() override;

    PlayField& playField() { return *playField_; }
    InkWindow& inkWindow() override;
    ProbeWindow& probeWindow() override;
    shell::ScorePanel& scorePanel() override;
    shell::GameMenu& menu() override;

    // Loads the play field, which starts the whole game.
    void start();

private:
    std::unique_ptr<PlayField> playField_;
    std::unique_ptr<InkWindow> inkWindow_;
    std::unique_ptr<ProbeWindow> probeWindow_;
    std::unique_ptr<shell::ScorePanel> scorePanel_;
    std::unique_ptr<shell::GameMenu> menu_;
};

} // namespace kv::game
