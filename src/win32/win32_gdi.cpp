/*
 * Turns the platform's regions, pictures, fonts and captions into GDI objects and draws with them.
 * Pictures go through a cache of premultiplied bitmaps shared by drawPicture and iconOf, while
 * fonts are made once for each resolved family, size and weight and kept. Captions can be measured
 * before they are drawn: the text is rendered into a scratch bitmap and its ink located, which
 * yields the drop that drawCaption later adds to the top of the box. Regions and icons are new
 * handles for the caller to own; fonts stay with this code and must not be deleted by callers.
 */
#include "platform/screen.h"

#include "win32_gdi.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kv::platform::win32 {

namespace {

// RGNDATA wants its rectangles right after its header, in one block.
HRGN regionFromRects(std::span<const Rect> rects, Point by)
{
    // No rectangles give an empty region rather than a null handle, and a failed ExtCreateRegion
    // below falls back to the same.
    if (rects.empty())
        return CreateRectRgn(0, 0, 0, 0);
    std::vector<std::uint8_t> block(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(block.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(rects.size());
    data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    auto* out = reinterpret_cast<RECT*>(data->Buffer);
    // Starts inside out, so the first rectangle sets all four edges. A rectangle from (10, 20) to
    // (30, 40) moved by (5, 5) gives bounds of 15, 25, 35, 45.
    RECT bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        out[i] = {r.left() + by.x, r.top() + by.y, r.right() + by.x, r.bottom() + by.y};
        bounds.left = std::min(bounds.left, out[i].left);
        bounds.top = std::min(bounds.top, out[i].top);
        bounds.right = std::max(bounds.right, out[i].right);
        bounds.bottom = std::max(bounds.bottom, out[i].bottom);
    }
    data->rdh.rcBound = bounds;
    HRGN rgn = ExtCreateRegion(nullptr, static_cast<DWORD>(block.size()), data);
    return rgn ? rgn : CreateRectRgn(0, 0, 0, 0);
}

// A picture as GDI keeps it: a 32-bit bitmap, its alpha premultiplied as AlphaBlend wants it.
struct Bitmap {
    HBITMAP handle = nullptr;
    // True once a pixel with alpha below 255 is met. drawPicture blends only such bitmaps and
    // copies the others outright.
    bool anyTransparent = false;
};

// The bitmaps of the pictures drawn lately, by the picture's number. A picture never changes,
// so its bitmap is made once; the oldest go once there are more than the game draws in turn.
class BitmapCache {
public:
    ~BitmapCache()
    {
        // A bitmap cannot be deleted while it is selected into a device context; drawPicture puts
        // the old object back after each draw, so none is selected here.
        for (auto& [id, entry] : entries_)
            DeleteObject(entry.first.handle);
        if (dc_)
            DeleteDC(dc_);
    }

    // The reference holds while the entry stays in the cache; a later call for another picture may
    // push it out and delete its bitmap.
    const Bitmap& of(const Picture& picture)
    {
        if (auto it = entries_.find(picture.id()); it != entries_.end()) {
            // splice moves the node to the front without copying it, so the iterator stored in the
            // entry stays valid.
            order_.splice(order_.begin(), order_, it->second.second);
            return it->second.first;
        }
        // With 64 entries held, the least recently drawn one goes before the new one is made, so
        // the cache never exceeds 64.
        if (entries_.size() >= kKept) {
            const std::uint64_t oldest = order_.back();
            order_.pop_back();
            DeleteObject(entries_[oldest].first.handle);
            entries_.erase(oldest);
        }
        order_.push_front(picture.id());
        auto& entry = entries_[picture.id()];
        // A bitmap that could not be made is stored too, with a null handle, so it is not tried
        // again until its entry is pushed out.
        entry = {make(picture), order_.begin()};
        return entry.first;
    }

    HDC dc()
    {
        if (!dc_)
            dc_ = CreateCompatibleDC(nullptr);
        return dc_;
    }

private:
    static constexpr std::size_t kKept = 64;

    static Bitmap make(const Picture& picture)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = picture.width();
        info.bmiHeader.biHeight = -picture.height(); // rows from the top
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        Bitmap b;
        b.handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!b.handle || !bits)
            return b;
        auto* out = static_cast<std::uint32_t*>(bits);
        const auto in = picture.pixels();
        for (std::size_t i = 0; i < in.size(); ++i) {
            const std::uint32_t p = in[i];
            const std::uint32_t a = p >> 24;
            if (a == 255) {
                out[i] = p;
                continue;
            }
            b.anyTransparent = true;
            // Scales a colour channel by the alpha, rounded to the nearest: c = 200 at a = 128
            // gives (25600 + 127) / 255 = 100.
            const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            out[i] = (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) |
                     pre(p & 0xFF);
        }
        GdiFlush();
        return b;
    }

