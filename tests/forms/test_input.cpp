// The input devices and the input module on a scripted device source: what the devices keep,
// when they notify, and how the module turns notifications into redraws.
#include "input/input_events.h"
#include "platform/dinput_backend.h"
#include "qt_x11/xi2_input.h"
#include "support/fake_services.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace dinput = kv::platform::dinput;
using dinput::DeviceKind;
using dinput::DIDEVICEOBJECTDATA;
using dinput::ErrorCode;
using kv::input::directInputState;

// The module's message texts, word for word. The tests compare them whole with
// `services.messages`, so a change of wording in the program has to be made here too.
const std::string kNoInputObject = "DirectInputオブジェクトが生成できません。";
const std::string kNoMouse = "Mouse用DirectInputDeviceオブジェクトが生成できません。";
const std::string kNoKeyboard = "Keyboard用DirectInputDeviceオブジェクトが生成できません。";

// Device input as the test scripts it: which devices exist, whether acquiring works, what the
// devices are fed.
class ScriptedInput final : public dinput::Backend {
public:
    // These two switches are read when `hasDevice` is called, so a test can take a device away
    // between two `CreateDevice` calls. A kind switched off makes `CreateDevice` return null.
    bool mouse = true;
    bool keyboard = true;
    bool refuseAcquire = false;
    // What `keyboardState` hands out. `changeKey` does not touch it, so a test that wants a key
    // seen as down sets it here itself.
    dinput::DIKEYBOARDSTATE keys{};
    // Attempts to attach, refused ones included; index 0 is the mouse, 1 the keyboard, as in
    // `index`.
    int attachCalls[2] = {0, 0};

    bool hasDevice(DeviceKind kind) override
    {
        return kind == DeviceKind::Mouse ? mouse : keyboard;
    }
    void attach(DeviceKind kind, dinput::DeviceFeed& feed) override
    {
        // Counted before the refusal below, so a failed acquire still shows in the count. The
        // re-acquire test relies on this when it expects 3 and then 4.
        ++attachCalls[index(kind)];
        if (refuseAcquire)
            throw dinput::Error(ErrorCode::Refused, "Acquire");
        // Reached only when acquiring is not refused: a refused device is not in the list and is
        // fed nothing.
        feeds[index(kind)].push_back(&feed);
    }
    void detach(DeviceKind kind, dinput::DeviceFeed& feed) override
    {
        auto& list = feeds[index(kind)];
        // Erase-remove by address; a feed that is not in the list leaves it unchanged, so a detach
        // without a matching attach does no harm here.
        list.erase(std::remove(list.begin(), list.end(), &feed), list.end());
    }
    dinput::DIKEYBOARDSTATE keyboardState() override { return keys; }

    int attached(DeviceKind kind) const { return static_cast<int>(feeds[index(kind)].size()); }

    // Changes of the mouse, one record each; lData counts them from 1.
    void moveMouse(int changes)
    {
        for (int i = 0; i < changes; ++i) {
            // Braced initialisers are evaluated left to right, so `++moves` takes effect before
            // `moves` is read and both fields get the same number. `moves` is not reset between
            // calls: after `moveMouse(12)` the next record carries 13.
            const DIDEVICEOBJECTDATA record{dinput::DIMOFS_X, ++moves, moves, ++sequence};
            // Each record is delivered by itself as a span of one, so three changes are three
            // deliveries. That is what lets the tests show that several deliveries are merged into
            // one notification.
            each(DeviceKind::Mouse, [&](dinput::DeviceFeed& f) { f.deliver({&record, 1}); });
        }
    }
    void changeKey(int key, bool down)
    {
        // A key going down is 0x80 and a key going up is 0, the high bit that DirectInput uses for
        // a pressed key.
        const DIDEVICEOBJECTDATA record{key, down ? 0x80 : 0, 0, ++sequence};
        each(DeviceKind::Keyboard, [&](dinput::DeviceFeed& f) { f.deliver({&record, 1}); });
    }
    void loseMouse()
    {
        // Takes the acquisition away from outside, without the device having asked. Reads then
        // fail with `InputLost`, not with `NotAcquired` as after `Unacquire`.
        each(DeviceKind::Mouse, [](dinput::DeviceFeed& f) { f.lose(); });
    }

private:
    static int index(DeviceKind kind) { return kind == DeviceKind::Mouse ? 0 : 1; }
    void each(DeviceKind kind, const std::function<void(dinput::DeviceFeed&)>& action)
    {
        const auto targets = feeds[index(kind)]; // a device may leave while it is fed
        for (auto* target : targets)
            action(*target);
    }

    // Borrowed pointers, one list for each kind. A feed has to be detached before its device is
    // destroyed, or the next change would be delivered to a dead object.
    std::vector<dinput::DeviceFeed*> feeds[2];
    int moves = 0;
    int sequence = 0;
};

