#pragma once
// A top-level window as the game's forms know it: position and size in twips, visibility, a
// caption, a background colour and picture, a window region with three states, a retained
// drawing surface kept as a short list of paint operations, the controls it carries, and the
// load/unload life of a form. The window system shows it through a window of its own
// (window_system.h), which it tells of every change.

#include "controls.h"
#include "geometry.h"
#include "picture.h"
#include "region.h"
#include "retained_surface.h"
#include "window_system.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace kv::platform {

// Something another layer keeps on a form (the region canvas keeps its state this way).
class FormAttachment {
public:
    virtual ~FormAttachment() = default;
};

// The window region of a form. No region shows the whole window; an empty region shows
// nothing at all; a region shows exactly its pixels.
struct WindowRegion {
    enum class Kind { None, Empty, Shaped };
    Kind kind = Kind::None;
    Region region; // in the window's own pixels; meaningful only when Shaped

    static WindowRegion none() { return {}; }
    static WindowRegion of(const Region& r)
    {
        return r.isEmpty() ? WindowRegion{Kind::Empty, {}} : WindowRegion{Kind::Shaped, r};
    }
    bool operator==(const WindowRegion&) const = default;
};

// A mouse button pressed on a form (its MouseDown event): the button, 1 left, 2 right, 4
// middle; the shift keys held, 1 Shift, 2 Ctrl, 4 Alt; where, in the form's pixels; and when,
// by the window system's clock, if it says.
struct MouseEvent {
    int Button = 0;
    int Shift = 0;
    Point at;
    std::optional<std::uint32_t> time;
};

class Form {
public:
    enum class Surface {
        Retained, // drawn from the paint-operation list, with its labels over it
        Widgets,  // an ordinary window of controls
    };
    // The frame around the client area.
    enum class BorderStyle {
        None,        // no frame: the client area is the whole window
        FixedDialog, // a dialog's frame with a title bar and a close box, not resizable
    };

    Form(std::string name, Surface surface);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // A piece of the game laid over the desktop: no frame, nobody's to manage, never given the
    // keyboard focus, off every task bar and window list, kept above the user's windows by the
    // game itself. A translucent one shows nothing but what is painted on it, also where a
    // compositor ignores its shape; one that takes no input lets every press through.
    // Called before the window is first shown.
    struct OverlayOptions {
        bool translucent = false;
        bool takesInput = true;
    };
    void makeOverlay(const OverlayOptions& options);
    bool isOverlay() const { return overlay_.has_value(); }
    const OverlayOptions& overlayOptions() const;
    // While the game hides the system pointer, every press on this form's screen area comes
    // to it, also where nothing of it shows (for the play field).
    void catchPressesOnItsArea();
    bool catchesPresses() const { return catchesPresses_; }

    const std::string& Name() const { return name_; }
    Surface surface() const { return surface_; }

    const std::string& Caption() const { return caption_; }
    void setCaption(std::string caption);

    // Position and size in twips, kept as set; the window sits on the whole pixels they give.
    double leftTwips() const { return left_; }
    double topTwips() const { return top_; }
    double widthTwips() const { return width_; }
    double heightTwips() const { return height_; }
    void setLeftTwips(double twips);
    void setTopTwips(double twips);
    void setWidthTwips(double twips);
    void setHeightTwips(double twips);
    void moveTwips(double left, double top);
    // The window's rectangle in pixels (the client area for a form with a frame).
    Rect pixelRect() const;

    // Whether the form is to show (its Visible property).
    bool formVisible() const { return visible_; }
    void setFormVisible(bool visible);
    // Whether its window is on the screen now, which an unloaded form's never is.
    bool isShown() const;

    Colour BackColor() const { return backColor_; }
    void setBackColor(Colour colour);
    // The picture drawn at the top-left corner of the client area, over the background.
    const Picture& picture() const { return picture_; }
    void setPicture(const Picture& picture);

    // The frame, for a form that is no overlay.
    BorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(BorderStyle style);
    bool showInTaskbar() const { return showInTaskbar_; }
    void setShowInTaskbar(bool on);
    const Picture& icon() const { return icon_; }
    void setIcon(const Picture& icon);

