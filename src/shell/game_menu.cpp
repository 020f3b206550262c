/*
 * Wires the entries that can be chosen to their handlers, then acts on the choice. A colour choice
 * moves the check mark, recolours the ink window and is stored; at start-up the stored text sets
 * the same state without being written back. Both the exit entry and the unload query end the
 * process.
 */
#include "game_menu.h"

#include "about_box.h"

#include "platform/numbers.h"
#include "platform/services.h"
#include "toolkit/desktop.h"
#include "toolkit/ini_values.h"

namespace kv::shell {

GameMenu::GameMenu(platform::Form& inkWindow) : Form("frmMenu", Surface::Widgets), ink_(inkWindow)
{
    setCaption("Form1");
    min = &mpop.addSubmenu("印の色");
    mi[0] = &min->addItem("黒");
    mi[1] = &min->addItem("朱");
    for (int i = 0; i < 2; ++i)
        mi[i]->Click = [this, i] { mi_Click(i); };
    mi[0]->Checked = true;
    m_hi = &mpop.addSubmenu("ハイスコア");
    mh = &m_hi->addItem("0.pt");
    SEP02 = &mpop.addSeparator();
    mver = &mpop.addItem("バージョン情報");
    mver->Click = [this] { mver_Click(); };
    sep001 = &mpop.addSeparator();
    mend = &mpop.addItem("終了");
    mend->Click = [this] { mend_Click(); };
}

void GameMenu::PopupMenu()
{
    platform::services().popupMenu(mpop, platform::services().cursorPos());
}

void GameMenu::mi_Click(int index)
{
    mi[0]->Checked = index == 0;
    mi[1]->Checked = index != 0;
    ink_.setBackColor(index == 0 ? kInkBlack : kInkVermilion);
    toolkit::WriteIniValue("DATA", "COLOR", std::to_string(index));
}

void GameMenu::applyStoredColour(const std::string& text)
{
    // Zero is black and any other number vermilion, matching the "0" or "1" that mi_Click stores.
    const bool black = leadingNumber(text) == 0;
    mi[0]->Checked = black;
    mi[1]->Checked = !black;
    ink_.setBackColor(black ? kInkBlack : kInkVermilion);
}

void GameMenu::mver_Click()
{
    AboutBox box;
    platform::services().showModal(box);
}

void GameMenu::mend_Click()
{
    Unload();
    platform::services().endProcess();
}

void GameMenu::QueryUnload()
{
    // Passing its own name keeps this form out of the walk, so only the others are unloaded here.
    toolkit::UnloadFormsExcept(Name());
    platform::services().endProcess();
}

} // namespace kv::shell
