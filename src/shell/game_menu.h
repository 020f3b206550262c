#pragma once
// The game's menu (frmMenu): the hidden form that carries the right-click popup menu: ink
// colour, best score, about box, exit.

#include "platform/form.h"

#include <QAction>
#include <QMenu>

#include <array>

namespace kv::shell {

inline const QColor kInkBlack{80, 80, 80};
inline const QColor kInkVermilion{200, 0, 0};

class GameMenu : public platform::Form {
    Q_OBJECT
public:
    // inkWindow is the window whose background colour is the ink colour.
    explicit GameMenu(platform::Form& inkWindow);

    QMenu mpop;
    QMenu* min = nullptr;         // "印の色"
    std::array<QAction*, 2> mi{}; // "黒", "朱"
    QMenu* m_hi = nullptr;        // "ハイスコア"
    QAction* mh = nullptr;        // the best score, display only
    QAction* SEP02 = nullptr;
    QAction* mver = nullptr; // "バージョン情報"
    QAction* sep001 = nullptr;
    QAction* mend = nullptr; // "終了"

    // Opens mpop at the pointer; returns once it closed and the chosen handler has run.
    void PopupMenu();

    void mi_Click(int index);
    void mver_Click();
    void mend_Click();

    // Sets the check marks and the ink colour from the stored "COLOR" text (start-up).
    void applyStoredColour(const QString& text);

protected:
    void QueryUnload() override;

private:
    platform::Form& ink_;
};

} // namespace kv::shell
