// The window's read and write against orbsim: the view shows what the
// command line prints, failures show their boxes, the commands are ignored
// and closing is refused while a transfer runs.
#include <QApplication>
#include <QCloseEvent>
#include <QProgressBar>
#include <QTimer>

#include "tests/setkeep_gui/setkeep_window_fixture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/report_clock.h"

using namespace orb;
using namespace orb::test;

namespace {

const char16_t* const kReadNote = u"Note:\r\nCheck that no terminal is in setting mode (to leave setting mode press M-key).";

} // namespace

TEST_F(SetkeepWindow, ReadFillsTheViewWithWhatTheCommandLinePrints)
{
    OrbsimRunner sim;
    ASSERT_TRUE(sim.start());
    const ProgramResult cli = runProgram(programPath("setkeep-cli"),
                                         {"read", "--host", "127.0.0.1", "--port", std::to_string(sim.linkPort())},
                                         {"XDG_CONFIG_HOME=/nonexistent-setkeep-profile"});
    ASSERT_EQ(cli.exitCode, 0) << cli.err;

    ASSERT_TRUE(readFrom(sim));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(withoutClock(view().toPlainText().toStdString() + "\n"), withoutClock(cli.out));
    EXPECT_EQ(pane(0), "Configuration read from ORB");
    EXPECT_EQ(pane(1), "");
    EXPECT_EQ(view().activityBar(), nullptr);
    EXPECT_TRUE(frame->action(Command::Save)->isEnabled());
    EXPECT_TRUE(frame->action(Command::Write)->isEnabled());
    EXPECT_TRUE(frame->action(Command::Print)->isEnabled());
    // The address as typed, port included, heads the history.
    EXPECT_EQ(profile.readString("IPAddress", "IP0", ""), address(sim));
}

TEST_F(SetkeepWindow, FailedConnectionAndFailedReadShowTheirBoxes)
{
    uint16_t closedPort = 0;
    {
        OrbsimRunner gone;
        ASSERT_TRUE(gone.start());
        closedPort = gone.linkPort();
    }
    dialogs.addresses.push_back("127.0.0.1:" + std::to_string(closedPort));
    frame->action(Command::Read)->trigger();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, u"Connection");
    EXPECT_EQ(dialogs.messages[0].text,
              u"Unable to Connect\n127.0.0.1:" + QString::number(closedPort).toStdU16String() + u": connection refused");
    EXPECT_EQ(pane(0), "") << "a connection that fails changes no status text";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the window never shows a wait cursor";

    // The system refuses the configuration read itself.
    OrbsimRunner failing;
    ASSERT_TRUE(failing.start({"--fault", "status=302"}));
    frame->switchLanguage(UiLanguage::German);
    ASSERT_TRUE(readFrom(failing));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].icon, MessageIcon::Error);
    EXPECT_EQ(dialogs.messages[1].caption, u"Fehler beim Lesen der Einstellungen vom ORB");
    EXPECT_EQ(dialogs.messages[1].text.rfind(u"Hinweis:\r\n", 0), 0u);
    EXPECT_EQ(pane(0), "Read from ORB failed !");
    EXPECT_TRUE(view().toPlainText().isEmpty());
    EXPECT_FALSE(frame->action(Command::Print)->isEnabled());
}

TEST_F(SetkeepWindow, CommandsAreIgnoredAndClosingRefusedWhileAReadRuns)
{
    OrbsimRunner sim;
    ASSERT_TRUE(sim.start());
    dialogs.addresses.push_back(address(sim));
    dialogs.yes = false; // closing is asked about, and refused
    frame->action(Command::Read)->trigger();
    ASSERT_EQ(session().busyState(), ConfigSession::Reading);
    EXPECT_EQ(pane(0), QString::fromStdString("Connecting to " + address(sim) + " \u2026"));
    ASSERT_NE(view().activityBar(), nullptr);
    // The bar shows inside the view, centred, narrower than the text.
    const QRect bar = view().activityBar()->geometry();
    EXPECT_TRUE(view().activityBar()->isVisible());
    EXPECT_TRUE(view().rect().contains(bar));
    EXPECT_LE((bar.center() - view().rect().center()).manhattanLength(), 2);
    EXPECT_LT(bar.width(), view().width());
    EXPECT_GT(bar.height(), 0);

    // Neither command asks for an address while busy, and the window stays.
    frame->action(Command::Read)->trigger();
    view().writeToSystem();
    EXPECT_EQ(dialogs.addressQuestions, 1);
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());

    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pane(0), "Configuration read from ORB");
    EXPECT_TRUE(frame->close());
}