    std::map<std::uint64_t, std::pair<Bitmap, std::list<std::uint64_t>::iterator>> entries_;
    std::list<std::uint64_t> order_; // the most recently drawn first
    HDC dc_ = nullptr;
};

BitmapCache& bitmaps()
{
    static BitmapCache cache;
    return cache;
}

bool faceInstalled(const std::wstring& face)
{
    // Each face is looked up once, so a font installed while the program runs is not noticed if
    // its face was already asked for.
    static std::map<std::wstring, bool> known;
    if (auto it = known.find(face); it != known.end())
        return it->second;
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // Copies at most LF_FACESIZE - 1 characters; the zeroed structure supplies the terminator.
    face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(
        dc, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            // Zero ends the enumeration: one match is enough.
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    known.emplace(face, found);
    return found;
}

// The face to draw a family in: the family when it is installed, else the first stand-in that
// is. Windows without its Japanese fonts, and Wine, lack the design's Japanese faces.
std::wstring faceFor(const std::string& family)
{
    const std::wstring face = widen(family);
    if (face.empty() || faceInstalled(face))
        return face;
    static const std::map<std::wstring, std::vector<std::wstring>> standIns = {
        {L"ＭＳ Ｐゴシック",
         {L"MS PGothic", L"MS UI Gothic", L"Yu Gothic UI", L"Meiryo UI", L"IPAPGothic"}},
        {L"ＭＳ ゴシック", {L"MS Gothic", L"MS UI Gothic", L"IPAGothic"}},
        {L"ＭＳ Ｐ明朝", {L"MS PMincho", L"Yu Mincho", L"IPAPMincho"}},
        {L"ＭＳ 明朝", {L"MS Mincho", L"Yu Mincho", L"IPAMincho"}},
    };
    if (auto it = standIns.find(face); it != standIns.end())
        for (const std::wstring& standIn : it->second)
            if (faceInstalled(standIn))
                return standIn;
    return face; // the font mapper's choice
}

int pixelsOf(const ControlFont& font)
{
    // An explicit pixel size wins over points, and points over the height of the system's message
    // font. The last two are held to at least 1, because a height of 0 would let GDI choose its
    // own default.
    if (font.pixelSize > 0)
        return font.pixelSize;
    if (font.points > 0)
        return std::max(1, pixelsForPoints(font.points));
    LOGFONTW message{};
    GetObjectW(messageFont(), sizeof(message), &message);
    // lfHeight is negative when it gives the character height, so -12 means 12 pixels.
    return std::max(1, static_cast<int>(std::abs(message.lfHeight)));
}

// The ink of a caption drawn at the top of its box, in the box's coordinates; nothing when
// nothing is drawn.
std::optional<Rect> inkOf(HFONT font, const CaptionBox& box)
{
    LOGFONTW lf{};
    GetObjectW(font, sizeof(lf), &lf);
    // Room around the box, so that ink past its edges is seen too.
    const int margin = std::max(8, 2 * static_cast<int>(std::abs(lf.lfHeight)));
    // With lfHeight -15 the margin is max(8, 30) = 30, so a box of 100 by 20 is drawn in a bitmap
    // of 160 by 80.
    const int w = box.visible.width + 2 * margin;
    const int h = box.visible.height + 2 * margin;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits)
        return std::nullopt;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const std::wstring text = widen(box.text);
    RECT r{margin, margin, margin + box.visible.width, h};
    const UINT align = box.align == Alignment::Right ? DT_RIGHT : DT_LEFT;
    // DT_NOCLIP lets glyphs run past the rectangle into the margin, which is where overhanging ink
    // is found.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              align | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    // GDI may batch its calls; the text must have reached the bitmap before the pixels are read
    // directly.
    GdiFlush();
    std::optional<Rect> ink;
    int left = w, top = h, right = -1, bottom = -1;
    const auto* px = static_cast<const std::uint32_t*>(bits);
    // Any pixel that is not pure white counts as ink, so the pale edges of smoothed glyphs are
    // included. The top byte is masked off because it carries no colour.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((px[std::size_t(y) * std::size_t(w) + std::size_t(x)] & 0xFFFFFF) != 0xFFFFFF) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // right is still -1 when nothing was drawn. Otherwise the margin is taken off and 1 added to
    // the far edges, which are exclusive: ink in columns 30 to 129 with a margin of 30 runs from 0
    // to 100.
    if (right >= 0)
        ink = Rect::fromEdges(left - margin, top - margin, right + 1 - margin, bottom + 1 - margin);
    // The old objects go back first, since a selected bitmap cannot be deleted. The font is the
    // caller's and is left alone.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return ink;
}

