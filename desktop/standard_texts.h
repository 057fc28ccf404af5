// Qt's own texts (the standard buttons such as Yes, No and Cancel, the file,
// folder and print dialogs) in the desktop's language: the system's standard
// dialogs follow the desktop, whatever language the program itself shows.
#pragma once

class QCoreApplication;

namespace orb {

// Installs the translation when one exists for the desktop's language.
void installStandardTexts(QCoreApplication& app);

} // namespace orb
