#pragma once
// The system's DirectInput 8 mouse and keyboard, in plain types: the system's header defines
// as macros the names the forms runtime gives its own input constants, so it is included by one
// file alone (win32_dinput_devices.cpp).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv::platform::win32 {

// One buffered change as DirectInput gives it.
struct DirectInputRecord {
    std::int32_t offset = 0; // DIMOFS_* of the mouse's format, or the key's code
    std::int32_t data = 0;
    std::uint32_t time = 0; // milliseconds, the system's clock
    std::uint32_t sequence = 0;
};

class SystemDevices {
public:
    enum Device { Mouse = 0, Keyboard = 1 };

    // DirectInput's devices, non-exclusive and in the background, each with a buffer and an
    // event; `changed` is called from a thread of their own whenever a device has new data or
    // was lost, once until the next read of that device. Null when DirectInput cannot be made.
    static std::unique_ptr<SystemDevices> open(std::function<void(Device)> changed);
    virtual ~SystemDevices() = default;

    virtual bool has(Device device) = 0;
    // Acquires the device; false when the system refuses.
    virtual bool start(Device device) = 0;
    virtual void stop(Device device) = 0;
    // Appends the records buffered since the last read, oldest first. False when the device
    // was lost and cannot be acquired again.
    virtual bool read(Device device, std::vector<DirectInputRecord>& out) = 0;
    // Which keys are down now, a byte a key code; false when it cannot be read.
    virtual bool keyboardState(std::array<std::uint8_t, 256>& state) = 0;
};

} // namespace kv::platform::win32
