// The input devices on a real X server: XTest input reaches the acquired devices as raw
// XInput2 events, the buffer keeps at most its size, reads of an idle device fail, and the
// keyboard state is the server's.
#include "xharness.h"

#include "platform/dinput.h"
#include "qt_x11/qt_window_system.h"
#include "qt_x11/xi2_input.h"

#include <QCoreApplication>
#include <QThread>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

namespace dinput = kv::platform::dinput;
using dinput::DIDEVICEOBJECTDATA;
using namespace std::chrono_literals;

// The devices notify through the window system's event loop, which needs an application object.
void ensureApplication()
{
    // Runs on each call, before the early return: the window system is installed for every test,
    // while the application object is built once and then serves the whole process.
    kv::platform::installWindowSystem(&kv::platform::qtWindowSystem());
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps references to argc and argv for its whole life, so these are static
    // like the object that uses them.
    static int argc = 1;
    static char name[] = "kurovane_e2e_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// One sink serves both devices. The ids that CreateEvent hands out tell their notifications apart.
class Sink : public dinput::EventSink {
public:
    void DXCallback(std::int32_t eventid) override
    {
        calls.push_back(eventid);
        // Latches: a single callback off the application's thread leaves it false for the rest of
        // the test.
        onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
    }
    int count(std::int32_t id) const
    {
        return static_cast<int>(std::count(calls.begin(), calls.end(), id));
    }
    std::vector<std::int32_t> calls;
    bool onUiThread = true;
};

class InputDevicesOnX : public ::testing::Test {
protected:
    // Leaves the keyboard acquired, because settle() depends on it, and the mouse unacquired, so
    // that each test decides when recording starts.
    void SetUp() override
    {
        ensureApplication();
        root = dinput::makeXInput2DirectX8(server.display());
        di = root->DirectInputCreate();
        ASSERT_NE(di, nullptr) << "Xvfb has XInput 2";

        mouse = di->CreateDevice("guid_SysMouse");
        ASSERT_NE(mouse, nullptr);
        mouse->SetCommonDataFormat(dinput::DIFORMAT_MOUSE2);
        mouse->SetCooperativeLevel(0, dinput::DISCL_NONEXCLUSIVE | dinput::DISCL_BACKGROUND);
        // The overflow test counts on this size of 10 records.
        mouse->SetProperty(dinput::DIPROP_BUFFERSIZE, {dinput::DIPH_DEVICE, 0, 10});
        mouseEvent = root->CreateEvent(sink);
        mouse->SetEventNotification(mouseEvent);

        // The keyboard doubles as a marker: raw events reach the devices in the order the
        // server made them, so once a marker key has arrived, so has everything before it.
        keyboard = di->CreateDevice("GUID_SysKeyboard");
        ASSERT_NE(keyboard, nullptr);
        keyboard->SetCommonDataFormat(dinput::DIFORMAT_KEYBOARD);
        keyboard->SetCooperativeLevel(0, dinput::DISCL_NONEXCLUSIVE | dinput::DISCL_BACKGROUND);
        keyboard->SetProperty(dinput::DIPROP_BUFFERSIZE, {dinput::DIPH_DEVICE, 0, 16});
        keyboardEvent = root->CreateEvent(sink);
        keyboard->SetEventNotification(keyboardEvent);
        keyboard->Acquire();

        // A known start that differs in both axes from every test's first target, so a move to
        // (40, 30) changes X and Y and gives two records.
        x.movePointer(5, 5);
    }

    // Runs the event loop until the predicate holds; a deadline, not a measurement.
    bool pumpUntil(const std::function<bool()>& predicate)
    {
        // Notifications run from the event loop, so each poll processes events before it asks the
        // predicate. After 5 s without success the caller's assertion reports it.
        return kv::e2e::waitFor(
            [&] {
                QCoreApplication::processEvents();
                return predicate();
            },
            5s, 1ms);
    }

    // Returns once every raw event the server made before this call has reached the devices,
    // and their notifications have been delivered (they run in the order they were posted).
    void settle()
    {
        // Counted before the key goes down, so notices of earlier keyboard input cannot satisfy
        // the last wait.
        const int keyboardNotices = sink.count(keyboardEvent);
        x.keyDown(XK_F5);
        x.keyUp(XK_F5);
        // DirectInput's code for F5, which is unrelated to the X keysym.
        const std::int32_t f5 = 0x3F;
        std::vector<DIDEVICEOBJECTDATA> out(16);
        // Lives outside the lambda because press and release may arrive in different polls, and a
        // read takes the records out of the buffer. Only the release, the later of the two, ends
        // the wait.
        bool released = false;
        ASSERT_TRUE(pumpUntil([&] {
            const int n = keyboard->GetDeviceData(out, 0);
            for (int i = 0; i < n; ++i)
                released =
                    released || (out[std::size_t(i)].lOfs == f5 && out[std::size_t(i)].lData == 0);
            return released;
        })) << "the marker key never arrived";
        // The record can be readable before its notification has run. Once a new keyboard notice
        // is in, the mouse notices posted before it are in too.
        ASSERT_TRUE(pumpUntil([&] { return sink.count(keyboardEvent) > keyboardNotices; }));
    }

    std::vector<DIDEVICEOBJECTDATA> readMouse(std::size_t capacity = 32)
    {
        std::vector<DIDEVICEOBJECTDATA> out(capacity);
        // The call returns how many records it filled in; the rest of the vector is cut off. With
        // the default capacity of 32, above the device's 10, one read empties the buffer.
        out.resize(std::size_t(mouse->GetDeviceData(out, 0)));
        return out;
    }

    // The order of these members matters: the client connects to the server's display, and
    // destruction in reverse releases the devices before the sink they notify, and the server
    // last.
    kv::e2e::XvfbServer server{{640, 480}};
    kv::e2e::XClient x{server.display()};
    Sink sink;
    std::shared_ptr<dinput::DirectX8> root;
    std::shared_ptr<dinput::DirectInput8> di;
    std::shared_ptr<dinput::DirectInputDevice8> mouse;
    std::shared_ptr<dinput::DirectInputDevice8> keyboard;
    std::int32_t mouseEvent = 0;
    std::int32_t keyboardEvent = 0;
};

TEST_F(InputDevicesOnX, PointerMotionGivesOneRecordPerAxisAndANotification)
{
    mouse->Acquire();
    x.movePointer(40, 30);
    ASSERT_TRUE(pumpUntil([&] { return sink.count(mouseEvent) > 0; }));
    settle();
    const auto records = readMouse();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].lOfs, dinput::DIMOFS_X);
    EXPECT_EQ(records[1].lOfs, dinput::DIMOFS_Y);
    EXPECT_NE(records[0].lData, 0);
    EXPECT_NE(records[1].lData, 0);
    EXPECT_EQ(records[0].lSequence, records[1].lSequence) << "one change, one sequence number";
    EXPECT_TRUE(sink.onUiThread);
}

