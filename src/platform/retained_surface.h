#pragma once
// A form's retained drawing surface: the short list of paint operations its window shows, a
// label over them, and what the screen was last asked to show, so that once a frame is done
// only the operations that changed are painted again.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRegion>

#include <vector>

class QPainter;

namespace kv::platform {

class RetainedSurface {
public:
    struct PaintOp {
        QImage picture; // null for a fill
        QColor fill;
        QPoint at; // top-left pixel of the picture
        // The window pixels the operation may touch: the shape, moved by shapeAt. A sprite's
        // shape is the same rectangles wherever it goes, so it is kept once and only moved.
        QRegion shape;
        QPoint shapeAt{};

        QRegion clip() const { return shapeAt.isNull() ? shape : shape.translated(shapeAt); }
        QRect bounds() const { return shape.boundingRect().translated(shapeAt); }
        // Operations that paint the same pixels the same way are the same.
        bool operator==(const PaintOp& o) const
        {
            if (picture.cacheKey() != o.picture.cacheKey() || fill != o.fill || at != o.at)
                return false;
            if (shapeAt == o.shapeAt)
                return shape == o.shape;
            return bounds() == o.bounds() && clip() == o.clip();
        }
    };

    // A windowless control drawn over the surface (a transparent label): a picture with its
    // own transparency, shown while visible, inside the window's region like everything else.
    struct Overlay {
        QImage picture;
        QPoint at;
        bool visible = false;
    };

    void clear() { ops_.clear(); }
    // Each adds an operation unless it would touch no pixel; true when it added one.
    bool paintPicture(const QImage& picture, QPoint at, const QRegion& clip);
    // Through a shape moved by shapeAt. Says whether it added one, and whether the shape lies
    // inside the picture, so that the operation paints every pixel of it.
    enum class Painted { Nothing, Part, WholeShape };
    Painted paintPicture(const QImage& picture, QPoint at, const QRegion& shape, QPoint shapeAt);
    bool fill(const QRegion& region, const QColor& colour);
    const std::vector<PaintOp>& ops() const { return ops_; }
    // The operations the screen was last asked to show.
    const std::vector<PaintOp>& shown() const { return shown_; }

    // The pixels of the operations that differ from those the screen was last asked to show,
    // place by place in the list; the list is then the one shown.
    QRegion takeChanged();
    // The same, kept as the operations: the places in the list of those that are new or
    // differ, and the bounds of the shown ones they replace or that are gone.
    void takeChanged(std::vector<std::size_t>& changedNow, std::vector<QRect>& boundsBefore);

    const Overlay& overlay() const { return overlay_; }
    // Returns the pixels the old and the new label cover.
    QRegion setOverlay(const Overlay& overlay);

    // Paints an area of the window: the background, the operations, then the label.
    void render(QPainter& painter, const QRegion& area, const QColor& background) const;

private:
    std::vector<PaintOp> ops_;
    std::vector<PaintOp> shown_; // what the screen was last asked to show
    Overlay overlay_;
};

// Which operations to paint again, whole and in their order, so that a window that shows the
// shown operations, and nothing else, shows the new ones wherever they lie: those that changed,
// those lying where a changed or gone one lay before (it was over them, or they are new there),
// and every one over one painted again. bounds are the new operations', changed and
// boundsBefore come from takeChanged; again gets one flag per operation.
void opsToPaintAgain(const std::vector<QRect>& bounds, const std::vector<std::size_t>& changed,
                     const std::vector<QRect>& boundsBefore, std::vector<char>& again);

} // namespace kv::platform
