#include "Form2.h"

namespace kv::game {

namespace {
constexpr Qt::WindowFlags kOverlayFlags =
    Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus;
}

Form2::Form2() : Form(QStringLiteral("Form2"), Surface::Retained)
{
    setWindowFlags(kOverlayFlags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The ink only shows; clicks on it go to whatever lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

Form4::Form4() : Form(QStringLiteral("Form4"), Surface::Retained)
{
    setWindowFlags(kOverlayFlags);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

} // namespace kv::game
