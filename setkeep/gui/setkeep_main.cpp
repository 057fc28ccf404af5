// setkeep: the configuration tool's desktop program. Creates the process's
// single transfer object and report generator, the per-user profile with the
// address history, and the main window in the user's language.
#include <QApplication>
#include <QLocale>

#include "config/report_generator.h"
#include "config/service_client.h"
#include "platform/qt/qt_profile_store.h"
#include "setkeep/config_transfer.h"
#include "setkeep/gui/config_view.h"
#include "setkeep/gui/dialog_seam.h"
#include "setkeep/gui/main_frame.h"
#include "setkeep/texts.h"
#include "config/languages.h"
#include "desktop/program_icon.h"
#include "desktop/standard_texts.h"
#include "setkeep/system_link.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    orb::installStandardTexts(app);
    QApplication::setApplicationName(QStringLiteral("Setkeep"));
    QApplication::setDesktopFileName(QStringLiteral("setkeep"));
    QApplication::setWindowIcon(orb::programIcon());

    orb::QtProfileStore profile{orb::kSetkeepProfileOrganisation, orb::kSetkeepProfileApplication};
    orb::ConfigTransfer transfer{orb::stackServiceClient(), orb::isSystemReady};
    orb::ReportGenerator report{orb::stackServiceClient()};
    orb::QtSetkeepDialogs dialogs;

    const QStringList languages = QLocale::system().uiLanguages();
    const QString preferred = languages.isEmpty() ? QLocale::system().name() : languages.first();
    orb::CMainFrame frame(transfer, report, profile, dialogs, orb::desktopLanguage(preferred.toStdString()));
    dialogs.setParent(&frame);
    frame.resize(1000, 700);
    frame.show();
    const int result = app.exec();
    transfer.waitForWorker();
    report.waitForWorker();
    profile.flush();
    return result;
}
