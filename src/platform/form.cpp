#include "form.h"

#include "numbers.h"
#include "screen.h"
#include "x11.h"
#include "x11_catcher.h"
#include "x11_surfaces.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kv::platform {

namespace {

std::vector<Form*>& registry()
{
    static std::vector<Form*> forms;
    return forms;
}

void forget(Form* form)
{
    auto& forms = registry();
    forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

// The forms on X11 whose windows are to be brought up to date before the event loop waits.
std::vector<Form*>& formsWithDamage()
{
    static std::vector<Form*> forms;
    return forms;
}

// The topmost band, bottom to top: the forms in the order they were last brought to its top.
std::vector<Form*>& topmostBand()
{
    static std::vector<Form*> band;
    return band;
}

// The form whose area catches every press while the game hides the pointer, and whether it
// does so now.
Form* g_catchingForm = nullptr;
bool g_pointerHidden = false;
// Counts the changes of the screens, after which every form reads its pixel ratio again.
int g_screenGeneration = 0;

// Groups the rectangles of an area into a few boxes, one per cluster of nearby rectangles, so
// that a frame of scattered sprites costs one small image per sprite rather than one per band.
std::vector<QRect> clusters(const QRegion& area)
{
    constexpr int kGap = 8;
    std::vector<QRect> boxes;
    for (const QRect& r : area) {
        QRect box = r;
        bool merged = true;
        while (merged) {
            merged = false;
            for (auto it = boxes.begin(); it != boxes.end(); ++it) {
                if (it->adjusted(-kGap, -kGap, kGap, kGap).intersects(box)) {
                    box |= *it;
                    boxes.erase(it);
                    merged = true;
                    break;
                }
            }
        }
        boxes.push_back(box);
    }
    return boxes;
}

// A tile drawn in logical pixels, at the size of the native pixels it covers: each native
// pixel takes the logical one whose rounded edges hold it, as the window's shape does.
QImage widened(const QImage& tile, QPoint logicalTopLeft, const QRect& native, qreal dpr)
{
    if (native.size() == tile.size())
        return tile;
    auto logicalOf = [dpr](int n) {
        int l = static_cast<int>(std::floor(n / dpr));
        while (qRound((l + 1) * dpr) <= n)
            ++l;
        return l;
    };
    std::vector<int> columns(static_cast<std::size_t>(native.width()));
    for (int x = 0; x < native.width(); ++x)
        columns[static_cast<std::size_t>(x)] =
            std::clamp(logicalOf(native.left() + x) - logicalTopLeft.x(), 0, tile.width() - 1);
    QImage out(native.size(), QImage::Format_RGB32);
    for (int y = 0; y < native.height(); ++y) {
        const int from =
            std::clamp(logicalOf(native.top() + y) - logicalTopLeft.y(), 0, tile.height() - 1);
        const auto* in = reinterpret_cast<const QRgb*>(tile.constScanLine(from));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < native.width(); ++x)
            row[x] = in[columns[static_cast<std::size_t>(x)]];
    }
    return out;
}

} // namespace

// A window manager moves windows to keep some of each on a screen that shrank, and leaves them
// there when it grows again; a screen may also go and come back as a new one, or shrink and
// grow back before Qt has looked at it. So the game's windows without a frame are put back in
// their places once the screens have changed (at once, queued so that the screen's metrics are
// read afresh first, and again a little later, as a window manager may still be at work), and
// when one is moved away while the screen holds its place. A window manager that keeps moving
// one away is left to it after a few tries in a row.
namespace {
struct Placement {
    QTimer* soon = nullptr;
    QTimer* settled = nullptr;
    int refusedMoves = 0;
    QElapsedTimer lastTry;
};
Placement& placement()
{
    static Placement p;
    return p;
}
constexpr int kMovesTriedAgainstTheWindowManager = 3;
constexpr qint64 kFightMs = 2000;
} // namespace

void Form::placeAll(bool afterMove)
{
    bool moved = false;
    for (Form* form : registry()) {
        if (!form->isVisible())
            continue;
        form->applyGeometry();
        // Only a window without a frame has its client area where the frame goes.
        if (x11::active() && form->overlayWindow_)
            moved = x11::placeWindow(form->winId(), form->nativeRect()) || moved;
    }
    // Tries seconds apart are not a fight: the window manager let the last one be.
    Placement& p = placement();
    if (!afterMove || !p.lastTry.isValid() || p.lastTry.elapsed() > kFightMs)
        p.refusedMoves = 0;
    if (afterMove && moved) {
        ++p.refusedMoves;
        p.lastTry.start();
    }
}

