#pragma once
// The small desktop helpers the game uses: raising a window to the topmost band, a short wait,
// unloading the other forms.

#include <string>

namespace kv::platform {
class Form;
}

namespace kv::toolkit {

using platform::Form;

// Moves the form to the top of the topmost band; shows it unless flag is True.
void SetTopMost(Form& form, bool flag);
// Lets pending messages run once, then sleeps.
void WaitMs(double ms);
// Unloads every loaded form whose name differs from name.
void UnloadFormsExcept(const std::string& name);

} // namespace kv::toolkit
