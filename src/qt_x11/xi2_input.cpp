// The input devices on the X server: raw XInput2 events, read on a connection of our own.
//
// Qt selects XInput2 events on the root window of its own connection; a selection made there
// for the same devices would replace Qt's. A second connection keeps the two apart, and is
// read by a socket notifier on the UI thread, so the devices are fed where their notifications
// are delivered, without a thread or a busy loop.

#include "xi2_input.h"

#include "platform/dinput_backend.h"
#include "x11_keys.h"

#include "platform/ui_thread.h"
#include "ui_lock.h"
#include "x11.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv::platform::dinput {

namespace {

// The device byte of a mouse record for an X button; -1 for the wheel and the rest.
int mouseButtonOffset(int xButton)
{
    switch (xButton) {
    case 1:
        return DIMOFS_BUTTON0; // left
    case 3:
        return DIMOFS_BUTTON0 + 1; // right
    case 2:
        return DIMOFS_BUTTON0 + 2; // middle
    case 8:
    case 9:
        return DIMOFS_BUTTON0 + 3 + (xButton - 8); // back, forward
    case 10:
    case 11:
    case 12:
        return DIMOFS_BUTTON0 + 5 + (xButton - 10);
    default:
        return -1;
    }
}

class XInput2Backend final : public Backend {
public:
    static std::shared_ptr<Backend> open(const std::string& displayName);
    ~XInput2Backend() override;

    bool hasDevice(DeviceKind kind) override
    {
        return kind == DeviceKind::Mouse ? hasPointer_ : hasKeyboard_;
    }
    void attach(DeviceKind kind, DeviceFeed& feed) override;
    void detach(DeviceKind kind, DeviceFeed& feed) override;
    DIKEYBOARDSTATE keyboardState() override;

private:
    XInput2Backend(Display* dpy, int opcode);
    std::vector<DeviceFeed*>& feeds(DeviceKind kind)
    {
        return kind == DeviceKind::Mouse ? mouseFeeds_ : keyboardFeeds_;
    }
    void updateSelection();
    void drain();
    void drainLater();
    void handle(const XIRawEvent& raw);
    void feed(DeviceKind kind, const std::vector<DIDEVICEOBJECTDATA>& records);

    Display* dpy_;
    int opcode_;
    bool hasPointer_ = false;
    bool hasKeyboard_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<DeviceFeed*> mouseFeeds_;
    std::vector<DeviceFeed*> keyboardFeeds_;
    bool selectedMouse_ = false;
    bool selectedKeyboard_ = false;

public:
    // The backend whose mouse selection is in force, for pointerChanges().
    static XInput2Backend* watching;
    std::uint64_t pointerChangesSeen = 0;
    // Whether the server has sent something that the UI thread has not read yet.
    bool unread() const;
    std::uint64_t unreadSeen = 0;

private:
    std::int32_t sequence_ = 0;
    // Fractions of relative motion not yet reported, so slow motion still adds up.
    double pendingX_ = 0;
    double pendingY_ = 0;
};

std::shared_ptr<Backend> XInput2Backend::open(const std::string& displayName)
{
    // The devices are fed, and notify, on the thread of the application's event loop.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    Display* dpy = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!dpy)
        return nullptr;
    int opcode = 0, firstEvent = 0, firstError = 0;
    // 2.2 is asked for because from 2.1 on raw events come also while another client has
    // grabbed the device; 2.0 is enough to work.
    int major = 2, minor = 2;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &firstEvent, &firstError) ||
        XIQueryVersion(dpy, &major, &minor) != Success || major < 2) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    return std::shared_ptr<Backend>(new XInput2Backend(dpy, opcode));
}