void Form::watchScreens()
{
    Placement& p = placement();
    if (p.soon || !qGuiApp)
        return;
    p.soon = new QTimer(qGuiApp);
    p.soon->setSingleShot(true);
    p.soon->setInterval(100);
    QObject::connect(p.soon, &QTimer::timeout, qGuiApp, [] { placeAll(true); });
    p.settled = new QTimer(qGuiApp);
    p.settled->setSingleShot(true);
    p.settled->setInterval(500);
    QObject::connect(p.settled, &QTimer::timeout, qGuiApp, [] { placeAll(false); });
    auto changed = [] {
        ++g_screenGeneration;
        QTimer::singleShot(0, qGuiApp, [] { placeAll(false); });
        placement().settled->start();
    };
    auto watch = [changed](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, qGuiApp, changed);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp,
                     [watch, changed](QScreen* screen) {
                         watch(screen);
                         changed();
                     });
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, qGuiApp, changed);
    for (QScreen* screen : QGuiApplication::screens())
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, qGuiApp,
                         [] { ++g_screenGeneration; });
}

void Form::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!isVisible() || !overlayWindow_ || !x11::active())
        return;
    const QRect place = pixelRect();
    const QScreen* on = screen();
    Placement& p = placement();
    const bool fighting = p.refusedMoves >= kMovesTriedAgainstTheWindowManager &&
                          p.lastTry.isValid() && p.lastTry.elapsed() <= kFightMs;
    if (pos() != place.topLeft() && on && on->geometry().contains(place) && p.soon && !fighting)
        p.soon->start();
}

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
        nativeSurface_ = true;
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    registry().push_back(this);
    watchScreens();
}

Form::~Form()
{
    if (adopted_)
        if (x11::Surfaces* s = x11::Surfaces::ifOpen())
            s->release(adopted_);
    forget(this);
    auto& pending = formsWithDamage();
    pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
    auto& band = topmostBand();
    band.erase(std::remove(band.begin(), band.end(), this), band.end());
    if (g_catchingForm == this) {
        g_catchingForm = nullptr;
        updateCatcher();
    }
}

std::vector<Form*> Form::loadedForms() { return registry(); }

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
    if (this == g_catchingForm)
        updateCatcher();
}

void Form::refreshPixelRatio()
{
    // Reading it goes through the window and its screen; it changes only with the screens.
    if (dprGeneration_ == g_screenGeneration)
        return;
    dpr_ = devicePixelRatioF();
    dprGeneration_ = g_screenGeneration;
}

QRect Form::nativeRect() const
{
    const QRect r = pixelRect();
    const qreal dpr = devicePixelRatioF();
    return QRect((QPointF(r.topLeft()) * dpr).toPoint(), (QSizeF(r.size()) * dpr).toSize());
}

void Form::makeOverlay(const OverlayOptions& options)
{
    overlayWindow_ = true;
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
    g_catchingForm = this;
    if (x11::PressCatcher* catcher = x11::PressCatcher::get()) {
        catcher->onPress = [](const x11::PressCatcher::Press& press) {
            Form* form = g_catchingForm;
            if (!form)
                return;
            Qt::MouseButton button = Qt::NoButton;
            switch (press.button) {
            case 1:
                button = Qt::LeftButton;
                break;
            case 2:
                button = Qt::MiddleButton;
                break;
            case 3:
                button = Qt::RightButton;
                break;
            case 8:
                button = Qt::BackButton;
                break;
            case 9:
                button = Qt::ForwardButton;
                break;
            default:
                return; // the wheel
            }
            // Handled from the event loop, as a press on the form itself would be: the handler
            // may run nested loops of its own.
            QMetaObject::invokeMethod(
                form,
                [form, press, button] {
                    // A modal dialog takes the presses meant for the windows it blocks.
                    if (QGuiApplication::modalWindow())
                        return;
                    const QPointF global = QPointF(press.rootPos) / form->devicePixelRatioF();
                    QMouseEvent event(QEvent::MouseButtonPress, global - QPointF(form->pos()),
                                      global, button, button, Qt::NoModifier);
                    event.setTimestamp(press.time);
                    QCoreApplication::sendEvent(form, &event);
                },
                Qt::QueuedConnection);
        };
    }
    updateCatcher();
}

void Form::setPointerHiddenOverGame(bool hidden)
{
    g_pointerHidden = hidden;
    for (Form* form : registry()) {
        if (!form->overlayWindow_ || !form->takesInput_)
            continue;
        if (hidden)
            form->setCursor(Qt::BlankCursor);
        else
            form->unsetCursor();
    }
    updateCatcher();
}

