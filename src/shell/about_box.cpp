#include "about_box.h"

#include "platform/captions.h"
#include "platform/screen.h"
#include "toolkit/sprite_pictures.h"
#include "toolkit/twips.h"

#include <string>

namespace kv::shell {

namespace {

constexpr double kClientWidth = 3945;
constexpr double kClientHeight = 1125;

platform::Rect twipsRect(int left, int top, int width, int height)
{
    using namespace toolkit;
    return {TwipsToPixelX(left), TwipsToPixelY(top), TwipsToPixelX(width), TwipsToPixelY(height)};
}

// Captions start in the top-left corner of their box and stay on one line, in the largest size
// up to their font's at which every glyph shows whole within the part of the box inside the
// window (the notice's box reaches past its bottom).
platform::Label& label(platform::Form& box, const char* name, const std::string& caption, int left,
                       int top, int width, int height, const platform::ControlFont& font)
{
    platform::Label& l = box.addLabel(name);
    l.setCaption(caption);
    l.move(left, top, width, height);
    const platform::Rect client(0, 0, toolkit::TwipsToPixelX(kClientWidth),
                                toolkit::TwipsToPixelY(kClientHeight));
    const platform::Size shows = twipsRect(left, top, width, height).intersected(client).size();
    l.setFont(platform::fitted(font, platform::fitCaptions(font, {{caption, shows}})));
    return l;
}

platform::Line& line(platform::Form& box, const char* name, double x1, double y1, double x2,
                     double y2, std::optional<platform::Colour> colour, int width)
{
    platform::Line& l = box.addLine(name);
    l.X1 = x1;
    l.Y1 = y1;
    l.X2 = x2;
    l.Y2 = y2;
    l.BorderColor = colour;
    l.BorderWidth = width;
    l.update();
    return l;
}

// The window system's default font, in its default size.
const platform::ControlFont kDefaultFont{};

} // namespace

AboutBox::AboutBox()
    : Form("frm_Version", Surface::Widgets), Image1(addImage("Image1")),
      Label3(label(*this, "Label3", "Kurovane", 840, 240, 2175, 285, {"ＭＳ Ｐ明朝", 11.25, true})),
      Label2_1(label(*this, "Label2(1)", "Version " KUROVANE_VERSION, 1515, 525, 1515, 285,
                     {"Times New Roman", 9.75, true})),
      Label1(
          label(*this, "Label1", "© 2026 Kurovane developers", 780, 930, 2775, 225, kDefaultFont)),
      Command1(addButton("Command1"))
{
    setCaption("バージョン情報");
    setBorderStyle(BorderStyle::FixedDialog);
    setShowInTaskbar(false);
    setIcon(toolkit::iconPicture());
    // The form's size is its client area, in twips like every form's. It is centred on the
    // screen by its client area: the frame the window manager adds is not known before the
    // window is shown, and the window keeps its client area where it is placed.
    setWidthTwips(kClientWidth);
    setHeightTwips(kClientHeight);
    moveTwips((platform::screenWidthTwips() - kClientWidth) / 2,
              (platform::screenHeightTwips() - kClientHeight) / 2);

    Command1.setCaption("OK");
    Command1.move(3075, 120, 795, 345);
    // The default button: Enter presses it wherever the focus is. There is no cancel button,
    // so Escape does nothing.
    Command1.setDefault(true);
    Command1.Click = [this] { Command1_Click(); };

    Image1.move(180, 240, 480, 480);
    Image1.setPicture(toolkit::iconPicture());

    // The etched separator across the whole width: a white line just above a dark one two
    // pixels high.
    Line1[0] = &line(*this, "Line1(2)", -135, 870, 10330, 870, platform::kWhite, 1);
    Line1[1] = &line(*this, "Line1(3)", -45, 885, 10330, 885, std::nullopt, 2);
    Line1[2] = &line(*this, "Line1(4)", -60, 870, 10330, 870, platform::kWhite, 1);

    // In the topmost band, above the full-screen play field (SetWindowPos HWND_TOPMOST on
    // Load).
    raiseToTop(false);
}

void AboutBox::Command1_Click()
{
    Unload();
}

} // namespace kv::shell
