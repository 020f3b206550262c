#pragma once
// The seam under the input devices: where their input comes from. A window system's wing reads
// its own (on X11 raw XInput2 events, qt_x11/xi2_input.h); the tests implement it with a script.

#include "dinput.h"

#include <memory>
#include <span>
#include <string>

namespace kv::platform::dinput {

// What a backend feeds an acquired device with.
class DeviceFeed {
public:
    // The records of one change of the device. A device that has no room left keeps the
    // oldest and drops the rest; either way it signals its event.
    virtual void deliver(std::span<const DIDEVICEOBJECTDATA> records) = 0;
    // The device can no longer be read: acquisition ends and the event is signalled.
    virtual void lose() = 0;

protected:
    ~DeviceFeed() = default;
};

// Where the device input comes from. Everything runs on the UI thread.
class Backend {
public:
    virtual ~Backend() = default;
    // Whether the system has a device of this kind; CreateDevice gives none otherwise.
    virtual bool hasDevice(DeviceKind kind) = 0;
    // An acquired device starts getting input. Raises Error (Refused) when it cannot.
    virtual void attach(DeviceKind kind, DeviceFeed& feed) = 0;
    virtual void detach(DeviceKind kind, DeviceFeed& feed) = 0;
    // Which keys are down now.
    virtual DIKEYBOARDSTATE keyboardState() = 0;
};

} // namespace kv::platform::dinput
