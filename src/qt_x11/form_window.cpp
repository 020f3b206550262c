#include "form_window.h"

#include "native_painter.h"
#include "platform/numbers.h"
#include "platform/screen.h"
#include "platform/ui_thread.h"
#include "ui_lock.h"
#include "window_placement.h"
#include "window_registry.h"
#include "x11.h"
#include "x11_surfaces.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kv::platform {

bool platformAppliesMasks()
{
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

int designButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

int designButtonOfX(int xButton)
{
    switch (xButton) {
    case 1:
        return 1;
    case 2:
        return 4;
    case 3:
        return 2;
    default:
        return 0; // the wheel and the extra buttons
    }
}

FormWindow::FormWindow(Form& form) : QWidget(nullptr, Qt::Window), form_(form)
{
    setWindowTitle(toQt(form.Caption()));
    if (form.surface() == Form::Surface::Retained && x11::Surfaces::get()) {
        // Painted straight onto the X window from the paint list: a full-screen form then
        // costs no full-screen bitmap in the process.
        native_ = std::make_unique<NativePainter>(*this);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    WindowRegistry::get().loaded.push_back(this);
    ++WindowRegistry::get().placementGeneration;
    WindowPlacement::watchScreens();
}

FormWindow::~FormWindow()
{
    // The X window is let go first, while the window is still whole.
    if (native_)
        native_->release();
    if (WindowRegistry::get().forget(this))
        WindowPlacement::updateCatcher();
}

QRect FormWindow::nativeRect() const
{
    const QRect r = toQt(form_.pixelRect());
    const qreal dpr = devicePixelRatioF();
    return QRect((QPointF(r.topLeft()) * dpr).toPoint(), (QSizeF(r.size()) * dpr).toSize());
}

void FormWindow::geometryChanged()
{
    applyGeometry();
}

void FormWindow::applyGeometry()
{
    // A hidden overlay is not moved until it shows: the probe is moved onto a monster for every
    // overlap test, several times a frame, and is never shown at all.
    if (isOverlay() && !form_.formVisible() && !isVisible()) {
        geometryPending_ = true;
        return;
    }
    geometryPending_ = false;
    const QRect r = toQt(form_.pixelRect());
    if (form_.borderStyle() == Form::BorderStyle::FixedDialog) {
        // The client area is fixed, so that the window manager offers neither resizing nor
        // maximising; the window keeps its client area where it is placed.
        setFixedSize(r.size());
        if (geometry() != r)
            QWidget::setGeometry(r);
    } else if (geometry() != r) {
        QWidget::setGeometry(r);
    }
    if (this == WindowRegistry::get().catchingForm)
        WindowPlacement::updateCatcher();
}

void FormWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    WindowPlacement::moved(*this);
}

void FormWindow::makeOverlay()
{
    ++WindowRegistry::get().placementGeneration;
    const Form::OverlayOptions& options = form_.overlayOptions();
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

void FormWindow::catchPresses()
{
    WindowPlacement::catchPressesOn(*this);
}

void FormWindow::visibilityChanged()
{
    const unsigned change = ++visibilityChanges_;
    if (!onUiThread()) {
        // The window itself is shown or hidden by the UI thread, in its next turn.
        runOnUiThread([this, change] {
            if (change == visibilityChanges_)
                visibilityChanged();
        });
        return;
    }
    applyVisibility();
    if (!form_.formVisible() && modalLoop_)
        modalLoop_->quit();
}

void FormWindow::applyVisibility()
{
    if (form_.formVisible() && form_.isLoaded()) {
        // A dialog without an owner may still be listed in the task bar, so the window manager
        // is asked to leave it out; only before the window is mapped, as Qt keeps the states it
        // finds on the window when it maps it.
        if (skipTaskbarPending_ && !isVisible() && x11::active()) {
            x11::setSkipTaskbar(winId());
            skipTaskbarPending_ = false;
        }
        if (geometryPending_)
            applyGeometry();
        if (native_) {
            native_->rereadPixelRatio();
            // Taken over before it is first mapped, so Qt never hears of its exposures.
            native_->surfaces();
        }
        if (!isVisible() && isOverlay() && x11::active())
            x11::setOverlayHints(winId());
        QWidget::show();
    } else {
        QWidget::hide();
        if (native_)
            native_->forgetShown();
    }
    if (this == WindowRegistry::get().catchingForm)
        WindowPlacement::updateCatcher();
}

void FormWindow::showEvent(QShowEvent* event)
{
    // Placed here, not before show(): Qt raises a tool window to the top when it is shown,
    // before this event, and maps it after. Placed earlier, the overlay would come up above a
    // screen locker for a moment.
    if (!event->spontaneous() && isOverlay() && x11::active())
        if (x11::Surfaces* s = x11::Surfaces::ifOpen())
            s->placeBeforeMap(winId(), WindowPlacement::nativePlayArea());
    QWidget::showEvent(event);
}

void FormWindow::captionChanged()
{
    setWindowTitle(toQt(form_.Caption()));
}

void FormWindow::backgroundChanged()
{
    repaintArea(rect());
}

void FormWindow::frameChanged()
{
    if (form_.isOverlay())
        return;
    if (form_.borderStyle() == Form::BorderStyle::FixedDialog) {
        // A dialog rather than a tool window: window managers give a dialog the ordinary title
        // bar with its close box, where some draw a tool window with a small one. Staying on
        // top keeps it in the band of the full-screen play field, above it.
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::WindowStaysOnTopHint);
        applyGeometry();
    }
    if (!form_.icon().isNull())
        setWindowIcon(QIcon(QPixmap::fromImage(toQt(form_.icon()))));
    skipTaskbarPending_ = !form_.showInTaskbar();
}

void FormWindow::controlChanged(Control& control)
{
    if (auto* label = dynamic_cast<Label*>(&control);
        label && form_.surface() == Form::Surface::Retained) {
        renderLabel(*label);
        return;
    }
    realise(control);
}

void FormWindow::realise(Control& control)
{
    if (dynamic_cast<Line*>(&control)) {
        update();
        return;
    }
    QWidget*& widget = widgets_[&control];
    const QRect place = toQt(control.pixelRect());
    if (auto* label = dynamic_cast<Label*>(&control)) {
        auto* l = static_cast<QLabel*>(widget);
        if (!l) {
            widget = l = new QLabel(this);
            if (label->transparent()) {
                l->setAttribute(Qt::WA_TranslucentBackground);
                l->setAutoFillBackground(false);
            }
        }
        l->setText(toQt(label->Caption()));
        const Qt::Alignment along = label->alignment() == Alignment::Right    ? Qt::AlignRight
                                    : label->alignment() == Alignment::Center ? Qt::AlignHCenter
                                                                              : Qt::AlignLeft;
        // The caption starts at the top of its box, the drop of its font below it.
        l->setAlignment(along | Qt::AlignTop);
        l->setFont(label->font().family.empty() && label->font().points == 0 &&
                           label->font().pixelSize == 0
                       ? font()
                       : toQt(label->font()));
        l->setContentsMargins(0, label->font().drop, 0, 0);
    } else if (auto* image = dynamic_cast<ImageControl*>(&control)) {
        auto* l = static_cast<QLabel*>(widget);
        if (!l) {
            widget = l = new QLabel(this);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
        l->setPixmap(QPixmap::fromImage(toQt(image->picture())));
    } else if (auto* button = dynamic_cast<CommandButton*>(&control)) {
        auto* b = static_cast<QPushButton*>(widget);
        if (!b) {
            widget = b = new QPushButton(this);
            connect(b, &QPushButton::clicked, this, [button] { button->press(); });
            // The first button is first in the tab order and has the focus.
            b->setFocus();
        }
        b->setText(toQt(button->Caption()));
        b->setDefault(button->isDefault());
    }
    widget->setGeometry(place);
    widget->setVisible(control.Visible());
}

void FormWindow::renderLabel(Label& label)
{
    auto found = overLabelOf_.find(&label);
    if (found == overLabelOf_.end())
        found = overLabelOf_.emplace(&label, overLabels_.size()).first;
    if (found->second >= overLabels_.size())
        overLabels_.resize(found->second + 1);
    OverLabel& over = overLabels_[found->second];
    QRegion damage;
    if (!over.picture.isNull())
        damage += QRect(over.at, over.picture.size());
    over = {};
    const QRect place = toQt(label.pixelRect());
    if (label.Visible() && !place.isEmpty()) {
        // A transparent label: the caption alone, over the surface.
        QImage text(place.size(), QImage::Format_ARGB32_Premultiplied);
        text.fill(Qt::transparent);
        QPainter painter(&text);
        painter.setFont(toQt(label.font()));
        painter.setPen(Qt::black);
        const Qt::Alignment along =
            label.alignment() == Alignment::Right ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(text.rect().adjusted(0, label.font().drop, 0, 0), along | Qt::AlignTop,
                         toQt(label.Caption()));
        over = {text, place.topLeft()};
        damage += QRect(over.at, over.picture.size());
    }
    repaintArea(damage);
}

void FormWindow::commit(bool withShape, bool regionIsTheSprites)
{
    // A new region ends a frame: on X11 the shape and the changed sprites go to the server at
    // once, together.
    if (native_) {
        native_->commit(withShape, regionIsTheSprites);
        return;
    }
    if (withShape)
        applyRegion();
    scheduleDamage();
}

void FormWindow::applyRegion()
{
    if (!platformAppliesMasks())
        return;
    const WindowRegion& region = form_.windowRegion();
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
        setMask(toQt(region.region));
        break;
    }
}

QRegion FormWindow::visibleArea(const QRegion& area) const
{
    const WindowRegion& region = form_.windowRegion();
    switch (region.kind) {
    case WindowRegion::Kind::None:
        return area & rect();
    case WindowRegion::Kind::Empty:
        return {};
    case WindowRegion::Kind::Shaped:
        break;
    }
    return area & toQt(region.region);
}

void FormWindow::repaintArea(const QRegion& area)
{
    if (!isVisible())
        return;
    if (form_.surface() != Form::Surface::Retained) {
        update(area);
        return;
    }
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

void FormWindow::surfaceChanged()
{
    scheduleDamage();
}

// A frame redraws the whole surface (cleared, then every sprite again), but most of it is
// what the screen already shows. Once the frame is done the new list is compared with the
// shown one and only the operations that changed are repainted.
void FormWindow::scheduleDamage()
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
                             &FormWindow::paintPendingDamage);
            return true;
        }();
        Q_UNUSED(hooked);
        auto& pending = WindowRegistry::get().withDamage;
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

