// What both command lines share around Qt's parser: Qt's own warnings kept
// off stderr unless --verbose is given, and a parse error worded with the
// option as the user typed it. Main thread, before and after the parse.
#pragma once
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace orb {

// Drops Qt's own debug output and warnings unless `argv` holds --verbose
// (before a "--"); fatal messages still reach stderr. Call first in main.
void quietQtMessages(int argc, char** argv);

// The problem of a failed parse for a one-line usage error: an unknown
// option appears with its dashes, as typed ("unrecognized option '--nonsense'").
QString parseProblem(const QCommandLineParser& parser, const QStringList& arguments);

} // namespace orb
