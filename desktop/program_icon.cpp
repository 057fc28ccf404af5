#include "desktop/program_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace orb {

QIcon programIcon()
{
    // Rendered here rather than left to Qt's SVG icon plug-in, which a
    // desktop need not have installed.
    QSvgRenderer svg{QString::fromLatin1(kProgramIconResource)};
    if (!svg.isValid())
        return {};
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        svg.render(&p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace orb
