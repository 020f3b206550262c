#pragma once
// Input devices in the shape the input module asks for: a root object that makes the input
// object and the notification events, the system mouse and keyboard as devices that are
// configured, acquired and read, and notifications delivered on the UI thread. Under it sits a
// backend that feeds the acquired devices (dinput_backend.h): the X server's raw XInput2
// events, or a script in the tests.
//
// Every failure is raised as an Error, never returned.

#include "window_system.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform::dinput {

// Why a call failed.
enum class ErrorCode {
    InvalidParam, // an argument, a flag or a format the device does not take
    NotAcquired,  // the call needs an acquired device
    InputLost,    // the device lost acquisition; it must be acquired again
    NotBuffered,  // buffered data was asked of a device without a buffer
    Acquired,     // the call cannot be made while the device is acquired
    HandleExists, // the device already signals another event
    Unsupported,  // a mode this system cannot give (exclusive or foreground access)
    Refused,      // the system would not let the device be acquired
};

class Error : public std::runtime_error {
public:
    Error(ErrorCode code, std::string_view operation);
    ErrorCode code() const noexcept { return code_; }

private:
    ErrorCode code_;
};

// Data formats, cooperative levels and properties, with the values the input module passes.
constexpr int DIFORMAT_KEYBOARD = 1;
constexpr int DIFORMAT_MOUSE2 = 5;

constexpr int DISCL_EXCLUSIVE = 1;
constexpr int DISCL_NONEXCLUSIVE = 2;
constexpr int DISCL_FOREGROUND = 4;
constexpr int DISCL_BACKGROUND = 8;

constexpr int DIPH_DEVICE = 0;
inline constexpr std::string_view DIPROP_BUFFERSIZE = "DIPROP_BUFFERSIZE";

// GetDeviceData: leave the records in the buffer.
constexpr int DIGDD_PEEK = 1;

// Where a mouse record's change lies: the axes, then one byte per button.
constexpr int DIMOFS_X = 0;
constexpr int DIMOFS_Y = 4;
constexpr int DIMOFS_Z = 8;
constexpr int DIMOFS_BUTTON0 = 12; // ... DIMOFS_BUTTON0 + 7
// A wheel notch on the Z axis.
constexpr int WHEEL_DELTA = 120;

struct DIPROPLONG {
    std::int32_t lHow = DIPH_DEVICE;
    std::int32_t lObj = 0;
    std::int32_t lData = 0;
};

// One buffered change. lOfs says what changed (DIMOFS_* for the mouse, the key's code for the
// keyboard), lData by how much (an axis) or to what (0x80 pressed, 0 released). Records of one
// change share lSequence.
struct DIDEVICEOBJECTDATA {
    std::int32_t lOfs = 0;
    std::int32_t lData = 0;
    std::int32_t lTimeStamp = 0; // milliseconds, the X server's clock
    std::int32_t lSequence = 0;
    bool operator==(const DIDEVICEOBJECTDATA&) const = default;
};

// One byte per key code; 0x80 set while the key is down.
using DIKEYBOARDSTATE = std::array<std::uint8_t, 256>;

// Takes the notifications of the events it was given to CreateEvent for.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void DXCallback(std::int32_t eventid) = 0;
};

enum class DeviceKind { Mouse, Keyboard };

class Backend;
class EventTable;

class DirectInputDevice8 final {
public:
    DirectInputDevice8(DeviceKind kind, std::shared_ptr<Backend> backend,
                       std::shared_ptr<EventTable> events);
    ~DirectInputDevice8();
    DirectInputDevice8(const DirectInputDevice8&) = delete;
    DirectInputDevice8& operator=(const DirectInputDevice8&) = delete;

