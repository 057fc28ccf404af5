// tracepull-cli: lists the logged sensors, downloads their values into CSV
// files or restarts their logging, from the command line; charts downloaded
// files into a PNG. Texts go to stderr after the program's name, results to
// stdout; exit 0 success, 1 failure, 2 usage error (help and version: 0).
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QStringList>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "link/system_address.h"
#include "link/tcp_message_transport.h"
#include "platform/c_format.h"
#include "platform/file_probe.h"
#include "platform/qt/command_line.h"
#include "platform/stderr_message_sink.h"
#include "platform/text_conversion.h"
#include "platform/wall_clock.h"
#include "platform/qt/qt_profile_store.h"
#include "tracepull/chart/chart_render.h"
#include "tracepull/settings.h"
#include "tracepull/download_run.h"
#include "tracepull/logger_client.h"
#include "tracepull/logger_connection.h"
#include "tracepull/texts.h"

namespace {

// The process exit statuses. Usage errors (2) come only from usage(); a failed run, refused
// confirmation or unwritable file gives 1.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char* kProgram = "tracepull-cli";

// On a terminal, one line of stderr that progress rewrites in place (the
// sensor in progress and its count, or what a slow logger is waited for);
// piped output gets nothing extra.
class StatusLine {
public:
    // With talk false, show() never marks a line as open, so clear() and end() also write nothing.
    explicit StatusLine(bool talk) : talk_(talk) {}
    // A status line still open when the object goes away gets its newline, so the shell prompt
    // does not land on it.
    ~StatusLine() { end(); }
    void show(const std::string& text)
    {
        if (!talk_)
            return;
        // "\r" goes back to the start of the line and "\x1b[K" erases to its end. A shorter text
        // such as "S02 9" after "S01 12345" therefore leaves no tail of the old one.
        std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
        std::fflush(stderr);
        onLine_ = true;
    }
    // A wait that ended with its answer leaves no line behind.
    void clear()
    {
        // Unlike end(), this erases the text instead of keeping it, and the cursor stays on the
        // same line for what comes next.
        if (onLine_)
            std::fputs("\r\x1b[K", stderr);
        onLine_ = false;
    }
    // Messages start on a line of their own.
    void end()
    {
        if (onLine_)
            std::fputc('\n', stderr);
        onLine_ = false;
    }

private:
    bool talk_;
    bool onLine_ = false;
};

class CliCallback : public orb::DownloadCallback {
public:
    CliCallback(const orb::SensorList& list, StatusLine& line) : list_(list), line_(line) {}
    // The download asks this for the current time in whole seconds.
    std::time_t currentTime() override { return static_cast<std::time_t>(platform::wallClockSeconds()); }
    void rowChanged(std::size_t row) override
    {
        // Row indexes come from the download run. One outside the list shows nothing instead of
        // reading past it.
        if (row >= list_.rows.size())
            return;
        const auto& r = list_.rows[row];
        // Shows the sensor's number text and its value count, e.g. "S01 12345", on the status
        // line.
        line_.show(r.column(orb::SensorColumn::Number) + " " + r.column(orb::SensorColumn::Values));
    }

private:
    const orb::SensorList& list_;
    StatusLine& line_;
};

// Tracepull's captions are its name or "Error": only the text is printed,
// on a line of its own after the status line.
class ProgressAwareSink : public orb::StderrMessageSink {
public:
    explicit ProgressAwareSink(StatusLine& line) : orb::StderrMessageSink(false, kProgram), line_(line) {}
    void showMessage(orb::MessageIcon icon, const std::u16string& caption, const std::u16string& text) override
    {
        // Closes the progress line first, so the message does not overwrite it or continue it.
        line_.end();
        orb::StderrMessageSink::showMessage(icon, caption, text);
    }

private:
    StatusLine& line_;
};

constexpr const char* kUsage =
    "usage: tracepull-cli list --host H[:P] [--port P]\n"
    "       tracepull-cli download --host H[:P] [--port P] --dir D [--comma] [--sensor S01 ...]\n"
    "       tracepull-cli restart --host H[:P] [--port P] --sensor S01 ... [--yes]\n"
    "       tracepull-cli chart FILE.csv ... --png OUT.png [--width 1600 --height 900]\n"
    "       tracepull-cli --help | --version\n"
    "options: --reply-timeout MS, --lang en|de, -q (no progress on a terminal),\n"
    "         --verbose (Qt's own warnings)\n"
    "H is a name, an IPv4 address or an IPv6 address ([v6]:P with a port); a port in\n"
    "--host wins over --port, which defaults to 21373.\n"
    "download checks that it can write in D before it connects.\n"
    "restart deletes the sensors' logged values: it asks on a terminal and needs\n"
    "--yes otherwise.\n"
    "chart draws the CSV files of downloads, without a display; the size is 64 to\n"
    "8192 pixels each way.\n"
    "exit status: 0 success, 1 failure, 2 usage error\n";

// Prints the problem through printUsageError and gives the usage exit status, so each caller can
// simply return it.
int usage(const QString& problem)
{
    orb::printUsageError(kProgram, problem.toStdString());
    return kExitUsage;
}

// 0 when the download can create its files in `folder`: the folder itself
// when it exists, else the one it would be created in.
int probeDownloadFolder(std::string folder)
{
    // Trailing slashes go, but a lone "/" is kept: "out//" becomes "out", "/" stays "/". Without
    // this, folderOf of "out/" would not give the parent.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const int error = platform::probeFolderWritable(folder);
    // Any answer other than "does not exist" is final, 0 included. For a missing folder the one it
    // would be created in is probed instead.
    if (error != ENOENT)
        return error;
    return platform::probeFolderWritable(platform::folderOf(folder));
}

// Asks on the terminal before the logged values are deleted; true for yes.
bool confirmRestart(orb::UiLanguage language, const std::vector<std::string>& sensors, const std::string& peer)
{
    std::string names;
    for (const std::string& name : sensors)
        names += (names.empty() ? "" : ", ") + name;
    const std::string question = orb::forTerminal(orb::text(language, orb::Text::RestartQuestion));
    std::fprintf(stderr, "%s\n%s at %s [y/N] ", question.c_str(), names.c_str(), peer.c_str());
    std::fflush(stderr);
    // fgets reads at most 15 characters here. End of input or a read error counts as no.
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    // Only the first character counts: y, Y, j or J is yes. Anything else, an empty line included,
    // is no.
    return answer[0] == 'y' || answer[0] == 'Y' || answer[0] == 'j' || answer[0] == 'J';
}

// The whole text must be decimal digits: "1600" passes, while "", "+5", " 5", "16px" and values
// too large for uint32 fail. So does anything above max.
bool parseUnsigned(const QString& text, uint32_t max, uint32_t& out)
{
    const std::string s = text.toStdString();
    const char* end = s.data() + s.size();
    auto res = std::from_chars(s.data(), end, out);
    return !s.empty() && res.ec == std::errc{} && res.ptr == end && out <= max;
}

void printRawLine(const std::string& line)
{
    // Written byte for byte, with no conversion of the text, so paths and logger texts reach
    // stdout as they are.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// Selects the rows named on the command line (by their "No." text), or
// every row when none is named. False when a name is not listed.
bool selectNamedRows(orb::SensorList& list, const std::vector<std::string>& names, orb::MessageSink& sink)
{
    // With no names, the list's own selection is left as it is.
    if (names.empty())
        return true;
    // Every row is deselected first, so only named rows remain selected.
    for (auto& row : list.rows)
        row.selected = false;
    bool allFound = true;
    for (const std::string& name : names) {
        bool found = false;
        // The search goes on after a match, so every row with that number text is selected.
        for (auto& row : list.rows) {
            if (row.column(orb::SensorColumn::Number) == name) {
                row.selected = true;
                found = true;
            }
        }
        // Each missing name gets its own message, and the loop still selects the names that do
        // exist.
        if (!found) {
            sink.showMessage(orb::MessageIcon::Error, std::u16string(orb::kProgramName),
                             orb::utf8ToUtf16("Sensor " + name + " is not listed."));
            allFound = false;
        }
    }
    return allFound;
}

// Chart size: defaults for --width and --height, and the inclusive range each side must lie in.
constexpr uint32_t kDefaultChartWidth = 1600;
constexpr uint32_t kDefaultChartHeight = 900;
constexpr uint32_t kSmallestChartSide = 64;
constexpr uint32_t kLargestChartSide = 8192;

// The options that take a value, for finding the command before the
// application object exists.
bool takesValue(std::string_view option)
{
    // Any number of leading dashes is dropped, so "-host" and "--host" match alike. This agrees
    // with the parser's long-option mode for single dashes.
    while (!option.empty() && option.front() == '-')
        option.remove_prefix(1);
    // This list has to match the options declared with a value in main. Otherwise an option's
    // value would be taken for the command, e.g. "--png chart.png list".
    for (std::string_view name : {"host", "port", "dir", "sensor", "reply-timeout", "lang", "png", "width", "height"})
        if (option == name)
            return true;
    return false;
}

// Charts need Qt's widget application; the other commands do with less.
bool isChartCommand(int argc, char** argv)
{
    // This runs on the raw argv before Qt parses anything, because the kind of application object
    // depends on the answer.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Everything after "--" is positional, so the word right after it is the command.
        if (arg == "--")
            return i + 1 < argc && std::string_view(argv[i + 1]) == "chart";
        if (!arg.empty() && arg.front() == '-') {
            // "--png=out.png" carries its value, while "--png out.png" also uses up the next word.
            // For "--host h chart a.csv" the "h" is skipped and "chart" is found.
            if (arg.find('=') == std::string_view::npos && takesValue(arg))
                ++i;
            continue;
        }
        // The first word that is not an option decides.
        return arg == "chart";
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    orb::quietQtMessages(argc, argv);
    // Only charts get the offscreen application that rendering needs. The other commands run on a
    // plain core application.
    const std::unique_ptr<QCoreApplication> app = isChartCommand(argc, argv)
                                                      ? orb::makeOffscreenApplication(argc, argv)
                                                      : std::make_unique<QCoreApplication>(argc, argv);
    // These names are also the ones the profile store is opened with further down.
    QCoreApplication::setOrganizationName(QString::fromUtf8(orb::kTracepullProfileOrganisation));
    QCoreApplication::setApplicationName(QString::fromUtf8(orb::kTracepullProfileApplication));

    QCommandLineParser parser;
    // "-host" is read as "--host", not as the flags -h, -o, -s, -t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption hostOption("host", "Address of the system.", "H");
    const QCommandLineOption portOption("port", "TCP port of the logger service.", "P",
                                        QString::number(orb::kLoggerPort));
    const QCommandLineOption dirOption("dir", "Folder for the CSV files.", "D");
    const QCommandLineOption commaOption("comma", "Decimal comma instead of point.");
    const QCommandLineOption sensorOption("sensor", "Sensor by its number text (S01).", "S");
    const QCommandLineOption timeoutOption("reply-timeout", "Wait for each reply, in ms.", "MS");
    const QCommandLineOption langOption("lang", "Language of the texts: en or de.", "L", "en");
    const QCommandLineOption quietOption(QStringList{"q", "quiet"}, "No progress line on a terminal.");
    const QCommandLineOption helpOption(QStringList{"h", "help"}, "Show the usage.");
    const QCommandLineOption versionOption("version", "Show the version.");
    const QCommandLineOption pngOption("png", "The chart's PNG file.", "OUT");
    const QCommandLineOption widthOption("width", "The chart's width in pixels.", "W",
                                         QString::number(kDefaultChartWidth));
    const QCommandLineOption heightOption("height", "The chart's height in pixels.", "H",
                                          QString::number(kDefaultChartHeight));
    const QCommandLineOption yesOption("yes", "Restart without asking.");
    const QCommandLineOption verboseOption("verbose", "Show Qt's own warnings.");
    parser.addOptions({hostOption, portOption, dirOption, commaOption, sensorOption, timeoutOption, langOption,
                       quietOption, helpOption, versionOption, pngOption, widthOption, heightOption, yesOption,
                       verboseOption});
    parser.addPositionalArgument("command", "list, download, restart or chart");

    // Parse errors end the program with the usage exit status, before help or version are looked
    // at.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(orb::parseProblem(parser, QCoreApplication::arguments()));
    // Help and version win over everything else and need no command.
    if (parser.isSet(helpOption)) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (parser.isSet(versionOption)) {
        std::printf("tracepull-cli %s\n", std::string(orb::kVersionText).c_str());
        return kExitOk;
    }

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage("No command given.");
    // What remains after the command is the CSV files for chart, or further sensor names for the
    // other commands.
    const QString command = positional.takeFirst();
    if (command != "list" && command != "download" && command != "restart" && command != "chart")
        return usage("Unknown command: " + command);
    // Lowercased, so "DE" and "En" are also accepted.
    const QString lang = parser.value(langOption).toLower();
    if (lang != "de" && lang != "en")
        return usage("Unknown language: " + lang);
    const orb::UiLanguage language = lang == "de" ? orb::UiLanguage::German : orb::UiLanguage::English;

    if (command == "chart") {
        if (positional.isEmpty())
            return usage("chart needs at least one CSV file.");
        if (!parser.isSet(pngOption) || parser.value(pngOption).isEmpty())
            return usage("chart needs --png.");
        uint32_t width = 0, height = 0;
        // The upper bound is checked while parsing and the lower one afterwards: "50" and "9000"
        // are both refused.
        if (!parseUnsigned(parser.value(widthOption), kLargestChartSide, width) || width < kSmallestChartSide)
            return usage("Invalid width: " + parser.value(widthOption));
        if (!parseUnsigned(parser.value(heightOption), kLargestChartSide, height) || height < kSmallestChartSide)
            return usage("Invalid height: " + parser.value(heightOption));
        std::vector<std::string> paths;
        for (const QString& path : positional)
            paths.push_back(path.toStdString());
        // The system's reason for a file that cannot be read, and an output
        // that cannot be written, before any drawing.
        for (const std::string& path : paths) {
            // Opening alone can succeed on a folder, but reading a byte then fails. ferror tells
            // such a failure apart from a file that is simply empty, and an empty file passes
            // here.
            std::FILE* f = std::fopen(path.c_str(), "rb");
            int error = f ? 0 : errno;
            char probe = 0;
            if (f && std::fread(&probe, 1, 1, f) != 1 && std::ferror(f))
                error = errno;
            if (f)
                std::fclose(f);
            if (error != 0) {
                orb::printProgramMessage(kProgram, path, platform::systemErrorText(error));
                return kExitFailure;
            }
        }
        const std::string png = parser.value(pngOption).toStdString();
        // The output is checked before any file is read or drawn.
        if (const int error = platform::probeFileWritable(png); error != 0) {
            orb::printProgramMessage(kProgram, png, platform::systemErrorText(error));
            return kExitFailure;
        }
        orb::StderrMessageSink sink(false, kProgram);
        if (!orb::renderChartPng(paths, png, QSize(static_cast<int>(width), static_cast<int>(height)), language, sink))
            return kExitFailure;
        // On success only the PNG's path goes to stdout.
        printRawLine(png); // as download names the files it wrote
        return kExitOk;
    }

    // Sensors may follow --sensor one by one, separated by commas, or as
    // further words after it.
    std::vector<std::string> sensors;
    // --sensor values and the remaining words are each split at commas, with empty pieces dropped
    // and blanks trimmed. "--sensor S01,S02 S03" gives S01, S02 and S03.
    QStringList sensorWords = parser.values(sensorOption);
    sensorWords.append(positional);
    for (const QString& word : sensorWords)
        for (const QString& name : word.split(',', Qt::SkipEmptyParts))
            sensors.push_back(name.trimmed().toStdString());
    // Only extra words are refused for list; --sensor values are read but not used by it.
    if (command == "list" && !positional.isEmpty())
        return usage("Unexpected argument: " + positional.first());

    if (!parser.isSet(hostOption) || parser.value(hostOption).isEmpty())
        return usage("--host is required.");
    uint16_t port = 0;
    // The port text is --port's own value or its default. parseSystemAddress then gets it along
    // with the host text.
    if (!orb::parsePortNumber(parser.value(portOption).toStdString(), port))
        return usage("Invalid port: " + parser.value(portOption));
    orb::SystemAddress address;
    if (!orb::parseSystemAddress(parser.value(hostOption).toStdString(), port, address))
        return usage("Invalid host: " + parser.value(hostOption));
    orb::LoggerSession session;
    if (parser.isSet(timeoutOption)) {
        uint32_t ms = 0;
        // One time-out in milliseconds, from 0 to 0xFFFFFFFE. The same value is set for all three
        // waits of the session.
        if (!parseUnsigned(parser.value(timeoutOption), 0xFFFFFFFEu, ms))
            return usage("Invalid reply time-out: " + parser.value(timeoutOption));
        session.timeouts = {ms, ms, ms};
    }
    session.language = language;
    if (command == "download" && (!parser.isSet(dirOption) || parser.value(dirOption).isEmpty()))
        return usage("download needs --dir.");
    if (command == "restart" && sensors.empty())
        return usage("restart needs --sensor.");
    // The host and port as one text, used in the restart question and in the waiting texts.
    const std::string peer = orb::addressText(parser.value(hostOption).toStdString(), port);

    // Checked before connecting: a run must not end at a folder it cannot use.
    if (command == "download") {
        const std::string folder = parser.value(dirOption).toStdString();
        // probeDownloadFolder returns 0 or an errno value, which is printed as the system's text.
        if (const int error = probeDownloadFolder(folder)) {
            orb::printProgramMessage(kProgram, folder, platform::systemErrorText(error));
            return kExitFailure;
        }
    }
    // Restarting deletes what the sensors logged: never without a yes.
    if (command == "restart" && !parser.isSet(yesOption)) {
        // Without a terminal on stdin there is no one to ask, so this is a usage error (2) rather
        // than a failure.
        if (::isatty(STDIN_FILENO) != 1)
            return usage("restart deletes the logged values; confirm with --yes");
        if (!confirmRestart(session.language, sensors, peer)) {
            orb::printProgramMessage(kProgram, {}, "nothing restarted");
            return kExitFailure;
        }
    }

    // Progress is shown only when -q is not given and stderr is a terminal.
    StatusLine statusLine(!parser.isSet(quietOption) && ::isatty(STDERR_FILENO) == 1);
    ProgressAwareSink sink(statusLine);
    // The sink and the waiting callback refer to locals of main. These outlive every call made
    // through the session.
    session.sink = &sink;
    session.peer = peer;
    // A logger may take minutes to answer: the terminal says what is awaited.
    session.waiting = [&](orb::Waiting what, const std::string& sensor) {
        statusLine.show(orb::utf16ToUtf8(orb::waitingText(session.language, what, peer, sensor)));
    };
    orb::TcpMessageTransport transport(true);
    // The address history is shared with the dialog through the same profile.
    orb::QtProfileStore profile(QString::fromUtf8(orb::kTracepullProfileOrganisation),
                                QString::fromUtf8(orb::kTracepullProfileApplication));
    // A null port means the connection failed, and the run ends with exit status 1.
    std::unique_ptr<orb::TcpMessagePort> messagePort =
        orb::connectLogger(transport, parser.value(hostOption).toStdString(), port, profile,
                           sink, session.language);
    if (!messagePort)
        return kExitFailure;
    session.port = messagePort.get();

    int exitCode = kExitFailure;
    orb::SensorList list;
    // Every network command lists first. Selection by number text and restart's sensor numbers
    // both come from this list.
    const bool listed = orb::listSensors(session, list);
    // Erases whatever wait text listing left, so the output below starts on a clean line.
    statusLine.clear();
    if (listed) {
        if (command == "list") {
            for (const auto& row : list.rows) {
                std::string line;
                // All columns are joined by ";" with nothing quoted, so a ";" inside a column text
                // reaches the output as it is.
                for (std::size_t c = 0; c < orb::kSensorColumnCount; ++c) {
                    if (c)
                        line.push_back(';');
                    line += row.columns[c];
                }
                printRawLine(line);
            }
            exitCode = kExitOk;
        } else if (selectNamedRows(list, sensors, sink)) {
            if (command == "download") {
                orb::TransferState state;
                CliCallback callback(list, statusLine);
                const orb::DownloadSettings settings{parser.value(dirOption).toStdString(), parser.isSet(commaOption)};
                const orb::DownloadResult result = orb::runDownload(session, list, state, settings, callback);
                // The progress line is closed before the file paths are printed.
                statusLine.end();
                for (const auto& s : result.sensors) {
                    // A sensor's path is printed whenever it has one. When the write failed, the
                    // system's reason follows it.
                    if (!s.path.empty())
                        printRawLine(s.path);
                    if (s.outcome == orb::SensorOutcome::WriteFailed)
                        orb::printProgramMessage(kProgram, s.path, platform::systemErrorText(s.error));
                }
                exitCode = result.allComplete() ? kExitOk : kExitFailure;
            } else {
                // restart always has names, so these are the rows selectNamedRows picked.
                std::vector<uint8_t> numbers;
                for (const auto& row : list.rows)
                    if (row.selected)
                        numbers.push_back(row.sensorNumber);
                exitCode = orb::restartLogging(session, numbers) ? kExitOk : kExitFailure;
                statusLine.clear();
                // What was done, sensor by sensor, as the list named them.
                if (exitCode == kExitOk) {
                    for (const auto& row : list.rows) {
                        if (!row.selected)
                            continue;
                        // The count comes from the list's values text, e.g. "1" gives "S01: 1
                        // logged value deleted, logging restarted".
                        const uint32_t values = orb::announcedValueCount(row.column(orb::SensorColumn::Values));
                        printRawLine(row.column(orb::SensorColumn::Number) + ": " + std::to_string(values) +
                                     (values == 1 ? " logged value" : " logged values") +
                                     " deleted, logging restarted");
                    }
                }
            }
        }
    }
    std::fflush(stdout);
    profile.flush();
    // The session's pointer is cleared before the port it points to is destroyed, and the
    // transport is disconnected only after that.
    session.port = nullptr;
    messagePort.reset();
    transport.disconnect();
    return exitCode;
}
