#pragma once
// A form's retained drawing surface: the short list of paint operations its window shows, and
// what the screen was last asked to show, so that once a frame is done only the operations that
// changed are painted again.

#include "geometry.h"
#include "picture.h"
#include "region.h"

#include <cstddef>
#include <vector>

namespace kv::platform {

class RetainedSurface {
public:
    struct PaintOp {
        Picture picture; // null for a fill
        Colour fill;
        Point at; // top-left pixel of the picture
        // The window pixels the operation may touch: the shape, moved by shapeAt. A sprite's
        // shape is the same rectangles wherever it goes, so it is kept once and only moved.
        Region shape;
        Point shapeAt{};

        Region clip() const { return shapeAt.isNull() ? shape : shape.translated(shapeAt); }
        Rect bounds() const { return shape.boundingRect().translated(shapeAt); }
        // Operations that paint the same pixels the same way are the same.
        bool operator==(const PaintOp& o) const
        {
            if (picture.id() != o.picture.id() || fill != o.fill || at != o.at)
                return false;
            if (shapeAt == o.shapeAt)
                return shape == o.shape;
            return bounds() == o.bounds() && clip() == o.clip();
        }
    };

    void clear() { ops_.clear(); }
    // Each adds an operation unless it would touch no pixel; true when it added one.
    bool paintPicture(const Picture& picture, Point at, const Region& clip);
    // Through a shape moved by shapeAt. Says whether it added one, and whether the shape lies
    // inside the picture, so that the operation paints every pixel of it.
    enum class Painted { Nothing, Part, WholeShape };
    Painted paintPicture(const Picture& picture, Point at, const Region& shape, Point shapeAt);
    bool fill(const Region& region, Colour colour);
    const std::vector<PaintOp>& ops() const { return ops_; }
    // The operations the screen was last asked to show.
    const std::vector<PaintOp>& shown() const { return shown_; }

    // The pixels of the operations that differ from those the screen was last asked to show,
    // place by place in the list; the list is then the one shown.
    Region takeChanged();
    // The same, kept as the operations: the places in the list of those that are new or
    // differ, and the bounds of the shown ones they replace or that are gone.
    void takeChanged(std::vector<std::size_t>& changedNow, std::vector<Rect>& boundsBefore);

private:
    std::vector<PaintOp> ops_;
    std::vector<PaintOp> shown_; // what the screen was last asked to show
};

// Which operations to paint again, whole and in their order, so that a window that shows the
// shown operations, and nothing else, shows the new ones wherever they lie: those that changed,
// those lying where a changed or gone one lay before (it was over them, or they are new there),
// and every one over one painted again. bounds are the new operations', changed and
// boundsBefore come from takeChanged; again gets one flag per operation.
void opsToPaintAgain(const std::vector<Rect>& bounds, const std::vector<std::size_t>& changed,
                     const std::vector<Rect>& boundsBefore, std::vector<char>& again);

} // namespace kv::platform
