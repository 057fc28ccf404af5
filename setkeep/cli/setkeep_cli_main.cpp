// setkeep-cli: reads the configuration of a system and prints its clear-text
// report (optionally saving it to a .cfg file), writes a saved configuration
// back, shows a saved file, compares a file with another or with a system,
// or probes the link. Results go to stdout, texts to stderr after the
// program's name; exit 0 success, 1 failure, 2 usage error (help and
// version: 0); diff has its own codes.
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <deque>
#include <mutex>
#include <string>

#include "config/controller_identity.h"
#include "config/languages.h"
#include "config/report_generator.h"
#include "config/service_client.h"
#include "link/system_address.h"
#include "platform/clock.h"
#include "platform/c_format.h"
#include "platform/event.h"
#include "platform/qt/command_line.h"
#include "platform/qt/qt_profile_store.h"
#include "platform/stderr_message_sink.h"
#include "platform/text_conversion.h"
#include "platform/thread.h"
#include "setkeep/config_compare.h"
#include "setkeep/config_file.h"
#include "setkeep/config_session.h"
#include "setkeep/config_transfer.h"
#include "setkeep/stack_link.h"
#include "setkeep/cli/setkeep_cli_print.h"
#include "setkeep/system_probe.h"
#include "setkeep/texts.h"

namespace {

// Exit codes for every command but diff; help and version also exit 0.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// diff: 0 equal, 1 differ, 2 usage error, and this when a side could not be had.
constexpr int kExitUnreadable = 3;
constexpr const char* kVersionText = "V1.00";
constexpr const char* kProgram = "setkeep-cli";

using orb::forTerminal;

// Setkeep's messages name their kind in the caption: it goes first.
class StderrSink : public orb::StderrMessageSink {
public:
    StderrSink() : orb::StderrMessageSink(true, kProgram) {}
};

// "setkeep-cli: FILE: reason": the system's reason where the file system
// gave one, else the tool's own text for what is wrong with the file.
void fileMessage(const QString& file, orb::ConfigFileResult result, int systemError, orb::UiLanguage language)
{
    // The system's text is used only for read and write failures that carried a nonzero error
    // number; every other result, and an error of 0, takes the tool's message in the chosen
    // language.
    const bool fromSystem = (result == orb::ConfigFileResult::CannotRead ||
                             result == orb::ConfigFileResult::CannotWrite) && systemError != 0;
    const std::string reason = fromSystem ? platform::systemErrorText(systemError)
                                          : forTerminal(orb::configFileMessage(result, language, file.toStdU16String()));
    orb::printProgramMessage(kProgram, file.toStdString(), reason);
}

// The command line has no window: it keeps the status texts for a verbose
// run and shows nothing while the report grows.
class QuietView : public orb::SessionView {
public:
    void replaceText(const std::u16string&) override {}
    void appendText(const std::u16string&) override {}
    void setStatus(int, const std::u16string&) override {}
    void activityStarted() override {}
    void activityStopped() override {}
};

// Completion arrives from a worker; the main thread waits for it and handles
// it, as the GUI's queued event would.
class Completion {
public:
    // ok_ is stored under the mutex before the event is set, so the waiting thread reads the value
    // of this post.
    void post(bool ok)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ok_ = ok;
        done_.set();
    }
    bool wait()
    {
        // The event is reset right after the wake-up, so the next wait blocks until the next post.
        done_.wait(platform::kInfinite);
        done_.reset();
        std::lock_guard<std::mutex> lock(mutex_);
        return ok_;
    }

private:
    std::mutex mutex_;
    bool ok_ = false;
    platform::ManualResetEvent done_;
};

// One line on a terminal that tells what a transfer is doing, rewritten in
// place; nothing at all when stderr is not a terminal or -q was given, so
// scripts see only the results and the messages.
class TerminalProgress : public orb::TransferProgress {
public:
    explicit TerminalProgress(bool shown) : shown_(shown) {}
    ~TerminalProgress() override { clear(); }

