#pragma once
// A top-level window as the game's forms know it: position and size in twips, visibility, a
// background colour, a window region with three states, a retained drawing surface kept as a
// short list of paint operations, and the load/unload life of a form. Its surface, the
// native painter of its X window and the placement of the game's windows are classes of their
// own (retained_surface.h, native_painter.h, window_placement.h), over one registry of the
// forms (form_registry.h).

#include "qt_region.h"
#include "retained_surface.h"

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <vector>

class QEventLoop;
class QTimer;

namespace kv::platform {

class NativePainter;
class WindowPlacement;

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
    QRegion region; // in the window's own pixels; meaningful only when Shaped

    static WindowRegion none() { return {}; }
    static WindowRegion of(const QRegion& r)
    {
        return r.isEmpty() ? WindowRegion{Kind::Empty, {}} : WindowRegion{Kind::Shaped, r};
    }
    bool operator==(const WindowRegion&) const = default;
};

class Form : public QWidget {
    Q_OBJECT
public:
    enum class Surface {
        Retained, // drawn from the paint-operation list; no full-window bitmap on X11
        Widgets,  // an ordinary window of child widgets
    };
    using PaintOp = RetainedSurface::PaintOp;

    Form(const QString& name, Surface surface, QWidget* parent = nullptr);
    ~Form() override;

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
    bool isOverlay() const { return overlayWindow_; }
    // While the game hides the system pointer, every press on this form's screen area comes
    // to it, also where nothing of it shows (for the play field).
    void catchPressesOnItsArea();

    // The system pointer hidden over the game's windows (and the area that catches presses),
    // and shown again.
    static void setPointerHiddenOverGame(bool hidden);

    QString Name() const { return name_; }

    // Position and size in twips, kept as set; the window sits on the whole pixels they give.
    // The words differ from QWidget's pixel ones (width(), move()), whose setters a form does
    // not offer (below), so a twips value and a pixel value cannot be taken for one another.
    double leftTwips() const { return left_; }
    double topTwips() const { return top_; }
    double widthTwips() const { return width_; }
    double heightTwips() const { return height_; }
    void setLeftTwips(double twips);
    void setTopTwips(double twips);
    void setWidthTwips(double twips);
    void setHeightTwips(double twips);
    void moveTwips(double left, double top);
    // The window's rectangle in pixels.
    QRect pixelRect() const;

    // Whether the form is to show (its Visible property); isVisible() says whether the window
    // is on the screen now, which an unloaded form never is.
    bool formVisible() const { return visible_; }
    void setFormVisible(bool visible);

    QColor BackColor() const { return backColor_; }
    void setBackColor(const QColor& colour);

    // SetWindowRgn / GetWindowRgn. An unset optional removes the region.
    // Fails (false) on a form that is no longer loaded.
    bool SetWindowRgn(const std::optional<QRegion>& region);
    // SetWindowRgn with the union of a frame's sprites, each a shape at its place, which are
    // exactly the pixels the surface's operations cover. On X11 the shape goes to the server
    // straight from the sprites and only the operations that changed are painted again, whole;
    // the region itself is made once something asks for it. The list is taken.
    bool setRegionOfSprites(std::vector<PlacedQRegion>& sprites);
    const WindowRegion& windowRegion() const;
    // The region copied the way GetWindowRgn copies it: a form without a region copies nothing.
    QRegion GetWindowRgn() const;

    // The retained surface.
    bool AutoRedraw() const { return autoRedraw_; }
    void setAutoRedraw(bool on) { autoRedraw_ = on; }
    void Cls();
    void PaintPicture(const QImage& picture, QPoint at, const QRegion& clip);
    // Through a shape moved by shapeAt, which is kept as it is (a sprite's). True when the
    // shape lies inside the picture, every pixel of it painted.
    bool PaintPicture(const QImage& picture, QPoint at, const QRegion& shape, QPoint shapeAt);
    void FillRgn(const QRegion& region, const QColor& colour);
    const std::vector<PaintOp>& surfaceOps() const { return retained_.ops(); }

    // A windowless control drawn over the surface (a transparent label).
    using Overlay = RetainedSurface::Overlay;
    void setOverlay(const Overlay& overlay);
    const Overlay& overlay() const { return retained_.overlay(); }

    // The top of the topmost band, shown unless asked not to (SetWindowPos HWND_TOPMOST).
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
    static std::vector<Form*> loadedForms();

    // Paints what the forms were asked to paint since they were last brought up to date, which
    // otherwise waits until the UI thread next waits for events (for a tick of another thread).
    static void paintPendingDamage();

protected:
    // The form's unload request (QueryUnload); closing the window raises it too.
    virtual void QueryUnload() {}
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    QPaintEngine* paintEngine() const override;

private:
    // A form is placed, sized, shown and hidden through the calls above. QWidget's own would
    // leave the twips and the form's flag behind, and the next screen change would put the
    // window back, so they are not offered on a form.
    using QWidget::hide;
    using QWidget::move;
    using QWidget::resize;
    using QWidget::setGeometry;
    using QWidget::setVisible;
    using QWidget::show;

    // The painter and the placement work on the form's window with the form's own state.
    friend class NativePainter;
    friend class WindowPlacement;

    QRect nativeRect() const;
    void applyGeometry();
    void applyRegion();
    void applyVisibility();
    void repaintArea(const QRegion& area);
    void scheduleDamage();
    void regionChanged();
    void damageTaken();
    QRegion takeChangedOps();
    void takeChangedOps(std::vector<std::size_t>& changedNow, std::vector<QRect>& boundsBefore);
    void flushDamage();
    QRegion visibleArea(const QRegion& area) const;

    QString name_;
    Surface surface_;
    bool overlayWindow_ = false;
    bool takesInput_ = true;
    // Set when the form is painted straight onto its X window.
    std::unique_ptr<NativePainter> native_;
    bool geometryPending_ = false; // moved while hidden: the window goes there when it shows
    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = false;
    // Counts the changes of visible_, so that a change asked for from another thread is not
    // carried out once a newer one came.
    unsigned visibilityChanges_ = 0;
    bool loaded_ = true;
    bool autoRedraw_ = false;
    bool inUnload_ = false;
    QColor backColor_{Qt::white};
    // The region, or the sprites it is to be made of until something asks for it.
    mutable WindowRegion region_;
    mutable std::vector<PlacedQRegion> regionSprites_;
    mutable bool regionFromSprites_ = false;
    RetainedSurface retained_;
    bool damagePending_ = false;
    class QTimer* damageTimer_ = nullptr;
    std::unique_ptr<FormAttachment> attachment_;
    QEventLoop* modalLoop_ = nullptr;
};

// Whether window masks reach the screen on this platform (the offscreen test platform only
// records them).
bool platformAppliesMasks();

} // namespace kv::platform