// Lets the posted notifications run, as the event loop would.
void runEventLoopOnce()
{
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------------------------
// The device layer

class Sink : public dinput::EventSink {
public:
    void DXCallback(std::int32_t eventid) override
    {
        calls.push_back(eventid);
        // Stays false once a single callback has arrived on another thread, so one check at the
        // end of a test covers all calls before it.
        onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
    }
    std::vector<std::int32_t> calls;
    bool onUiThread = true;
};

// Runs real device objects on the scripted source, without the input module. Members are built
// from top to bottom: `root` fetches `input` through its lambda and `di` comes from `root`, so
// their order matters.
class InputDevices : public ::testing::Test {
protected:
    // Shared with each root made in a test, so one `moveMouse` reaches the acquired devices of
    // them all.
    std::shared_ptr<ScriptedInput> input = std::make_shared<ScriptedInput>();
    dinput::DirectX8 root{[this] { return input; }};
    std::shared_ptr<dinput::DirectInput8> di = root.DirectInputCreate();
    Sink sink;

    // A mouse as the input module sets one up, with a buffer of `records`.
    std::shared_ptr<dinput::DirectInputDevice8> mouse(int records = 10)
    {
        // The steps up to `SetEventNotification` must come before `Acquire`, since an acquired
        // device refuses to be configured. The device is returned idle, and the test decides when
        // to acquire it.
        auto device = di->CreateDevice("guid_SysMouse");
        device->SetCommonDataFormat(dinput::DIFORMAT_MOUSE2);
        device->SetCooperativeLevel(7, dinput::DISCL_NONEXCLUSIVE | dinput::DISCL_BACKGROUND);
        // `DIPH_DEVICE` makes the size apply to the device as a whole; naming a single object is
        // an error. With 0 records the device can still be acquired, but reading buffered data
        // fails with `NotBuffered`.
        device->SetProperty(dinput::DIPROP_BUFFERSIZE, {dinput::DIPH_DEVICE, 0, records});
        device->SetEventNotification(root.CreateEvent(sink));
        return device;
    }
    std::shared_ptr<dinput::DirectInputDevice8> keyboard()
    {
        // No buffer size is set: keyboard changes still notify, while the keys themselves are read
        // as a state and not as records.
        auto device = di->CreateDevice("GUID_SysKeyboard");
        device->SetCommonDataFormat(dinput::DIFORMAT_KEYBOARD);
        device->SetEventNotification(root.CreateEvent(sink));
        return device;
    }

    // Notifications still posted run now, while `sink` exists. Left in the queue, they could run
    // during a later test.
    void TearDown() override { runEventLoopOnce(); }
};

// Takes the `lData` of the first `count` records. The output vectors are longer than what a read
// returns and keep old entries behind it, so the count must come from the read and must not exceed
// the vector's size.
std::vector<std::int32_t> dataOf(const std::vector<DIDEVICEOBJECTDATA>& records, int count)
{
    std::vector<std::int32_t> data;
    for (int i = 0; i < count; ++i)
        data.push_back(records[static_cast<std::size_t>(i)].lData);
    return data;
}

// The name has to match as a whole, apart from letter case: `GUID_SysMouseEm` begins with a valid
// name and still gives no device.
TEST_F(InputDevices, DeviceNamesAreTheSystemMouseAndKeyboardInAnyLetterCase)
{
    struct Case {
        const char* name;
        bool mouse;
        bool keyboard;
    };
    const Case cases[] = {
        {"guid_SysMouse", true, false},
        {"GUID_SysMouse", true, false},
        {"GUID_SysKeyboard", false, true},
        {"guid_syskeyboard", false, true},
        {"GUID_Joystick", false, false},
        {"GUID_SysMouseEm", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = di->CreateDevice(c.name);
        ASSERT_EQ(device != nullptr, c.mouse || c.keyboard);
        if (device) {
            EXPECT_EQ(device->kind(), c.mouse ? DeviceKind::Mouse : DeviceKind::Keyboard);
        }
    }
    // The name is valid but the source reports no mouse, which also gives null. The keyboard check
    // after it shows that the two kinds are judged separately.
    input->mouse = false;
    EXPECT_EQ(di->CreateDevice("guid_SysMouse"), nullptr) << "a system without a mouse";
    EXPECT_NE(di->CreateDevice("GUID_SysKeyboard"), nullptr);
}

TEST_F(InputDevices, NoBackendMeansNoInputObject)
{
    // An empty backend pointer is how a factory says that there is no input system.
    // `DirectInputCreate` answers with null and does not throw.
    dinput::DirectX8 without{[] { return std::shared_ptr<dinput::Backend>(); }};
    EXPECT_EQ(without.DirectInputCreate(), nullptr);
    // A display that cannot be opened is the same as no X server.
    EXPECT_EQ(dinput::makeXInput2DirectX8("/nonexistent/kurovane:9")->DirectInputCreate(), nullptr);
}

TEST_F(InputDevices, BufferKeepsTheOldestRecordsAndReadsRemoveThem)
{
    auto device = mouse(10);
    device->Acquire();
    input->moveMouse(12); // records 11 and 12 find the buffer full

    std::vector<DIDEVICEOBJECTDATA> out(10);
    // The length of the span limits the read: ten records are waiting, four are taken, and six
    // stay for the peek below.
    std::span<DIDEVICEOBJECTDATA> four(out.data(), 4);
    ASSERT_EQ(device->GetDeviceData(four, 0), 4);
    EXPECT_EQ(dataOf(out, 4), (std::vector<std::int32_t>{1, 2, 3, 4}));

    ASSERT_EQ(device->GetDeviceData(out, dinput::DIGDD_PEEK), 6);
    EXPECT_EQ(dataOf(out, 6), (std::vector<std::int32_t>{5, 6, 7, 8, 9, 10}));
    ASSERT_EQ(device->GetDeviceData(out, 0), 6) << "peeking leaves the records";
    EXPECT_EQ(dataOf(out, 6), (std::vector<std::int32_t>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(device->GetDeviceData(out, 0), 0);

    // The numbers go on at 13 and 14. Records 11 and 12 were dropped when the buffer was full and
    // do not turn up once there is room.
    input->moveMouse(2);
    ASSERT_EQ(device->GetDeviceData(out, 0), 2) << "room again once read";
    EXPECT_EQ(dataOf(out, 2), (std::vector<std::int32_t>{13, 14}));
}

// The state of the device is judged before the buffer content. Two rows leave three records
// waiting, yet the read fails because the acquisition is gone.
TEST_F(InputDevices, ReadsFailWithTheReason)
{
    struct Case {
        const char* name;
        // Called inside the loop, so each row builds a device of its own in just the state that
        // its name describes.
        std::function<std::shared_ptr<dinput::DirectInputDevice8>()> prepare;
        int flags;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"never acquired", [&] { return mouse(); }, 0, ErrorCode::NotAcquired},
        {"acquired, then unacquired",
         [&] {
             auto d = mouse();
             d->Acquire();
             input->moveMouse(3);
             // Given up by the device's own call, so the reason is `NotAcquired`; the next row
             // loses the device from outside and gets `InputLost`.
             d->Unacquire();
             return d;
         },
         0, ErrorCode::NotAcquired},
        {"lost acquisition",
         [&] {
             auto d = mouse();
             d->Acquire();
             input->moveMouse(3);
             input->loseMouse();
             return d;
         },
         0, ErrorCode::InputLost},
        {"no buffer size",
         [&] {
             // Correctly configured and acquired apart from the size 0, so the missing buffer is
             // the one thing that can make the read fail.
             auto d = mouse(0);
             d->Acquire();
             return d;
         },
         0, ErrorCode::NotBuffered},
        {"unknown flag",
         [&] {
             auto d = mouse();
             d->Acquire();
             return d;
         },
         2, ErrorCode::InvalidParam},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = c.prepare();
        std::vector<DIDEVICEOBJECTDATA> out(10);
        try {
            device->GetDeviceData(out, c.flags);
            // Reached only when the call above returned normally. Without it, a read that wrongly
            // succeeds would pass unnoticed, because the expectation sits in the handler.
            ADD_FAILURE() << "the read did not fail";
        } catch (const dinput::Error& e) {
            EXPECT_EQ(e.code(), c.expected) << e.what();
        }
    }
}

TEST_F(InputDevices, ConfigurationErrorsAreRaised)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        ErrorCode expected;
    };
    // Fully configured and acquired, so the calls made on it fail for being acquired and not for
    // their arguments.
    const auto acquiredMouse = [&] {
        auto d = mouse();
        d->Acquire();
        return d;
    };
    // A fresh device without format, buffer or event. Bad arguments can be tried on it without the
    // acquired check getting in first, and acquiring it fails for want of a format.
    const auto bare = [&] { return di->CreateDevice("guid_SysMouse"); };
    // The plain numbers are the DirectInput access flags: 1 exclusive, 2 nonexclusive, 4
    // foreground, 8 background. One of each pair is required, so 0 and 1 | 2 | 8 are invalid,
    // while 1 | 8 and 2 | 4 are well formed but unsupported. The 10 that the program uses is 2 |
    // 8.
    const Case cases[] = {
        {"format while acquired", [&] { acquiredMouse()->SetCommonDataFormat(5); },
         ErrorCode::Acquired},
        {"cooperative level while acquired", [&] { acquiredMouse()->SetCooperativeLevel(7, 10); },
         ErrorCode::Acquired},
        {"buffer size while acquired",
         [&] {
             acquiredMouse()->SetProperty(dinput::DIPROP_BUFFERSIZE, {0, 0, 4});
         },
         ErrorCode::Acquired},
        {"event while acquired", [&] { acquiredMouse()->SetEventNotification(0); },
         ErrorCode::Acquired},
        {"keyboard format on the mouse", [&] { bare()->SetCommonDataFormat(1); },
         ErrorCode::InvalidParam},
        {"mouse format on the keyboard",
         [&] { di->CreateDevice("GUID_SysKeyboard")->SetCommonDataFormat(5); },
         ErrorCode::InvalidParam},
        {"no access flags", [&] { bare()->SetCooperativeLevel(7, 0); }, ErrorCode::InvalidParam},
        {"exclusive and nonexclusive", [&] { bare()->SetCooperativeLevel(7, 1 | 2 | 8); },
         ErrorCode::InvalidParam},
        {"unknown flag", [&] { bare()->SetCooperativeLevel(7, 10 | 16); }, ErrorCode::InvalidParam},
        {"exclusive", [&] { bare()->SetCooperativeLevel(7, 1 | 8); }, ErrorCode::Unsupported},
        {"foreground", [&] { bare()->SetCooperativeLevel(7, 2 | 4); }, ErrorCode::Unsupported},
        {"unknown property",
         [&] {
             bare()->SetProperty("DIPROP_AXISMODE", {0, 0, 1});
         },
         ErrorCode::Unsupported},
        {"buffer size of one object",
         [&] {
             bare()->SetProperty(dinput::DIPROP_BUFFERSIZE, {1, 0, 4});
         },
         ErrorCode::InvalidParam},
        {"negative buffer size",
         [&] {
             bare()->SetProperty(dinput::DIPROP_BUFFERSIZE, {0, 0, -1});
         },
         ErrorCode::InvalidParam},
        {"unknown event", [&] { bare()->SetEventNotification(root.CreateEvent(sink) + 1000); },
         ErrorCode::InvalidParam},
        {"second event",
         [&] {
             // `mouse()` has already set an event, so this call is the second one. An event in
             // place is not silently replaced.
             auto d = mouse();
             d->SetEventNotification(root.CreateEvent(sink));
         },
         ErrorCode::HandleExists},
        {"acquire without a format", [&] { bare()->Acquire(); }, ErrorCode::InvalidParam},
        {"acquire refused",
         [&] {
             input->refuseAcquire = true;
             mouse()->Acquire();
         },
         ErrorCode::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One row switches refusal on; clearing it for each row keeps the rows independent of
        // their order.
        input->refuseAcquire = false;
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const dinput::Error& e) {
            EXPECT_EQ(e.code(), c.expected) << e.what();
        }
    }
}

TEST_F(InputDevices, AcquiringTwiceOrUnacquiringAnIdleDeviceDoesNothing)
{
    auto device = mouse();
    EXPECT_NO_THROW(device->Unacquire());
    device->Acquire();
    device->Acquire();
    // The second `Acquire` did not reach the source. Attaching again would register the feed
    // twice, and each change would then be delivered two times.
    EXPECT_EQ(input->attachCalls[0], 1);
    device->Unacquire();
    device->Unacquire();
    EXPECT_EQ(input->attached(DeviceKind::Mouse), 0);
    EXPECT_FALSE(device->acquired());
}

TEST_F(InputDevices, ChangesNotifyOnceFromTheEventLoop)
{
    // Four records are enough for the first three changes. They are not read here, so the five
    // that follow find room for a single one.
    auto device = mouse(4);
    const auto handle = device->eventHandle();
    ASSERT_NE(handle, 0);
    device->Acquire();

    // Three changes before the event loop runs leave one notification pending, so a receiver has
    // to read all waiting records on one call and must not count calls as changes.
    input->moveMouse(3);
    EXPECT_TRUE(sink.calls.empty()) << "never from inside the change";
    runEventLoopOnce();
    EXPECT_EQ(sink.calls, (std::vector<std::int32_t>{handle})) << "one call for one wait";

    input->moveMouse(5); // the buffer is full after one; the event still comes
    runEventLoopOnce();
    EXPECT_EQ(sink.calls.size(), 2u);

    input->loseMouse();
    runEventLoopOnce();
    EXPECT_EQ(sink.calls.size(), 3u) << "losing acquisition notifies";

    input->moveMouse(2); // not acquired: nothing is fed, nothing notifies
    runEventLoopOnce();
    EXPECT_EQ(sink.calls.size(), 3u);
    EXPECT_TRUE(sink.onUiThread);
}

// A receiver tells its devices apart by the handle alone, so handles must differ even between
// roots. Zero is kept out because the module's tests read it as no event set.
TEST_F(InputDevices, EventsAreDistinctAndNonzero)
{
    const auto a = root.CreateEvent(sink);
    const auto b = root.CreateEvent(sink);
    dinput::DirectX8 other{[this] { return input; }};
    const auto c = other.CreateEvent(sink);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(c, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
}

TEST_F(InputDevices, ReleasedObjectsDeliverNothingPending)
{
    // A sink of its own, so a call that arrives late cannot be mixed up with those of the
    // fixture's devices.
    Sink late;
    auto ownRoot = std::make_unique<dinput::DirectX8>([this] { return input; });
    auto ownDi = ownRoot->DirectInputCreate();
    auto device = ownDi->CreateDevice("guid_SysMouse");
    device->SetCommonDataFormat(dinput::DIFORMAT_MOUSE2);
    device->SetProperty(dinput::DIPROP_BUFFERSIZE, {0, 0, 10});
    device->SetEventNotification(ownRoot->CreateEvent(late));
    device->Acquire();
    // Posts a notification and leaves it in the queue. The objects are released before the event
    // loop runs, which is the moment under test.
    input->moveMouse(1);

    device.reset();
    ownDi.reset();
    ownRoot.reset();
    EXPECT_EQ(input->attached(DeviceKind::Mouse), 0) << "a released device is no longer fed";
    runEventLoopOnce();
    EXPECT_TRUE(late.calls.empty());
}

TEST_F(InputDevices, NotificationsOffStillBuffers)
{
    dinput::DirectX8 quiet{[this] { return input; }, dinput::Options{.notifications = false}};
    // The pointer to the input object is a temporary and is gone after this statement; the device
    // has to go on working without the caller holding it.
    auto device = quiet.DirectInputCreate()->CreateDevice("guid_SysMouse");
    device->SetCommonDataFormat(dinput::DIFORMAT_MOUSE2);
    device->SetProperty(dinput::DIPROP_BUFFERSIZE, {0, 0, 10});
    device->SetEventNotification(quiet.CreateEvent(sink));
    device->Acquire();
    input->moveMouse(3);
    runEventLoopOnce();
    EXPECT_TRUE(sink.calls.empty());
    // The switch silences the callback alone: the records still arrive and can be fetched by
    // asking the device.
    EXPECT_EQ(device->bufferedRecords(), 3);
}

TEST_F(InputDevices, KeyboardStateComesFromTheSourceWhileAcquired)
{
    auto device = keyboard();
    dinput::DIKEYBOARDSTATE state{};
    try {
        device->GetDeviceStateKeyboard(state);
        ADD_FAILURE() << "read while not acquired";
    } catch (const dinput::Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::NotAcquired);
    }
    device->Acquire();
    // Set after `Acquire`, so the read has to ask the source at the time of the call. A state
    // remembered from the moment of acquiring would miss this key.
    input->keys[0x1E] = 0x80;
    device->GetDeviceStateKeyboard(state);
    EXPECT_EQ(state, input->keys);

    auto m = mouse();
    // Acquired first, so that the failure below can be blamed on the kind of device and not on
    // `NotAcquired`.
    m->Acquire();
    try {
        m->GetDeviceStateKeyboard(state);
        ADD_FAILURE() << "a mouse has no keys";
    } catch (const dinput::Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::InvalidParam);
    }
}