void FormWindow::paintPendingDamage()
{
    auto& pending = WindowRegistry::get().withDamage;
    // A window may ask again while it paints: it goes on a new list. The list keeps its memory
    // from one frame to the next.
    std::vector<FormWindow*> taken;
    taken.swap(pending);
    for (FormWindow* window : taken)
        if (window->damagePending_)
            window->flushDamage();
    taken.clear();
    if (pending.empty())
        pending.swap(taken);
}

void FormWindow::damageTaken()
{
    damagePending_ = false;
    if (damageTimer_)
        damageTimer_->stop();
}

QRegion FormWindow::takeChangedOps()
{
    damageTaken();
    return toQt(form_.retained().takeChanged());
}

void FormWindow::takeChangedOps(std::vector<std::size_t>& changedNow,
                                std::vector<Rect>& boundsBefore)
{
    damageTaken();
    form_.retained().takeChanged(changedNow, boundsBefore);
}

void FormWindow::flushDamage()
{
    if (native_)
        native_->commit(false);
    else
        repaintArea(takeChangedOps());
}

void FormWindow::raiseToTop()
{
    // The game's overlays make a band of their own, which the game keeps on top; another form
    // is in the topmost band by its frame (a dialog stays on top), and comes to the front.
    if (isOverlay()) {
        WindowPlacement::raise(*this);
        return;
    }
    if (isVisible())
        raise();
}

