/*
 * Builds the popup menu and routes its actions to the handlers here. The ink colour lives as the
 * background colour of the window passed in, which must outlive this form; a choice from the menu
 * is also written to the settings, while a stored one is only applied. Both ways out finish by
 * ending the process.
 */
#include "game_menu.h"

#include "about_box.h"

#include "platform/numbers.h"
#include "platform/services.h"
#include "toolkit/units.h"

namespace kv::shell {

GameMenu::GameMenu(platform::Form& inkWindow)
    : Form(QStringLiteral("frmMenu"), Surface::Widgets), ink_(inkWindow)
{
    setWindowTitle(QStringLiteral("Form1"));
    mpop.setTitle(QStringLiteral("mpop"));
    min = mpop.addMenu(QStringLiteral("印の色"));
    mi[0] = min->addAction(QStringLiteral("黒"));
    mi[1] = min->addAction(QStringLiteral("朱"));
    for (int i = 0; i < 2; ++i) {
        mi[i]->setCheckable(true);
        // The index is captured by value, so each action keeps its own number after the loop.
        connect(mi[i], &QAction::triggered, this, [this, i] { mi_Click(i); });
    }
    mi[0]->setChecked(true);
    m_hi = mpop.addMenu(QStringLiteral("ハイスコア"));
    mh = m_hi->addAction(QStringLiteral("0.pt"));
    SEP02 = mpop.addSeparator();
    mver = mpop.addAction(QStringLiteral("バージョン情報"));
    connect(mver, &QAction::triggered, this, [this] { mver_Click(); });
    sep001 = mpop.addSeparator();
    mend = mpop.addAction(QStringLiteral("終了"));
    connect(mend, &QAction::triggered, this, [this] { mend_Click(); });
}

void GameMenu::PopupMenu()
{
    platform::services().popupMenu(mpop, platform::services().cursorPos());
}

void GameMenu::mi_Click(int index)
{
    // Qt has already toggled the clicked action, so choosing the ticked colour again would clear
    // its mark; setting both keeps exactly one ticked. setChecked does not emit triggered, so this
    // handler is not entered again.
    mi[0]->setChecked(index == 0);
    mi[1]->setChecked(index != 0);
    ink_.setBackColor(index == 0 ? kInkBlack : kInkVermilion);
    toolkit::WriteIniValue(QStringLiteral("DATA"), QStringLiteral("COLOR"), QString::number(index));
}

void GameMenu::applyStoredColour(const QString& text)
{
    // Only a leading number of 0 means black; "1" or "2" both give vermilion.
    const bool black = leadingNumber(text.toStdString()) == 0;
    mi[0]->setChecked(black);
    mi[1]->setChecked(!black);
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
    toolkit::UnloadFormsExcept(Name());
    platform::services().endProcess();
}

} // namespace kv::shell
