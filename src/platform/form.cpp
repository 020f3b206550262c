#include "form.h"

#include "form_registry.h"
#include "native_painter.h"
#include "numbers.h"
#include "screen.h"
#include "ui_lock.h"
#include "window_placement.h"
#include "x11.h"
#include "x11_surfaces.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace kv::platform {

bool platformAppliesMasks()
{
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

Form::Form(const QString& name, Surface surface, QWidget* parent)
    : QWidget(parent, Qt::Window), name_(name), surface_(surface)
{
    setWindowTitle(name);
    if (surface_ == Surface::Retained && x11::Surfaces::get()) {
        // Painted straight onto the X window from the paint list: a full-screen form then
        // costs no full-screen bitmap in the process.
        native_ = std::make_unique<NativePainter>(*this);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    FormRegistry::get().loaded.push_back(this);
    ++FormRegistry::get().placementGeneration;
    WindowPlacement::watchScreens();
}

Form::~Form()
{
    // The X window is let go first, while the form is still whole.
    if (native_)
        native_->release();
    if (FormRegistry::get().forget(this))
        WindowPlacement::updateCatcher();
}

std::vector<Form*> Form::loadedForms()
{
    return FormRegistry::get().loaded;
}

void Form::setLeftTwips(double twips)
{
    left_ = twips;
    applyGeometry();
}
void Form::setTopTwips(double twips)
{
    top_ = twips;
    applyGeometry();
}
void Form::setWidthTwips(double twips)
{
    width_ = twips;
    applyGeometry();
}
void Form::setHeightTwips(double twips)
{
    height_ = twips;
    applyGeometry();
}
void Form::moveTwips(double left, double top)
{
    left_ = left;
    top_ = top;
    applyGeometry();
}

QRect Form::pixelRect() const
{
    const ScreenMetrics m = screenMetrics();
    return QRect(twipsToPixels(left_, m.twipsPerPixelX), twipsToPixels(top_, m.twipsPerPixelY),
                 std::max(1, twipsToPixels(width_, m.twipsPerPixelX)),
                 std::max(1, twipsToPixels(height_, m.twipsPerPixelY)));
}

void Form::applyGeometry()
{
    // A hidden overlay is not moved until it shows: the probe is moved onto a monster for every
    // overlap test, several times a frame, and is never shown at all.
    if (overlayWindow_ && !visible_ && !isVisible()) {
        geometryPending_ = true;
        return;
    }
    geometryPending_ = false;
    const QRect r = pixelRect();
    if (geometry() != r)
        setGeometry(r);
    if (this == FormRegistry::get().catchingForm)
        WindowPlacement::updateCatcher();
}

QRect Form::nativeRect() const
{
    const QRect r = pixelRect();
    const qreal dpr = devicePixelRatioF();
    return QRect((QPointF(r.topLeft()) * dpr).toPoint(), (QSizeF(r.size()) * dpr).toSize());
}

void Form::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    WindowPlacement::moved(*this);
}

void Form::makeOverlay(const OverlayOptions& options)
{
    overlayWindow_ = true;
    ++FormRegistry::get().placementGeneration;
    takesInput_ = options.takesInput;
    // Override-redirect: no window manager gives it a frame, the focus, a task bar button or an
    // entry in its window list, or moves it elsewhere; the game stacks it itself.
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                            Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus;
    // Nothing may land on a window that takes no input: the server is told so by an empty
    // input shape, not only Qt.
    if (!options.takesInput)
        flags |= Qt::WindowTransparentForInput;
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    if (!options.takesInput)
        setAttribute(Qt::WA_TransparentForMouseEvents);
    // An alpha channel where a compositor shows the windows: one that takes the whole window
    // and ignores its shape then shows only what is painted. Without one the shape is all
    // that is needed, and a window with alpha would cost the server a copy of it each frame.
    if (options.translucent && x11::composited())
        setAttribute(Qt::WA_TranslucentBackground);
}

void Form::catchPressesOnItsArea()
{
    WindowPlacement::catchPressesOn(*this);
}

void Form::setPointerHiddenOverGame(bool hidden)
{
    WindowPlacement::setPointerHidden(hidden);
}

void Form::setFormVisible(bool visible)
{
    visible_ = visible;
    const unsigned change = ++visibilityChanges_;
    if (!onUiThread()) {
        // The window itself is shown or hidden by the UI thread, in its next turn.
        runOnUiThread([this, change] {
            if (change == visibilityChanges_)
                setFormVisible(visible_);
        });
        return;
    }
    applyVisibility();
    if (!visible && modalLoop_)
        modalLoop_->quit();
}

void Form::applyVisibility()
{
    if (visible_ && loaded_) {
        if (geometryPending_)
            applyGeometry();
        if (native_) {
            native_->rereadPixelRatio();
            // Taken over before it is first mapped, so Qt never hears of its exposures.
            native_->surfaces();
        }
        if (!isVisible() && overlayWindow_ && x11::active()) {
            x11::setOverlayHints(winId());
            if (x11::Surfaces* s = x11::Surfaces::ifOpen())
                s->placeBeforeMap(winId(), WindowPlacement::nativePlayArea());
        }
        show();
    } else {
        hide();
        if (native_)
            native_->forgetShown();
    }
    if (this == FormRegistry::get().catchingForm)
        WindowPlacement::updateCatcher();
}

void Form::setBackColor(const QColor& colour)
{
    if (colour == backColor_)
        return;
    backColor_ = colour;
    repaintArea(rect());
}

bool Form::SetWindowRgn(const std::optional<QRegion>& region)
{
    if (!loaded_)
        return false;
    region_ = region ? WindowRegion::of(*region) : WindowRegion::none();
    regionFromSprites_ = false;
    regionSprites_.clear();
    regionChanged();
    return true;
}

bool Form::setRegionOfSprites(std::vector<PlacedQRegion>& sprites)
{
    if (!loaded_)
        return false;
    regionSprites_.swap(sprites);
    sprites.clear();
    regionFromSprites_ = true;
    regionChanged();
    return true;
}

void Form::regionChanged()
{
    // A new region ends a frame: on X11 the shape and the changed sprites go to the server at
    // once, together.
    if (native_)
        native_->commit(true, regionFromSprites_);
    else
        applyRegion();
}

const WindowRegion& Form::windowRegion() const
{
    if (regionFromSprites_) {
        regionFromSprites_ = false;
        region_ = WindowRegion::of(unionOfQRegions(regionSprites_));
    }
    return region_;
}

QRegion Form::GetWindowRgn() const
{
    const WindowRegion& region = windowRegion();
    return region.kind == WindowRegion::Kind::Shaped ? region.region : QRegion();
}

void Form::applyRegion()
{
    if (!platformAppliesMasks())
        return;
    const WindowRegion& region = windowRegion();
    switch (region.kind) {
    case WindowRegion::Kind::None:
        clearMask();
        break;
    case WindowRegion::Kind::Empty:
        // Qt takes an empty mask for no mask at all, which would show the whole window; a
        // mask that lies wholly outside the window shows nothing.
        setMask(QRegion(-1, -1, 1, 1));
        break;
    case WindowRegion::Kind::Shaped:
        setMask(region.region);
        break;
    }
}

QRegion Form::visibleArea(const QRegion& area) const
{
    const WindowRegion& region = windowRegion();
    switch (region.kind) {
    case WindowRegion::Kind::None:
        return area & rect();
    case WindowRegion::Kind::Empty:
        return {};
    case WindowRegion::Kind::Shaped:
        break;
    }
    return area & region.region;
}

void Form::repaintArea(const QRegion& area)
{
    if (!isVisible())
        return;
    const QRegion visible = visibleArea(area);
    if (visible.isEmpty())
        return;
    // Painting on the X window costs a few requests, so it is done now rather than through a
    // posted update request: a colour change is often followed by a wait without events.
    if (!native_)
        update(visible);
    else
        native_->repaint(visible);
}

void Form::Cls()
{
    retained_.clear();
    scheduleDamage();
}

void Form::PaintPicture(const QImage& picture, QPoint at, const QRegion& clip)
{
    if (retained_.paintPicture(picture, at, clip))
        scheduleDamage();
}

bool Form::PaintPicture(const QImage& picture, QPoint at, const QRegion& shape, QPoint shapeAt)
{
    const RetainedSurface::Painted painted = retained_.paintPicture(picture, at, shape, shapeAt);
    if (painted != RetainedSurface::Painted::Nothing)
        scheduleDamage();
    return painted == RetainedSurface::Painted::WholeShape;
}

void Form::FillRgn(const QRegion& region, const QColor& colour)
{
    if (retained_.fill(region, colour))
        scheduleDamage();
}

// A frame redraws the whole surface (cleared, then every sprite again), but most of it is
// what the screen already shows. Once the frame is done the new list is compared with the
// shown one and only the operations that changed are repainted.
void Form::scheduleDamage()
{
    if (damagePending_)
        return;
    damagePending_ = true;
    if (native_) {
        // On X11 a frame's own new region nearly always brings the window up to date first.
        // Whatever is left is done before the event loop next waits, which costs no timer
        // started and stopped for every frame.
        static const bool hooked = [] {
            QObject::connect(QAbstractEventDispatcher::instance(qApp->thread()),
                             &QAbstractEventDispatcher::aboutToBlock, qApp,
                             &Form::paintPendingDamage);
            return true;
        }();
        Q_UNUSED(hooked);
        auto& pending = FormRegistry::get().withDamage;
        if (std::find(pending.begin(), pending.end(), this) == pending.end())
            pending.push_back(this);
        return;
    }
    if (!onUiThread()) {
        runOnUiThread([this] {
            if (damagePending_)
                flushDamage();
        });
        return;
    }
    // A zero timer rather than a posted call: it runs on the next pass of the event loop
    // without waking it through a pipe, once per frame.
    if (!damageTimer_) {
        damageTimer_ = new QTimer(this);
        damageTimer_->setSingleShot(true);
        damageTimer_->setInterval(0);
        connect(damageTimer_, &QTimer::timeout, this, [this] {
            if (damagePending_)
                flushDamage();
        });
    }
    damageTimer_->start();
}

void Form::paintPendingDamage()
{
    auto& pending = FormRegistry::get().withDamage;
    // A form may ask again while it paints: it goes on a new list. The list keeps its memory
    // from one frame to the next.
    std::vector<Form*> taken;
    taken.swap(pending);
    for (Form* form : taken)
        if (form->damagePending_)
            form->flushDamage();
    taken.clear();
    if (pending.empty())
        pending.swap(taken);
}

void Form::damageTaken()
{
    damagePending_ = false;
    if (damageTimer_)
        damageTimer_->stop();
}

QRegion Form::takeChangedOps()
{
    damageTaken();
    return retained_.takeChanged();
}

void Form::takeChangedOps(std::vector<std::size_t>& changedNow, std::vector<QRect>& boundsBefore)
{
    damageTaken();
    retained_.takeChanged(changedNow, boundsBefore);
}

void Form::flushDamage()
{
    if (native_)
        native_->commit(false);
    else
        repaintArea(takeChangedOps());
}

void Form::setOverlay(const Overlay& overlay)
{
    repaintArea(retained_.setOverlay(overlay));
}

void Form::raiseToTop(bool show)
{
    if (show && !visible_)
        setFormVisible(true);
    // A hidden form takes its place at the top of the band all the same, and shows there
    // once it is shown.
    WindowPlacement::raise(*this);
}

void Form::showModal()
{
    setWindowModality(Qt::ApplicationModal);
    setFormVisible(true);
    raise();
    activateWindow();
    QEventLoop loop;
    modalLoop_ = &loop;
    if (isVisible() && loaded_)
        loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
}

void Form::Unload()
{
    if (!loaded_ || inUnload_)
        return;
    inUnload_ = true;
    QueryUnload();
    loaded_ = false;
    inUnload_ = false;
    FormRegistry::get().unload(this);
    applyVisibility();
    if (modalLoop_)
        modalLoop_->quit();
}

bool Form::event(QEvent* event)
{
    // The overlays' stacking is worked out again after the window shows, hides or is made
    // anew; otherwise every frame would ask Qt about each window again.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WinIdChange:
    case QEvent::PlatformSurface:
        ++FormRegistry::get().placementGeneration;
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void Form::closeEvent(QCloseEvent* event)
{
    event->ignore();
    Unload();
}

QPaintEngine* Form::paintEngine() const
{
    return native_ ? nullptr : QWidget::paintEngine();
}

void Form::paintEvent(QPaintEvent* event)
{
    if (surface_ != Surface::Retained) {
        QWidget::paintEvent(event);
        return;
    }
    const QRegion area = visibleArea(event->region());
    if (area.isEmpty())
        return;
    if (!native_) {
        QPainter painter(this);
        retained_.render(painter, area, backColor_);
        return;
    }
    // Qt is not told of exposures once the window is taken over; one that reached it before
    // is painted with the next update.
    native_->addDirty(area);
    scheduleDamage();
}

} // namespace kv::platform
