#include "ink_window.h"

namespace kv::game {

// It only shows: the ink lets every press through to the play field below it.
InkWindow::InkWindow() : Form("Form2", Surface::Retained)
{
    makeOverlay({.translucent = true, .takesInput = false});
}

} // namespace kv::game
