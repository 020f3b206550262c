#include "desktop_services.h"

#include "form_window.h"
#include "platform/form.h"
#include "platform/menu.h"
#include "platform/ui_thread.h"
#include "ui_lock.h"
#include "window_placement.h"
#include "x11.h"
#include "x11_catcher.h"
#include "x11_surfaces.h"
#include "xi2_input.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QThread>

#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

namespace kv::platform {

namespace {

// While a dialog of the game's shows, the game's overlays stay below it, whatever a window
// manager does with it; and when it goes, the keyboard goes back where it was.
class GameDialog {
public:
    explicit GameDialog(std::vector<QWidget*> windows) : windows_(std::move(windows))
    {
        if (x11::Surfaces* s = x11::Surfaces::ifOpen())
            for (QWidget* w : windows_)
                s->addDialog(w->winId());
    }
    ~GameDialog()
    {
        if (x11::Surfaces* s = x11::Surfaces::ifOpen())
            for (QWidget* w : windows_)
                s->removeDialog(w->winId());
    }
    GameDialog(const GameDialog&) = delete;
    GameDialog& operator=(const GameDialog&) = delete;

private:
    x11::FocusKeeper focus_;
    std::vector<QWidget*> windows_;
};

// A box is made as narrow as its text, and a window manager shows the title between the
// window's icon and its buttons, shortened to "..." when they leave it no room. So the box is
// at least as wide as the title in bold with room for the icon and four title-bar buttons, each
// as wide as two lines of text.
void makeRoomForTheTitle(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont bold = box.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    constexpr int kTitleBarSquares = 5; // the icon and four buttons
    const int width =
        metrics.horizontalAdvance(box.windowTitle()) + kTitleBarSquares * 2 * metrics.height();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

void DesktopServices::messageBox(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kAppTitle),
                    QString::fromStdString(text), QMessageBox::Ok);
    // The play field, the ink and the score panel all sit in the topmost band.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    const GameDialog dialog({&box});

