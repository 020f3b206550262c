#pragma once
// The about box (frm_Version): the program's icon, title, version and a notice of rights, with
// one "OK" button. It puts itself into the topmost band so it shows above the play field.

#include "platform/form.h"

#include <array>

namespace kv::shell {

class AboutBox : public platform::Form {
public:
    AboutBox();

    platform::ImageControl& Image1;
    platform::Label& Label3;   // title
    platform::Label& Label2_1; // version
    platform::Label& Label1;   // notice of rights
    platform::CommandButton& Command1;
    std::array<platform::Line*, 3> Line1{}; // Line1(2), Line1(3), Line1(4)

    void Command1_Click();
};

} // namespace kv::shell