void FormWindow::runModal()
{
    setWindowModality(Qt::ApplicationModal);
    raise();
    activateWindow();
    QEventLoop loop;
    modalLoop_ = &loop;
    if (isVisible() && form_.isLoaded())
        loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
}

void FormWindow::unloaded()
{
    WindowRegistry::get().unload(this);
    applyVisibility();
    if (modalLoop_)
        modalLoop_->quit();
}

void FormWindow::press(int button, Qt::KeyboardModifiers modifiers, QPoint at,
                       std::optional<std::uint32_t> time)
{
    if (button == 0)
        return;
    MouseEvent e;
    e.Button = button;
    e.Shift = (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
              (modifiers & Qt::AltModifier ? 4 : 0);
    e.at = fromQt(at);
    e.time = time;
    form_.mouseDown(e);
}

void FormWindow::mousePressEvent(QMouseEvent* event)
{
    // A press without a stamp is no event of the window system's.
    const auto stamp = static_cast<std::uint32_t>(event->timestamp());
    press(designButton(event->button()), event->modifiers(), event->position().toPoint(),
          stamp != 0 ? std::optional<std::uint32_t>(stamp) : std::nullopt);
}

void FormWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter presses a form's default button wherever the focus is, Escape its cancel button;
    // a form without one does nothing.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    if (enter || escape) {
        for (const auto& control : form_.controls())
            if (auto* button = dynamic_cast<CommandButton*>(control.get());
                button && (enter ? button->isDefault() : button->isCancel())) {
                if (auto it = widgets_.find(button); it != widgets_.end())
                    static_cast<QPushButton*>(it->second)->click();
                else
                    button->press();
                return;
            }
        if (escape || form_.borderStyle() == Form::BorderStyle::FixedDialog)
            return;
    }
    QWidget::keyPressEvent(event);
}

