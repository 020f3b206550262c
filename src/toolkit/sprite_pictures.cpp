/*
 * Loads the pictures from the program's resources on first request, brings them to a fixed pixel
 * format and hands out references to the same images from then on.
 */
#include "sprite_pictures.h"

#include <QString>

#include <array>

namespace kv::toolkit {

namespace {

QImage load(const QString& path, QImage::Format format)
{
    QImage image(path);
    // A picture that cannot be loaded stays null, which paintPictureThrough checks for.
    return image.isNull() ? image : image.convertToFormat(format);
}

} // namespace

const QImage& pPicture(int id)
{
    // The first call loads all five together, whichever id it asks for.
    static const std::array<QImage, kPictureCount> pictures = [] {
        std::array<QImage, kPictureCount> loaded;
        for (int i = 0; i < kPictureCount; ++i)
            loaded[i] =
                load(QStringLiteral(":/kurovane/picture%1.xpm").arg(i), QImage::Format_RGB32);
        return loaded;
    }();
    static const QImage none;
    return id >= 0 && id < kPictureCount ? pictures[id] : none;
}

const QImage& panelPicture()
{
    static const QImage picture =
        load(QStringLiteral(":/kurovane/panel.xpm"), QImage::Format_RGB32);
    return picture;
}

const QImage& iconPicture()
{
    static const QImage picture =
        load(QStringLiteral(":/kurovane/icon.xpm"), QImage::Format_ARGB32_Premultiplied);
    return picture;
}

} // namespace kv::toolkit
