/*
 * Pushes or pops one application override cursor per owner, and ignores any call that repeats the
 * owner's current state.
 */
#include "desktop/wait_cursor.h"

#include <QApplication>

namespace orb {

void WaitCursor::set(bool shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    if (shown)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace orb
