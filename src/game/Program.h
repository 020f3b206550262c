#pragma once
// The program's windows: the play field and the windows it creates on first use, as the game
// knows them.

#include "Form1.h"

#include <memory>

namespace kv::game {

class Program final : public FormSet {
public:
    Program();
    ~Program() override;

    Form1& form1() { return *form1_; }
    Form2& form2() override;
    Form4& form4() override;
    shell::Form5& form5() override;
    shell::frmMenu& menu() override;

    // Loads the play field, which starts the whole game.
    void start();

private:
    std::unique_ptr<Form1> form1_;
    std::unique_ptr<Form2> form2_;
    std::unique_ptr<Form4> form4_;
    std::unique_ptr<shell::Form5> form5_;
    std::unique_ptr<shell::frmMenu> menu_;
};

} // namespace kv::game
