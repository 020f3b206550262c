#include "Program.h"

#include "Form2.h"

#include "shell/Form5.h"
#include "shell/frmMenu.h"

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

shell::Form5& Program::form5()
{
    if (!form5_)
        form5_ = std::make_unique<shell::Form5>(form1_->tm);
    return *form5_;
}

shell::frmMenu& Program::menu()
{
    if (!menu_)
        menu_ = std::make_unique<shell::frmMenu>(form2());
    return *menu_;
}

void Program::start() { form1_->Form_Load(); }

} // namespace kv::game
