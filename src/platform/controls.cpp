/*
 * Setters store the new value and then call changed(), which passes the control to its form and
 * from there to the form's window. Visibility and a label's caption return early when the value is
 * the same; the other setters report every call.
 */
#include "controls.h"

#include "screen.h"

#include "numbers.h"

namespace kv::platform {

void Control::move(double left, double top, double width, double height)
{
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    changed();
}

// Each value is converted by itself with the metrics of the moment, so the pixel width does not
// depend on where the control's left edge falls.
Rect Control::pixelRect() const
{
    const ScreenMetrics m = screenMetrics();
    return {twipsToPixels(left_, m.twipsPerPixelX), twipsToPixels(top_, m.twipsPerPixelY),
            twipsToPixels(width_, m.twipsPerPixelX), twipsToPixels(height_, m.twipsPerPixelY)};
}

void Control::setVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    changed();
}

void Label::setCaption(std::string caption)
{
    if (caption == caption_)
        return;
    caption_ = std::move(caption);
    changed();
}

void Label::setAlignment(Alignment a)
{
    alignment_ = a;
    changed();
}

void Label::setTransparent(bool on)
{
    transparent_ = on;
    changed();
}

void Label::setFont(const ControlFont& font)
{
    font_ = font;
    changed();
}

void ImageControl::setPicture(const Picture& picture)
{
    picture_ = picture;
    changed();
}

void CommandButton::setCaption(std::string caption)
{
    caption_ = std::move(caption);
    changed();
}

void CommandButton::setDefault(bool on)
{
    default_ = on;
    changed();
}

void CommandButton::setCancel(bool on)
{
    cancel_ = on;
    changed();
}

} // namespace kv::platform
