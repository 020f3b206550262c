#include "region_canvas.h"

#include "shape_regions.h"
#include "twips.h"

#include "platform/region.h"
#include "platform/screen.h"
#include "platform/services.h"

namespace kv::toolkit {

const RGNCanvasState* canvasState(const Form& form)
{
    return form.attachment<RGNCanvasState>();
}

std::optional<platform::Region> RGNCanvasState::accumulated() const
{
    if (!drawn_)
        return std::nullopt;
    if (!made_) {
        made_ = platform::unionOfRegions(pieces_);
        pieces_.push_back({*made_, {}}); // the sprites drawn next join what is made so far
    }
    return made_;
}

void RGNCanvasState::add(const platform::Region& shape, platform::Point at)
{
    pieces_.push_back({shape, at});
    drawn_ = true;
    made_.reset();
}

void RGNCanvasState::reset()
{
    pieces_.clear();
    drawn_ = false;
    made_.reset();
    paintedWhole_ = true;
    ownOps_ = 0;
}

void RGNCanvasState::takeSprites(std::vector<platform::PlacedRegion>& sprites)
{
    sprites.swap(pieces_);
    reset();
}

void RGNCanvasState::painted(bool wholeShape, std::size_t opsNow, std::size_t opsBefore)
{
    // Something else painted on the surface since the last sprite.
    if (opsBefore != ownOps_)
        paintedWhole_ = false;
    paintedWhole_ = paintedWhole_ && wholeShape;
    ownOps_ = opsNow;
}

bool RGNCanvasState::surfaceIsTheSprites(const Form& form) const
{
    return drawn_ && paintedWhole_ && form.surfaceOps().size() == ownOps_ &&
           (mode == kCanvasPictures || mode == kCanvasSilhouettes);
}

namespace {

RGNCanvasState& stateOf(Form& form)
{
    if (auto* state = form.attachment<RGNCanvasState>())
        return *state;
    // A form that was never begun reads as nothing drawn, mode 0.
    form.setAttachment(std::make_unique<RGNCanvasState>());
    return *form.attachment<RGNCanvasState>();
}

} // namespace

void BeginRGNCanvas(Form& form, int mode, double width, double height)
{
    if (RGNDataLoaded != -1) {
        LoadRGNData();
        RGNDataLoaded = -1;
    }
    RGNCanvasState& state = stateOf(form);
    state.reset();
    state.mode = mode;
    form.setLeftTwips(0);
    form.setTopTwips(0);
    form.setAutoRedraw(true);
    form.setWidthTwips(width == -1 ? platform::screenWidthTwips() : width);
    form.setHeightTwips(height == -1 ? GetFullScreenHeight() : height);
    form.Cls();
}

void DrawRGNSprite(int id, Form& form, std::int32_t& x, std::int32_t& y,
                   std::optional<platform::Colour> colour)
{
    x = PixelToTwipsX(TwipsToPixelX(x));
    y = PixelToTwipsY(TwipsToPixelY(y));
    RGNCanvasState& state = stateOf(form);
    const bool firstOfFrame = !state.drawnSince();
    // AddRGNSprite's union, made once for the whole frame at the commit. The sprite is its
    // shape's region kept once, moved to its place; nothing is made for it here.
    const platform::Region& shape = shapeAtOrigin(id);
    const platform::Point at{TwipsToPixelX(x), TwipsToPixelY(y)};
    state.add(shape, at);
    const int mode = state.mode;
    if (mode == kCanvasPictures || mode == kCanvasSilhouettes) {
        if (firstOfFrame)
            form.Cls();
        const std::size_t before = form.surfaceOps().size();
        // The picture covers the sprite when the shape lies inside it; a silhouette covers it
        // anyway.
        const bool pictureCovers = paintPictureThrough(id, form, at, shape);
        const bool whole = mode == kCanvasSilhouettes || pictureCovers;
        if (mode == kCanvasSilhouettes)
            form.FillRgn(shape.translated(at), colour.value_or(form.BackColor()));
        state.painted(whole, form.surfaceOps().size(), before);
    }
}

void CommitRGNCanvas(Form& form)
{
    RGNCanvasState& state = stateOf(form);
    // Reset before the messages run, so that a handler that draws in there starts a new frame.
    if (state.surfaceIsTheSprites(form)) {
        // The window makes the union itself, only once something asks for it.
        thread_local std::vector<platform::PlacedRegion> sprites;
        state.takeSprites(sprites);
        form.setRegionOfSprites(sprites);
    } else {
        const std::optional<platform::Region> h = state.accumulated();
        state.reset();
        form.SetWindowRgn(h);
    }
    platform::services().processEvents();
}

bool IsRGNOverlap(const Form& a, const Form& b)
{
    // Asked for every monster in every frame, mostly while there is no ink at all: a window
    // without a region or with an empty one overlaps nothing, and the intersection is not made,
    // only its kind asked.
    using platform::WindowRegion;
    const WindowRegion& wa = a.windowRegion();
    if (wa.kind != WindowRegion::Kind::Shaped)
        return false;
    const WindowRegion& wb = b.windowRegion();
    if (wb.kind != WindowRegion::Kind::Shaped)
        return false;
    const platform::Point offset{TwipsToPixelX(b.leftTwips() - a.leftTwips()),
                                 TwipsToPixelY(b.topTwips() - a.topTwips())};
    return platform::intersectionKind(wa.region, wb.region, offset) == platform::COMPLEXREGION;
}

void MakeRGNWindow(int id, Form& form, bool withPicture)
{
    ShapeRGNWindow(id, form, withPicture ? 7 : 3, 0, 0, false);
}

} // namespace kv::toolkit
