#include "window_placement.h"

#include "form.h"
#include "form_registry.h"
#include "x11.h"
#include "x11_catcher.h"
#include "x11_surfaces.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace kv::platform {

// A window manager moves windows to keep some of each on a screen that shrank, and leaves them
// there when it grows again; a screen may also go and come back as a new one, or shrink and
// grow back before Qt has looked at it. So the game's windows without a frame are put back in
// their places once the screens have changed (at once, queued so that the screen's metrics are
// read afresh first, and again a little later, as a window manager may still be at work), and
// when one is moved away while the screen holds its place. A window manager that keeps moving
// one away is left to it after a few tries in a row.
namespace {
constexpr int kMovesTriedAgainstTheWindowManager = 3;
constexpr qint64 kFightMs = 2000;
} // namespace

void WindowPlacement::placeAll(bool afterMove)
{
    FormRegistry& registry = FormRegistry::get();
    bool moved = false;
    for (Form* form : registry.loaded) {
        if (!form->isVisible())
            continue;
        form->applyGeometry();
        // Only a window without a frame has its client area where the frame goes.
        if (x11::active() && form->overlayWindow_)
            moved = x11::placeWindow(form->winId(), form->nativeRect()) || moved;
    }
    // Tries seconds apart are not a fight: the window manager let the last one be.
    FormRegistry::Placement& p = registry.placement;
    if (!afterMove || !p.lastTry.isValid() || p.lastTry.elapsed() > kFightMs)
        p.refusedMoves = 0;
    if (afterMove && moved) {
        ++p.refusedMoves;
        p.lastTry.start();
    }
}

void WindowPlacement::watchScreens()
{
    FormRegistry::Placement& p = FormRegistry::get().placement;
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
        ++FormRegistry::get().screenGeneration;
        QTimer::singleShot(0, qGuiApp, [] { placeAll(false); });
        FormRegistry::get().placement.settled->start();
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
                         [] { ++FormRegistry::get().screenGeneration; });
}

void WindowPlacement::moved(Form& form)
{
    if (!form.isVisible() || !form.overlayWindow_ || !x11::active())
        return;
    const QRect place = form.pixelRect();
    const QScreen* on = form.screen();
    FormRegistry::Placement& p = FormRegistry::get().placement;
    const bool fighting = p.refusedMoves >= kMovesTriedAgainstTheWindowManager &&
                          p.lastTry.isValid() && p.lastTry.elapsed() <= kFightMs;
    if (form.pos() != place.topLeft() && on && on->geometry().contains(place) && p.soon &&
        !fighting)
        p.soon->start();
}

void WindowPlacement::catchPressesOn(Form& catching)
{
    FormRegistry::get().catchingForm = &catching;
    if (x11::PressCatcher* catcher = x11::PressCatcher::get()) {
        catcher->onPress = [](const x11::PressCatcher::Press& press) {
            Form* form = FormRegistry::get().catchingForm;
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

void WindowPlacement::setPointerHidden(bool hidden)
{
    FormRegistry& registry = FormRegistry::get();
    registry.pointerHidden = hidden;
    for (Form* form : registry.loaded) {
        if (!form->overlayWindow_ || !form->takesInput_)
            continue;
        if (hidden)
            form->setCursor(Qt::BlankCursor);
        else
            form->unsetCursor();
    }
    updateCatcher();
}

void WindowPlacement::updateCatcher()
{
    x11::PressCatcher* catcher = x11::active() ? x11::PressCatcher::get() : nullptr;
    if (!catcher)
        return;
    const FormRegistry& registry = FormRegistry::get();
    Form* form = registry.catchingForm;
    const bool wanted =
        form && registry.pointerHidden && form->loaded_ && form->visible_ && form->isVisible();
    if (form)
        catcher->place(form->nativeRect());
    if (wanted == catcher->mapped())
        return;
    if (wanted)
        if (x11::Surfaces* s = x11::Surfaces::ifOpen())
            s->placeBeforeMap(catcher->window(), nativePlayArea());
    catcher->setMapped(wanted);
    ++FormRegistry::get().placementGeneration;
    if (wanted)
        restackOverlays();
}

void WindowPlacement::raise(Form& form)
{
    auto& band = FormRegistry::get().topmostBand;
    if (band.empty() || band.back() != &form) {
        band.erase(std::remove(band.begin(), band.end(), &form), band.end());
        band.push_back(&form);
        ++FormRegistry::get().placementGeneration;
    }
    restackOverlays();
}

QRect WindowPlacement::nativePlayArea()
{
    // Asked for every frame: the screen is read again only after it changed.
    static QRect playArea;
    static int playAreaGeneration = -1;
    const int generation = FormRegistry::get().screenGeneration;
    if (playAreaGeneration != generation) {
        playAreaGeneration = generation;
        playArea = QRect();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            playArea =
                QRect(screen->geometry().topLeft(),
                      (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize());
    }
    return playArea;
}

void WindowPlacement::restackOverlays()
{
    const FormRegistry& registry = FormRegistry::get();
    const auto& band = registry.topmostBand;
    if (band.empty())
        return;
    x11::PressCatcher* catcher = x11::active() ? x11::PressCatcher::get() : nullptr;
    if (x11::Surfaces* s = x11::Surfaces::ifOpen()) {
        // Sent with the frame that follows. The press catcher lies under all the others.
        // Asked for every frame, and mostly nothing changed: the lists are made again only
        // after something they are made from changed.
        thread_local std::vector<WId> shown, own;
        thread_local std::optional<unsigned> madeAt;
        if (madeAt == registry.placementGeneration) {
            s->restackBand(shown, own, nativePlayArea(), madeAt);
            return;
        }
        madeAt = registry.placementGeneration;
        shown.clear();
        own.clear();
        for (auto it = band.rbegin(); it != band.rend(); ++it)
            if ((*it)->isVisible())
                shown.push_back((*it)->winId());
        // An overlay that was never raised yet goes under those that were.
        for (Form* form : registry.loaded) {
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
        s->restackBand(shown, own, nativePlayArea(), madeAt);
        return;
    }
    // A hidden form keeps its place in the band without a window on the screen.
    const auto topShown = std::find_if(band.rbegin(), band.rend(),
                                       [](const Form* form) { return form->isVisible(); });
    if (topShown == band.rend())
        return;
    Form* top = *topShown;
    top->raise();
    if (!x11::active())
        return;
    // Without a window manager nothing keeps the band above other windows: one mapped or
    // raised later covers it. So the rest of the band follows, each right below the one above
    // it; where it is in place already nothing changes on the screen.
    WId upper = top->winId();
    for (auto it = topShown + 1; it != band.rend(); ++it) {
        if (!(*it)->isVisible())
            continue;
        x11::stackBelow((*it)->winId(), upper);
        upper = (*it)->winId();
    }
    if (catcher && catcher->mapped())
        x11::stackBelow(catcher->window(), upper);
}

} // namespace kv::platform
