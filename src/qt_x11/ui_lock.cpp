#include "ui_lock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <glib.h>

namespace kv::platform {

namespace {

TurnLock gameLock;
GPollFunc waitForEvents = nullptr;
// Set on the UI thread only, read there only.
bool uiHolds = false;

gint pollWithoutTheLock(GPollFD* fds, guint count, gint timeoutMs)
{
    if (!uiHolds)
        return waitForEvents(fds, count, timeoutMs);
    gameLock.unlock();
    const gint ready = waitForEvents(fds, count, timeoutMs);
    gameLock.lock();
    return ready;
}

} // namespace

void TurnLock::lock()
{
    std::unique_lock<std::mutex> held(m_);
    const unsigned long mine = next_++;
    turn_.wait(held, [&] { return serving_ == mine; });
}

void TurnLock::unlock()
{
    {
        const std::lock_guard<std::mutex> held(m_);
        ++serving_;
    }
    turn_.notify_all();
}

bool isQtUiThread()
{
    // Asked many times a frame; a thread is the UI thread or not for good once the
    // application is there.
    thread_local int known = -1;
    if (known >= 0)
        return known == 1;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    known = QThread::currentThread() == app->thread() ? 1 : 0;
    return known == 1;
}

bool holdUiLockFromNow()
{
    if (uiHolds)
        return true;
    if (!isQtUiThread())
        return false;
    // Qt's GLib event loop on the UI thread waits in the default context; every wait, in the
    // main loop and in the loops of modal boxes and menus alike, goes through its poll.
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib"))
        return false;
    GMainContext* context = g_main_context_default();
    gameLock.lock();
    uiHolds = true;
    waitForEvents = g_main_context_get_poll_func(context);
    g_main_context_set_poll_func(context, pollWithoutTheLock);
    return true;
}

TurnLock& uiLock()
{
    return gameLock;
}

void withUiLockReleased(const std::function<void()>& fn)
{
    if (!uiHolds || !isQtUiThread()) {
        fn();
        return;
    }
    gameLock.unlock();
    fn();
    gameLock.lock();
}

void runOnQtUiThread(std::function<void()> fn)
{
    if (isQtUiThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

} // namespace kv::platform