TEST_F(SetkeepWindow, WriteShowsItsStatusAndARefusedWriteItsBox)
{
    OrbsimRunner sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(readFrom(sim));
    ASSERT_TRUE(frame->action(Command::Write)->isEnabled());

    dialogs.addresses.push_back(address(sim));
    frame->action(Command::Write)->trigger();
    // Still connecting, nothing sent: the write may yet be cancelled.
    EXPECT_TRUE(frame->action(Command::Cancel)->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane(1) == "Writing to ORB ..." || pane(1) == "Written to ORB"; }));
    EXPECT_FALSE(frame->close());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pane(1), "Written to ORB");
    EXPECT_EQ(pane(0), "Configuration read from ORB");
    EXPECT_TRUE(dialogs.messages.empty());

    OrbsimRunner refusing;
    ASSERT_TRUE(refusing.start({"--fault", "refuse303=1"}));
    dialogs.addresses.push_back(address(refusing));
    frame->action(Command::Write)->trigger();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pane(1), "Write to ORB failed !");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, u"Write to ORB failed");
    // The note, then the system and what it did.
    const std::u16string expected = std::u16string(kReadNote) + u"\r\n\r\nORB " +
                                    QString::fromStdString(address(refusing)).toStdU16String() + u": request refused (status ";
    EXPECT_EQ(dialogs.messages[0].text.substr(0, expected.size()), expected);
}

// Given a peer that accepts and never answers, the window stays live while
// the read waits (virtual time stands in for the minutes), Cancel and Esc
// are there, and Cancel ends the read without a failure box.
TEST_F(SetkeepWindow, ReadFromASilentPeerCanBeCancelledAndTheWindowStaysLive)
{
    LoopbackPeer silent; // the kernel accepts; nobody ever reads or answers
    dialogs.addresses.push_back("127.0.0.1:" + std::to_string(silent.port()));
    frame->action(Command::Read)->trigger();
    ASSERT_EQ(session().busyState(), ConfigSession::Reading);
    EXPECT_TRUE(frame->action(Command::Cancel)->isEnabled());
    EXPECT_EQ(frame->action(Command::Cancel)->shortcut(), QKeySequence(Qt::Key_Escape));
    // The event loop runs while the worker waits: a timer fires on time.
    bool ticked = false;
    QTimer::singleShot(50, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 2000));
    EXPECT_EQ(session().busyState(), ConfigSession::Reading);

    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::keyClick(&view(), Qt::Key_Escape);
    ASSERT_TRUE(waitIdle(10000));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(pane(0), "Read from ORB cancelled");
    EXPECT_TRUE(frame->action(Command::Read)->isEnabled());
    EXPECT_FALSE(frame->action(Command::Cancel)->isEnabled());
    EXPECT_FALSE(frame->action(Command::Save)->isEnabled());
}

// Given a silent peer, the read fails on its own after the link's and the
// system's waits (virtual time), with the box that names the address.
TEST_F(SetkeepWindow, ReadFromASilentPeerFailsWithTheBoxNamingTheAddress)
{
    platform::ScopedVirtualClock clock{platform::VirtualClock::Mode::Auto};
    LoopbackPeer silent;
    const std::string at = "127.0.0.1:" + std::to_string(silent.port());
    dialogs.addresses.push_back(at);
    frame->action(Command::Read)->trigger();
    ASSERT_TRUE(waitIdle(60000));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, u"Read from ORB failed");
    EXPECT_NE(dialogs.messages[0].text.find(
                  QString::fromStdString("ORB " + at + ": no bus address from the system within 60 s").toStdU16String()),
              std::u16string::npos);
    EXPECT_EQ(pane(0), "Read from ORB failed !");
    EXPECT_TRUE(frame->action(Command::Read)->isEnabled());
}

