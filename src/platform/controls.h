#pragma once
// The controls a form carries: labels, image controls, command buttons and lines, placed in
// twips on the form's client area. The form owns them; the window system shows them as its own
// controls would look, and hears of every change of one through the form.

#include "geometry.h"
#include "picture.h"

#include <functional>
#include <optional>
#include <string>

namespace kv::platform {

class Form;

// A font as a control names it. The window system finds the face (or a stand-in for it) and
// draws it at the points given, at the screen's resolution, unless a pixel size is set: text
// that must show whole in a box is fitted to it (captions.h) and then drawn at that size, the
// given number of pixels below the top of its box.
struct ControlFont {
    std::string family; // empty: the window system's default font
    double points = 0;  // 0: the default size
    bool bold = false;
    int pixelSize = 0; // once fitted
    int drop = 0;      // once fitted
    bool operator==(const ControlFont&) const = default;
};

enum class Alignment { Left, Right, Center };

// Colours the window system keeps for its own kinds of things.
enum class SystemColour {
    WindowText,  // the default colour of text, and of lines
    CaptionText, // of the text of a window's title bar
};

class Control {
public:
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Form& owner() const { return owner_; }
    const std::string& Name() const { return name_; }

    // In twips, on the form's client area.
    double Left() const { return left_; }
    double Top() const { return top_; }
    double Width() const { return width_; }
    double Height() const { return height_; }
    void move(double left, double top, double width, double height);
    // The same in the client area's pixels.
    Rect pixelRect() const;

    bool Visible() const { return visible_; }
    void setVisible(bool visible);

protected:
    Control(Form& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    // Tells the window system that the control is to look different.
    void changed();

private:
    Form& owner_;
    std::string name_;
    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
};

class Label final : public Control {
public:
    Label(Form& owner, std::string name) : Control(owner, std::move(name)) {}

    const std::string& Caption() const { return caption_; }
    void setCaption(std::string caption);
    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment a);
    // A transparent label shows only its text over whatever lies under it.
    bool transparent() const { return transparent_; }
    void setTransparent(bool on);
    const ControlFont& font() const { return font_; }
    void setFont(const ControlFont& font);

private:
    std::string caption_;
    Alignment alignment_ = Alignment::Left;
    bool transparent_ = false;
    ControlFont font_;
};

class ImageControl final : public Control {
public:
    ImageControl(Form& owner, std::string name) : Control(owner, std::move(name)) {}

    const Picture& picture() const { return picture_; }
    void setPicture(const Picture& picture);

private:
    Picture picture_;
};

class CommandButton final : public Control {
public:
    CommandButton(Form& owner, std::string name) : Control(owner, std::move(name)) {}

    const std::string& Caption() const { return caption_; }
    void setCaption(std::string caption);
    // The default button is pressed by Enter, the cancel button by Escape.
    bool isDefault() const { return default_; }
    void setDefault(bool on);
    bool isCancel() const { return cancel_; }
    void setCancel(bool on);

    // The Click event.
    std::function<void()> Click;
    // Presses it as the user would.
    void press()
    {
        if (Click)
            Click();
    }

private:
    std::string caption_;
    bool default_ = false;
    bool cancel_ = false;
};

// A straight line from (x1, y1) to (x2, y2), in twips; the window system draws what of it lies
// on the form.
class Line final : public Control {
public:
    Line(Form& owner, std::string name) : Control(owner, std::move(name)) {}

    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    // None: the window text colour.
    std::optional<Colour> BorderColor;
    int BorderWidth = 1; // pixels
    // Tells the window system the line changed.
    void update() { changed(); }
};

} // namespace kv::platform
