#pragma once
// The seam under the input devices: where their input comes from. The backend on the X server
// (dinput_xi2.cpp) reads raw XInput2 events; the tests implement it with a script.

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

// The backend reading raw XInput2 events from a connection of its own to that display; null
// when it cannot be opened, has no XInput 2.0, or there is no Qt application to deliver on.
std::shared_ptr<Backend> openXInput2Backend(const std::string& displayName);

} // namespace kv::platform::dinput