// Given a system that closes the connection when the report asks for the
// component list, the read ends at once as a failed read, with one box that
// says the connection was lost.
TEST_F(SetkeepWindow, ConnectionLostInTheReportEndsTheReadAsFailed)
{
    OrbsimRunner sim;
    ASSERT_TRUE(sim.start({"--fault", "close=280"}));
    ASSERT_TRUE(readFrom(sim));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, u"Read from ORB failed");
    EXPECT_NE(dialogs.messages[0].text.find(u": the connection was lost"), std::u16string::npos);
    EXPECT_EQ(pane(0), "Read from ORB failed !");
    EXPECT_FALSE(frame->action(Command::Save)->isEnabled());
    EXPECT_TRUE(frame->action(Command::Read)->isEnabled());
}

// Closing during a read asks; Yes cancels the read and the window closes
// once it has ended.
TEST_F(SetkeepWindow, ClosingDuringAReadAsksAndClosesAfterTheCancel)
{
    LoopbackPeer silent;
    dialogs.addresses.push_back("127.0.0.1:" + std::to_string(silent.port()));
    frame->action(Command::Read)->trigger();
    dialogs.yes = true;
    EXPECT_FALSE(frame->close()) << "not at once: the read ends first";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, 10000));
    EXPECT_EQ(session().busyState(), ConfigSession::Idle);
    EXPECT_TRUE(dialogs.messages.empty());
}

// Given a configuration read from the golden system (controller 04630815)
// and a system whose controller is 00012345, Write asks first, in the
// window's language, with the window live; No sends nothing, Yes writes.
TEST_F(SetkeepWindow, WriteToAnotherControllerAsksFirst)
{
    OrbsimRunner golden;
    ASSERT_TRUE(golden.start({"--scenario", testsDir() + "/e2e/fixtures/golden_system.json"}));
    ASSERT_TRUE(readFrom(golden));
    OrbsimRunner other;
    TempDir tmp;
    const std::string journal = tmp.file("journal.txt");
    ASSERT_TRUE(other.start({"--journal", journal}));

    frame->action(Command::German)->trigger();
    dialogs.yes = false;
    dialogs.addresses.push_back(address(other));
    frame->action(Command::Write)->trigger();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0], otherControllerQuestion(UiLanguage::German, "04630815", "00012345", address(other)));
    EXPECT_NE(dialogs.questions[0].find(u"Seriennummer 04630815"), std::u16string::npos);
    EXPECT_EQ(pane(1), "Schreiben zum ORB abgebrochen");
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(readFile(journal), "");

    frame->action(Command::English)->trigger();
    dialogs.yes = true;
    dialogs.addresses.push_back(address(other));
    frame->action(Command::Write)->trigger();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(dialogs.questions.size(), 2u);
    EXPECT_NE(dialogs.questions[1].find(u"serial number 00012345"), std::u16string::npos);
    EXPECT_EQ(pane(1), "Written to ORB");
    EXPECT_NE(readFile(journal), "");

    // The controller the file came from is written without a question.
    dialogs.addresses.push_back(address(golden));
    frame->action(Command::Write)->trigger();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(pane(1), "Written to ORB");
}

// Given a system that never answers the request for its controller, the
// window stays live while the write waits, and Esc ends the write with
// nothing sent and no failure box.
TEST_F(SetkeepWindow, WriteWaitingForTheControllerCanBeCancelled)
{
    OrbsimRunner golden;
    ASSERT_TRUE(golden.start({"--scenario", testsDir() + "/e2e/fixtures/golden_system.json"}));
    ASSERT_TRUE(readFrom(golden));
    OrbsimRunner silent;
    TempDir tmp;
    const std::string journal = tmp.file("journal.txt");
    ASSERT_TRUE(silent.start({"--journal", journal, "--fault", "silent=280"}));

    dialogs.addresses.push_back(address(silent));
    frame->action(Command::Write)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane(1) == "Writing to ORB ..."; }, 20000));
    bool ticked = false;
    QTimer::singleShot(100, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 2000));
    EXPECT_EQ(session().busyState(), ConfigSession::Writing);
    frame->updateCommands();
    ASSERT_TRUE(frame->action(Command::Cancel)->isEnabled());

    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::keyClick(&view(), Qt::Key_Escape);
    ASSERT_TRUE(waitIdle(10000));
    EXPECT_EQ(pane(1), "Write to ORB cancelled");
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(readFile(journal), "");
}
