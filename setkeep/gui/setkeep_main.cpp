// setkeep: the configuration tool's desktop program. Creates the process's
// single transfer object and report generator, the per-user profile with the
// address history, and the main window in the user's language.
#include <QApplication>
#include <QLocale>
#include <cstdio>

#include "config/report_generator.h"
#include "config/service_client.h"
#include "platform/qt/qt_profile_store.h"
#include "setkeep/config_transfer.h"
#include "setkeep/gui/config_view.h"
#include "setkeep/gui/dialog_seam.h"
#include "setkeep/gui/main_frame.h"
#include "setkeep/texts.h"
#include "config/languages.h"
#include "desktop/command_line.h"
#include "desktop/program_icon.h"
#include "desktop/standard_texts.h"
#include "setkeep/system_link.h"

namespace {

constexpr const char* kAbout =
    "usage: setkeep [FILE.cfg]\n"
    "       setkeep --help | --version\n"
    "\n"
    "Setkeep reads the whole configuration of an ORB measuring system over the\n"
    "network, shows it as a clear-text report, prints it, saves it in a\n"
    "checksummed .cfg file, loads such a file and writes it back into a system.\n"
    "FILE.cfg, when given, is loaded at start as the Load command loads it; a\n"
    ".cfg file dropped on the window loads too.\n"
    "\n";
constexpr const char* kFiles =
    "The address history and the folder last used live in\n"
    "~/.config/Local AppWizard-Generated Applications/Setkeep.conf.\n"
    "The command line setkeep-cli does the same work without a window.\n";

constexpr int kExitUsage = 2;

} // namespace

int main(int argc, char** argv)
{
    // A status of zero or more means the call has answered the arguments and is the exit status; a
    // negative one lets start-up go on.
    if (const int status = orb::answerHelpOrVersion(argc, argv, kAbout, kFiles, "setkeep V" ORB_VERSION "\n"); status >= 0)
        return status;
    if (const int status = orb::refuseWithoutDisplay(argc, argv, "setkeep", "setkeep-cli"); status >= 0)
        return status;
    // Constructed only after both checks, so --help, --version and a refusal never create the
    // application object.
    QApplication app(argc, argv);
    // Qt has taken its own options; what is left is at most one file.
    QStringList arguments = QApplication::arguments().mid(1);
    // A leading "--" is dropped before the count, so "setkeep -- a.cfg" loads a.cfg.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("--"))
        arguments.removeFirst();
    // Two or more arguments give "too many arguments", listing them all; a single one that starts
    // with '-' gives "unknown option", except "-" alone, which passes as a file name.
    if (arguments.size() > 1 || (arguments.size() == 1 && arguments.first().startsWith(QLatin1Char('-')) &&
                                 arguments.first() != QLatin1String("-"))) {
        std::fprintf(stderr, "setkeep: %s: %s\nTry 'setkeep --help'.\n",
                     arguments.size() > 1 ? "too many arguments" : "unknown option",
                     arguments.size() > 1 ? arguments.join(QLatin1Char(' ')).toLocal8Bit().constData()
                                          : arguments.first().toLocal8Bit().constData());
        return kExitUsage;
    }
    orb::installStandardTexts(app);
    QApplication::setApplicationName(QStringLiteral("Setkeep"));
    QApplication::setDesktopFileName(QStringLiteral("setkeep"));
    QApplication::setWindowIcon(orb::programIcon());

    // The profile, transfer, report and dialogs are declared before the frame, which holds
    // references to them, so they are destroyed after it.
    orb::QtProfileStore profile{orb::kSetkeepProfileOrganisation, orb::kSetkeepProfileApplication};
    // The transfer and the report use the same stackServiceClient().
    orb::ConfigTransfer transfer{orb::stackServiceClient(), orb::isSystemReady};
    orb::ReportGenerator report{orb::stackServiceClient()};
    orb::QtSetkeepDialogs dialogs;

    const QStringList languages = QLocale::system().uiLanguages();
    // The first of the user's interface languages, else the locale's name, is what desktopLanguage
    // maps.
    const QString preferred = languages.isEmpty() ? QLocale::system().name() : languages.first();
    orb::CMainFrame frame(transfer, report, profile, dialogs, orb::desktopLanguage(preferred.toStdString()));
    // The dialogs get the frame as parent only once it exists.
    dialogs.setParent(&frame);
    frame.resize(1000, 700);
    frame.show();
    if (!arguments.isEmpty()) {
        // Once the window is up, so that a message about the file has it as parent.
        const QString file = arguments.first();
        // The frame lives until main returns, so capturing it by reference is valid when the
        // queued call runs inside exec.
        QMetaObject::invokeMethod(frame.view(), [&frame, file] { frame.view()->loadFile(file); }, Qt::QueuedConnection);
    }
    const int result = app.exec();
    // After the event loop ends, the program waits for both workers before their objects go out of
    // scope, then flushes the profile.
    transfer.waitForWorker();
    report.waitForWorker();
    profile.flush();
    return result;
}
