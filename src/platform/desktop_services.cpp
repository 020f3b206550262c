#include "desktop_services.h"

#include "dinput.h"
#include "form.h"
#include "x11.h"
#include "x11_surfaces.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace kv::platform {

void DesktopServices::messageBox(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, kAppTitle, text, QMessageBox::Ok);
    // The play field, the ink and the score panel all sit in the topmost band.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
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

void DesktopServices::processEvents() { QCoreApplication::processEvents(); }

QPoint DesktopServices::cursorPos()
{
    // Each reading is a round trip to the X server, and a frame reads x and y one after the
    // other; a reading a moment old is the same reading. One that is older still holds while
    // the server reports no raw pointer motion since, but not for long: a pointer moved by a
    // program, or by a change of screens, makes no raw motion. The redraw an input
    // notification asks for must see the pointer where the change left it, or the cursor
    // sprite stays behind until the next tick.
    constexpr qint64 kSameMomentNs = 1'000'000;
    constexpr qint64 kStillNs = 250'000'000;
    x11::Surfaces* surfaces = x11::Surfaces::ifOpen();
    const std::uint64_t notifications = dinput::notificationsDelivered();
    const qint64 age = cursorClock_.isValid() ? cursorClock_.nsecsElapsed() : kStillNs + 1;
    if (notifications == cursorNotifications_ && age <= kSameMomentNs)
        return cursor_;
    if (surfaces)
        surfaces->poll();
    const bool still = surfaces && !surfaces->pointerMayHaveMoved() && age <= kStillNs;
    if (notifications != cursorNotifications_ || !still) {
        if (surfaces)
            surfaces->markPointerRead();
        cursor_ = QCursor::pos();
        cursorClock_.start();
        cursorNotifications_ = notifications;
    }
    return cursor_;
}

void DesktopServices::setSystemCursorHidden(bool hidden)
{
    if (x11::setPointerHidden(hidden))
        return;
    // Elsewhere the best we can do is a blank cursor over the game's own windows.
    if (hidden)
        QApplication::setOverrideCursor(Qt::BlankCursor);
    else if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace kv::platform

namespace kv::platform {

void DesktopServices::popupMenu(QMenu& menu, QPoint at)
{
    // Above the topmost play field, and with the keyboard.
    menu.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    menu.exec(at);
}

void DesktopServices::showModal(Form& form) { form.showModal(); }

} // namespace kv::platform
