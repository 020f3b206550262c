#include "probe_window.h"

namespace kv::game {

// It is never shown at all, and would let every press through if it were.
ProbeWindow::ProbeWindow() : Form("Form4", Surface::Retained)
{
    makeOverlay({.translucent = true, .takesInput = false});
}

} // namespace kv::game
