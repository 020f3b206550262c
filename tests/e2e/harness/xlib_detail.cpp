/*
 * Turns raw Xlib calls into C++ values the harness can hold. A property is fetched into a Property
 * that owns Xlib's buffer, and the lookup of a window-valued property builds on that fetch,
 * checking type, format and count before it reads.
 */
#include "harness/xlib_detail.h"

#include <X11/Xatom.h>

namespace kv::e2e::detail {

std::string errorName(Display* d, int code)
{
    char text[256] = {};
    XGetErrorText(d, code, text, sizeof text);
    return text;
}

std::optional<Property> getProperty(Display* d, Window w, Atom property)
{
    Property p;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1L << 20, False, AnyPropertyType, &p.type, &p.format,
                           &p.count, &after, &data) != Success)
        return std::nullopt;
    // Ownership is taken before the type check, so that the early return below frees the buffer
    // too.
    p.data.reset(data);
    if (p.type == None)
        return std::nullopt;
    return p;
}

std::optional<Window> windowProperty(Display* d, Window w, Atom property)
{
    auto p = getProperty(d, w, property);
    if (!p || p->type != XA_WINDOW || p->format != 32 || p->count < 1)
        return std::nullopt;
    // Xlib returns format 32 data as an array of unsigned long, even where a long has 64 bits.
    return static_cast<Window>(reinterpret_cast<unsigned long*>(p->data.get())[0]);
}

std::string latin1ToUtf8(const unsigned char* s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] < 0x80) {
            out += char(s[i]);
        } else {
            // 0xE9 becomes 0xC3 0xA9: the top two bits go into the lead byte, the low six into the
            // second.
            out += char(0xc0 | (s[i] >> 6));
            out += char(0x80 | (s[i] & 0x3f));
        }
    }
    return out;
}

} // namespace kv::e2e::detail