void Form::updateCatcher()
{
    x11::PressCatcher* catcher = x11::active() ? x11::PressCatcher::get() : nullptr;
    if (!catcher)
        return;
    Form* form = g_catchingForm;
    const bool wanted = form && g_pointerHidden && form->loaded_ && form->visible_ && form->isVisible();
    if (form)
        catcher->place(form->nativeRect());
    if (wanted == catcher->mapped())
        return;
    if (wanted)
        if (x11::Surfaces* s = x11::Surfaces::ifOpen())
            s->placeBeforeMap(catcher->window());
    catcher->setMapped(wanted);
    if (wanted)
        restackOverlays();
}

void Form::setFormVisible(bool visible)
{
    visible_ = visible;
    applyVisibility();
    if (!visible && modalLoop_)
        modalLoop_->quit();
}

void Form::applyVisibility()
{
    if (visible_ && loaded_) {
        if (geometryPending_)
            applyGeometry();
        dprGeneration_ = -1;
        // Taken over before it is first mapped, so Qt never hears of its exposures.
        if (nativeSurface_)
            surfaces();
        if (!isVisible() && overlayWindow_ && x11::active()) {
            x11::setOverlayHints(winId());
            if (x11::Surfaces* s = x11::Surfaces::ifOpen())
                s->placeBeforeMap(winId());
        }
        show();
    } else {
        hide();
        stable_ = QRegion();
        dirty_ = QRegion();
    }
    if (this == g_catchingForm)
        updateCatcher();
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
    // A new region ends a frame: on X11 the shape and the changed sprites go to the server at
    // once, together.
    if (nativeSurface_)
        commitNative(true);
    else
        applyRegion();
    return true;
}

QRegion Form::GetWindowRgn() const
{
    return region_.kind == WindowRegion::Kind::Shaped ? region_.region : QRegion();
}

void Form::applyRegion()
{
    if (!platformAppliesMasks())
        return;
    switch (region_.kind) {
    case WindowRegion::Kind::None:
        clearMask();
        break;
    case WindowRegion::Kind::Empty:
        // Qt takes an empty mask for no mask at all, which would show the whole window; a
        // mask that lies wholly outside the window shows nothing.
        setMask(QRegion(-1, -1, 1, 1));
        break;
    case WindowRegion::Kind::Shaped:
        setMask(region_.region);
        break;
    }
}

QRegion Form::visibleArea(const QRegion& area) const
{
    switch (region_.kind) {
    case WindowRegion::Kind::None:
        return area & rect();
    case WindowRegion::Kind::Empty:
        return {};
    case WindowRegion::Kind::Shaped:
        break;
    }
    return area & region_.region;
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
    if (!nativeSurface_) {
        update(visible);
    } else if (x11::Surfaces* s = surfaces()) {
        refreshPixelRatio();
        // What is not on the screen yet is painted whole by the next update.
        paintNative(*s, visible & stable_);
        s->flush();
    }
}

void Form::Cls()
{
    ops_.clear();
    scheduleDamage();
}

void Form::PaintPicture(const QImage& picture, QPoint at, const QRegion& clip)
{
    const QRegion area = clip & QRect(at, picture.size());
    if (area.isEmpty())
        return;
    ops_.push_back({picture, {}, at, area});
    scheduleDamage();
}

