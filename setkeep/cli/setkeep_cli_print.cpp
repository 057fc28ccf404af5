/*
 * Implements the print command: it checks the command line, loads one saved configuration and
 * writes its clear text to a PDF through PageRenderer. Argument problems are answered first with
 * exit code 2. Then the file is loaded, its clear text checked and the output path probed, and
 * each failure there gives exit code 1 with a message naming the file. On success the page count
 * is printed.
 */
#include "setkeep/cli/setkeep_cli_print.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QPageSize>
#include <cstdio>

#include "platform/c_format.h"
#include "platform/file_probe.h"
#include "platform/qt/command_line.h"
#include "platform/stderr_message_sink.h"
#include "setkeep/config_file.h"
#include "setkeep/print/page_renderer.h"
#include "setkeep/texts.h"

namespace {

// Prefix of every message this command prints, errors and the final page count alike.
constexpr const char* kProgram = "setkeep-cli";

// "setkeep-cli: FILE: reason".
int fail(const QString& file, const std::string& reason)
{
    orb::printProgramMessage(kProgram, file.toStdString(), reason);
    return 1;
}

// Returns exit code 2, which keeps a bad command line apart from the 1 that `fail` returns for a
// failed run.
int usage(const QString& problem)
{
    orb::printUsageError(kProgram, problem.toStdString());
    return 2;
}

} // namespace

int runPrintCommand(int argc, char** argv)
{
    // Printing to a file needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The environment check above has to come before this constructor, because Qt chooses the
    // platform plugin when the application object is built.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    // The command word is itself the first positional argument, so a valid call has exactly two
    // positionals and the file is args[1].
    parser.addPositionalArgument("print", "the command");
    parser.addPositionalArgument("file", "the saved configuration");
    parser.addOption({"pdf", "The PDF file to write.", "OUT"});
    parser.addOption({"lang", "Language of the page header, footer and messages: en or de.", "LANG"});
    parser.addOption({"paper", "Paper size: a4 or letter.", "PAPER"});
    parser.addOption({"verbose", "Show Qt's own warnings."});
    if (!parser.parse(app.arguments()))
        return usage(orb::parseProblem(parser, app.arguments()));
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2)
        return usage(args.size() < 2 ? "a FILE.cfg is required" : "too many arguments");
    const QString out = parser.value("pdf");
    if (out.isEmpty())
        return usage("--pdf is required");
    orb::UiLanguage language = orb::UiLanguage::English;
    const QString lang = parser.value("lang");
    if (lang == "de")
        language = orb::UiLanguage::German;
    else if (!lang.isEmpty() && lang != "en")
        return usage("--lang takes en or de");
    // The paper value is matched without regard to case, while --lang must be lowercase exactly.
    const QString paper = parser.value("paper").toLower();
    if (!paper.isEmpty() && paper != "a4" && paper != "letter")
        return usage("--paper takes a4 or letter");

    const QString file = args[1];
    orb::LoadedConfig loaded;
    int error = 0;
    const auto result = orb::loadConfigFile(file.toStdString(), language, loaded, &error);
    // A read failure that carries an OS error code gets the system's text for that code; any other
    // result gets the localized config-file message, made fit for a terminal.
    if (result == orb::ConfigFileResult::CannotRead && error != 0)
        return fail(file, platform::systemErrorText(error));
    if (result != orb::ConfigFileResult::Ok)
        return fail(file, orb::forTerminal(orb::configFileMessage(result, language, file.toStdU16String())));
    if (loaded.clearText.empty())
        return fail(file, "no clear text to print");
    // The PDF writer only says that it failed; the folder tells why, before any page is drawn.
    if (const int probe = platform::probeFileWritable(out.toStdString()))
        return fail(out, platform::systemErrorText(probe));

    const orb::PageRenderer renderer(QString::fromStdU16String(loaded.clearText), orb::displayFont(),
                                     QString::fromStdU16String(orb::uiText(orb::UiText::PageHeader, language)),
                                     QString::fromStdU16String(orb::uiText(orb::UiText::PageFooter, language)));
    // Empty and unknown paper values were rejected above, so anything but letter means A4; for
    // example, --paper LETTER is lowered to letter.
    const int pages = renderer.writePdf(out, QPageSize(paper == "letter" ? QPageSize::Letter : QPageSize::A4));
    // The page count doubles as the success flag: zero means nothing was written.
    if (pages == 0)
        return fail(out, "Unable to write file");
    // For example, "3 pages", or "1 page" for a single page.
    orb::printProgramMessage(kProgram, out.toStdString(), std::to_string(pages) + (pages == 1 ? " page" : " pages"));
    return 0;
}