TEST_F(InputDevicesOnX, ButtonsAndTheWheelGiveTheirRecords)
{
    struct Case {
        unsigned button;
        std::vector<std::pair<int, int>> records; // offset, data
    };
    // X numbers the middle button 2 and the right one 3, while DirectInput puts right before
    // middle, so X button 3 maps to offset BUTTON0 + 1 and X button 2 to BUTTON0 + 2. Data 0x80 is
    // a press and 0 a release. A wheel click, though also pressed and released in X, gives a
    // single record.
    const Case cases[] = {
        {1, {{dinput::DIMOFS_BUTTON0, 0x80}, {dinput::DIMOFS_BUTTON0, 0}}},
        {3, {{dinput::DIMOFS_BUTTON0 + 1, 0x80}, {dinput::DIMOFS_BUTTON0 + 1, 0}}},
        {2, {{dinput::DIMOFS_BUTTON0 + 2, 0x80}, {dinput::DIMOFS_BUTTON0 + 2, 0}}},
        {4, {{dinput::DIMOFS_Z, dinput::WHEEL_DELTA}}},
        {5, {{dinput::DIMOFS_Z, -dinput::WHEEL_DELTA}}},
    };
    mouse->Acquire();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.button);
        x.click(c.button);
        settle();
        std::vector<std::pair<int, int>> got;
        // Reading also empties the buffer, so the next case starts with none of this one's
        // records.
        for (const auto& r : readMouse())
            got.emplace_back(r.lOfs, r.lData);
        EXPECT_EQ(got, c.records);
    }
}

