// Whether the program's icon shows at a size: a pixmap that is not null and
// paints something, at every size the desktop and the about box ask for.
#pragma once
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <initializer_list>

namespace orb::test {

inline constexpr std::initializer_list<int> kIconSizes = {16, 24, 32, 48, 64, 128};

inline bool iconShowsAt(const QIcon& icon, int size)
{
    const QPixmap pixmap = icon.pixmap(size, size);
    if (pixmap.isNull() || pixmap.width() != size)
        return false;
    const QImage image = pixmap.toImage();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) != 0;
    // Both icons fill most of their square.
    return painted > size * size / 2;
}

} // namespace orb::test
