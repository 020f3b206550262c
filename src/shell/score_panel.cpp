#include "score_panel.h"

#include "platform/captions.h"
#include "toolkit/sprite_pictures.h"

#include <QPainter>

#include <algorithm>

namespace kv::shell {

namespace {

QString rightOf(const QString& text, int n)
{
    return text.right(n);
}

// The panel's face: its picture without the one-pixel edges.
constexpr QRect kFace{1, 1, 137, 38};

constexpr QRect kLabel1{8, 8, 49, 17};
constexpr QRect kLabel2{8, 24, 49, 17};
constexpr QRect kLabel3{64, 8, 57, 17};
constexpr QRect kLabel4{64, 24, 57, 17};

// The part of a label's box that lies on the face: the score row's boxes reach past it.
QSize onFace(QRect box)
{
    return (box & kFace).size();
}

QLabel* label(QWidget* parent, const QString& caption, QRect pixels, Qt::Alignment align)
{
    auto* l = new QLabel(caption, parent);
    l->setGeometry(pixels);
    // The caption starts at the top of its box.
    l->setAlignment(align | Qt::AlignTop);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setAutoFillBackground(false);
    return l;
}

} // namespace

ScorePanel::ScorePanel(std::int32_t& tm) : Form(QStringLiteral("Form5"), Surface::Widgets), tm_(tm)
{
    makeOverlay({.translucent = false, .takesInput = true});
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSizeF(9);
    // The numbers change: every digit must fit the height of their boxes, and six of them the
    // width of the score's.
    const int digitRows = std::min(onFace(kLabel3).height(), onFace(kLabel4).height());
    setFont(platform::fitCaptions(font,
                                  {{QStringLiteral("残り時間"), onFace(kLabel1)},
                                   {QStringLiteral("得点"), onFace(kLabel2)},
                                   {QStringLiteral("0123456789"), {4 * kLabel4.width(), digitRows}},
                                   {QStringLiteral("000000"), onFace(kLabel4), Qt::AlignRight}}));
    // The system's caption-text colour, seen only where the picture does not reach.
    setBackColor(palette().color(QPalette::Active, QPalette::HighlightedText));
    setWidthTwips(2085);
    setHeightTwips(600);
    Label1 = label(this, QStringLiteral("残り時間"), kLabel1, Qt::AlignLeft);
    Label2 = label(this, QStringLiteral("得点"), kLabel2, Qt::AlignLeft);
    Label3 = label(this, QStringLiteral("0"), kLabel3, Qt::AlignRight);
    Label4 = label(this, QStringLiteral("000000"), kLabel4, Qt::AlignRight);
    Timer1.onTimer = [this] { Timer1_Timer(); };
}

QString ScorePanel::timeCaption(std::int32_t tm)
{
    return rightOf(QStringLiteral("000") + QString::number(tm), 3);
}

QString ScorePanel::scoreCaption(std::int32_t score)
{
    return rightOf(QStringLiteral("000000") + QString::number(score), 6);
}

void ScorePanel::Timer1_Timer()
{
    tm_ = tm_ - 1;
    Label3->setText(timeCaption(tm_));
}

void ScorePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), BackColor());
    painter.drawImage(QPoint(0, 0), toolkit::panelPicture());
}

} // namespace kv::shell
