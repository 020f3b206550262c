#pragma once
// A picture in the platform's own type: an array of pixels, 0xAARRGGBB, row after row from the
// top. Copies share the pixels; a picture never changes once made, and each one made keeps a
// number of its own, by which a window system keeps what it made of it (its own copy of the
// pixels on the server, say) and tells it from every other.

#include "geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kv::platform {

class Picture {
public:
    Picture() = default;
    // Takes the pixels, width * height of them.
    Picture(Size size, std::vector<std::uint32_t> pixels);
    // From the lines of an XPM image as its C source holds them (the values line, the colours,
    // then the rows); nothing when the text is not such an image. Colours are "#RRGGBB" or
    // "None" (transparent), one or two characters a pixel.
    static std::optional<Picture> fromXpm(std::span<const char* const> lines);

    bool isNull() const { return !pixels_; }
    Size size() const { return size_; }
    int width() const { return size_.width; }
    int height() const { return size_.height; }
    std::uint32_t pixel(int x, int y) const { return (*pixels_)[std::size_t(y) * width() + x]; }
    std::span<const std::uint32_t> pixels() const;
    // The same number for every copy, another for every other picture made; 0 for none.
    std::uint64_t id() const { return id_; }

    // The same picture: one made once and copied, never two that happen to hold the same
    // pixels.
    bool operator==(const Picture& o) const { return id_ == o.id_; }

    // A new picture: this one's part within area (picture coordinates).
    Picture copied(const Rect& area) const;

private:
    Size size_;
    std::shared_ptr<const std::vector<std::uint32_t>> pixels_;
    std::uint64_t id_ = 0;
};

constexpr std::uint32_t argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) |
           std::uint32_t(b);
}
constexpr std::uint32_t opaque(Colour c)
{
    return argb(255, c.red, c.green, c.blue);
}

} // namespace kv::platform