    // SetWindowRgn / GetWindowRgn. An unset optional removes the region.
    // Fails (false) on a form that is no longer loaded.
    bool SetWindowRgn(const std::optional<Region>& region);
    // SetWindowRgn with the union of a frame's sprites, each a shape at its place, which are
    // exactly the pixels the surface's operations cover. The window system may send the shape
    // straight from the sprites and paint again only the operations that changed; the region
    // itself is made once something asks for it. The list is taken.
    bool setRegionOfSprites(std::vector<PlacedRegion>& sprites);
    const WindowRegion& windowRegion() const;
    // The region copied the way GetWindowRgn copies it: a form without a region copies nothing.
    Region GetWindowRgn() const;
    // While the region is still the sprites it is to be made of: them.
    const std::vector<PlacedRegion>* regionSprites() const
    {
        return regionFromSprites_ ? &regionSprites_ : nullptr;
    }

    // The retained surface.
    bool AutoRedraw() const { return autoRedraw_; }
    void setAutoRedraw(bool on) { autoRedraw_ = on; }
    void Cls();
    void PaintPicture(const Picture& picture, Point at, const Region& clip);
    // Through a shape moved by shapeAt, which is kept as it is (a sprite's). True when the
    // shape lies inside the picture, every pixel of it painted.
    bool PaintPicture(const Picture& picture, Point at, const Region& shape, Point shapeAt);
    void FillRgn(const Region& region, Colour colour);
    const std::vector<RetainedSurface::PaintOp>& surfaceOps() const { return retained_.ops(); }
    RetainedSurface& retained() { return retained_; }
    const RetainedSurface& retained() const { return retained_; }

    // The controls, in the order they were added; the form owns them.
    Label& addLabel(std::string name);
    ImageControl& addImage(std::string name);
    CommandButton& addButton(std::string name);
    Line& addLine(std::string name);
    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
    // A control is to look different (the controls call it).
    void controlChanged(Control& control);

    // The top of the topmost band, shown unless asked not to (SetWindowPos HWND_TOPMOST). A
    // hidden form takes its place there all the same, and shows there once it is shown.
    void raiseToTop(bool show);

    // Shows the form modally and returns once it is hidden or unloaded.
    void showModal();

    // Unloading: the unload request runs, then the form leaves the collection of loaded forms.
    void Unload();
    bool isLoaded() const { return loaded_; }

    // Asked for with every sprite: a kind that nothing derives from is told by its type alone.
    template <class T> T* attachment() const
    {
        if constexpr (std::is_final_v<T>)
            return attachment_ && typeid(*attachment_) == typeid(T)
                       ? static_cast<T*>(attachment_.get())
                       : nullptr;
        else
            return dynamic_cast<T*>(attachment_.get());
    }
    void setAttachment(std::unique_ptr<FormAttachment> a) { attachment_ = std::move(a); }

    // Forms that are loaded, in the order they were loaded.
    static const std::vector<Form*>& loadedForms();

    // The window system's window of the form, and its handle (hWnd).
    NativeWindow& window() const { return *window_; }
    WindowHandle hWnd() const { return window_->handle(); }

    // What the window system hears and hands on: a press of a mouse button, a request to close
    // the window (its close box).
    void mouseDown(const MouseEvent& event) { MouseDown(event); }
    void closeRequested() { Unload(); }

protected:
    // The form's unload request (QueryUnload).
    virtual void QueryUnload() {}
    // The MouseDown event.
    virtual void MouseDown(const MouseEvent&) {}

private:
    template <class C> C& add(std::string name);
    void regionChanged();

    std::string name_;
    Surface surface_;
    std::optional<OverlayOptions> overlay_;
    bool catchesPresses_ = false;
    std::string caption_;
    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = false;
    bool loaded_ = true;
    bool autoRedraw_ = false;
    bool inUnload_ = false;
    Colour backColor_{255, 255, 255};
    Picture picture_;
    BorderStyle borderStyle_ = BorderStyle::None;
    bool showInTaskbar_ = true;
    Picture icon_;
    // The region, or the sprites it is to be made of until something asks for it.
    mutable WindowRegion region_;
    mutable std::vector<PlacedRegion> regionSprites_;
    mutable bool regionFromSprites_ = false;
    RetainedSurface retained_;
    std::vector<std::unique_ptr<Control>> controls_;
    std::unique_ptr<FormAttachment> attachment_;
    // Last: made once the form is whole enough to be read, and gone first.
    std::unique_ptr<NativeWindow> window_;
};

} // namespace kv::platform