XInput2Backend::XInput2Backend(Display* dpy, int opcode) : dpy_(dpy), opcode_(opcode)
{
    int count = 0;
    if (XIDeviceInfo* masters = XIQueryDevice(dpy_, XIAllMasterDevices, &count)) {
        for (int i = 0; i < count; ++i) {
            hasPointer_ = hasPointer_ || masters[i].use == XIMasterPointer;
            hasKeyboard_ = hasKeyboard_ || masters[i].use == XIMasterKeyboard;
        }
        XIFreeDeviceInfo(masters);
    }
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { drain(); });
    drainLater();
}

XInput2Backend* XInput2Backend::watching = nullptr;

XInput2Backend::~XInput2Backend()
{
    if (watching == this)
        watching = nullptr;
    notifier_.reset();
    XCloseDisplay(dpy_);
}

void XInput2Backend::attach(DeviceKind kind, DeviceFeed& feed)
{
    auto& list = feeds(kind);
    if (std::find(list.begin(), list.end(), &feed) == list.end())
        list.push_back(&feed);
    if (kind == DeviceKind::Mouse && list.size() == 1)
        pendingX_ = pendingY_ = 0;
    updateSelection();
}

void XInput2Backend::detach(DeviceKind kind, DeviceFeed& feed)
{
    auto& list = feeds(kind);
    list.erase(std::remove(list.begin(), list.end(), &feed), list.end());
    updateSelection();
}

void XInput2Backend::updateSelection()
{
    const bool mouse = !mouseFeeds_.empty();
    const bool keyboard = !keyboardFeeds_.empty();
    if (mouse == selectedMouse_ && keyboard == selectedKeyboard_)
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (mouse) {
        XISetMask(bits, XI_RawMotion);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
    }
    if (keyboard) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    // All master devices: the system mouse is every pointer, the system keyboard every
    // keyboard; a master's raw event comes once, whichever of its devices moved.
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(dpy_, DefaultRootWindow(dpy_), &mask, 1);
    // Acquire returns with the selection in force, so no change after it is missed.
    XSync(dpy_, False);
    selectedMouse_ = mouse;
    selectedKeyboard_ = keyboard;
    if (mouse)
        watching = this;
    else if (watching == this)
        watching = nullptr;
    drainLater();
}

DIKEYBOARDSTATE XInput2Backend::keyboardState()
{
    char keys[32] = {};
    XQueryKeymap(dpy_, keys);
    drainLater();
    DIKEYBOARDSTATE state{};
    for (unsigned keycode = 8; keycode < 256; ++keycode) {
        if (!(keys[keycode / 8] & (1 << (keycode % 8))))
            continue;
        const int key = keyCodeFromX11(keycode);
        if (key >= 0)
            state[static_cast<std::size_t>(key)] = 0x80;
    }
    return state;
}

// A round trip may leave events in Xlib's queue that the socket will not announce again.
void XInput2Backend::drainLater()
{
    QMetaObject::invokeMethod(
        notifier_.get(), [this] { drain(); }, Qt::QueuedConnection);
}

void XInput2Backend::drain()
{
    while (XPending(dpy_) > 0) {
        XEvent event;
        XNextEvent(dpy_, &event);
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != opcode_ ||
            !XGetEventData(dpy_, &cookie))
            continue;
        handle(*static_cast<const XIRawEvent*>(cookie.data));
        XFreeEventData(dpy_, &cookie);
    }
}

