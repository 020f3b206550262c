/*
 * Keeps a form's state and tells its window of each change: a setter stores first and notifies
 * second, so the window reads the new value when it looks back at the form. Painting goes to the
 * retained surface, and the window hears of it only if something was painted; setting a region
 * then commits shape and surface as one frame. A list shared by the forms holds those that are
 * loaded, from construction until Unload() or destruction.
 */
#include "form.h"

#include "numbers.h"
#include "screen.h"

#include <algorithm>
#include <utility>

namespace kv::platform {

namespace {

// Built on first use, so it is ready even for a form constructed during static initialisation.
std::vector<Form*>& loaded()
{
    static std::vector<Form*> forms;
    return forms;
}

void forget(Form* form)
{
    auto& forms = loaded();
    forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

} // namespace

// The window comes last because createWindow() is handed this form, whose caption and place in the
// list are then set. A derived class is not yet constructed at that point, so its overrides do not
// run.
Form::Form(std::string name, Surface surface) : name_(std::move(name)), surface_(surface)
{
    caption_ = name_;
    loaded().push_back(this);
    window_ = windowSystem().createWindow(*this);
}

Form::~Form()
{
    // The window goes first, while the form is still whole.
    window_.reset();
    // Finds nothing to remove if Unload() has already run.
    forget(this);
}

// This is the live list: creating, unloading or destroying a form alters it, so a loop that may do
// that has to walk a copy.
const std::vector<Form*>& Form::loadedForms()
{
    return loaded();
}

void Form::makeOverlay(const OverlayOptions& options)
{
    overlay_ = options;
    window_->makeOverlay();
}

const Form::OverlayOptions& Form::overlayOptions() const
{
    static const OverlayOptions none;
    return overlay_ ? *overlay_ : none;
}

void Form::catchPressesOnItsArea()
{
    catchesPresses_ = true;
    window_->catchPresses();
}

void Form::setCaption(std::string caption)
{
    caption_ = std::move(caption);
    window_->captionChanged();
}

void Form::setLeftTwips(double twips)
{
    left_ = twips;
    window_->geometryChanged();
}
void Form::setTopTwips(double twips)
{
    top_ = twips;
    window_->geometryChanged();
}
void Form::setWidthTwips(double twips)
{
    width_ = twips;
    window_->geometryChanged();
}
void Form::setHeightTwips(double twips)
{
    height_ = twips;
    window_->geometryChanged();
}
// Both coordinates are stored before the one notification, so the window never sees the new left
// with the old top.
void Form::moveTwips(double left, double top)
{
    left_ = left;
    top_ = top;
    window_->geometryChanged();
}

// A form of zero size, as it is when new, still gives a rectangle of 1 by 1 pixel.
Rect Form::pixelRect() const
{
    const ScreenMetrics m = screenMetrics();
    return {twipsToPixels(left_, m.twipsPerPixelX), twipsToPixels(top_, m.twipsPerPixelY),
            std::max(1, twipsToPixels(width_, m.twipsPerPixelX)),
            std::max(1, twipsToPixels(height_, m.twipsPerPixelY))};
}

void Form::setFormVisible(bool visible)
{
    visible_ = visible;
    window_->visibilityChanged();
}

bool Form::isShown() const
{
    return loaded_ && window_->isShown();
}

void Form::setBackColor(Colour colour)
{
    if (colour == backColor_)
        return;
    backColor_ = colour;
    window_->backgroundChanged();
}

void Form::setPicture(const Picture& picture)
{
    picture_ = picture;
    window_->backgroundChanged();
}

void Form::setBorderStyle(BorderStyle style)
{
    borderStyle_ = style;
    window_->frameChanged();
}

void Form::setShowInTaskbar(bool on)
{
    showInTaskbar_ = on;
    window_->frameChanged();
}

void Form::setIcon(const Picture& icon)
{
    icon_ = icon;
    window_->frameChanged();
}

bool Form::SetWindowRgn(const std::optional<Region>& region)
{
    if (!loaded_)
        return false;
    // An unset optional gives None, which shows the whole window; a region without pixels gives
    // Empty, which shows nothing.
    region_ = region ? WindowRegion::of(*region) : WindowRegion::none();
    regionFromSprites_ = false;
    regionSprites_.clear();
    regionChanged();
    return true;
}

bool Form::setRegionOfSprites(std::vector<PlacedRegion>& sprites)
{
    if (!loaded_)
        return false;
    // Swapping copies no sprites and gives the caller the previous list's storage, emptied, to
    // fill for the next frame. When the form is unloaded the caller's list stays as it was.
    regionSprites_.swap(sprites);
    sprites.clear();
    regionFromSprites_ = true;
    regionChanged();
    return true;
}

void Form::regionChanged()
{
    // A new region ends a frame: the window takes the shape and the surface together.
    window_->commit(true, regionFromSprites_);
}

// The union is made at the first request and kept. From then on regionSprites() returns null, so
// asking early costs the window its chance to work from the sprites.
const WindowRegion& Form::windowRegion() const
{
    if (regionFromSprites_) {
        regionFromSprites_ = false;
        region_ = WindowRegion::of(unionOfRegions(regionSprites_));
    }
    return region_;
}

// None and Empty both come back as a default Region; windowRegion() tells them apart.
Region Form::GetWindowRgn() const
{
    const WindowRegion& region = windowRegion();
    return region.kind == WindowRegion::Kind::Shaped ? region.region : Region();
}

void Form::Cls()
{
    retained_.clear();
    window_->surfaceChanged();
}

void Form::PaintPicture(const Picture& picture, Point at, const Region& clip)
{
    if (retained_.paintPicture(picture, at, clip))
        window_->surfaceChanged();
}

bool Form::PaintPicture(const Picture& picture, Point at, const Region& shape, Point shapeAt)
{
    const RetainedSurface::Painted painted = retained_.paintPicture(picture, at, shape, shapeAt);
    if (painted != RetainedSurface::Painted::Nothing)
        window_->surfaceChanged();
    // A shape painted only in part still changes the surface, yet returns false.
    return painted == RetainedSurface::Painted::WholeShape;
}

void Form::FillRgn(const Region& region, Colour colour)
{
    if (retained_.fill(region, colour))
        window_->surfaceChanged();
}

// Controls live on the heap, so the returned reference stays valid as the list grows.
template <class C> C& Form::add(std::string name)
{
    auto control = std::make_unique<C>(*this, std::move(name));
    C& made = *control;
    controls_.push_back(std::move(control));
    window_->controlChanged(made);
    return made;
}

Label& Form::addLabel(std::string name)
{
    return add<Label>(std::move(name));
}
ImageControl& Form::addImage(std::string name)
{
    return add<ImageControl>(std::move(name));
}
CommandButton& Form::addButton(std::string name)
{
    return add<CommandButton>(std::move(name));
}
Line& Form::addLine(std::string name)
{
    return add<Line>(std::move(name));
}

void Form::controlChanged(Control& control)
{
    window_->controlChanged(control);
}

void Form::raiseToTop(bool show)
{
    if (show && !visible_)
        setFormVisible(true);
    window_->raiseToTop();
}

void Form::showModal()
{
    setFormVisible(true);
    if (loaded_)
        window_->runModal();
}

void Form::Unload()
{
    if (!loaded_ || inUnload_)
        return;
    // A QueryUnload() that calls Unload() again returns at once instead of recursing. The form
    // still counts as loaded while it runs; the window is told last, when isLoaded() is already
    // false.
    inUnload_ = true;
    QueryUnload();
    loaded_ = false;
    inUnload_ = false;
    forget(this);
    window_->unloaded();
}

// Defined beside the form it tells, which its controls need not know.
void Control::changed()
{
    owner_.controlChanged(*this);
}

} // namespace kv::platform
