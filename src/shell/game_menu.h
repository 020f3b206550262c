#pragma once
// The game's menu (frmMenu): the hidden form that carries the right-click popup menu: ink
// colour, best score, about box, exit.

#include "platform/form.h"
#include "platform/menu.h"

#include <array>
#include <string>

namespace kv::shell {

constexpr platform::Colour kInkBlack{80, 80, 80};
constexpr platform::Colour kInkVermilion{200, 0, 0};

class GameMenu : public platform::Form {
public:
    // inkWindow is the window whose background colour is the ink colour.
    explicit GameMenu(platform::Form& inkWindow);

    platform::Menu mpop{"mpop"};
    platform::Menu* min = nullptr;           // "印の色"
    std::array<platform::MenuItem*, 2> mi{}; // "黒", "朱"
    platform::Menu* m_hi = nullptr;          // "ハイスコア"
    platform::MenuItem* mh = nullptr;        // the best score, display only
    platform::MenuItem* SEP02 = nullptr;
    platform::MenuItem* mver = nullptr; // "バージョン情報"
    platform::MenuItem* sep001 = nullptr;
    platform::MenuItem* mend = nullptr; // "終了"

    // Opens mpop at the pointer; returns once it closed and the chosen handler has run.
    void PopupMenu();

    void mi_Click(int index);
    void mver_Click();
    void mend_Click();

    // Sets the check marks and the ink colour from the stored "COLOR" text (start-up).
    void applyStoredColour(const std::string& text);

protected:
    void QueryUnload() override;

private:
    platform::Form& ink_;
};

} // namespace kv::shell
