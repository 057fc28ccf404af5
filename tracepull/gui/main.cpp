// tracepull: the data logger download dialog. Settings and the address
// history live in the per-user profile "KMX GmbH/Tracepull".
#include <QApplication>
#include <QDir>
#include <QLocale>
#include "desktop/program_icon.h"
#include "desktop/standard_texts.h"
#include "platform/qt/qt_profile_store.h"
#include "tracepull/gui/download_dialog.h"
#include "tracepull/gui/qt_text.h"
#include "tracepull/settings.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    orb::installStandardTexts(app);
    QApplication::setOrganizationName(QString::fromUtf8(orb::kTracepullProfileOrganisation));
    QApplication::setApplicationName(QString::fromUtf8(orb::kTracepullProfileApplication));
    QApplication::setDesktopFileName(QStringLiteral("tracepull"));
    QApplication::setWindowIcon(orb::programIcon());

    orb::QtProfileStore profile(QString::fromUtf8(orb::kTracepullProfileOrganisation),
                                QString::fromUtf8(orb::kTracepullProfileApplication));
    orb::QtTracepullDialogs seam;
    orb::DialogSession session(profile, seam);
    const QLocale locale = QLocale::system();
    orb::DialogEnvironment env;
    env.workingDirectory = orb::toCoreString(QDir::currentPath());
    env.userLanguageIsGerman = locale.language() == QLocale::German;
    env.localeDecimalComma = locale.decimalPoint() == QStringLiteral(",");

    orb::DownloadDialog dialog(session, seam, env);
    seam.setParent(&dialog);
    dialog.exec();
    profile.flush();
    return 0;
}