TEST_F(InputDevicesOnX, MoreChangesThanTheBufferHoldsGiveTheFirstTen)
{
    mouse->Acquire();
    // Every step changes both axes, so the buffer of 10 is full after the fifth motion, to (100,
    // 50), and the last three find no room.
    for (int i = 1; i <= 8; ++i) // 16 records
        x.movePointer(20 * i, 10 * i);
    settle();
    const auto records = readMouse();
    ASSERT_EQ(records.size(), 10u);
    // The oldest are kept: the first motion's two records open the buffer.
    EXPECT_EQ(records[0].lSequence, records[1].lSequence);
    // Equal neighbours are allowed, since the two axes of one motion share a number.
    for (std::size_t i = 1; i < records.size(); ++i)
        EXPECT_LE(records[i - 1].lSequence, records[i].lSequence);
    // The six records that did not fit were dropped, not held back for a later read.
    EXPECT_TRUE(readMouse().empty());
    EXPECT_GE(sink.count(mouseEvent), 1);
}

TEST_F(InputDevicesOnX, AnUnacquiredMouseFailsToReadAndKeepsNothing)
{
    std::vector<DIDEVICEOBJECTDATA> out(10);
    try {
        mouse->GetDeviceData(out, 0);
        // Reached only if the read did not throw.
        ADD_FAILURE() << "read before acquiring";
    } catch (const dinput::Error& e) {
        EXPECT_EQ(e.code(), dinput::ErrorCode::NotAcquired);
    }

    mouse->Acquire();
    mouse->Unacquire();
    x.movePointer(100, 100);
    try {
        mouse->GetDeviceData(out, 0);
        ADD_FAILURE() << "read after unacquiring";
    } catch (const dinput::Error& e) {
        EXPECT_EQ(e.code(), dinput::ErrorCode::NotAcquired);
    }
    // The keyboard is still acquired, so the marker works here. It must come before the mouse is
    // acquired again, or the motion to (100, 100) could still be on its way and be recorded after
    // all.
    settle();
    // Taken now so that it covers only the time before the second Acquire().
    const int notifiedWhileIdle = sink.count(mouseEvent);

    mouse->Acquire();
    settle();
    EXPECT_TRUE(readMouse().empty()) << "motion while unacquired is not kept";
    EXPECT_EQ(notifiedWhileIdle, 0);
}

TEST_F(InputDevicesOnX, KeyboardStateSeesAKeyHeldDown)
{
    // DirectInput's code for the A key, used as an index into the state table.
    const std::size_t a = 0x1E;
    dinput::DIKEYBOARDSTATE state{};
    x.keyDown(XK_a);
    // No event loop runs between the key and the read, so the call itself has to fetch the current
    // state.
    keyboard->GetDeviceStateKeyboard(state);
    EXPECT_EQ(state[a], 0x80);
    x.keyUp(XK_a);
    keyboard->GetDeviceStateKeyboard(state);
    EXPECT_EQ(state[a], 0);
    // The same table is reused, so this also shows that a read overwrites every entry, including
    // the 0x80 from before.
    for (std::size_t i = 0; i < state.size(); ++i)
        EXPECT_EQ(state[i], 0) << "key code " << i;

    // settle() cannot be used after this, as it reads the keyboard.
    keyboard->Unacquire();
    try {
        keyboard->GetDeviceStateKeyboard(state);
        ADD_FAILURE() << "read of an unacquired keyboard";
    } catch (const dinput::Error& e) {
        EXPECT_EQ(e.code(), dinput::ErrorCode::NotAcquired);
    }
}

} // namespace
