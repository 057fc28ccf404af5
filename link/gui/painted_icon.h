// A program icon drawn in code on a 64 x 64 canvas, rendered at the sizes
// desktops ask for. Mirrors the SVG installed with the program.
#pragma once
#include <QIcon>
#include <functional>

class QPainter;

namespace orb {

QIcon paintedIcon(const std::function<void(QPainter&)>& paint);

} // namespace orb
