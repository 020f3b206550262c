#include "ink_window.h"

namespace kv::game {

// Both only show: the ink lets every press through to the play field below it, and the probe
// is never shown at all.
Form2::Form2() : Form(QStringLiteral("Form2"), Surface::Retained)
{
    makeOverlay({.translucent = true, .takesInput = false});
}

Form4::Form4() : Form(QStringLiteral("Form4"), Surface::Retained)
{
    makeOverlay({.translucent = true, .takesInput = false});
}

} // namespace kv::game