    // Not part of TransferProgress: the Tool calls it once, and the address it keeps names the
    // system in every later line.
    void connecting(const std::string& address)
    {
        address_ = address;
        show("Connecting to " + address + " ...");
    }
    void linkUp(const std::string& address) override { show("Connected to " + address + ", waiting for the system ..."); }
    void recordsDone(bool writing, int count) override
    {
        show((writing ? "Writing to " : "Reading from ") + address_ + ": " + std::to_string(count) +
             (count == 1 ? " record" : " records"));
    }
    void reportFragment() override
    {
        // Counts the fragments itself, one section per call, since the call passes no number.
        ++sections_;
        show("Reading from " + address_ + ": report, " + std::to_string(sections_) +
             (sections_ == 1 ? " section" : " sections"));
    }
    // Erases the line only when something was drawn, so a run that never showed progress prints no
    // escape codes; it is called before messages so that they do not land on the progress line.
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown_ && dirty_)
            std::fputs("\r\033[K", stderr);
        dirty_ = false;
    }

private:
    void show(const std::string& line)
    {
        if (!shown_)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        // \r returns to the start of the line and ESC [K erases to its end, so each text replaces
        // the last; no newline is written, which leaves the cursor on that line.
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
        dirty_ = true;
    }

    const bool shown_;
    std::mutex mutex_;
    std::string address_;
    int sections_ = 0;
    bool dirty_ = false;
};

// Filled from the command line in main and read by the run functions; file is the first positional
// argument after the command.
struct Options {
    QString command;
    bool quiet = false;
    bool force = false;
    std::string host;
    uint16_t port = orb::kLinkPort;
    QString out;
    QString file;
    QString otherFile; // diff's second file
    bool json = false;
    orb::UiLanguage language = orb::UiLanguage::English;
};

constexpr const char* kUsage =
    "usage: setkeep-cli probe --host H[:P] [--port P]\n"
    "       setkeep-cli read  --host H[:P] [--port P] [--out FILE.cfg]\n"
    "       setkeep-cli write --host H[:P] [--port P] [--force] FILE.cfg\n"
    "       setkeep-cli show  FILE.cfg\n"
    "       setkeep-cli print FILE.cfg --pdf OUT.pdf [--paper a4|letter]\n"
    "       setkeep-cli diff  A.cfg B.cfg | A.cfg --host H[:P] [--format text|json]\n"
    "       setkeep-cli --help | --version\n"
    "options: --lang en|de, -q (no progress line on a terminal), --verbose (Qt's own warnings)\n"
    "H is a name, an IPv4 address or an IPv6 address ([v6]:P with a port); a port in\n"
    "--host wins over --port, which defaults to 21372.\n"
    "read --out checks that it can write the file before it connects.\n"
    "write first asks the system for its controller: a file saved from another\n"
    "controller is refused unless --force is given.\n"
    "exit status: 0 success, 1 failure, 2 usage error\n"
    "diff: 0 equal, 1 they differ, 2 usage error, 3 a file cannot be read or the read fails\n";

// Prints the problem and the hint to --help on stderr, and gives the exit code for a usage error.
int usage(const QString& problem)
{
    orb::printUsageError(kProgram, problem.toStdString());
    return kExitUsage;
}

// One transfer's objects, wired as the GUI wires them.
struct Tool {
    StderrSink messages;
    QuietView view;
    Completion completion;
    orb::QtProfileStore profile{orb::kSetkeepProfileOrganisation, orb::kSetkeepProfileApplication};
    orb::ConfigTransfer transfer{orb::stackServiceClient(), orb::isSystemReady};
    orb::ReportGenerator report{orb::stackServiceClient()};
    orb::StackLink link;
    orb::ConfigSession session;
    TerminalProgress progress;

    // Members are built in declaration order, so profile, transfer, report, link and view exist
    // before link and session take them. progress is built after session, which works because the
    // session's callback touches it only once a transfer ends. The link's host question is
    // answered with --host at once.
    explicit Tool(const Options& o)
        : link([host = o.host](std::string& h) { h = host; return true; }, o.port, profile, o.language),
          session(transfer, report, link, view, messages,
                  [this](bool ok) {
                      // The line is cleared before the result is posted, so messages after the
                      // transfer start on a clean line.
                      progress.clear();
                      completion.post(ok);
                  }),
          progress(!o.quiet && ::isatty(STDERR_FILENO))
    {
        session.setLanguage(o.language);
        session.setProgress(&progress);
        progress.connecting(link.addressShown(o.host));
    }
    // Waits for the transfer's worker in the body, before any member is destroyed, so a worker
    // still running cannot outlive the objects it was given.
    ~Tool() { transfer.waitForWorker(); }
};

