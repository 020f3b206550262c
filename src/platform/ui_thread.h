#pragma once
// The UI thread, whose handlers the game's state belongs to: whether the caller is it, and a
// way onto it, as the window system gives them (window_system.h).

#include <functional>

namespace kv::platform {

bool onUiThread();
// At once when called there, otherwise as soon as the UI thread next takes its turn.
void runOnUiThread(std::function<void()> fn);

} // namespace kv::platform
