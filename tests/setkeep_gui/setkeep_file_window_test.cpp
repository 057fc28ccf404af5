// Files that reach the window without the Load dialog: the program's
// argument and a file dropped on the window, both loaded as Load loads; and
// the file dialogs, which start in the folder used last.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "tests/setkeep_gui/setkeep_window_fixture.h"
#include "tests/support/loopback_peer.h"

using namespace orb;
using namespace orb::test;

namespace {

QString qpath(const TempDir& dir, const std::string& name) { return QString::fromStdString(dir.file(name)); }

// Drags `paths` over the window and drops them; true when the window
// accepted both the drag and the drop.
bool dropOn(QWidget& window, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.push_back(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QCoreApplication::processEvents(); // the load runs once the drop has ended
    return enter.isAccepted() && drop.isAccepted();
}

} // namespace

// Given the program's argument, a sound file shows as after Load; a
// corrupted one shows the specified message and leaves the view empty.
TEST_F(SetkeepWindow, FileGivenAtStartLoadsAsLoadDoes)
{
    TempDir tmp;
    ASSERT_EQ(saveConfigFile(tmp.file("a.cfg"), u"Clear text", u"0102"), ConfigFileResult::Ok);
    ASSERT_TRUE(tmp.write("broken.cfg", "no configuration"));

    EXPECT_TRUE(view().loadFile(qpath(tmp, "a.cfg")));
    EXPECT_EQ(view().toPlainText(), "Clear text");
    EXPECT_EQ(pane(0), "Loaded from " + qpath(tmp, "a.cfg"));
    EXPECT_TRUE(frame->action(Command::Write)->isEnabled());

    makeFrame(UiLanguage::English);
    EXPECT_FALSE(view().loadFile(qpath(tmp, "broken.cfg")));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, u"Error");
    EXPECT_EQ(dialogs.messages[0].text, u"Configuration data is corrupted");
    EXPECT_EQ(view().toPlainText(), "");
    EXPECT_FALSE(frame->action(Command::Write)->isEnabled());
}

// Given a .cfg dropped on the window, it loads; while a read runs the drop
// is refused, as Load is, and what the read shows stays.
TEST_F(SetkeepWindow, DroppedFileLoadsAndIsRefusedWhileAReadRuns)
{
    TempDir tmp;
    ASSERT_EQ(saveConfigFile(tmp.file("a.cfg"), u"Clear text", u"0102"), ConfigFileResult::Ok);
    EXPECT_TRUE(dropOn(*frame, {qpath(tmp, "a.cfg")}));
    EXPECT_EQ(view().toPlainText(), "Clear text");
    EXPECT_EQ(pane(0), "Loaded from " + qpath(tmp, "a.cfg"));
    EXPECT_FALSE(dropOn(*frame, {qpath(tmp, "a.cfg"), qpath(tmp, "b.cfg")})) << "one file at a time";

    LoopbackPeer silent; // accepts and never answers: the read waits
    dialogs.addresses.push_back("127.0.0.1:" + std::to_string(silent.port()));
    frame->action(Command::Read)->trigger();
    ASSERT_EQ(session().busyState(), ConfigSession::Reading);
    EXPECT_FALSE(dropOn(*frame, {qpath(tmp, "a.cfg")}));
    EXPECT_EQ(session().busyState(), ConfigSession::Reading);
    EXPECT_NE(pane(0), "Loaded from " + qpath(tmp, "a.cfg"));
    view().cancelRead();
    ASSERT_TRUE(waitIdle(10000));
    EXPECT_TRUE(dropOn(*frame, {qpath(tmp, "a.cfg")}));
    EXPECT_EQ(view().toPlainText(), "Clear text");
    EXPECT_TRUE(dialogs.messages.empty());
}

// Given a file loaded from one folder and saved to another, each dialog
// starts where the last one ended, also in the next session (the profile).
TEST_F(SetkeepWindow, FileDialogsStartInTheFolderUsedLast)
{
    TempDir tmp;
    ASSERT_TRUE(QDir().mkpath(qpath(tmp, "in")) && QDir().mkpath(qpath(tmp, "out")));
    ASSERT_EQ(saveConfigFile(tmp.file("in/a.cfg"), u"Clear text", u"0102"), ConfigFileResult::Ok);

    dialogs.openPath = qpath(tmp, "in/a.cfg");
    frame->action(Command::Load)->trigger();
    dialogs.savePath = qpath(tmp, "out/b.cfg");
    frame->action(Command::Save)->trigger();
    dialogs.openPath.clear(); // cancelled: the folder stays
    frame->action(Command::Load)->trigger();
    makeFrame(UiLanguage::English);
    frame->action(Command::Load)->trigger();
    EXPECT_EQ(dialogs.folders, (std::vector<QString>{"", qpath(tmp, "in"), qpath(tmp, "out"), qpath(tmp, "out")}));
    EXPECT_EQ(readFile(tmp.file("out/b.cfg")), readFile(tmp.file("in/a.cfg")));
}

// The program answers --help and --version without a display, says so when
// there is none to open its window on, and refuses what it does not know
// with one line.
TEST(SetkeepProgram, AnswersHelpAndVersionAndRefusesUnknownArguments)
{
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "LC_ALL=C.UTF-8"};
    // A window system that is not there: the answers must come without one.
    const std::vector<std::string> noDisplay{"QT_QPA_PLATFORM=xcb", "DISPLAY=", "WAYLAND_DISPLAY="};
    for (const char* program : {"setkeep", "tracepull"}) {
        const ProgramResult help = runProgram(programPath(program), {"--help"}, noDisplay);
        EXPECT_EQ(help.exitCode, 0) << program;
        EXPECT_EQ(help.out.rfind(std::string("usage: ") + program, 0), 0u) << help.out;
        const ProgramResult version = runProgram(programPath(program), {"--version"}, noDisplay);
        EXPECT_EQ(version.out, std::string(program) + " V1.00\n");
        // Without any window system, one clear line instead of Qt's abort.
        const ProgramResult start =
            runProgram(programPath(program), {}, {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="}, 20000);
        EXPECT_EQ(start.signal, 0) << start.err;
        EXPECT_EQ(start.exitCode, 1) << start.err;
        EXPECT_EQ(start.err.rfind(std::string(program) + ": no display to open a window on", 0), 0u) << start.err;
    }
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "setkeep: unknown option: --bogus\nTry 'setkeep --help'.\n"},
        {{"a.cfg", "b.cfg"}, "setkeep: too many arguments: a.cfg b.cfg\nTry 'setkeep --help'.\n"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = runProgram(programPath("setkeep"), c.args, env, 20000);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}