// A whole read with its report; false when it failed (the session said why).
bool readSystem(Tool& tool)
{
    // False here means the read never started. Otherwise the main thread blocks until the worker
    // posts, then hands the result to the session as the GUI's queued event would.
    if (!tool.session.readFromSystem())
        return false;
    tool.session.onTransferDone(tool.completion.wait());
    // Success is judged by the session's read status, not by the posted flag alone.
    return tool.session.readStatus() == orb::ConfigSession::ReadFromSystem;
}

int runRead(const Options& o)
{
    // Half a minute of reading must not end in a file that cannot be written.
    if (!o.out.isEmpty()) {
        // Checked before the Tool exists, so a bad --out path fails without any connection.
        if (const int error = orb::probeConfigFileWritable(o.out.toStdString())) {
            orb::printProgramMessage(kProgram, o.out.toStdString(), platform::systemErrorText(error));
            return kExitFailure;
        }
    }
    Tool tool(o);
    if (!readSystem(tool))
        return kExitFailure;
    // The report goes to stdout with one newline added; the file is saved only after it is
    // printed.
    std::fputs(forTerminal(tool.session.clearText()).c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    if (!o.out.isEmpty()) {
        int error = 0;
        const auto result =
            orb::saveConfigFile(o.out.toStdString(), tool.session.clearText(), tool.session.hexText(), &error);
        if (result != orb::ConfigFileResult::Ok) {
            fileMessage(o.out, result, error, o.language);
            return kExitFailure;
        }
        // The confirmation goes to stderr, keeping stdout to the report alone.
        orb::printProgramMessage(kProgram, o.out.toStdString(), "saved");
    }
    return kExitOk;
}

// Loads a .cfg and, on failure, prints the file's message; the caller picks the exit code.
bool load(const Options& o, const QString& path, orb::LoadedConfig& loaded)
{
    int error = 0;
    const auto result = orb::loadConfigFile(path.toStdString(), o.language, loaded, &error);
    if (result == orb::ConfigFileResult::Ok)
        return true;
    fileMessage(path, result, error, o.language);
    return false;
}

bool load(const Options& o, orb::LoadedConfig& loaded)
{
    return load(o, o.file, loaded);
}

// The file is the older side; the second file or the system read now the newer.
int runDiff(const Options& o)
{
    orb::LoadedConfig older;
    orb::LoadedConfig newer;
    // Any side that cannot be had exits with 3, so a script can tell it from 'differ'.
    if (!load(o, older))
        return kExitUnreadable;
    if (!o.otherFile.isEmpty()) {
        if (!load(o, o.otherFile, newer))
            return kExitUnreadable;
    } else {
        // With --host instead of B.cfg, the newer side is a fresh read whose clear text and hex
        // text fill the LoadedConfig.
        Tool tool(o);
        if (!readSystem(tool))
            return kExitUnreadable;
        newer.clearText = tool.session.clearText();
        newer.hexText = tool.session.hexText();
    }
    const orb::ConfigComparison comparison = orb::compareConfigs(older, newer);
    if (o.json) {
        std::fputs(orb::comparisonJson(comparison).c_str(), stdout);
    } else {
        // Text output: one line each from comparisonLines, each converted to UTF-8 for the
        // terminal.
        for (const std::u16string& line : orb::comparisonLines(comparison, o.language))
            std::printf("%s\n", forTerminal(line).c_str());
    }
    std::fflush(stdout);
    // Equal gives 0 and any difference 1 (kExitFailure stands for 'differ' here).
    return comparison.equal() ? kExitOk : kExitFailure;
}

int runShow(const Options& o)
{
    orb::LoadedConfig loaded;
    if (!load(o, loaded))
        return kExitFailure;
    std::fputs(forTerminal(loaded.clearText).c_str(), stdout);
    std::fputs("\n", stdout);
    return kExitOk;
}

int runWrite(const Options& o)
{
    orb::LoadedConfig loaded;
    if (!load(o, loaded))
        return kExitFailure;
    Tool tool(o);
    // The loaded texts are handed to the session first; canSaveOrWrite then decides whether there
    // is anything to write.
    tool.session.configurationLoaded(loaded.clearText, loaded.hexText, o.file.toStdU16String());
    if (!tool.session.canSaveOrWrite()) {
        orb::printProgramMessage(kProgram, o.file.toStdString(), "holds no configuration to write");
        return kExitFailure;
    }
    // Nobody to ask: another controller's file is written only when forced.
    tool.session.setControllerQuestion(
        [&](uint32_t fileSerial, uint32_t systemSerial, const std::string& address) {
            // Asked when the file's controller differs from the system's. The progress line is
            // cleared first, and the answer is --force: true writes and false does not.
            tool.progress.clear();
            const std::string what = o.file.toStdString() + " was saved from controller " +
                                     orb::controllerSerialText(fileSerial) + ", but " + address +
                                     " has controller " + orb::controllerSerialText(systemSerial);
            if (o.force) {
                orb::printProgramMessage(kProgram, {}, what + "; writing it anyway (--force)");
                return true;
            }
            orb::printProgramMessage(kProgram, {}, what + "; nothing written (--force writes it anyway)");
            return false;
        });
    // False returns before any wait for completion; the session says why, as for a read.
    if (!tool.session.writeToSystem())
        return kExitFailure;
    tool.session.onTransferDone(tool.completion.wait());
    // Only the file status WrittenToSystem counts as success.
    if (tool.session.fileStatus() != orb::ConfigSession::WrittenToSystem)
        return kExitFailure;
    const int records = tool.session.recordsDone();
    // One line on stdout with the count the session reports, e.g. '1 record written to' or '12
    // records written to' followed by the address.
    std::printf("%d record%s written to %s\n", records, records == 1 ? "" : "s", tool.session.address().c_str());
    std::fflush(stdout);
    return kExitOk;
}

// Brings the link up, waits for the bus address and the language report,
// asks the system for its component list once and shuts the stack down.
int runProbe(const Options& o)
{
    Tool tool(o);
    std::string host;
    orb::ConnectFailureText failure;
    // A failure in either step is shown through the sink with its caption, as a message box would
    // show it.
    if (!tool.link.askAddress(host) || !tool.link.startLink(host, failure)) {
        tool.progress.clear();
        tool.messages.showMessage(orb::MessageIcon::Error, failure.caption, failure.text);
        return kExitFailure;
    }
    tool.progress.linkUp(tool.link.addressShown(host));
    // The stack thread runs while probeSystem works on a Thread of its own; this thread waits for
    // it with join and stops the stack thread only after it returns.
    tool.link.startStackThread();
    orb::ProbeResult probe;
    platform::Thread worker;
    worker.start([&] { probe = orb::probeSystem(); });
    worker.join();
    tool.link.stopStackThread();
    tool.progress.clear();
    const std::string shown = tool.link.addressShown(host);
    // A lost connection is told apart from a system that never got ready.
    if (!probe.ready && probe.connectionLost) {
        orb::printProgramMessage(kProgram, shown, orb::utf16ToUtf8(orb::uiText(orb::UiText::ConnectionLost, o.language)));
        return kExitFailure;
    }
    if (!probe.ready) {
        // The seconds named are the ready attempts times the step in milliseconds, divided by 1000
        // with the rest dropped.
        const unsigned seconds = orb::ConfigTransfer::kReadReadyAttempts * orb::ConfigTransfer::kReadyStepMs / 1000;
        orb::printProgramMessage(kProgram, shown,
                                 orb::utf16ToUtf8(orb::uiText(orb::UiText::NoBusAddress, o.language,
                                                              orb::utf8ToUtf16(std::to_string(seconds)))));
        return kExitFailure;
    }
    std::printf("bus address: %u\n", static_cast<unsigned>(probe.busAddress));
    std::printf("language code: %d (code page %d)\n", probe.languageCode, probe.codePage);
    if (!probe.answered)
        std::printf("service 280: no reply (status %d)\n", probe.status);
    else
        std::printf("service 280: status %d, %d strings, %d integers, %d reals\n", probe.status, probe.stringCount,
                    probe.integerCount, probe.realCount);
    std::fflush(stdout);
    // Success needs an answer with status 0; having the bus address alone is not enough.
    return probe.answered && probe.status == 0 ? kExitOk : kExitFailure;
}

} // namespace

