// How both tools show a MessageSink message on screen: a modal box with the
// icon, the caption and the text. User-interface thread only.
#pragma once
#include <QString>
#include <string>

#include "platform/message_sink.h"

class QWidget;

namespace orb {

// Message text for a widget: the system's "\r\n" line ends as "\n".
QString windowText(const std::u16string& text);

// An OK box over `parent` (may be null); returns when the user closes it.
void showMessageBox(QWidget* parent, MessageIcon icon, const std::u16string& caption, const std::u16string& text);

} // namespace orb