    // Some styles put a stock icon on the standard buttons; the game's boxes show none.
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    makeRoomForTheTitle(box);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
}

void DesktopServices::endProcess()
{
    // Whatever the game asked of the X server (the pointer shown again, last shapes) must
    // reach it before the process goes; nothing else runs.
    flushAll();
    std::fflush(nullptr);
    ::_exit(0);
}

void DesktopServices::flushAll()
{
    if (x11::Surfaces* s = x11::Surfaces::ifOpen())
        s->flush();
    x11::flush();
}

void DesktopServices::sleepMs(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void DesktopServices::processEvents()
{
    // On the tick's own thread the UI thread runs the messages meanwhile, in its own turns.
    if (!onUiThread())
        return;
    QCoreApplication::processEvents();
}

namespace {

// A position in the X server's pixels in Qt's logical pixels, the way Qt maps it: each
// screen keeps its top-left corner, and what lies within it is divided by its pixel ratio.
QPoint logicalFromNative(QPoint native)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        const QPoint origin = screen->geometry().topLeft();
        const qreal ratio = screen->devicePixelRatio();
        const QRect nativeArea(origin, (QSizeF(screen->geometry().size()) * ratio).toSize());
        if (nativeArea.contains(native))
            return origin + (native - origin) / ratio;
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    const qreal ratio = primary ? primary->devicePixelRatio() : 1.0;
    return native / ratio;
}

} // namespace

Point DesktopServices::cursorPos()
{
    const QPoint p = readCursor();
    return {p.x(), p.y()};
}

QPoint DesktopServices::readCursor()
{
    // Asking the server is a round trip, which costs the frame a second wake-up. A reading
    // stays right while the input devices have seen no change of the pointer since, and they
    // take in what the server has sent before they say so. A program that warps the pointer
    // makes no input events, so a reading is not kept for longer than a moment either; and
    // without the input devices (or while they do not watch) the server is asked every time.
    // Within one moment a frame reads x and y one after the other: that is one look at the
    // devices too, unless a notification came in between.
    constexpr qint64 kSameMomentNs = 1'000'000;
    constexpr qint64 kLongestKeptNs = 5'000'000'000;
    const std::uint64_t notifications = dinput::notificationsDelivered();
    if (!cursorClock_.isValid())
        cursorClock_.start();
    const qint64 now = cursorClock_.nsecsElapsed();
    dinput::PointerChanges changes;
    // The game's windows report a program's move of the pointer over them, and a press.
    x11::PressCatcher* catcher = x11::active() ? x11::PressCatcher::get() : nullptr;
    const bool moved = catcher && catcher->takePointerMoved();
    if (cursorReadAt_ && notifications == cursorNotifications_ && !moved) {
        if (now - cursorCheckedAt_ <= kSameMomentNs)
            return cursor_;
        changes = dinput::pointerChanges();
        if (changes.watched && changes.seen == cursorChanges_ &&
            now - *cursorReadAt_ <= kLongestKeptNs) {
            cursorCheckedAt_ = now;
            return cursor_;
        }
    } else {
        changes = dinput::pointerChanges();
    }
    // Asked on the game's own connection: on Qt's, the reply is read by Qt's event thread,
    // which then has to wake this one.
    std::optional<QPoint> native;
    if (x11::Surfaces* surfaces = x11::Surfaces::ifOpen())
        native = surfaces->pointer();
    cursor_ = native ? logicalFromNative(*native) : QCursor::pos();
    // The moment runs from the reply, not from before the round trip: one that took longer
    // than a moment would otherwise have the frame's second coordinate read anew, and a
    // motion meanwhile would put the sprite where the pointer never was.
    const qint64 readAt = cursorClock_.nsecsElapsed();
    cursorReadAt_ = readAt;
    cursorCheckedAt_ = readAt;
    cursorNotifications_ = notifications;
    cursorChanges_ = changes.seen;
    return cursor_;
}

void DesktopServices::setSystemCursorHidden(bool hidden)
{
    // Only over the game: on another monitor, or over a task bar beside the play field, the
    // user's pointer goes on showing.
    if (x11::active()) {
        WindowPlacement::setPointerHidden(hidden);
        return;
    }
    // Elsewhere the best we can do is a blank cursor over the game's own windows.
    if (hidden)
        QApplication::setOverrideCursor(Qt::BlankCursor);
    else if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace kv::platform

namespace kv::platform {

namespace {

// The window system's menu of a menu of the game's, each item's click handled as the item's
// Click event. Check marks show as the game keeps them: choosing an item changes none itself.
void fill(QMenu& shown, Menu& menu)
{
    for (const std::unique_ptr<MenuItem>& item : menu.items()) {
        if (item->isSeparator()) {
            shown.addSeparator();
            continue;
        }
        const QString caption = QString::fromStdString(item->Caption);
        if (Menu* sub = item->submenu()) {
            fill(*shown.addMenu(caption), *sub);
            continue;
        }
        QAction* action = shown.addAction(caption);
        action->setCheckable(item->Checked);
        action->setChecked(item->Checked);
        action->setEnabled(item->Enabled);
        MenuItem* chosen = item.get();
        QObject::connect(action, &QAction::triggered, action, [chosen] {
            if (chosen->Click)
                chosen->Click();
        });
    }
}

} // namespace

void DesktopServices::popupMenu(Menu& menu, Point at)
{
    QMenu shown(QString::fromStdString(menu.Caption));
    fill(shown, menu);
    // Above the topmost play field, and with the keyboard; its submenus too.
    shown.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    std::vector<QWidget*> windows{&shown};
    for (QMenu* sub : shown.findChildren<QMenu*>())
        windows.push_back(sub);
    const GameDialog dialog(windows);
    shown.exec(QPoint(at.x, at.y));
}

std::optional<std::uint32_t> DesktopServices::serverTime()
{
    x11::Surfaces* s = x11::Surfaces::ifOpen();
    return s ? s->serverTime() : std::nullopt;
}

void DesktopServices::showModal(Form& form)
{
    const GameDialog dialog({&static_cast<FormWindow&>(form.window())});
    form.showModal();
}

} // namespace kv::platform
