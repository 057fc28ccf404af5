/*
 * Keeps Qt's non-fatal output off stderr unless --verbose is present. It also words a failed parse
 * as one line, rebuilding how the user typed an unknown option from the raw argument list.
 */
#include "platform/qt/command_line.h"

#include <QtGlobal>
#include <cstdio>
#include <cstring>

namespace orb {

namespace {

void fatalOnly(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Every non-fatal message is dropped.
    if (type != QtFatalMsg)
        return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The argument that names option `name`, as the user typed it: "--name",
// "-name", "--name=value" (without its value) or a cluster of short options.
QString typedOption(const QStringList& arguments, const QString& name)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--"))
            break;
        if (!arg.startsWith(QLatin1Char('-')) || arg.size() < 2)
            continue;
        // Anything after '=' is ignored, and both "-name" and "--name" match a long option name.
        QString word = arg.section(QLatin1Char('='), 0, 0);
        qsizetype dashes = word.startsWith(QLatin1String("--")) ? 2 : 1;
        if (word.mid(dashes) == name)
            return word;
        // A single-letter name inside a cluster such as "-xvf" is reported as "-v".
        if (dashes == 1 && name.size() == 1 && word.mid(1).contains(name))
            return QLatin1Char('-') + name;
    }
    // When no typed form is found, a one-letter name gets one dash and a longer name gets two.
    return (name.size() == 1 ? QLatin1String("-") : QLatin1String("--")) + name;
}

} // namespace

void quietQtMessages(int argc, char** argv)
{
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--verbose") == 0)
            return;
    }
    qInstallMessageHandler(fatalOnly);
}

QString parseProblem(const QCommandLineParser& parser, const QStringList& arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("unrecognized option '%1'").arg(typedOption(arguments, unknown.first()));
    return parser.errorText();
}

} // namespace orb
