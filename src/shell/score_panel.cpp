#include "score_panel.h"

#include "platform/captions.h"
#include "toolkit/sprite_pictures.h"
#include "toolkit/units.h"

#include <QPainter>

#include <algorithm>
#include <optional>

namespace kv::shell {

namespace {

QString rightOf(const QString& text, int n)
{
    return text.right(n);
}

// The labels' boxes, in twips.
struct TwipsBox {
    int left, top, width, height;
};
constexpr TwipsBox kLabel1{120, 120, 735, 255};
constexpr TwipsBox kLabel2{120, 360, 735, 255};
constexpr TwipsBox kLabel3{960, 120, 855, 255};
constexpr TwipsBox kLabel4{960, 360, 855, 255};

QRect pixels(const TwipsBox& b)
{
    using namespace toolkit;
    return {TwipsToPixelX(b.left), TwipsToPixelY(b.top), TwipsToPixelX(b.width),
            TwipsToPixelY(b.height)};
}

// The panel's picture made as large as the window: its one-pixel edges along the window's own
// border, its corners in the corners, its face filling the rest. On a screen of more than 15
// twips to the pixel the window is larger than the picture, which would leave a band of the
// background colour right of and below it.
QImage faceOfSize(const QImage& picture, QSize size)
{
    if (picture.size() == size || picture.width() < 3 || picture.height() < 3)
        return picture;
    QImage face(size, picture.format());
    QPainter painter(&face);
    const int pw = picture.width(), ph = picture.height();
    const int w = size.width(), h = size.height();
    // Columns and rows of the picture: the first, the middle ones, the last.
    const int srcX[] = {0, 1, pw - 1, pw}, dstX[] = {0, 1, w - 1, w};
    const int srcY[] = {0, 1, ph - 1, ph}, dstY[] = {0, 1, h - 1, h};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            painter.drawImage(
                QRect(dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row]),
                picture,
                QRect(srcX[col], srcY[row], srcX[col + 1] - srcX[col], srcY[row + 1] - srcY[row]));
    return face;
}

QLabel* label(QWidget* parent, const QString& caption, QRect pixels, Qt::Alignment align, int drop)
{
    auto* l = new QLabel(caption, parent);
    l->setGeometry(pixels);
    l->setContentsMargins(0, drop, 0, 0);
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
    // The system's caption-text colour, seen only where the picture does not reach.
    setBackColor(palette().color(QPalette::Active, QPalette::HighlightedText));
    setWidthTwips(2085);
    setHeightTwips(600);
    // The face lies inside the one-pixel edges of the window; the score row's boxes reach past
    // it, and only what lies on it shows.
    const QSize size = pixelRect().size();
    const QRect face(1, 1, size.width() - 2, size.height() - 2);
    const QRect box1 = pixels(kLabel1), box2 = pixels(kLabel2);
    const QRect box3 = pixels(kLabel3), box4 = pixels(kLabel4);
    // What shows of a box: the part on the face, and of the time row's boxes the part above the
    // score row's, which lie over their foot.
    auto shows = [&face](const QRect& box, std::optional<QRect> below = std::nullopt) {
        QRect part = box & face;
        if (below)
            part.setBottom(std::min(part.bottom(), below->top() - 1));
        return part.size();
    };
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSizeF(9);
    // The numbers change: every digit must fit the height of their boxes, and six of them the
    // width of the score's.
    const int digitRows = std::min(shows(box3, box4).height(), shows(box4).height());
    const platform::FittedCaptions fitted =
        platform::fitCaptions(font, {{QStringLiteral("残り時間"), shows(box1, box2)},
                                     {QStringLiteral("得点"), shows(box2)},
                                     {QStringLiteral("0123456789"), {4 * box4.width(), digitRows}},
                                     {QStringLiteral("000000"), shows(box4), Qt::AlignRight}});
    setFont(fitted.font);
    Label1 = label(this, QStringLiteral("残り時間"), box1, Qt::AlignLeft, fitted.drop);
    Label2 = label(this, QStringLiteral("得点"), box2, Qt::AlignLeft, fitted.drop);
    Label3 = label(this, QStringLiteral("0"), box3, Qt::AlignRight, fitted.drop);
    Label4 = label(this, QStringLiteral("000000"), box4, Qt::AlignRight, fitted.drop);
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
    if (face_.size() != size())
        face_ = faceOfSize(toolkit::panelPicture(), size());
    painter.drawImage(QPoint(0, 0), face_);
}

} // namespace kv::shell
