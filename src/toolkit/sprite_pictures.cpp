/*
 * Decodes the program's built-in XPM images on first request and keeps them in function-local
 * statics, so each image is parsed once and the references handed out stay good until the program
 * ends.
 */
#include "sprite_pictures.h"

#include "xpm_pictures.h"

#include <array>

namespace kv::toolkit {

namespace {

platform::Picture read(std::span<const char* const> lines)
{
    // An image that fromXpm rejects becomes a default-constructed picture, so the functions below
    // have something to refer to even then.
    return platform::Picture::fromXpm(lines).value_or(platform::Picture());
}

} // namespace

const platform::Picture& pPicture(int id)
{
    static const std::array<platform::Picture, kPictureCount> pictures = [] {
        std::array<platform::Picture, kPictureCount> loaded;
        for (int i = 0; i < kPictureCount; ++i)
            loaded[static_cast<std::size_t>(i)] = read(assets::spriteXpm(i));
        return loaded;
    }();
    static const platform::Picture none;
    return id >= 0 && id < kPictureCount ? pictures[static_cast<std::size_t>(id)] : none;
}

const platform::Picture& panelPicture()
{
    static const platform::Picture picture = read(assets::panelXpm());
    return picture;
}

const platform::Picture& iconPicture()
{
    static const platform::Picture picture = read(assets::iconXpm());
    return picture;
}

} // namespace kv::toolkit