    void SetCommonDataFormat(int format);
    void SetCooperativeLevel(WindowHandle window, int flags);
    // Only DIPROP_BUFFERSIZE, for the whole device: how many records it keeps.
    void SetProperty(std::string_view property, const DIPROPLONG& value);
    // The event to signal when the device's data change or it loses acquisition; 0 for none.
    void SetEventNotification(std::int32_t eventHandle);
    // Acquiring an acquired device, or unacquiring one that is not, does nothing.
    void Acquire();
    void Unacquire();
    // Copies up to buffer.size() records, oldest first, and removes them unless flags has
    // DIGDD_PEEK. Returns how many were copied.
    int GetDeviceData(std::span<DIDEVICEOBJECTDATA> buffer, int flags);
    void GetDeviceStateKeyboard(DIKEYBOARDSTATE& state);

    // The configuration as it was set (tests, diagnostics).
    DeviceKind kind() const { return kind_; }
    int dataFormat() const { return format_; }
    int cooperativeLevel() const { return cooperativeFlags_; }
    WindowHandle cooperativeWindow() const { return window_; }
    int bufferSize() const { return bufferSize_; }
    std::int32_t eventHandle() const { return eventHandle_; }
    bool acquired() const { return acquired_; }
    int bufferedRecords() const { return static_cast<int>(buffer_.size()); }

private:
    // What the backend feeds the device through (dinput_backend.h).
    class Feed;
    // The records of one change, and the loss of the device, as the backend reports them.
    void deliver(std::span<const DIDEVICEOBJECTDATA> records);
    void lose();
    void signal();
    void requireUnacquired(std::string_view operation) const;

    DeviceKind kind_;
    std::shared_ptr<Backend> backend_;
    std::shared_ptr<EventTable> events_;
    int format_ = 0;
    int cooperativeFlags_ = 0;
    WindowHandle window_ = 0;
    int bufferSize_ = 0;
    std::int32_t eventHandle_ = 0;
    bool acquired_ = false;
    bool lost_ = false;
    std::vector<DIDEVICEOBJECTDATA> buffer_; // oldest first, at most bufferSize_
    std::unique_ptr<Feed> feed_;
};

class DirectInput8 {
public:
    DirectInput8(std::shared_ptr<Backend> backend, std::shared_ptr<EventTable> events);
    // "GUID_SysMouse" or "GUID_SysKeyboard", in any letter case; none for another name or a
    // device the system lacks.
    std::shared_ptr<DirectInputDevice8> CreateDevice(std::string_view name);

private:
    std::shared_ptr<Backend> backend_;
    std::shared_ptr<EventTable> events_;
};

struct Options {
    // Off only for measuring what the game does without them: the devices still buffer, but
    // no DXCallback ever comes.
    bool notifications = true;
};

// The root object.
class DirectX8 {
public:
    // Opens the backend for each input object; a null backend means there is no input object.
    using BackendOpener = std::function<std::shared_ptr<Backend>()>;
    explicit DirectX8(BackendOpener openBackend, Options options = {});
    ~DirectX8();
    DirectX8(const DirectX8&) = delete;
    DirectX8& operator=(const DirectX8&) = delete;

    // None when the system gives no input devices.
    std::shared_ptr<DirectInput8> DirectInputCreate();
    // A new event, nonzero. Each time it is signalled the sink's DXCallback runs once with it,
    // later, from the UI thread's event loop; signals that come before that run make one call.
    // The sink must outlive this object.
    std::int32_t CreateEvent(EventSink& sink);

private:
    BackendOpener openBackend_;
    std::shared_ptr<EventTable> events_;
};

// How many device notifications have been delivered in this process so far. A notification
// says the devices changed, so a pointer position read before the latest one may be out of
// date.
std::uint64_t notificationsDelivered();

// A new root object, as the program makes it: the test override when one is installed, else
// the window system's (window_system.h).
std::shared_ptr<DirectX8> NewDirectX8();
// Installs what NewDirectX8 makes (tests, benchmarks); an empty function restores the default.
void setDirectX8Factory(std::function<std::shared_ptr<DirectX8>()> factory);

} // namespace kv::platform::dinput
