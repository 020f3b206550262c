#include "score_panel.h"

#include "platform/captions.h"
#include "toolkit/sprite_pictures.h"
#include "toolkit/twips.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kv::shell {

namespace {

std::string rightOf(const std::string& text, std::size_t n)
{
    return text.size() <= n ? text : text.substr(text.size() - n);
}

// The labels' boxes, in twips.
struct TwipsBox {
    int left, top, width, height;
};
constexpr TwipsBox kLabel1{120, 120, 735, 255};
constexpr TwipsBox kLabel2{120, 360, 735, 255};
constexpr TwipsBox kLabel3{960, 120, 855, 255};
constexpr TwipsBox kLabel4{960, 360, 855, 255};

platform::Rect pixels(const TwipsBox& b)
{
    using namespace toolkit;
    return {TwipsToPixelX(b.left), TwipsToPixelY(b.top), TwipsToPixelX(b.width),
            TwipsToPixelY(b.height)};
}

platform::Label& label(platform::Form& panel, const char* name, const char* caption,
                       const TwipsBox& box, platform::Alignment align)
{
    platform::Label& l = panel.addLabel(name);
    l.setCaption(caption);
    l.setAlignment(align);
    l.setTransparent(true);
    l.move(box.left, box.top, box.width, box.height);
    return l;
}

} // namespace

platform::Picture faceOfSize(const platform::Picture& picture, platform::Size size)
{
    if (picture.size() == size || picture.width() < 3 || picture.height() < 3 || size.width < 3 ||
        size.height < 3)
        return picture;
    // Each of the window's columns and rows takes the picture's first, a middle one, or its
    // last: the edges stay one pixel wide, the face fills what lies between.
    auto source = [](int at, int length, int pictureLength) {
        if (at == 0)
            return 0;
        if (at == length - 1)
            return pictureLength - 1;
        return 1 + (at - 1) * (pictureLength - 2) / (length - 2);
    };
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) *
                                      static_cast<std::size_t>(size.height));
    for (int y = 0; y < size.height; ++y) {
        const int from = source(y, size.height, picture.height());
        for (int x = 0; x < size.width; ++x)
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                   static_cast<std::size_t>(x)] =
                picture.pixel(source(x, size.width, picture.width()), from);
    }
    return platform::Picture(size, std::move(pixels));
}

ScorePanel::ScorePanel(std::int32_t& tm)
    : Form("Form5", Surface::Widgets),
      Label1(label(*this, "Label1", "残り時間", kLabel1, platform::Alignment::Left)),
      Label2(label(*this, "Label2", "得点", kLabel2, platform::Alignment::Left)),
      Label3(label(*this, "Label3", "0", kLabel3, platform::Alignment::Right)),
      Label4(label(*this, "Label4", "000000", kLabel4, platform::Alignment::Right)), tm_(tm)
{
    makeOverlay({.translucent = false, .takesInput = true});
    // The system's caption-text colour, seen only where the picture does not reach.
    setBackColor(platform::windowSystem().systemColour(platform::SystemColour::CaptionText));
    setWidthTwips(2085);
    setHeightTwips(600);
    // On a screen of more than 15 twips to the pixel the window is larger than the picture,
    // which would leave a band of the background colour right of and below it.
    const platform::Size size = pixelRect().size();
    setPicture(faceOfSize(toolkit::panelPicture(), size));

    // The face lies inside the one-pixel edges of the window. What shows of a box: the part on
    // the face, and of the time row's boxes the part above the score row's, which lie over
    // their foot.
    const platform::Rect face(1, 1, size.width - 2, size.height - 2);
    const platform::Rect box1 = pixels(kLabel1), box2 = pixels(kLabel2);
    const platform::Rect box3 = pixels(kLabel3), box4 = pixels(kLabel4);
    auto shows = [&face](const platform::Rect& box,
                         std::optional<platform::Rect> below = std::nullopt) {
        platform::Rect part = box.intersected(face);
        if (below)
            part.height = std::max(0, std::min(part.bottom(), below->top()) - part.top());
        return part.size();
    };
    // The numbers change: every digit must fit the height of their boxes, and six of them the
    // width of the score's.
    const int digitRows = std::min(shows(box3, box4).height, shows(box4).height);
    const platform::ControlFont font{"ＭＳ Ｐゴシック", 9, false};
    const platform::ControlFont fitted = platform::fitted(
        font, platform::fitCaptions(font, {{"残り時間", shows(box1, box2)},
                                           {"得点", shows(box2)},
                                           {"0123456789", {4 * box4.width, digitRows}},
                                           {"000000", shows(box4), platform::Alignment::Right}}));
    for (platform::Label* l : {&Label1, &Label2, &Label3, &Label4})
        l->setFont(fitted);
    Timer1.onTimer = [this] { Timer1_Timer(); };
}

std::string ScorePanel::timeCaption(std::int32_t tm)
{
    return rightOf("000" + std::to_string(tm), 3);
}

std::string ScorePanel::scoreCaption(std::int32_t score)
{
    return rightOf("000000" + std::to_string(score), 6);
}

void ScorePanel::Timer1_Timer()
{
    tm_ = tm_ - 1;
    Label3.setCaption(timeCaption(tm_));
}

} // namespace kv::shell
