#pragma once
// The program's windows: the play field and the windows it creates on first use, as the game
// knows them.

#include "play_field.h"

#include <memory>

namespace kv::game {

class Program final : public FormSet {
public:
    Program();
    ~Program() override;

    Form1& form1() { return *form1_; }
    Form2& form2() override;
    Form4& form4() override;
    shell::ScorePanel& form5() override;
    shell::GameMenu& menu() override;

    // Loads the play field, which starts the whole game.
    void start();

private:
    std::unique_ptr<Form1> form1_;
    std::unique_ptr<Form2> form2_;
    std::unique_ptr<Form4> form4_;
    std::unique_ptr<shell::ScorePanel> form5_;
    std::unique_ptr<shell::GameMenu> menu_;
};

} // namespace kv::game
