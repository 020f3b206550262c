#pragma once
// The about box (frm_Version): the program's icon, title, version and a notice of rights, with
// one "OK" button. It puts itself into the topmost band so it shows above the play field.

#include "platform/form.h"

#include <QLabel>
#include <QPushButton>

namespace kv::shell {

class AboutBox : public platform::Form {
    Q_OBJECT
public:
    AboutBox();

    QLabel* Image1 = nullptr;
    QLabel* Label3 = nullptr;   // title
    QLabel* Label2_1 = nullptr; // version
    QLabel* Label1 = nullptr;   // notice of rights
    QPushButton* Command1 = nullptr;

    void Command1_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kv::shell
