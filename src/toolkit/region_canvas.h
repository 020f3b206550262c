#pragma once
// The region canvas (mod_RGN_UserFunction): a window whose visible shape is the union of the
// sprites drawn since the frame began, made the window's region at the commit; the overlap test
// of two shaped windows; and a window made in one shape.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/form.h"
#include "platform/region.h"

namespace kv::toolkit {

using platform::Form;

// A canvas's state, kept on its form: the accumulated region (none = nothing drawn since the
// canvas was begun or last committed) and the mode. The region is kept as the sprites, each its
// shape's region and a place, and joined only once it is asked for: a frame of sprites joined
// one by one into a region each time cost many times over.
class RGNCanvasState final : public platform::FormAttachment {
public:
    int mode = 0;

    std::optional<platform::Region> accumulated() const;
    bool drawnSince() const { return drawn_; }
    // A sprite's shape, moved to its place.
    void add(const platform::Region& shape, platform::Point at);
    void reset();

    // Whether the surface's operations are the frame's sprites and nothing else, each painted
    // through its whole shape: the accumulated region is then exactly the pixels they cover.
    bool surfaceIsTheSprites(const Form& form) const;
    // A sprite was painted: whether through its whole shape, and how many operations the
    // surface had before and has now.
    void painted(bool wholeShape, std::size_t opsNow, std::size_t opsBefore);
    // The sprites drawn since the canvas was begun or last committed, each a shape at its
    // place (the canvas is then reset).
    void takeSprites(std::vector<platform::PlacedRegion>& sprites);

private:
    mutable std::vector<platform::PlacedRegion> pieces_;
    bool drawn_ = false;
    bool paintedWhole_ = true;
    std::size_t ownOps_ = 0;
    mutable std::optional<platform::Region> made_;
};

// Modes: 1 paints each sprite's picture, 2 paints it and then fills its silhouette, any other
// joins the shape only.
constexpr int kCanvasShapeOnly = 0;
constexpr int kCanvasPictures = 1;
constexpr int kCanvasSilhouettes = 2;

void BeginRGNCanvas(Form& form, int mode, double width, double height);
// Draws shape id with its top-left at (x, y) twips; x and y come back snapped to whole pixels.
void DrawRGNSprite(int id, Form& form, std::int32_t& x, std::int32_t& y,
                   std::optional<platform::Colour> colour = std::nullopt);
// Makes the accumulated region the window's, resets the canvas, then lets pending messages run.
void CommitRGNCanvas(Form& form);
// True only when the two windows' regions meet in more than one rectangle.
bool IsRGNOverlap(const Form& a, const Form& b);
void MakeRGNWindow(int id, Form& form, bool withPicture);

// The canvas state of a form, if it was ever begun.
const RGNCanvasState* canvasState(const Form& form);

} // namespace kv::toolkit
