#include "program.h"

#include "ink_window.h"

#include "shell/game_menu.h"
#include "shell/score_panel.h"

namespace kv::game {

Program::Program() : form1_(std::make_unique<Form1>(*this)) {}

Program::~Program()
{
    // The menu refers to the ink window and the panel to the play field: they go first.
    menu_.reset();
    form5_.reset();
    form4_.reset();
    form2_.reset();
    form1_.reset();
}

Form2& Program::form2()
{
    if (!form2_)
        form2_ = std::make_unique<Form2>();
    return *form2_;
}

Form4& Program::form4()
{
    if (!form4_)
        form4_ = std::make_unique<Form4>();
    return *form4_;
}

shell::ScorePanel& Program::form5()
{
    if (!form5_)
        form5_ = std::make_unique<shell::ScorePanel>(form1_->tm);
    return *form5_;
}

shell::GameMenu& Program::menu()
{
    if (!menu_)
        menu_ = std::make_unique<shell::GameMenu>(form2());
    return *menu_;
}

void Program::start() { form1_->Form_Load(); }

} // namespace kv::game
