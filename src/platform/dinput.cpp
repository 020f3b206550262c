#include "dinput.h"

#include "dinput_backend.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace kv::platform::dinput {

namespace {

std::string describe(ErrorCode code, std::string_view operation)
{
    // Stays as the reason for a code that no case below matches.
    const char* why = "failed";
    switch (code) {
    case ErrorCode::InvalidParam:
        why = "invalid argument";
        break;
    case ErrorCode::NotAcquired:
        why = "the device is not acquired";
        break;
    case ErrorCode::InputLost:
        why = "the device lost acquisition";
        break;
    case ErrorCode::NotBuffered:
        why = "the device has no buffer";
        break;
    case ErrorCode::Acquired:
        why = "not allowed while the device is acquired";
        break;
    case ErrorCode::HandleExists:
        why = "the device already signals another event";
        break;
    case ErrorCode::Unsupported:
        why = "not supported";
        break;
    case ErrorCode::Refused:
        why = "the system refused the device";
        break;
    }
    return std::string(operation) + ": " + why;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        // The casts matter: std::tolower is undefined for a negative char other than EOF.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// One count for all event tables in the process; DesktopServices::cursorPos compares it to see
// whether a notification came since its last reading.
std::uint64_t notificationCount = 0;

std::function<std::shared_ptr<DirectX8>()>& factoryOverride()
{
    static std::function<std::shared_ptr<DirectX8>()> factory;
    return factory;
}

} // namespace

Error::Error(ErrorCode code, std::string_view operation)
    : std::runtime_error(describe(code, operation)), code_(code)
{
}

// The events made by CreateEvent, and their delivery. An event signalled again before its
// callback has run is still one callback, as a signalled event stays signalled until it is
// waited for.
class EventTable : public std::enable_shared_from_this<EventTable> {
public:
    explicit EventTable(bool notifications) : notifications_(notifications) {}

    std::int32_t create(EventSink& sink)
    {
        // Shared by all tables, so two tables do not hand out the same handle until the count
        // wraps. After INT32_MAX comes 1, because 0 means "no event" to SetEventNotification.
        static std::int32_t last = 0;
        do
            last = last == INT32_MAX ? 1 : last + 1;
        while (events_.contains(last));
        // Only the sink's address is kept and entries are not removed, so the sink must outlive
        // any delivery from this table.
        events_.emplace(last, Event{&sink, false});
        return last;
    }

    bool exists(std::int32_t handle) const { return events_.contains(handle); }

    void signal(std::int32_t handle)
    {
        auto it = events_.find(handle);
        if (!notifications_ || it == events_.end() || it->second.pending)
            return;
        if (!hasWindowSystem())
            return; // no event loop to deliver on
        it->second.pending = true;
        // Posted to the UI thread, so the callback runs there whoever signalled; a table gone
        // by then delivers nothing.
        windowSystem().postToUiThread([table = weak_from_this(), handle] {
            if (auto alive = table.lock())
                alive->fire(handle);
        });
    }

private:
    struct Event {
        EventSink* sink;
        bool pending;
    };

    void fire(std::int32_t handle)
    {
        auto it = events_.find(handle);
        if (it == events_.end())
            return;
        // Cleared first: whatever the callback does may signal the event again.
        it->second.pending = false;
        // Counted before the callback, so code run from DXCallback already sees its own
        // notification in the count.
        ++notificationCount;
        it->second.sink->DXCallback(handle);
    }

