// Whether the X server shows a pointer cursor at a point of the screen, for the tests of where
// the game hides the system cursor.
#pragma once

#include "xharness.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::e2e {

// Xvfb draws its cursor in software into the framebuffer, which it keeps in a file with
// -fbdir, while GetImage leaves the cursor out: the two differ around the pointer exactly when
// a cursor shows. -retro gives the root the classic visible cursor (the default one is blank).
class CursorProbe {
public:
    CursorProbe() : dir_(makeTempDir("kurovane-fb-")) {}
    ~CursorProbe()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    CursorProbe(const CursorProbe&) = delete;
    CursorProbe& operator=(const CursorProbe&) = delete;

    std::vector<std::string> serverArgs() const { return {"-fbdir", dir_.string(), "-retro"}; }

    // Shown, hidden, or nothing when the screen changed under the look.
    std::optional<bool> cursorShown(XClient& x, Point at)
    {
        const Rect area = Rect{at.x - 20, at.y - 20, 40, 40}.intersected(
            {0, 0, x.screenWidth(), x.screenHeight()});
        const Image before = x.grab(x.root(), area);
        const Image framebuffer = readFramebuffer(area);
        const Image after = x.grab(x.root(), area);
        if (!(before.pixels == after.pixels))
            return std::nullopt;
        return !(framebuffer.pixels == before.pixels);
    }

private:
    // The file is an XWD image: a big-endian header, a colour map, then the rows.
    Image readFramebuffer(const Rect& area) const
    {
        std::ifstream in(dir_ / "Xvfb_screen0", std::ios::binary);
        unsigned char header[100];
        if (!in.read(reinterpret_cast<char*>(header), sizeof header))
            throw std::runtime_error("no framebuffer file");
        auto word = [&](int i) {
            const unsigned char* p = header + 4 * i;
            return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                   std::uint32_t(p[2]) << 8 | p[3];
        };
        const std::uint32_t headerSize = word(0), bitsPerPixel = word(11), bytesPerLine = word(12),
                            colours = word(19);
        const bool lsbFirst = word(7) == 0;
        if (bitsPerPixel != 32 || word(14) != 0xFF0000 || word(15) != 0xFF00 || word(16) != 0xFF)
            throw std::runtime_error("unexpected framebuffer format");
        Image out;
        out.width = area.w;
        out.height = area.h;
        std::vector<unsigned char> row(std::size_t(area.w) * 4);
        for (int y = area.y; y < area.bottom(); ++y) {
            in.seekg(std::streamoff(headerSize + colours * 12 + std::uint32_t(y) * bytesPerLine +
                                    std::uint32_t(area.x) * 4));
            in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size()));
            for (int i = 0; i < area.w; ++i) {
                const unsigned char* p = &row[std::size_t(i) * 4];
                out.pixels.push_back(lsbFirst ? Rgb{p[2], p[1], p[0]} : Rgb{p[1], p[2], p[3]});
            }
        }
        return out;
    }

    std::filesystem::path dir_;
};

} // namespace kv::e2e