void Form::FillRgn(const QRegion& region, const QColor& colour)
{
    if (region.isEmpty())
        return;
    ops_.push_back({{}, colour, {}, region});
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
    if (nativeSurface_) {
        // On X11 a frame's own new region nearly always brings the window up to date first.
        // Whatever is left is done before the event loop next waits, which costs no timer
        // started and stopped for every frame.
        static const bool hooked = [] {
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                             qApp, [] {
                                 for (Form* form : std::exchange(formsWithDamage(), {}))
                                     if (form->damagePending_)
                                         form->flushDamage();
                             });
            return true;
        }();
        Q_UNUSED(hooked);
        auto& pending = formsWithDamage();
        if (std::find(pending.begin(), pending.end(), this) == pending.end())
            pending.push_back(this);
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

QRegion Form::takeChangedOps()
{
    damagePending_ = false;
    if (damageTimer_)
        damageTimer_->stop();
    QRegion damage;
    const std::size_t n = std::max(ops_.size(), shown_.size());
    for (std::size_t i = 0; i < n; ++i) {
        const PaintOp* now = i < ops_.size() ? &ops_[i] : nullptr;
        const PaintOp* was = i < shown_.size() ? &shown_[i] : nullptr;
        if (now && was && *now == *was)
            continue;
        if (now)
            damage += now->clip;
        if (was)
            damage += was->clip;
    }
    shown_ = ops_;
    return damage;
}

void Form::flushDamage()
{
    if (nativeSurface_)
        commitNative(false);
    else
        repaintArea(takeChangedOps());
}

x11::Surfaces* Form::surfaces()
{
    x11::Surfaces* s = x11::Surfaces::ifOpen();
    if (!s)
        return nullptr;
    // Qt makes a new X window when it has to (new window flags); the new one is taken over
    // and painted whole.
    const WId id = winId();
    if (id != adopted_) {
        if (adopted_)
            s->release(adopted_);
        s->adopt(id, *this);
        adopted_ = id;
        stable_ = QRegion();
    }
    return s;
}

// Brings the X window up to date: with a new region, the shape, and then every pixel that
// changed, that the shape uncovered or that the server asked for since.
void Form::commitNative(bool withShape)
{
    x11::Surfaces* s = surfaces();
    if (!s)
        return;
    refreshPixelRatio();
    s->pollUnlessRecent();
    const QRegion changed = takeChangedOps();
    std::uint32_t shapeSequence = 0;
    if (withShape) {
        const bool shaped = region_.kind != WindowRegion::Kind::None;
        shapeSequence = s->setShape(winId(), shaped, shaped ? toNative(region_.region) : QRegion());
    }
    if (!isVisible()) {
        stable_ = QRegion();
        dirty_ = QRegion();
    } else {
        const QRegion target = visibleArea(rect());
        const QRegion area = ((changed | dirty_) & target) | (target - stable_);
        paintNative(*s, area);
        if (withShape)
            s->paintedAfterShape(winId(), shapeSequence, toNative(area));
        stable_ = target;
        dirty_ = QRegion();
    }
    s->flush();
    s->frameSent();
}

void Form::exposed(const QRegion& nativeArea)
{
    const qreal dpr = devicePixelRatioF();
    QRegion area;
    for (const QRect& r : nativeArea) {
        const int left = static_cast<int>(std::floor(r.left() / dpr));
        const int top = static_cast<int>(std::floor(r.top() / dpr));
        const int right = static_cast<int>(std::ceil((r.right() + 1) / dpr));
        const int bottom = static_cast<int>(std::ceil((r.bottom() + 1) / dpr));
        area += QRect(left, top, right - left, bottom - top);
    }
    dirty_ += area;
    scheduleDamage();
}

QRegion Form::toNative(const QRegion& area) const
{
    const qreal dpr = dpr_;
    if (dpr == 1.0)
        return area;
    QRegion native;
    for (const QRect& r : area) {
        const int left = qRound(r.left() * dpr), top = qRound(r.top() * dpr);
        native += QRect(left, top, qRound((r.right() + 1) * dpr) - left, qRound((r.bottom() + 1) * dpr) - top);
    }
    return native;
}

void Form::setOverlay(const Overlay& overlay)
{
    QRegion damage;
    if (overlay_.visible)
        damage += QRect(overlay_.at, overlay_.picture.size());
    overlay_ = overlay;
    if (overlay_.visible)
        damage += QRect(overlay_.at, overlay_.picture.size());
    repaintArea(damage);
}

void Form::raiseToTop(bool show)
{
    if (show && !visible_)
        setFormVisible(true);
    if (!isVisible())
        return;
    auto& band = topmostBand();
    band.erase(std::remove(band.begin(), band.end(), this), band.end());
    band.push_back(this);
    restackOverlays();
}

void Form::restackOverlays()
{
    const auto& band = topmostBand();
    if (band.empty())
        return;
    x11::PressCatcher* catcher = x11::active() ? x11::PressCatcher::get() : nullptr;
    if (x11::Surfaces* s = x11::Surfaces::ifOpen()) {
        // Sent with the frame that follows. The press catcher lies under all the others.
        std::vector<WId> shown, own;
        for (auto it = band.rbegin(); it != band.rend(); ++it)
            if ((*it)->isVisible())
                shown.push_back((*it)->winId());
        // An overlay that was never raised yet goes under those that were.
        for (Form* form : registry()) {
            if (!form->overlayWindow_ || !form->testAttribute(Qt::WA_WState_Created))
                continue;
            own.push_back(form->winId());
            if (form->isVisible() && std::find(band.begin(), band.end(), form) == band.end())
                shown.push_back(form->winId());
        }
        if (catcher) {
            own.push_back(catcher->window());
            if (catcher->mapped())
                shown.push_back(catcher->window());
        }
        QRect playArea;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            playArea = QRect(screen->geometry().topLeft(),
                             (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize());
        s->restackBand(shown, own, playArea);
        return;
    }
    Form* top = band.back();
    top->raise();
    if (!x11::active())
        return;
    // Without a window manager nothing keeps the band above other windows: one mapped or
    // raised later covers it. So the rest of the band follows, each right below the one above
    // it; where it is in place already nothing changes on the screen.
    WId upper = top->winId();
    for (auto it = band.rbegin() + 1; it != band.rend(); ++it) {
        if (!(*it)->isVisible())
            continue;
        x11::stackBelow((*it)->winId(), upper);
        upper = (*it)->winId();
    }
    if (catcher && catcher->mapped())
        x11::stackBelow(catcher->window(), upper);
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
    forget(this);
    applyVisibility();
    if (modalLoop_)
        modalLoop_->quit();
}

void Form::closeEvent(QCloseEvent* event)
{
    event->ignore();
    Unload();
}

QPaintEngine* Form::paintEngine() const { return nativeSurface_ ? nullptr : QWidget::paintEngine(); }

void Form::renderSurface(QPainter& painter, const QRegion& area) const
{
    painter.setClipRegion(area);
    painter.fillRect(area.boundingRect(), backColor_);
    for (const PaintOp& op : ops_) {
        const QRegion clip = op.clip & area;
        if (clip.isEmpty())
            continue;
        painter.setClipRegion(clip);
        if (op.picture.isNull())
            painter.fillRect(clip.boundingRect(), op.fill);
        else
            painter.drawImage(op.at, op.picture);
    }
    if (overlay_.visible && !overlay_.picture.isNull()) {
        painter.setClipRegion(area);
        painter.drawImage(overlay_.at, overlay_.picture);
    }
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
    if (!nativeSurface_) {
        QPainter painter(this);
        renderSurface(painter, area);
        return;
    }
    // Qt is not told of exposures once the window is taken over; one that reached it before
    // is painted with the next update.
    dirty_ += area;
    scheduleDamage();
}

void Form::paintNative(x11::Surfaces& s, const QRegion& area)
{
    if (area.isEmpty())
        return;
    const qreal dpr = dpr_;
    const int scale = qRound(dpr);
    if (scale < 1 || !qFuzzyCompare(dpr, static_cast<qreal>(scale))) {
        paintTiles(s, area);
        return;
    }
    const WId window = winId();
    // A frame's sprites usually cover all of the area: the background is then not painted.
    // Operations far from the area are passed over before any region is made for them.
    QRegion uncovered = area;
    for (const PaintOp& op : ops_) {
        if (uncovered.isEmpty())
            break;
        if (op.clip.boundingRect().intersects(uncovered.boundingRect()))
            uncovered -= op.clip;
    }
    s.fill(window, uncovered, backColor_, scale);
    const QRect areaBounds = area.boundingRect();
    for (const PaintOp& op : ops_) {
        if (!op.clip.boundingRect().intersects(areaBounds))
            continue;
        const QRegion clip = op.clip & area;
        if (clip.isEmpty())
            continue;
        if (op.picture.isNull())
            s.fill(window, clip, op.fill, scale);
        else
            s.copyPicture(window, op.picture, op.at, clip, scale);
    }
    // A label with its own transparency is blended in the process, over what lies under it.
    if (overlay_.visible && !overlay_.picture.isNull())
        paintTiles(s, area & QRect(overlay_.at, overlay_.picture.size()));
}

void Form::paintTiles(x11::Surfaces& s, const QRegion& area)
{
    if (area.isEmpty())
        return;
    // Small images, one per cluster of sprites, put straight onto the window. Each is drawn
    // whole in logical pixels, every pixel of it written, then widened to the window's pixels
    // the way the shape is (a logical pixel covers the native ones between its rounded edges):
    // whatever the pixel ratio, the shape shows whole pixels of the pictures, never memory
    // that nothing wrote. Tall boxes go in strips so that a rare whole-window repaint still
    // needs little memory.
    constexpr int kStripRows = 64;
    for (const QRect& box : clusters(area)) {
        for (int y = box.top(); y <= box.bottom(); y += kStripRows) {
            const QRect strip(box.left(), y, box.width(), std::min(kStripRows, box.bottom() + 1 - y));
            QImage tile(strip.size(), QImage::Format_RGB32);
            {
                QPainter painter(&tile);
                painter.translate(-strip.topLeft());
                renderSurface(painter, strip);
            }
            const QRect native = toNative(QRegion(strip)).boundingRect();
            s.putImage(winId(), widened(tile, strip.topLeft(), native, dpr_), native.topLeft());
        }
    }
}

} // namespace kv::platform
