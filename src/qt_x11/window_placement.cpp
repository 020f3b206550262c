#include "window_placement.h"

#include "form_window.h"
#include "window_registry.h"
#include "x11.h"
#include "x11_catcher.h"
#include "x11_surfaces.h"

#include <QCoreApplication>
#include <QGuiApplication>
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
    WindowRegistry& registry = WindowRegistry::get();
    bool moved = false;
    for (FormWindow* form : registry.loaded) {
        if (!form->isVisible())
            continue;
        form->applyGeometry();
        // Only a window without a frame has its client area where the frame goes.
        if (x11::active() && form->isOverlay())
            moved = x11::placeWindow(form->winId(), form->nativeRect()) || moved;
    }
    // Tries seconds apart are not a fight: the window manager let the last one be.
    WindowRegistry::Placement& p = registry.placement;
    if (!afterMove || !p.lastTry.isValid() || p.lastTry.elapsed() > kFightMs)
        p.refusedMoves = 0;
    if (afterMove && moved) {
        ++p.refusedMoves;
        p.lastTry.start();
    }
}

void WindowPlacement::watchScreens()
{
    WindowRegistry::Placement& p = WindowRegistry::get().placement;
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
        ++WindowRegistry::get().screenGeneration;
        QTimer::singleShot(0, qGuiApp, [] { placeAll(false); });
        WindowRegistry::get().placement.settled->start();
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
                         [] { ++WindowRegistry::get().screenGeneration; });
}

void WindowPlacement::moved(FormWindow& form)
{
    if (!form.isVisible() || !form.isOverlay() || !x11::active())
        return;
    const QRect place = toQt(form.form().pixelRect());
    const QScreen* on = form.screen();
    WindowRegistry::Placement& p = WindowRegistry::get().placement;
    const bool fighting = p.refusedMoves >= kMovesTriedAgainstTheWindowManager &&
                          p.lastTry.isValid() && p.lastTry.elapsed() <= kFightMs;
    if (form.pos() != place.topLeft() && on && on->geometry().contains(place) && p.soon &&
        !fighting)
        p.soon->start();
}

void WindowPlacement::catchPressesOn(FormWindow& catching)
{
    WindowRegistry::get().catchingForm = &catching;
    if (x11::PressCatcher* catcher = x11::PressCatcher::get()) {
        catcher->onPress = [](const x11::PressCatcher::Press& press) {
            FormWindow* form = WindowRegistry::get().catchingForm;
            const int button = designButtonOfX(press.button);
            if (!form || button == 0)
                return;
            // Handled from the event loop, as a press on the form itself would be: the handler
            // may run nested loops of its own.
            QMetaObject::invokeMethod(
                form,
                [form, press, button] {
                    // A modal dialog takes the presses meant for the windows it blocks.
                    if (QGuiApplication::modalWindow())
                        return;
                    const QPointF global = QPointF(press.rootPos) / form->devicePixelRatioF();
                    Qt::KeyboardModifiers modifiers;
                    if (press.state & 1) // ShiftMask
                        modifiers |= Qt::ShiftModifier;
                    if (press.state & 4) // ControlMask
                        modifiers |= Qt::ControlModifier;
                    if (press.state & 8) // Mod1Mask
                        modifiers |= Qt::AltModifier;
                    form->press(button, modifiers, (global - QPointF(form->pos())).toPoint(),
                                press.time);
                },
                Qt::QueuedConnection);
        };
    }
    updateCatcher();
}

void WindowPlacement::setPointerHidden(bool hidden)
{
    WindowRegistry& registry = WindowRegistry::get();
    registry.pointerHidden = hidden;
    for (FormWindow* form : registry.loaded) {
        if (!form->isOverlay() || !form->takesInput())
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
    const WindowRegistry& registry = WindowRegistry::get();
    FormWindow* form = registry.catchingForm;
    const bool wanted = form && registry.pointerHidden && form->form().isLoaded() &&
                        form->form().formVisible() && form->isVisible();
    if (form)
        catcher->place(form->nativeRect());
    if (wanted == catcher->mapped())
        return;
    if (wanted)
        if (x11::Surfaces* s = x11::Surfaces::ifOpen())
            s->placeBeforeMap(catcher->window(), nativePlayArea());
    catcher->setMapped(wanted);
    ++WindowRegistry::get().placementGeneration;
    if (wanted)
        restackOverlays();
}

void WindowPlacement::raise(FormWindow& form)
{
    auto& band = WindowRegistry::get().topmostBand;
    if (band.empty() || band.back() != &form) {
        band.erase(std::remove(band.begin(), band.end(), &form), band.end());
        band.push_back(&form);
        ++WindowRegistry::get().placementGeneration;
    }
    restackOverlays();
}

QRect WindowPlacement::nativePlayArea()
{
    // Asked for every frame: the screen is read again only after it changed.
    static QRect playArea;
    static int playAreaGeneration = -1;
    const int generation = WindowRegistry::get().screenGeneration;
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
    const WindowRegistry& registry = WindowRegistry::get();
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
        for (FormWindow* form : registry.loaded) {
            if (!form->isOverlay() || !form->testAttribute(Qt::WA_WState_Created))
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
                                       [](const FormWindow* form) { return form->isVisible(); });
    if (topShown == band.rend())
        return;
    FormWindow* top = *topShown;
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
