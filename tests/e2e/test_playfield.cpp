// The play field on a real X server: its window shape right after the start-up is exactly the
// first round's five monsters, and closing it ends the program; on the Linux build and on the
// Windows build under Wine. Where presses go is in test_presses.cpp.
#include "build_cases.h"
#include "harness/shape_recorder.h"
#include "player/first_round.h"
#include "player/game_fixture.h"
#include "xharness.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <sstream>

namespace kv::e2e {
namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;

// The first round's monsters as a re-implementation of the game's generator places them.
Region firstRoundRegion()
{
    return firstRoundShape(kScreenW, kScreenH);
}

class PlayField : public GameTest<::testing::TestWithParam<BuildCase>> {
protected:
    PlayField() : GameTest(XvfbOptions(kScreenW, kScreenH, 96), GetParam().build) {}
};

TEST_P(PlayField, StartsAsExactlyTheFirstRoundsFiveMonsters)
{
    ShapeRecorder recorder(server.display());
    game.start();
    ASSERT_TRUE(waitForGameWindow(x, kPlayField, game.pid(), 15s)) << game.stderrText();
    recorder.pump(200ms);
    const auto frames = recorder.framesFromTheFirstShape(std::string(kPlayField));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().region, firstRoundRegion())
        << "the first shape of the play field is not the five spawned monsters";
    const auto field = findGameWindow(x, kPlayField, game.pid());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->geometry, (Rect{0, 0, kScreenW, kScreenH}));
}

TEST_P(PlayField, ClosingThePlayFieldEndsTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(startGame());
    Display* dpy = x.display();
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = field.id;
    close.xclient.message_type = x.atom("WM_PROTOCOLS");
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(x.atom("WM_DELETE_WINDOW"));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, field.id, False, NoEventMask, &close);
    XSync(dpy, False);
    const auto status = game.waitForExit(10s);
    ASSERT_TRUE(status) << "the program did not end after its play field was closed";
    EXPECT_EQ(*status, (ExitStatus{true, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Builds, PlayField, ::testing::ValuesIn(kEachBuild), caseName<BuildCase>);

} // namespace
} // namespace kv::e2e