int main(int argc, char** argv)
{
    // quietQtMessages runs before the QCoreApplication exists. When 'print' is the first argument,
    // all arguments go to runPrintCommand before this parser sees them, so its options (--pdf,
    // --paper) are not declared here.
    orb::quietQtMessages(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "print")
        return runPrintCommand(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kProgram);
    QCommandLineParser parser;
    parser.addPositionalArgument("command", "probe, read, write, show, print or diff");
    parser.addOption({"host", "Address of the system.", "H"});
    parser.addOption({"port", "TCP port of the system's link (21372).", "P"});
    parser.addOption({"out", "Save the configuration read to this .cfg file.", "FILE"});
    parser.addOption({"lang", "Language of the messages: en or de.", "LANG"});
    parser.addOption({"format", "diff's output: text or json.", "FORMAT"});
    parser.addOption({{"h", "help"}, "Show the usage."});
    parser.addOption({"version", "Show the version."});
    parser.addOption({{"q", "quiet"}, "No progress line on a terminal."});
    parser.addOption({"force", "Write a file saved from another controller."});
    parser.addOption({"verbose", "Show Qt's own warnings."});
    // An unknown option or a missing value is a usage error; parseProblem words it.
    if (!parser.parse(app.arguments()))
        return usage(orb::parseProblem(parser, app.arguments()));
    if (parser.isSet("help")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (parser.isSet("version")) {
        std::printf("setkeep-cli %s\n", kVersionText);
        return kExitOk;
    }

    Options o;
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usage("missing command");
    o.command = args[0];
    // Only diff takes two files after the command; 'show a.cfg b.cfg' has three arguments against
    // a limit of two and is refused.
    if (args.size() > (o.command == "diff" ? 3 : 2))
        return usage("too many arguments");
    if (args.size() >= 2)
        o.file = args[1];
    if (args.size() == 3)
        o.otherFile = args[2];
    o.host = parser.value("host").toStdString();
    o.quiet = parser.isSet("quiet");
    o.force = parser.isSet("force");
    o.out = parser.value("out");
    // --port is parsed first, since its value is passed to parseSystemAddress together with the
    // host.
    if (parser.isSet("port") && !orb::parsePortNumber(parser.value("port").toStdString(), o.port))
        return usage("bad --port '" + parser.value("port") + "'");
    orb::SystemAddress address;
    // A --host that does not parse is a usage error before anything connects; o.host keeps the
    // text as given.
    if (!o.host.empty() && !orb::parseSystemAddress(o.host, o.port, address))
        return usage("bad --host '" + QString::fromStdString(o.host) + "'");
    const QString lang = parser.value("lang");
    // Empty or 'en' keeps English.
    if (lang == "de")
        o.language = orb::UiLanguage::German;
    else if (!lang.isEmpty() && lang != "en")
        return usage("--lang takes en or de, not '" + lang + "'");

    const QString format = parser.value("format");
    // --format given to another command is refused, and so is a bad value for diff.
    if (!format.isEmpty() && (o.command != "diff" || (format != "text" && format != "json")))
        return usage(o.command == "diff" ? "--format takes text or json" : "--format is for diff only");
    o.json = format == "json";
    if (o.command == "diff") {
        if (o.file.isEmpty())
            return usage("diff needs A.cfg and B.cfg or --host");
        // diff needs exactly one of B.cfg and --host: if both are missing, both sides are true,
        // and if both are given, both are false; either way they are equal and the command is
        // refused.
        if (o.otherFile.isEmpty() == o.host.empty())
            return usage(o.host.empty() ? "diff needs B.cfg or --host" : "diff takes B.cfg or --host, not both");
        return runDiff(o);
    }

    const bool needsHost = o.command == "probe" || o.command == "read" || o.command == "write";
    const bool needsFile = o.command == "write" || o.command == "show";
    // Neither flag set means the command is none of the known ones.
    if (!needsHost && !needsFile)
        return usage("unknown command '" + o.command + "'");
    if (needsHost && o.host.empty())
        return usage("--host is required");
    // A file must be given exactly when the command takes one. 'show' without it gives 'a FILE.cfg
    // is required', and 'read x.cfg' gives 'unexpected argument', since read saves through --out.
    if (needsFile != !o.file.isEmpty())
        return usage(needsFile ? "a FILE.cfg is required" : "unexpected argument");

    if (o.command == "show")
        return runShow(o);
    if (o.command == "read")
        return runRead(o);
    if (o.command == "write")
        return runWrite(o);
    // Every other command has been handled, so what remains is probe.
    return runProbe(o);
}
