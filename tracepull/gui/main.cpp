// tracepull: the data logger download dialog. Settings and the address
// history live in the per-user profile "KMX GmbH/Tracepull".
#include <QApplication>
#include <QDir>
#include <QLocale>
#include "desktop/command_line.h"
#include "desktop/program_icon.h"
#include "desktop/standard_texts.h"
#include "platform/qt/qt_profile_store.h"
#include "tracepull/gui/download_dialog.h"
#include "tracepull/gui/qt_text.h"
#include "tracepull/settings.h"

namespace {

constexpr const char* kAbout =
    "usage: tracepull\n"
    "       tracepull --help | --version\n"
    "\n"
    "Tracepull lists the sensors whose values an ORB measuring system has logged,\n"
    "downloads them into one CSV file per sensor and restarts logging.\n"
    "\n";
constexpr const char* kFiles =
    "The settings and the address history live in\n"
    "~/.config/KMX GmbH/Tracepull.conf. The command line tracepull-cli does the\n"
    "same work without a window.\n";

} // namespace

int main(int argc, char** argv)
{
    // A status of zero or more means the command line has been answered and the program ends with
    // it. A negative status lets start-up go on.
    if (const int status = orb::answerHelpOrVersion(argc, argv, kAbout, kFiles, "tracepull V" ORB_VERSION "\n"); status >= 0)
        return status;
    // Runs before QApplication is built; the same status rule applies.
    if (const int status = orb::refuseWithoutDisplay(argc, argv, "tracepull", "tracepull-cli"); status >= 0)
        return status;
    QApplication app(argc, argv);
    orb::installStandardTexts(app);
    // These are the same two constants that name the profile store below.
    QApplication::setOrganizationName(QString::fromUtf8(orb::kTracepullProfileOrganisation));
    QApplication::setApplicationName(QString::fromUtf8(orb::kTracepullProfileApplication));
    QApplication::setDesktopFileName(QStringLiteral("tracepull"));
    QApplication::setWindowIcon(orb::programIcon());

    orb::QtProfileStore profile(QString::fromUtf8(orb::kTracepullProfileOrganisation),
                                QString::fromUtf8(orb::kTracepullProfileApplication));
    orb::QtTracepullDialogs seam;
    // The profile and the seam are declared before the session, so they are destroyed after it.
    // The dialog comes after all three and is destroyed first.
    orb::DialogSession session(profile, seam);
    const QLocale locale = QLocale::system();
    orb::DialogEnvironment env;
    env.workingDirectory = orb::toCoreString(QDir::currentPath());
    env.userLanguageIsGerman = locale.language() == QLocale::German;
    // True only when the system's decimal point is exactly ",".
    env.localeDecimalComma = locale.decimalPoint() == QStringLiteral(",");

    orb::DownloadDialog dialog(session, seam, env);
    seam.setParent(&dialog);
    // Blocks until the window closes. Only then is the profile flushed, and the program ends with
    // 0 whatever the dialog's result.
    dialog.exec();
    profile.flush();
    return 0;
}
