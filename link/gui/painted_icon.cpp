/*
 * Builds one QIcon by running the same drawing callback into transparent, antialiased pixmaps at
 * six square sizes.
 */
#include "link/gui/painted_icon.h"

#include <QPainter>
#include <QPixmap>

namespace orb {

QIcon paintedIcon(const std::function<void(QPainter&)>& paint)
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the callback's 64-unit canvas onto the pixmap, for example by a factor of 0.25 at
        // 16 pixels.
        p.scale(size / 64.0, size / 64.0);
        paint(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace orb