bool FormWindow::event(QEvent* event)
{
    // The overlays' stacking is worked out again after the window shows, hides or is made
    // anew; otherwise every frame would ask Qt about each window again.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WinIdChange:
    case QEvent::PlatformSurface:
        ++WindowRegistry::get().placementGeneration;
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    form_.closeRequested();
}

QPaintEngine* FormWindow::paintEngine() const
{
    return native_ ? nullptr : QWidget::paintEngine();
}

void FormWindow::renderSurface(QPainter& painter, const QRegion& area) const
{
    painter.setClipRegion(area);
    painter.fillRect(area.boundingRect(), toQt(form_.BackColor()));
    for (const RetainedSurface::PaintOp& op : form_.retained().ops()) {
        const QRegion clip = toQt(op.clip()) & area;
        if (clip.isEmpty())
            continue;
        painter.setClipRegion(clip);
        if (op.picture.isNull())
            painter.fillRect(clip.boundingRect(), toQt(op.fill));
        else
            painter.drawImage(toQt(op.at), imageOf(op.picture));
    }
    painter.setClipRegion(area);
    for (const OverLabel& over : overLabels_)
        if (!over.picture.isNull())
            painter.drawImage(over.at, over.picture);
}

void FormWindow::paintEvent(QPaintEvent* event)
{
    if (form_.surface() != Form::Surface::Retained) {
        // A window of controls: its background colour, its picture, its lines.
        QPainter painter(this);
        painter.fillRect(rect(), toQt(form_.BackColor()));
        if (!form_.picture().isNull())
            painter.drawImage(QPoint(0, 0), imageOf(form_.picture()));
        for (const auto& control : form_.controls()) {
            const auto* line = dynamic_cast<const Line*>(control.get());
            if (!line || !line->Visible())
                continue;
            const QColor colour = line->BorderColor ? toQt(*line->BorderColor)
                                                    : palette().color(QPalette::WindowText);
            const ScreenMetrics m = screenMetrics();
            const Rect ends = Rect::fromEdges(twipsToPixels(line->X1, m.twipsPerPixelX),
                                              twipsToPixels(line->Y1, m.twipsPerPixelY),
                                              twipsToPixels(line->X2, m.twipsPerPixelX),
                                              twipsToPixels(line->Y2, m.twipsPerPixelY));
            // Lines of the forms runtime are level or upright here; they run from their first
            // end and are BorderWidth pixels thick, down or right of it.
            const int w = std::max(1, line->BorderWidth);
            if (ends.y == ends.bottom())
                painter.fillRect(
                    QRect(std::min(ends.x, ends.right()), ends.y, std::abs(ends.width) + 1, w),
                    colour);
            else
                painter.fillRect(
                    QRect(ends.x, std::min(ends.y, ends.bottom()), w, std::abs(ends.height) + 1),
                    colour);
        }
        return;
    }
    const QRegion area = visibleArea(event->region());
    if (area.isEmpty())
        return;
    if (!native_) {
        QPainter painter(this);
        renderSurface(painter, area);
        return;
    }
    // Qt is not told of exposures once the window is taken over; one that reached it before
    // is painted with the next update.
    native_->addDirty(area);
    scheduleDamage();
}

} // namespace kv::platform
