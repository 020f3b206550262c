#include "about_box.h"

#include "platform/captions.h"
#include "platform/screen.h"
#include "platform/x11.h"
#include "toolkit/sprite_pictures.h"
#include "toolkit/units.h"

#include <QKeyEvent>
#include <QPainter>

namespace kv::shell {

namespace {

constexpr double kClientWidth = 3945;
constexpr double kClientHeight = 1125;

QRect twipsRect(int left, int top, int width, int height)
{
    using namespace toolkit;
    return {TwipsToPixelX(left), TwipsToPixelY(top), TwipsToPixelX(width), TwipsToPixelY(height)};
}

// Captions start in the top-left corner of their box and stay on one line, in the largest size
// up to their font's at which every glyph shows whole within the part of the box inside the
// window (the notice's box reaches past its bottom).
QLabel* label(QWidget* parent, const QString& caption, QRect pixels, const QFont& font)
{
    auto* l = new QLabel(caption, parent);
    l->setGeometry(pixels);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const platform::FittedCaptions fitted =
        platform::fitCaptions(font, {{caption, (pixels & parent->rect()).size()}});
    l->setFont(fitted.font);
    l->setContentsMargins(0, fitted.drop, 0, 0);
    return l;
}

QFont boldFont(const QString& family, double points)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

} // namespace

AboutBox::AboutBox() : Form(QStringLiteral("frm_Version"), Surface::Widgets)
{
    setWindowTitle(QStringLiteral("バージョン情報"));
    // A dialog rather than a tool window: window managers give a dialog the ordinary title bar
    // with its close box, where some draw a tool window with a small one. A dialog without an
    // owner may still be listed in the task bar, so the window manager is asked to leave it out.
    // Staying on top keeps it in the band of the full-screen play field, above it.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setWindowIcon(QIcon(QPixmap::fromImage(toolkit::iconPicture())));

    // The form's size is its client area, in twips like every form's; fixed, so that the window
    // manager offers neither resizing nor maximising.
    setWidthTwips(kClientWidth);
    setHeightTwips(kClientHeight);
    setFixedSize(pixelRect().size());
    // Centred on the screen by its client area: the frame the window manager adds is not known
    // before the window is shown, and the window keeps its client area where it is placed.
    moveTwips((platform::screenWidthTwips() - kClientWidth) / 2,
              (platform::screenHeightTwips() - kClientHeight) / 2);

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setGeometry(twipsRect(3075, 120, 795, 345));
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    Image1 = new QLabel(this);
    Image1->setGeometry(twipsRect(180, 240, 480, 480));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(QPixmap::fromImage(toolkit::iconPicture()));

    Label3 = label(this, QStringLiteral("Kurovane"), twipsRect(840, 240, 2175, 285),
                   boldFont(QStringLiteral("ＭＳ Ｐ明朝"), 11.25));
    Label2_1 = label(this, QStringLiteral("Version 1.0.0"), twipsRect(1515, 525, 1515, 285),
                     boldFont(QStringLiteral("Times New Roman"), 9.75));
    Label1 = label(this, QStringLiteral("© 2026 Kurovane developers"),
                   twipsRect(780, 930, 2775, 225), font());

    // The button is first in the tab order and has the focus, so Enter presses it.
    Command1->setFocus();

    if (platform::x11::active())
        platform::x11::setSkipTaskbar(winId());
}

void AboutBox::Command1_Click()
{
    Unload();
}

void AboutBox::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the default button wherever the focus is; there is no cancel button, so
    // Escape does nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Command1->click();
        return;
    }
    if (event->key() == Qt::Key_Escape)
        return;
    Form::keyPressEvent(event);
}

void AboutBox::paintEvent(QPaintEvent*)
{
    // The etched separator across the whole width: a white line just above a dark one two
    // pixels high.
    QPainter painter(this);
    painter.fillRect(QRect(0, toolkit::TwipsToPixelY(885), width(), 2),
                     palette().color(QPalette::WindowText));
    painter.fillRect(QRect(0, toolkit::TwipsToPixelY(870), width(), 1), Qt::white);
}

} // namespace kv::shell