// The fewest pixels the captions must be drawn lower for every glyph to clear the top row of
// its box, if they then stay clear of its bottom row and of the side they run towards too.
std::optional<int> dropToShowWhole(HFONT font, std::initializer_list<CaptionBox> boxes)
{
    std::vector<std::pair<Rect, const CaptionBox*>> inks;
    int drop = 0;
    for (const CaptionBox& box : boxes) {
        const std::optional<Rect> ink = inkOf(font, box);
        if (!ink)
            continue;
        // Ink starting at row -2 needs a drop of 3 to begin at row 1; ink already at row 1 or
        // lower needs none. The largest need wins, as the captions share one drop.
        drop = std::max(drop, 1 - ink->top());
        inks.emplace_back(*ink, &box);
    }
    // A second pass, because the final drop is known only after all captions are measured. In a
    // box 20 high, ink whose last row is 16 fits with a drop of 2 (row 18) but not with 3, and one
    // misfit rejects the drop for all.
    for (const auto& [ink, box] : inks) {
        // The last column and row of the ink, as the Linux measure has them.
        const bool side = box->align == Alignment::Right
                              ? ink.left() >= 1
                              : ink.right() - 1 <= box->visible.width - 2;
        if (!side || ink.bottom() - 1 + drop > box->visible.height - 2)
            return std::nullopt;
    }
    return drop;
}

} // namespace

HRGN regionOf(std::span<const Rect> rects, Point by)
{
    return regionFromRects(rects, by);
}

HRGN regionOf(const Region& region, Point by)
{
    return regionFromRects(region.rects(), by);
}

COLORREF colourRef(Colour c)
{
    return RGB(c.red, c.green, c.blue);
}

void drawPicture(HDC dc, const Picture& picture, Point at, bool alpha)
{
    if (picture.isNull())
        return;
    BitmapCache& cache = bitmaps();
    const Bitmap& b = cache.of(picture);
    if (!b.handle)
        return;
    HDC source = cache.dc();
    HGDIOBJ old = SelectObject(source, b.handle);
    // Without alpha, or with an opaque picture, the pixels are copied as stored. A picture with
    // transparency then overwrites what lies beneath it with its premultiplied colours.
    if (alpha && b.anyTransparent) {
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, at.x, at.y, picture.width(), picture.height(), source, 0, 0, picture.width(),
                   picture.height(), blend);
    } else {
        BitBlt(dc, at.x, at.y, picture.width(), picture.height(), source, 0, 0, SRCCOPY);
    }
    // Takes the cached bitmap out of the shared context, so that it can be deleted when its entry
    // is pushed out.
    SelectObject(source, old);
}