TEST_F(InputDevices, KeyChangesNotifyWithoutABuffer)
{
    auto device = keyboard();
    device->Acquire();
    input->changeKey(0x1E, true);
    runEventLoopOnce();
    EXPECT_EQ(sink.calls, (std::vector<std::int32_t>{device->eventHandle()}));
    std::vector<DIDEVICEOBJECTDATA> out(4);
    // The device is acquired here, so the read gets past that check and fails for the missing
    // buffer.
    try {
        device->GetDeviceData(out, 0);
        ADD_FAILURE() << "no buffer was asked for";
    } catch (const dinput::Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::NotBuffered);
    }
}

// ---------------------------------------------------------------------------------------------
// The input module

// The play field as the module sees it. While paused the redraw returns at once, as the frame
// timer is off.
class FakePlayField : public kv::input::DirectXEvent8 {
public:
    // Closes the loop as in the program: a change in the source posts a notification, the event
    // loop calls this, and `HandleInputEvent` reads the device and calls `Timer1_TimerZ`. The id
    // is recorded first, so it is kept even if the handler throws.
    void DXCallback(std::int32_t eventid) override
    {
        notifications.push_back(eventid);
        kv::input::HandleInputEvent(eventid);
    }
    void Timer1_TimerZ() override
    {
        // Counts each request, also while paused. The gap between the two counters tells records
        // read and discarded from records not read at all.
        ++redrawCalls;
        if (!paused)
            ++redraws;
    }
    // The value has no meaning to the tests beyond identity: both devices must report this same
    // window.
    kv::platform::WindowHandle inputWindowHandle() const override { return 0x2a00007; }

