/*
 * Builds a small frameless panel of four labels over a picture and counts a number down in it. The
 * number belongs to the caller and is held by reference, so each timer step changes the caller's
 * own variable and then shows it in Label3; it must outlive the form. The two caption functions
 * pad numbers to a fixed width.
 */
#include "Form5.h"

#include "toolkit/frm_RGN_Picture.h"

#include <QPainter>

namespace kv::shell {

namespace {

QString rightOf(const QString& text, int n) { return text.right(n); }

QLabel* label(QWidget* parent, const QString& caption, QRect pixels, Qt::Alignment align)
{
    auto* l = new QLabel(caption, parent);
    l->setGeometry(pixels);
    // The caption starts at the top of its box.
    l->setAlignment(align | Qt::AlignTop);
    // The labels lie over the picture that paintEvent draws, so they must not fill their own
    // background.
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setAutoFillBackground(false);
    return l;
}

} // namespace

Form5::Form5(std::int32_t& tm) : Form(QStringLiteral("Form5"), Surface::Widgets), tm_(tm)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSizeF(9);
    setFont(font);
    // The system's caption-text colour, seen only where the picture does not reach.
    setBackColor(palette().color(QPalette::Active, QPalette::HighlightedText));
    setWidth(2085);
    setHeight(600);
    Label1 = label(this, QStringLiteral("残り時間"), {8, 8, 49, 17}, Qt::AlignLeft);
    Label2 = label(this, QStringLiteral("得点"), {8, 24, 49, 17}, Qt::AlignLeft);
    Label3 = label(this, QStringLiteral("0"), {64, 8, 57, 17}, Qt::AlignRight);
    Label4 = label(this, QStringLiteral("000000"), {64, 24, 57, 17}, Qt::AlignRight);
    Timer1.onTimer = [this] { Timer1_Timer(); };
}

// 7 gives "0007" and so "007"; 1000 gives "0001000" and so "000", as only the last three
// characters stay.
QString Form5::timeCaption(std::int32_t tm) { return rightOf(QStringLiteral("000") + QString::number(tm), 3); }

QString Form5::scoreCaption(std::int32_t score)
{
    return rightOf(QStringLiteral("000000") + QString::number(score), 6);
}

void Form5::Timer1_Timer()
{
    tm_ = tm_ - 1;
    Label3->setText(timeCaption(tm_));
}

void Form5::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The fill comes first, as the picture is drawn over it.
    painter.fillRect(rect(), BackColor());
    painter.drawImage(QPoint(0, 0), toolkit::panelPicture());
}

} // namespace kv::shell
