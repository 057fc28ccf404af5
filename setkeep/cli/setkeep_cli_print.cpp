#include "setkeep/cli/setkeep_cli_print.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QPageSize>
#include <cstdio>

#include "setkeep/config_file.h"
#include "setkeep/print/page_renderer.h"
#include "setkeep/texts.h"

namespace {

int fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    return 1;
}

int usage(const QString& problem)
{
    if (!problem.isEmpty())
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
    std::fprintf(stderr, "usage: setkeep-cli print FILE.cfg --pdf OUT.pdf [--lang en|de] [--paper a4|letter]\n");
    return 2;
}

} // namespace

int runPrintCommand(int argc, char** argv)
{
    // Printing to a file needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("print", "the command");
    parser.addPositionalArgument("file", "the saved configuration");
    parser.addOption({"pdf", "The PDF file to write.", "OUT"});
    parser.addOption({"lang", "Language of the page header, footer and messages: en or de.", "LANG"});
    parser.addOption({"paper", "Paper size: a4 or letter.", "PAPER"});
    if (!parser.parse(app.arguments()))
        return usage(parser.errorText());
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
    const QString paper = parser.value("paper").toLower();
    if (!paper.isEmpty() && paper != "a4" && paper != "letter")
        return usage("--paper takes a4 or letter");

    const QString file = args[1];
    orb::LoadedConfig loaded;
    const auto result = orb::loadConfigFile(file.toStdString(), language, loaded);
    if (result != orb::ConfigFileResult::Ok)
        return fail(QString::fromStdU16String(orb::configFileMessage(result, language, file.toStdU16String())));
    if (loaded.clearText.empty())
        return fail(file + ": no clear text to print");

    const orb::PageRenderer renderer(QString::fromStdU16String(loaded.clearText), orb::displayFont(),
                                     QString::fromStdU16String(orb::uiText(orb::UiText::PageHeader, language)),
                                     QString::fromStdU16String(orb::uiText(orb::UiText::PageFooter, language)));
    const int pages = renderer.writePdf(out, QPageSize(paper == "letter" ? QPageSize::Letter : QPageSize::A4));
    if (pages == 0)
        return fail("Unable to write file " + out);
    std::fprintf(stderr, "%s: %d page%s\n", out.toUtf8().constData(), pages, pages == 1 ? "" : "s");
    return 0;
}