    bool paused = false;
    int redrawCalls = 0;
    int redraws = 0;
    std::vector<std::int32_t> notifications;
};

class InputModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The module's state is global and outlives a test, so it is cleared before each test and
        // again after it.
        kv::input::resetDirectInputState();
        // Two lambdas deep: the module asks the factory for a root, and the root asks the inner
        // lambda for its backend. Both read the fixture's members when called, so a test may
        // replace `input` or `hasInputObject` at any time before `InitDirectInput`.
        dinput::setDirectX8Factory([this] {
            return std::make_shared<dinput::DirectX8>([this] {
                // Counted even when null is returned, so a failed attempt to open the input object
                // shows as well.
                ++inputObjectsOpened;
                return hasInputObject ? input : nullptr;
            });
        });
    }
    void TearDown() override
    {
        // The order matters: the module lets go of its devices first, then the factory holding
        // `this` is removed, and last the queue is emptied while `field` still exists to receive a
        // call.
        kv::input::resetDirectInputState();
        dinput::setDirectX8Factory({});
        runEventLoopOnce();
    }

    // The start-up's two calls.
    void startUp()
    {
        kv::input::InitDirectInput(field);
        // Has to follow `InitDirectInput`, which makes the mouse ready; without that, the toggle
        // does nothing.
        kv::input::ToggleMouseAcquire();
    }
    // Read afresh on each call, because another `InitDirectInput` creates new events and a handle
    // kept from before would match nothing.
    std::int32_t mouseEvent() const { return directInputState().MouseEventHandle; }
    std::int32_t keyboardEvent() const { return directInputState().KeyboardEventHandle; }

    kv::test::FakeServices services;
    std::shared_ptr<ScriptedInput> input = std::make_shared<ScriptedInput>();
    bool hasInputObject = true;
    int inputObjectsOpened = 0;
    FakePlayField field;
};

