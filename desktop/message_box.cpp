#include "desktop/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace orb {

namespace {

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString windowText(const std::u16string& text)
{
    return QString::fromStdU16String(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

void showMessageBox(QWidget* parent, MessageIcon icon, const std::u16string& caption, const std::u16string& text)
{
    // Several texts end in a line break, which a box would show as an empty line.
    QMessageBox box(boxIcon(icon), windowText(caption), windowText(text).trimmed(), QMessageBox::Ok, parent);
    // A box that comes up while the program is busy still wants the arrow.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (busy)
        QApplication::restoreOverrideCursor();
}

} // namespace orb