HFONT fontOf(const ControlFont& font)
{
    struct Key {
        std::string family;
        int pixels;
        bool bold;
        auto operator<=>(const Key&) const = default;
    };
    static std::map<Key, HFONT> made;
    // A font with nothing specified is the message font itself, with its own weight and size, and
    // needs no entry in the map.
    if (font.family.empty() && font.points == 0 && font.pixelSize == 0 && !font.bold)
        return messageFont();
    // The key holds the resolved pixel size, so a font given in points and one given in pixels
    // share a handle when they come to the same height. The drop is left out because it moves the
    // text without changing the font.
    const Key key{font.family, pixelsOf(font), font.bold};
    if (auto it = made.find(key); it != made.end())
        return it->second;
    LOGFONTW lf{};
    // Without a family, the message font's description is the base, so its face is kept while size
    // and weight are replaced.
    if (font.family.empty())
        GetObjectW(messageFont(), sizeof(lf), &lf);
    // A negative height asks for that character height; a positive one would be taken as the cell
    // height, internal leading included.
    lf.lfHeight = -key.pixels;
    lf.lfWidth = 0;
    lf.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    if (!font.family.empty()) {
        const std::wstring face = faceFor(font.family);
        std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), L'\0');
        face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    }
    HFONT handle = CreateFontIndirectW(&lf);
    if (!handle)
        handle = messageFont();
    // A fallback is stored as well, so a font that could not be made is not requested again on
    // every draw.
    made.emplace(key, handle);
    return handle;
}

HFONT messageFont()
{
    // Read once, so a change of the system's message font while the program runs is not followed.
    static HFONT font = [] {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof(metrics);
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
            if (HFONT f = CreateFontIndirectW(&metrics.lfMessageFont))
                return f;
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }();
    return font;
}

void drawCaption(HDC dc, const std::wstring& text, const Rect& box, Alignment align,
                 const ControlFont& font, COLORREF colour)
{
    if (text.empty() || box.isEmpty())
        return;
    // Saves the clip, font, text colour and background mode, which RestoreDC puts back together
    // for the caller.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, box.left(), box.top(), box.right(), box.bottom());
    SelectObject(dc, fontOf(font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    // The drop moves the text but not the clip: with a top of 10 and a drop of 3 the text starts
    // at 13, while the box's own edges still bound what is visible.
    RECT r{box.left(), box.top() + font.drop, box.right(), box.bottom()};
    const UINT along = align == Alignment::Right    ? DT_RIGHT
                       : align == Alignment::Center ? DT_CENTER
                                                    : DT_LEFT;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              along | DT_TOP | DT_NOPREFIX | DT_NOCLIP);
    RestoreDC(dc, saved);
}

int captionPixelSizeWithGdi(const ControlFont& font)
{
    return pixelsOf(font);
}

std::optional<int> captionDropWithGdi(const ControlFont& font,
                                      std::initializer_list<CaptionBox> boxes)
{
    // Measured with the very font that drawCaption selects, so the ink found here matches the
    // glyphs drawn later.
    return dropToShowWhole(fontOf(font), boxes);
}

HICON iconOf(const Picture& picture)
{
    if (picture.isNull())
        return nullptr;
    const Bitmap& b = bitmaps().of(picture);
    if (!b.handle)
        return nullptr;
    // The mask is unused for a 32-bit colour bitmap with alpha, but must be there.
    HBITMAP mask = CreateBitmap(picture.width(), picture.height(), 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = b.handle;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so the mask can go at once and the colour bitmap
    // remains the cache's.
    DeleteObject(mask);
    return icon;
}

} // namespace kv::platform::win32