TEST_F(InputModule, InitDirectInputSetsUpBothDevicesWithoutAcquiringThem)
{
    kv::input::InitDirectInput(field);
    // A copy of the module's state at this moment; later changes do not show in it, so other tests
    // fetch it again after each step.
    const auto s = directInputState();
    EXPECT_TRUE(services.messages.empty());
    ASSERT_TRUE(s.DirectXObject && s.DirectInputObject && s.MouseDevice && s.KeyboardDevice);

    EXPECT_EQ(s.MouseDevice->kind(), DeviceKind::Mouse);
    EXPECT_EQ(s.MouseDevice->dataFormat(), dinput::DIFORMAT_MOUSE2);
    // 10 is nonexclusive (2) plus background (8), the same pair that the device tests set by name.
    EXPECT_EQ(s.MouseDevice->cooperativeLevel(), 10);
    EXPECT_EQ(s.MouseDevice->cooperativeWindow(), field.inputWindowHandle());
    EXPECT_EQ(s.MouseDevice->bufferSize(), kv::input::InputBufferSize);
    EXPECT_NE(s.MouseEventHandle, 0);
    EXPECT_EQ(s.MouseDevice->eventHandle(), s.MouseEventHandle);

    EXPECT_EQ(s.KeyboardDevice->kind(), DeviceKind::Keyboard);
    EXPECT_EQ(s.KeyboardDevice->dataFormat(), dinput::DIFORMAT_KEYBOARD);
    EXPECT_EQ(s.KeyboardDevice->cooperativeLevel(), 10);
    EXPECT_EQ(s.KeyboardDevice->cooperativeWindow(), field.inputWindowHandle());
    EXPECT_EQ(s.KeyboardDevice->bufferSize(), 0) << "no buffer for the keyboard";
    EXPECT_NE(s.KeyboardEventHandle, 0);
    EXPECT_NE(s.KeyboardEventHandle, s.MouseEventHandle);
    EXPECT_EQ(s.KeyboardDevice->eventHandle(), s.KeyboardEventHandle);

    EXPECT_TRUE(s.MouseReady);
    EXPECT_EQ(s.MouseAcquired, 0);
    EXPECT_FALSE(s.MouseDevice->acquired());
    EXPECT_FALSE(s.KeyboardDevice->acquired());
}

