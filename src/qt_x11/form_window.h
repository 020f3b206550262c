#pragma once
// A form's window on Qt Widgets: the QWidget that shows a form of the forms runtime. It follows
// the form's place, size, visibility, frame, background and controls, takes the form's region
// as its mask or X shape, paints the form's retained surface (straight onto its X window
// through the game's own connection where it can, native_painter.h) with the form's labels
// over it, and hands presses, close requests and the dialog keys back to the form.

#include "platform/form.h"
#include "qt_convert.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

class QEventLoop;
class QTimer;

namespace kv::platform {

class NativePainter;

class FormWindow final : public QWidget, public NativeWindow {
public:
    explicit FormWindow(Form& form);
    ~FormWindow() override;

    Form& form() const { return form_; }

    // NativeWindow
    WindowHandle handle() const override { return static_cast<WindowHandle>(winIdOf()); }
    bool isShown() const override { return isVisible(); }
    void makeOverlay() override;
    void catchPresses() override;
    void geometryChanged() override;
    void visibilityChanged() override;
    void captionChanged() override;
    void backgroundChanged() override;
    void frameChanged() override;
    void controlChanged(Control& control) override;
    void commit(bool withShape, bool regionIsTheSprites) override;
    void surfaceChanged() override;
    void raiseToTop() override;
    void runModal() override;
    void unloaded() override;

    // What the window system's other parts ask of a form's window.
    bool isOverlay() const { return form_.isOverlay(); }
    bool takesInput() const { return !form_.isOverlay() || form_.overlayOptions().takesInput; }
    // The window's rectangle in the X server's pixels.
    QRect nativeRect() const;
    // Puts the window on the pixels the form's twips give.
    void applyGeometry();
    // The part of an area of the window that its region shows.
    QRegion visibleArea(const QRegion& area) const;
    // The pixels of the surface's operations that changed since they were last shown; the
    // operations are then the shown ones.
    QRegion takeChangedOps();
    void takeChangedOps(std::vector<std::size_t>& changedNow, std::vector<Rect>& boundsBefore);
    // The labels drawn over a retained surface, each where it lies.
    struct OverLabel {
        QImage picture;
        QPoint at;
    };
    const std::vector<OverLabel>& overLabels() const { return overLabels_; }
    // Whether a label shows over the surface now (a hidden one keeps its place in the list).
    bool showsOverLabels() const
    {
        return std::any_of(overLabels_.begin(), overLabels_.end(),
                           [](const OverLabel& o) { return !o.picture.isNull(); });
    }
    // Paints an area of a retained surface: the background, the operations, then the labels.
    void renderSurface(class QPainter& painter, const QRegion& area) const;
    void scheduleDamage();
    // Paints what the windows were asked to paint since they were last brought up to date,
    // which otherwise waits until the UI thread next waits for events.
    static void paintPendingDamage();
    // The window system's control of a control of the form's, if it has one.
    QWidget* widgetOf(const Control& control) const
    {
        const auto it = widgets_.find(const_cast<Control*>(&control));
        return it == widgets_.end() ? nullptr : it->second;
    }
    // A press of a window system's mouse button, in the design's numbers (1 left, 2 right, 4
    // middle), at a place in the window's logical pixels.
    void press(int button, Qt::KeyboardModifiers modifiers, QPoint at,
               std::optional<std::uint32_t> time);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QPaintEngine* paintEngine() const override;

private:
    // A form is placed, sized, shown and hidden through the form. QWidget's own would leave
    // the twips and the form's flag behind, and the next screen change would put the window
    // back, so they are not offered.
    using QWidget::hide;
    using QWidget::move;
    using QWidget::resize;
    using QWidget::setGeometry;
    using QWidget::setVisible;
    using QWidget::show;

    WId winIdOf() const { return const_cast<FormWindow*>(this)->winId(); }
    void applyVisibility();
    void applyRegion();
    void repaintArea(const QRegion& area);
    void damageTaken();
    void flushDamage();
    void realise(Control& control);
    void renderLabel(Label& label);

    Form& form_;
    std::unique_ptr<NativePainter> native_;
    bool geometryPending_ = false; // moved while hidden: the window goes there when it shows
    bool skipTaskbarPending_ = false;
    // Counts the changes of the form's visibility, so that a change asked for from another
    // thread is not carried out once a newer one came.
    unsigned visibilityChanges_ = 0;
    bool damagePending_ = false;
    QTimer* damageTimer_ = nullptr;
    QEventLoop* modalLoop_ = nullptr;
    // The window system's control of each control of the form's that has one.
    std::unordered_map<Control*, QWidget*> widgets_;
    std::unordered_map<Label*, std::size_t> overLabelOf_;
    std::vector<OverLabel> overLabels_;
};

// Whether window masks reach the screen on this platform (the offscreen test platform only
// records them).
bool platformAppliesMasks();

// The design's number of a mouse button (1 left, 2 right, 4 middle), or 0 for any other.
int designButton(Qt::MouseButton button);
// The same for an X server's button number (1 left, 2 middle, 3 right).
int designButtonOfX(int xButton);

} // namespace kv::platform