void XInput2Backend::handle(const XIRawEvent& raw)
{
    std::vector<DIDEVICEOBJECTDATA> records;
    const auto time = static_cast<std::int32_t>(raw.time);
    const auto add = [&](int offset, int data) { records.push_back({offset, data, time, 0}); };
    DeviceKind kind = DeviceKind::Mouse;
    switch (raw.evtype) {
    case XI_RawMotion: {
        // Unaccelerated values, as a mouse device reports them. Only the two axes: a wheel
        // also arrives as buttons 4 and 5, which are reported below.
        const double* value = raw.raw_values;
        for (int axis = 0; axis < raw.valuators.mask_len * 8; ++axis) {
            if (!XIMaskIsSet(raw.valuators.mask, axis))
                continue;
            if (axis < 2) {
                double& pending = axis == 0 ? pendingX_ : pendingY_;
                pending += *value;
                const double whole = std::trunc(pending);
                pending -= whole;
                if (whole != 0)
                    add(axis == 0 ? DIMOFS_X : DIMOFS_Y, static_cast<int>(whole));
            }
            ++value;
        }
        break;
    }
    case XI_RawButtonPress:
    case XI_RawButtonRelease: {
        const bool press = raw.evtype == XI_RawButtonPress;
        if (raw.detail == 4 || raw.detail == 5) {
            if (press)
                add(DIMOFS_Z, raw.detail == 4 ? WHEEL_DELTA : -WHEEL_DELTA);
        } else if (const int offset = mouseButtonOffset(raw.detail); offset >= 0) {
            add(offset, press ? 0x80 : 0);
        }
        break;
    }
    case XI_RawKeyPress:
    case XI_RawKeyRelease: {
        kind = DeviceKind::Keyboard;
        if (raw.flags & XIKeyRepeat)
            break; // a key held down is not a change
        if (const int key = keyCodeFromX11(static_cast<unsigned>(raw.detail)); key >= 0)
            add(key, raw.evtype == XI_RawKeyPress ? 0x80 : 0);
        break;
    }
    default:
        return;
    }
    // Any raw event of the pointer may have moved it, by less than a whole pixel of the
    // device too.
    if (kind == DeviceKind::Mouse)
        ++pointerChangesSeen;
    if (records.empty())
        return;
    sequence_ = sequence_ == INT32_MAX ? 1 : sequence_ + 1;
    for (auto& record : records)
        record.lSequence = sequence_;
    feed(kind, records);
}

void XInput2Backend::feed(DeviceKind kind, const std::vector<DIDEVICEOBJECTDATA>& records)
{
    // A copy: a device may leave the list while it is fed.
    const std::vector<DeviceFeed*> targets = feeds(kind);
    for (DeviceFeed* target : targets) {
        const auto& list = feeds(kind);
        if (std::find(list.begin(), list.end(), target) != list.end())
            target->deliver(records);
    }
}

} // namespace

bool XInput2Backend::unread() const
{
    // The queue's length is read as it stands: XEventsQueued takes the display's lock first,
    // which in a profile cost several times the rest of the look. Only the UI thread and a
    // tick holding the UI lock touch this connection, one at a time.
    if (XQLength(dpy_) > 0)
        return true;
    pollfd socket{ConnectionNumber(dpy_), POLLIN, 0};
    return ::poll(&socket, 1, 0) > 0;
}

PointerChanges pointerChanges()
{
    // The event loop reads the devices' connection before it runs the timers of the same
    // pass, so what the server sent before the loop woke is counted by then. A tick of its
    // own thread comes whenever it is due: what waits unread there may be a change, and is
    // counted as one.
    XInput2Backend* backend = XInput2Backend::watching;
    if (!backend)
        return {};
    if (!onUiThread() && backend->unread())
        ++backend->unreadSeen;
    return {true, backend->pointerChangesSeen + backend->unreadSeen};
}

std::shared_ptr<Backend> openXInput2Backend(const std::string& displayName)
{
    return XInput2Backend::open(displayName);
}

std::shared_ptr<DirectX8> makeXInput2DirectX8(std::string displayName, Options options)
{
    return std::make_shared<DirectX8>(
        [name = std::move(displayName)] { return openXInput2Backend(name); }, options);
}

std::shared_ptr<DirectX8> makeSystemDirectX8(Options options)
{
    return std::make_shared<DirectX8>(
        []() -> std::shared_ptr<Backend> {
            // Only on the X server the windows are on.
            const std::string name = x11::displayName();
            if (name.empty())
                return nullptr;
            return openXInput2Backend(name);
        },
        options);
}

} // namespace kv::platform::dinput