TEST_F(InputModule, MissingObjectsShowTheirMessageAndTheRestGoesOn)
{
    struct Case {
        const char* name;
        bool inputObject, mouse, keyboard;
        std::vector<std::string> messages;
        bool mouseReady;
        // Serves two checks, the attach count and `MouseAcquired`, since one successful toggle
        // makes both 1.
        int acquiresByToggle;
    };
    // Without an input object there is one message, not three: the devices are not tried, although
    // the source has both. A missing mouse does not stop the keyboard from being set up, nor the
    // other way round.
    const Case cases[] = {
        {"no input object", false, true, true, {kNoInputObject}, false, 0},
        {"no mouse", true, false, true, {kNoMouse}, false, 0},
        {"no keyboard", true, true, false, {kNoKeyboard}, true, 1},
        {"neither device", true, false, false, {kNoMouse, kNoKeyboard}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Done before `input` is replaced, so the devices of the previous row are released from
        // the source they were attached to.
        kv::input::resetDirectInputState();
        services.messages.clear();
        input = std::make_shared<ScriptedInput>();
        input->mouse = c.mouse;
        input->keyboard = c.keyboard;
        hasInputObject = c.inputObject;

        kv::input::InitDirectInput(field);
        auto s = directInputState();
        EXPECT_EQ(services.messages, c.messages);
        EXPECT_EQ(s.MouseReady, c.mouseReady);
        EXPECT_EQ(s.MouseDevice != nullptr, c.inputObject && c.mouse);
        EXPECT_EQ(s.KeyboardDevice != nullptr, c.inputObject && c.keyboard);
        EXPECT_EQ(s.MouseEventHandle != 0, c.inputObject && c.mouse);
        EXPECT_EQ(s.KeyboardEventHandle != 0, c.inputObject && c.keyboard);

        kv::input::ToggleMouseAcquire();
        EXPECT_EQ(input->attachCalls[0], c.acquiresByToggle);
        EXPECT_EQ(directInputState().MouseAcquired, c.acquiresByToggle);
        kv::input::ShutdownDirectInput();
        // `s` is a copy from before the shutdown and has to be fetched again to see the released
        // pointers.
        s = directInputState();
        EXPECT_FALSE(s.DirectXObject || s.DirectInputObject || s.MouseDevice || s.KeyboardDevice);
        EXPECT_EQ(services.messages, c.messages) << "toggle and shutdown show nothing";
        EXPECT_EQ(services.ended, 0);
    }
}

TEST_F(InputModule, WithoutAnInputObjectToggleAndShutdownTouchNothing)
{
    hasInputObject = false;
    kv::input::InitDirectInput(field);
    ASSERT_EQ(inputObjectsOpened, 1);
    kv::input::ToggleMouseAcquire();
    kv::input::ShutdownDirectInput();
    // Still 1: neither call tries to open the input object a second time.
    EXPECT_EQ(inputObjectsOpened, 1);
    EXPECT_EQ(input->attachCalls[0] + input->attachCalls[1], 0);
    const auto s = directInputState();
    EXPECT_FALSE(s.MouseReady);
    EXPECT_EQ(s.MouseAcquired, 0);
    EXPECT_EQ(services.messages, std::vector<std::string>{kNoInputObject});
}

TEST_F(InputModule, ToggleMouseAcquireAlternates)
{
    kv::input::InitDirectInput(field);
    const auto mouse = directInputState().MouseDevice;
    kv::input::ToggleMouseAcquire();
    EXPECT_TRUE(mouse->acquired());
    EXPECT_EQ(directInputState().MouseAcquired, 1);
    kv::input::ToggleMouseAcquire();
    EXPECT_FALSE(mouse->acquired());
    EXPECT_EQ(directInputState().MouseAcquired, 0);
    // The toggle concerns the mouse alone; after both calls the keyboard is as idle as
    // `InitDirectInput` left it.
    EXPECT_FALSE(directInputState().KeyboardDevice->acquired()) << "the keyboard is never acquired";
}

TEST_F(InputModule, EachBufferedRecordGivesOneRedrawUpToTheBuffer)
{
    struct Case {
        int changes;
        int redraws;
    };
    // The buffer holds ten records, so twelve changes give ten redraws and the last two are lost;
    // up to ten, changes and redraws are equal.
    for (const auto& c : {Case{12, 10}, Case{10, 10}, Case{3, 3}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.changes << " changes");
        kv::input::resetDirectInputState();
        field = FakePlayField{};
        startUp();
        input->moveMouse(c.changes);
        runEventLoopOnce();
        // One notification whatever the number of changes, so the redraws counted next all come
        // from a single `HandleInputEvent`, which has to empty the buffer itself.
        EXPECT_EQ(field.notifications, std::vector<std::int32_t>{mouseEvent()});
        EXPECT_EQ(field.redraws, c.redraws);

        // The records are gone: a notification that finds none draws nothing.
        kv::input::HandleInputEvent(mouseEvent());
        EXPECT_EQ(field.redraws, c.redraws);
        kv::input::ShutdownDirectInput();
    }
}

TEST_F(InputModule, AFailingReadReacquiresOnceAndDrawsNothing)
{
    startUp();
    // The toggle in `startUp` accounts for this first attach; the counts below build on it.
    ASSERT_EQ(input->attachCalls[0], 1);
    input->loseMouse();
    runEventLoopOnce();
    EXPECT_EQ(field.notifications.size(), 1u) << "losing the mouse notifies";
    EXPECT_EQ(field.redraws, 0);
    // The notification leads to a read, the read fails with `InputLost`, and the handler acquires
    // again: one more attach and no redraw, since no record was read.
    EXPECT_EQ(input->attachCalls[0], 2);
    EXPECT_TRUE(directInputState().MouseDevice->acquired());

    input->moveMouse(2);
    runEventLoopOnce();
    EXPECT_EQ(field.redraws, 2) << "the mouse works again";

    // A refused re-acquire is as quiet; the next notification tries once more.
    input->refuseAcquire = true;
    input->loseMouse();
    runEventLoopOnce();
    EXPECT_EQ(input->attachCalls[0], 3);
    // Called directly, because a refused attach registers no feed and a change in the source could
    // not bring a notification.
    kv::input::HandleInputEvent(mouseEvent());
    EXPECT_EQ(input->attachCalls[0], 4);
    EXPECT_EQ(field.redraws, 2);
    EXPECT_EQ(services.ended, 0);
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(InputModule, ANotificationOfNeitherDeviceDoesNothing)
{
    startUp();
    input->moveMouse(3);
    const auto mouse = directInputState().MouseDevice;
    // One above the larger handle equals neither of them, and so does -1, whatever values the two
    // events were given.
    for (const std::int32_t id : {std::max(mouseEvent(), keyboardEvent()) + 1, -1}) {
        kv::input::HandleInputEvent(id);
        EXPECT_EQ(field.redrawCalls, 0);
        EXPECT_EQ(mouse->bufferedRecords(), 3) << "nothing was read";
    }
}

TEST_F(InputModule, WhilePausedRecordsAreReadAndDiscarded)
{
    startUp();
    field.paused = true;
    input->moveMouse(12);
    runEventLoopOnce();
    // Twelve changes fill the ten places, and each record is read and asks for a redraw that
    // returns at once. Reading goes on during a pause so that no old movement is drawn when it
    // ends.
    EXPECT_EQ(field.redrawCalls, 10);
    EXPECT_EQ(field.redraws, 0);

    field.paused = false;
    kv::input::HandleInputEvent(mouseEvent());
    EXPECT_EQ(field.redraws, 0) << "nothing was left over from the pause";
}

TEST_F(InputModule, AKeyboardNotificationRedrawsOnceWhenAnyKeyIsDown)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::uint8_t>> keys;
        int redraws;
    };
    // A key counts as down by its high bit, so 0x7F is not a press. Two keys still give one
    // redraw, and code 255 shows that the search runs to the last entry.
    const Case cases[] = {
        {"no key", {}, 0},
        {"A down", {{0x1E, 0x80}}, 1},
        {"two keys down", {{0x1E, 0x80}, {0x39, 0x80}}, 1},
        {"the last code", {{255, 0x80}}, 1},
        {"low bits only", {{0x1E, 0x7F}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::input::resetDirectInputState();
        input = std::make_shared<ScriptedInput>();
        field = FakePlayField{};
        startUp();
        for (const auto& [key, value] : c.keys)
            input->keys[static_cast<std::size_t>(key)] = value;
        // The system never acquires the keyboard; a test has to, to see its notifications.
        directInputState().KeyboardDevice->Acquire();
        // Every row sends the same change, even the one with no key down: it serves to raise the
        // notification, and the result depends on `keys`, which the handler reads.
        input->changeKey(0x1E, true);
        runEventLoopOnce();
        EXPECT_EQ(field.notifications, std::vector<std::int32_t>{keyboardEvent()});
        EXPECT_EQ(field.redraws, c.redraws);
        kv::input::ShutdownDirectInput();
    }
}

TEST_F(InputModule, OtherFailingCallsEndTheRunWithOneLineOfReport)
{
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* report;
    };
    // Unlike a failing mouse read, which is answered quietly by acquiring again, these errors end
    // the run. The report names the procedure, then the device call, then the reason.
    const Case cases[] = {
        {"keyboard read, not acquired", [&] { kv::input::HandleInputEvent(keyboardEvent()); },
         "Kurovane: run-time error in HandleInputEvent: GetDeviceStateKeyboard: the device is "
         "not acquired\n"},
        {"mouse acquire refused",
         [&] {
             // Set before the toggle and not before `InitDirectInput`; setting up does not
             // acquire, so refusal first matters here.
             input->refuseAcquire = true;
             kv::input::ToggleMouseAcquire();
         },
         "Kurovane: run-time error in ToggleMouseAcquire: Acquire: the system refused the "
         "device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::input::resetDirectInputState();
        input = std::make_shared<ScriptedInput>();
        services.ended = 0;
        kv::input::InitDirectInput(field);
        // Capturing starts after the set-up, so the comparison sees just what the failing call
        // writes.
        testing::internal::CaptureStderr();
        // With the fake services, ending the process is an exception, which lets the test go on
        // and check the report and the count.
        EXPECT_THROW(c.run(), kv::test::ProcessEnded);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report);
        EXPECT_EQ(services.ended, 1);
        EXPECT_TRUE(services.messages.empty()) << "nothing is shown";
        EXPECT_EQ(field.redrawCalls, 0);
    }
}

TEST_F(InputModule, ShutdownReleasesEverythingAndStopsNotifications)
{
    startUp();
    input->moveMouse(2); // a notification is on its way
    const auto mouseHandle = mouseEvent();
    const auto keyboardHandle = keyboardEvent();
    kv::input::ShutdownDirectInput();
    const auto s = directInputState();
    EXPECT_FALSE(s.DirectXObject || s.DirectInputObject || s.MouseDevice || s.KeyboardDevice);
    EXPECT_EQ(input->attached(DeviceKind::Mouse), 0);
    EXPECT_EQ(s.MouseEventHandle, mouseHandle) << "the handles keep their values";
    EXPECT_EQ(s.KeyboardEventHandle, keyboardHandle);
    EXPECT_TRUE(s.MouseReady);
    // Shutdown releases the objects but leaves the flags and handles as they were. Afterwards
    // `MouseAcquired` says nothing about a live device; the pointers do.
    EXPECT_EQ(s.MouseAcquired, 1);

    runEventLoopOnce();
    // The first loop run covers the notification posted before the shutdown; this covers new
    // changes, which find no feed attached any more.
    input->moveMouse(2);
    runEventLoopOnce();
    EXPECT_TRUE(field.notifications.empty());
    EXPECT_EQ(field.redrawCalls, 0);
}

TEST_F(InputModule, OnTheOffscreenPlatformTheFirstMessageShows)
{
    dinput::setDirectX8Factory({}); // the program's own root
    startUp();
    // With no X server behind the program's own root, the start-up takes the same path as with a
    // null backend: one message, and then the toggle does nothing.
    EXPECT_EQ(services.messages, std::vector<std::string>{kNoInputObject});
    EXPECT_FALSE(directInputState().MouseReady);
    kv::input::ShutdownDirectInput();
    EXPECT_EQ(services.ended, 0);
}

} // namespace
