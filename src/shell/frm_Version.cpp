#include "frm_Version.h"

#include "toolkit/frm_RGN_Picture.h"
#include "toolkit/units.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

namespace kv::shell {

namespace {

QRect twipsRect(int left, int top, int width, int height)
{
    using namespace toolkit;
    return {TwipsToPixelX(left), TwipsToPixelY(top), TwipsToPixelX(width), TwipsToPixelY(height)};
}

} // namespace

frm_Version::frm_Version() : Form(QStringLiteral("frm_Version"), Surface::Widgets)
{
    setWindowTitle(QStringLiteral("バージョン情報"));
    // A fixed dialog frame with a close box only, kept off the task bar and in the topmost
    // band, above the full-screen play field.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setWindowIcon(QIcon(QPixmap::fromImage(toolkit::iconPicture())));
    const QSize client(toolkit::TwipsToPixelX(3945), toolkit::TwipsToPixelY(1125));
    setFixedSize(client);

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setGeometry(twipsRect(3075, 120, 795, 345));
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    Image1 = new QLabel(this);
    Image1->setGeometry(twipsRect(180, 240, 480, 480));
    Image1->setPixmap(QPixmap::fromImage(toolkit::iconPicture()));

    Label3 = new QLabel(QStringLiteral("Kurovane"), this);
    Label3->setGeometry(twipsRect(840, 240, 2175, 285));
    QFont title(QStringLiteral("ＭＳ Ｐ明朝"));
    title.setPointSizeF(11.25);
    title.setBold(true);
    Label3->setFont(title);

    Label2_1 = new QLabel(QStringLiteral("Version 1.0.0"), this);
    Label2_1->setGeometry(twipsRect(1515, 525, 1515, 285));
    QFont version(QStringLiteral("Times New Roman"));
    version.setPointSizeF(9.75);
    version.setBold(true);
    Label2_1->setFont(version);

    Label1 = new QLabel(QStringLiteral("Copyright (C) 2026 the Kurovane developers"), this);
    Label1->setGeometry(twipsRect(780, 930, 2775, 225));

    Command1->setFocus();
    setTabOrder(Command1, Command1);

    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.center() - QPoint(client.width() / 2, client.height() / 2));
    }
}

void frm_Version::Command1_Click() { Unload(); }

void frm_Version::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the default button; there is no cancel button, so Escape does nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Command1->click();
        return;
    }
    if (event->key() == Qt::Key_Escape)
        return;
    Form::keyPressEvent(event);
}

void frm_Version::paintEvent(QPaintEvent*)
{
    // The etched separator: two white one-pixel lines around a two-pixel dark one.
    QPainter painter(this);
    const int y = toolkit::TwipsToPixelY(870);
    painter.fillRect(QRect(0, y, width(), 1), Qt::white);
    painter.fillRect(QRect(0, toolkit::TwipsToPixelY(885), width(), 2), palette().color(QPalette::WindowText));
}

} // namespace kv::shell