    bool notifications_;
    std::map<std::int32_t, Event> events_;
};

// --- DirectInputDevice8 -------------------------------------------------------------------

class DirectInputDevice8::Feed final : public DeviceFeed {
public:
    // The backend is handed this object instead of the device. The device owns it, so the
    // reference holds as long as the Feed exists.
    explicit Feed(DirectInputDevice8& device) : device_(device) {}
    void deliver(std::span<const DIDEVICEOBJECTDATA> records) override { device_.deliver(records); }
    void lose() override { device_.lose(); }

private:
    DirectInputDevice8& device_;
};

DirectInputDevice8::DirectInputDevice8(DeviceKind kind, std::shared_ptr<Backend> backend,
                                       std::shared_ptr<EventTable> events)
    : kind_(kind), backend_(std::move(backend)), events_(std::move(events)),
      feed_(std::make_unique<Feed>(*this))
{
}

DirectInputDevice8::~DirectInputDevice8()
{
    // Without this the backend would keep a reference to a destroyed Feed. After Unacquire or lose
    // the feed is detached already.
    if (acquired_)
        backend_->detach(kind_, *feed_);
}

void DirectInputDevice8::requireUnacquired(std::string_view operation) const
{
    if (acquired_)
        throw Error(ErrorCode::Acquired, operation);
}

void DirectInputDevice8::SetCommonDataFormat(int format)
{
    requireUnacquired("SetCommonDataFormat");
    const int wanted = kind_ == DeviceKind::Mouse ? DIFORMAT_MOUSE2 : DIFORMAT_KEYBOARD;
    if (format != wanted)
        throw Error(ErrorCode::InvalidParam, "SetCommonDataFormat");
    format_ = format;
}

void DirectInputDevice8::SetCooperativeLevel(WindowHandle window, int flags)
{
    requireUnacquired("SetCooperativeLevel");
    constexpr int known =
        DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_BACKGROUND;
    const bool exclusive = flags & DISCL_EXCLUSIVE;
    const bool foreground = flags & DISCL_FOREGROUND;
    if ((flags & ~known) != 0 || exclusive == bool(flags & DISCL_NONEXCLUSIVE) ||
        foreground == bool(flags & DISCL_BACKGROUND))
        throw Error(ErrorCode::InvalidParam, "SetCooperativeLevel");
    // Raw events are shared with every other client and come whichever window has the focus.
    if (exclusive || foreground)
        throw Error(ErrorCode::Unsupported, "SetCooperativeLevel");
    window_ = window;
    cooperativeFlags_ = flags;
}

void DirectInputDevice8::SetProperty(std::string_view property, const DIPROPLONG& value)
{
    requireUnacquired("SetProperty");
    if (property != DIPROP_BUFFERSIZE)
        throw Error(ErrorCode::Unsupported, "SetProperty");
    if (value.lHow != DIPH_DEVICE || value.lObj != 0 || value.lData < 0)
        throw Error(ErrorCode::InvalidParam, "SetProperty");
    // Zero is accepted and turns buffering off: GetDeviceData then throws NotBuffered, while
    // deliver still signals the event.
    bufferSize_ = value.lData;
}

void DirectInputDevice8::SetEventNotification(std::int32_t eventHandle)
{
    requireUnacquired("SetEventNotification");
    if (eventHandle != 0 && !events_->exists(eventHandle))
        throw Error(ErrorCode::InvalidParam, "SetEventNotification");
    // Changing events takes a step through 0: setting 5 and then 7 throws, while 5, 0, 7 works.
    // Setting the same handle again is allowed.
    if (eventHandle != 0 && eventHandle_ != 0 && eventHandle != eventHandle_)
        throw Error(ErrorCode::HandleExists, "SetEventNotification");
    eventHandle_ = eventHandle;
}

void DirectInputDevice8::Acquire()
{
    // A repeated call must leave before the clear below, or it would throw away records still
    // waiting to be read.
    if (acquired_)
        return;
    if (format_ == 0)
        throw Error(ErrorCode::InvalidParam, "Acquire");
    // Attached before the state changes, so if this throws the device stays unacquired. Records
    // delivered during the call are dropped, because deliver tests acquired_.
    backend_->attach(kind_, *feed_);
    acquired_ = true;
    lost_ = false;
    buffer_.clear();
}

void DirectInputDevice8::Unacquire()
{
    // Cleared even when the device is not acquired, so after a loss GetDeviceData goes from
    // InputLost to NotAcquired.
    lost_ = false;
    if (!acquired_)
        return;
    acquired_ = false;
    buffer_.clear();
    backend_->detach(kind_, *feed_);
}

int DirectInputDevice8::GetDeviceData(std::span<DIDEVICEOBJECTDATA> buffer, int flags)
{
    if ((flags & ~DIGDD_PEEK) != 0)
        throw Error(ErrorCode::InvalidParam, "GetDeviceData");
    // Tested before acquired_, because lose clears that flag too; the other way round InputLost
    // would never be reported.
    if (lost_)
        throw Error(ErrorCode::InputLost, "GetDeviceData");
    if (!acquired_)
        throw Error(ErrorCode::NotAcquired, "GetDeviceData");
    if (bufferSize_ == 0)
        throw Error(ErrorCode::NotBuffered, "GetDeviceData");
    // With 12 records waiting and room for 10, the oldest 10 are copied and 2 stay for the next
    // call; under DIGDD_PEEK all 12 stay. An empty span gives 0.
    const auto count = std::min(buffer.size(), buffer_.size());
    std::copy_n(buffer_.begin(), count, buffer.begin());
    if (!(flags & DIGDD_PEEK))
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<int>(count);
}

void DirectInputDevice8::GetDeviceStateKeyboard(DIKEYBOARDSTATE& state)
{
    if (lost_)
        throw Error(ErrorCode::InputLost, "GetDeviceStateKeyboard");
    if (!acquired_)
        throw Error(ErrorCode::NotAcquired, "GetDeviceStateKeyboard");
    // Also turns away the mouse, whose only accepted format is DIFORMAT_MOUSE2. The state comes
    // straight from the backend, so it does not depend on the buffer or use up its records.
    if (format_ != DIFORMAT_KEYBOARD)
        throw Error(ErrorCode::InvalidParam, "GetDeviceStateKeyboard");
    state = backend_->keyboardState();
}

void DirectInputDevice8::deliver(std::span<const DIDEVICEOBJECTDATA> records)
{
    if (!acquired_ || records.empty())
        return;
    for (const auto& record : records) {
        // With a size of 10 and 8 records waiting, a batch of 5 stores 2 and drops 3. The event is
        // signalled even when nothing fitted. The cast holds because SetProperty refuses negative
        // sizes.
        if (buffer_.size() >= static_cast<std::size_t>(bufferSize_))
            break; // a full buffer keeps what it has; the newest changes are lost
        buffer_.push_back(record);
    }
    signal();
}

void DirectInputDevice8::lose()
{
    if (!acquired_)
        return;
    // The state is settled before the detach, and the signal comes last, so the program is woken
    // to find InputLost from GetDeviceData. Acquire can then attach the device again.
    acquired_ = false;
    lost_ = true;
    buffer_.clear();
    backend_->detach(kind_, *feed_);
    signal();
}

void DirectInputDevice8::signal()
{
    if (eventHandle_ != 0)
        events_->signal(eventHandle_);
}

// --- DirectInput8 and DirectX8 ------------------------------------------------------------

DirectInput8::DirectInput8(std::shared_ptr<Backend> backend, std::shared_ptr<EventTable> events)
    : backend_(std::move(backend)), events_(std::move(events))
{
}

// An unknown name or an absent device gives null, not an exception, so callers must test the
// result. Each success is a new, unacquired device on the shared backend.
std::shared_ptr<DirectInputDevice8> DirectInput8::CreateDevice(std::string_view name)
{
    DeviceKind kind;
    if (sameNameIgnoringCase(name, "GUID_SysMouse"))
        kind = DeviceKind::Mouse;
    else if (sameNameIgnoringCase(name, "GUID_SysKeyboard"))
        kind = DeviceKind::Keyboard;
    else
        return nullptr;
    if (!backend_->hasDevice(kind))
        return nullptr;
    return std::make_shared<DirectInputDevice8>(kind, backend_, events_);
}

// Handles belong to this object's table: SetEventNotification checks only there, on devices that
// came from the same DirectX8.
DirectX8::DirectX8(BackendOpener openBackend, Options options)
    : openBackend_(std::move(openBackend)),
      events_(std::make_shared<EventTable>(options.notifications))
{
}

DirectX8::~DirectX8() = default;

std::shared_ptr<DirectInput8> DirectX8::DirectInputCreate()
{
    // The opener runs on each call, and a missing opener or a null backend gives a null result.
    std::shared_ptr<Backend> backend = openBackend_ ? openBackend_() : nullptr;
    if (!backend)
        return nullptr;
    return std::make_shared<DirectInput8>(std::move(backend), events_);
}

std::int32_t DirectX8::CreateEvent(EventSink& sink)
{
    return events_->create(sink);
}

std::uint64_t notificationsDelivered()
{
    return notificationCount;
}

std::shared_ptr<DirectX8> NewDirectX8()
{
    if (const auto& factory = factoryOverride())
        return factory();
    return windowSystem().makeDirectX8({});
}

// An empty function removes the override, and NewDirectX8 goes back to the system's devices.
void setDirectX8Factory(std::function<std::shared_ptr<DirectX8>()> factory)
{
    factoryOverride() = std::move(factory);
}

} // namespace kv::platform::dinput
