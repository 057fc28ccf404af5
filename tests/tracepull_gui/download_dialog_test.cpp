// The download dialog against orbsim on loopback, with every modal window
// answered by a fake seam: start-up, download (files equal to the command
// line tool's), restart of logging, the stored settings and Quit during a
// download.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include "desktop/program_icon.h"
#include "platform/memory_profile_store.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/orbsim_runner.h"
#include "tests/support_qt/program_icon_check.h"
#include "tracepull/gui/download_dialog.h"
#include "tracepull/gui/qt_text.h"
#include "tracepull/settings.h"

using orb::test::OrbsimRunner;
using orb::test::TempDir;

namespace {

// S01: three listed records with every state; S02: 120 generated (three
// blocks); S03: none, so not listed.
const char* const kScenario = R"json({"logger": {"sensors": [
  {"number": 0, "model": "TH/2", "serial": "SER0", "name": "Name0", "labels": ["L1", "L2", "L3"], "values": [
    {"time": 0, "value1": 12.5, "value2": 3.25}, {"time": 1440, "value1": 1, "state1": 3, "value2": -0.5},
    {"time": 1441, "state1": 4, "state2": 2}]},
  {"number": 1, "model": "M1", "serial": "SER1", "name": "Name1", "labels": ["a", "b", "c"],
   "values": {"start": 0, "interval": 1, "count": 120, "value1": {"base": 1, "step": 0.25}}},
  {"number": 2, "model": "M2", "serial": "SER2", "name": "Empty", "values": []}]}})json";

struct Message {
    orb::MessageIcon icon;
    std::u16string caption;
    std::u16string text;
};

class FakeSeam final : public orb::TracepullDialogs {
public:
    void showMessage(orb::MessageIcon icon, const std::u16string& caption, const std::u16string& text) override
    {
        messages.push_back({icon, caption, text});
    }
    bool askYesNo(const QString& caption, const QString& text) override
    {
        questions.push_back(caption + "|" + text);
        return yes;
    }
    QString chooseFolder(const QString& title, const QString& start) override
    {
        folderTitle = title;
        folderStart = start;
        return folderAnswer;
    }
    long chooseLanguage(long current) override
    {
        offeredLanguage = current;
        return languageAnswer < 0 ? current : languageAnswer;
    }
    std::optional<std::string> askAddress(const std::vector<std::string>& history) override
    {
        offeredHistory = history;
        return address;
    }
    QString chooseSaveFile(const QString& title, const QString&, const QString&) override
    {
        saveTitle = title;
        return saveAnswer;
    }

    std::vector<Message> messages;
    std::vector<QString> questions;
    bool yes = true;
    QString folderTitle, folderStart, folderAnswer;
    long offeredLanguage = -2;
    long languageAnswer = -1; // keep what is offered
    std::vector<std::string> offeredHistory;
    std::optional<std::string> address;
    QString saveTitle, saveAnswer;
};

class TracepullDialog : public ::testing::Test {
protected:
    void startSim(const std::string& scenario = kScenario, const std::vector<std::string>& args = {})
    {
        ASSERT_TRUE(tmp.write("scenario.json", scenario));
        std::vector<std::string> all{"--scenario", tmp.file("scenario.json")};
        all.insert(all.end(), args.begin(), args.end());
        ASSERT_TRUE(sim.start(all));
        seam.address = "127.0.0.1:" + std::to_string(sim.loggerPort());
    }

    // Opens the dialog and waits until its start-up is ready or has ended it.
    void open(bool german = false, bool comma = false, bool untilReady = true)
    {
        finished.reset();
        dialog.reset();
        session = std::make_unique<orb::DialogSession>(profile, seam);
        orb::DialogEnvironment env{tmp.path(), german, comma};
        dialog = std::make_unique<orb::DownloadDialog>(*session, seam, env);
        finished = std::make_unique<QSignalSpy>(dialog.get(), &QDialog::finished);
        dialog->show();
        if (!untilReady)
            return;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return session->phase() == orb::DialogPhase::Ready || !finished->isEmpty(); }, 20000));
    }

    // Clicks a button and waits until the job it started has ended.
    void clickAndWait(const char* name)
    {
        QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->jobRunning(); }, 20000));
    }

    template <class W> W* child(const char* name) const { return dialog->findChild<W*>(QString::fromLatin1(name)); }
    QTreeWidget* list() const { return child<QTreeWidget>("sensorList"); }
    QString cell(int row, int column) const { return list()->topLevelItem(row)->text(column); }
    std::string stored(const char* key) const { return profile.readString(orb::kSettingsSection, key, "-"); }

    // The command line tool's download of the same sensors into `dir`.
    void cliDownload(const std::string& dir, bool comma, const std::vector<std::string>& sensors)
    {
        std::vector<std::string> args{"download", "--host", "127.0.0.1", "--port", std::to_string(sim.loggerPort()),
                                      "--dir", dir};
        if (comma)
            args.push_back("--comma");
        for (const auto& s : sensors)
            args.insert(args.end(), {"--sensor", s});
        const auto r = orb::test::runProgram(orb::test::programPath("tracepull-cli"), args,
                                             {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.file("cliconfig")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    TempDir tmp;
    OrbsimRunner sim;
    orb::MemoryProfileStore profile;
    FakeSeam seam;
    std::unique_ptr<orb::DialogSession> session;
    std::unique_ptr<orb::DownloadDialog> dialog;
    std::unique_ptr<QSignalSpy> finished;
};

// The header's last field is the download's start time; the rest must match.
void expectSameFile(const std::string& gui, const std::string& cli)
{
    const std::string a = orb::test::readFile(gui), b = orb::test::readFile(cli);
    ASSERT_FALSE(a.empty()) << gui;
    const auto headerEnd = [](const std::string& t) { return t.rfind(';', t.find("\r\n")); };
    EXPECT_EQ(a.substr(0, headerEnd(a)), b.substr(0, headerEnd(b)));
    EXPECT_EQ(a.substr(a.find("\r\n")), b.substr(b.find("\r\n")));
}

// Given a German user and any other user, the settings dialog offers their
// language; then the stored address is offered, every row is listed and
// selected, and the controls carry the chosen language's captions.
TEST_F(TracepullDialog, StartUpOffersTheUsersLanguageAndListsEverySensorSelected)
{
    startSim();
    for (const bool german : {true, false}) {
        SCOPED_TRACE(german);
        profile = orb::MemoryProfileStore{};
        profile.writeString("IPAddress", "IP0", "elsewhere");
        open(german);
        ASSERT_TRUE(finished->isEmpty());
        EXPECT_EQ(seam.offeredLanguage, german ? orb::kLanguageGerman : orb::kLanguageEnglish);
        EXPECT_EQ(dialog->windowTitle(), "ORB Tracemove Veltra");
        ASSERT_EQ(list()->topLevelItemCount(), 2);
        EXPECT_EQ(cell(0, 0), "S01");
        EXPECT_EQ(cell(1, 4), "120");
        EXPECT_EQ(list()->selectedItems().size(), 2);
        EXPECT_EQ(list()->headerItem()->text(4), german ? "Anzahl Werte" : "Number of values");
        for (const char* name : {"startTransfer", "restartLogging", "browse", "quit", "decimalPoint", "decimalComma"}) {
            const auto* b = child<QAbstractButton>(name);
            EXPECT_TRUE(b->isEnabled() && b->isVisibleTo(dialog.get())) << name;
            EXPECT_EQ(b->accessibleName(), b->text()) << name;
        }
        EXPECT_EQ(child<QPushButton>("quit")->text(), german ? "Beenden" : "Quit");
        EXPECT_EQ(child<QLabel>("version")->text(), "V1.00");
        // The typed address became the newest history entry.
        EXPECT_EQ(profile.readString("IPAddress", "IP0", ""), *seam.address);
        EXPECT_EQ(profile.readString("IPAddress", "IP1", ""), "elsewhere");
        dialog->reject();
        EXPECT_EQ(finished->size(), 1);
    }
}

TEST_F(TracepullDialog, FailuresAtStartUpEndTheProgramWithTheirMessages)
{
    struct Case {
        const char* what;
        std::string scenario;
        std::vector<std::string> faults;
        bool cancel;
        bool refused;
        std::u16string message; // empty: none
        orb::MessageIcon icon;
    };
    const std::string empty = R"json({"logger": {"sensors": [{"number": 2, "model": "M", "serial": "S",
        "name": "N", "values": []}]}})json";
    const Case cases[] = {
        {"address cancelled", kScenario, {}, true, false, u"", orb::MessageIcon::None},
        {"connection refused", kScenario, {}, false, true, u"Unable to create connection.\n{peer}: the connection was refused.",
         orb::MessageIcon::None},
        {"empty list", empty, {}, false, false, u"No logged measures value data available.",
         orb::MessageIcon::Information},
        {"list refused", kScenario, {"--fault", "logger-status-list=1"}, false, false,
         u"{peer} refused the sensor list (status 1).", orb::MessageIcon::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrbsimRunner& s = sim;
        s.stop();
        seam = FakeSeam{};
        startSim(c.scenario, c.faults);
        if (c.cancel)
            seam.address.reset();
        if (c.refused) {
            seam.address = "127.0.0.1:" + std::to_string(sim.loggerPort());
            sim.stop();
        }
        open();
        ASSERT_EQ(finished->size(), 1);
        EXPECT_FALSE(session->connected());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (c.message.empty()) {
            EXPECT_TRUE(seam.messages.empty());
        } else {
            ASSERT_EQ(seam.messages.size(), 1u);
            std::u16string expected = c.message;
            if (const auto at = expected.find(u"{peer}"); at != std::u16string::npos)
                expected.replace(at, 6, orb::utf8ToUtf16(*seam.address));
            EXPECT_EQ(seam.messages[0].text, expected);
            EXPECT_EQ(seam.messages[0].caption, u"Tracepull");
            EXPECT_EQ(seam.messages[0].icon, c.icon);
        }
        // Quit wrote the settings as it always does.
        EXPECT_EQ(stored(orb::kLanguageKey), "1");
    }
}

// Given both sensors selected, "Start transfer" with the point and then with
// the comma writes files equal to the command line tool's, and each row
// ends at n/n.
TEST_F(TracepullDialog, DownloadWritesWhatTheCoreWritesWithPointAndComma)
{
    startSim();
    open();
    ASSERT_TRUE(finished->isEmpty());
    const std::string guiDir = tmp.file("gui"), cliDir = tmp.file("cli");
    child<QLineEdit>("folder")->setText(QString::fromStdString(guiDir));
    for (const bool comma : {false, true}) {
        SCOPED_TRACE(comma);
        child<QRadioButton>(comma ? "decimalComma" : "decimalPoint")->setChecked(true);
        clickAndWait("startTransfer");
        EXPECT_EQ(cell(0, 4), "3/3");
        EXPECT_EQ(cell(1, 4), "120/120");
        EXPECT_TRUE(child<QPushButton>("startTransfer")->isEnabled());
        cliDownload(cliDir, comma, {});
        const char* number = comma ? "002" : "001";
        expectSameFile(guiDir + "/S01_TH2_" + number + ".csv", cliDir + "/S01_TH2_" + number + ".csv");
        expectSameFile(guiDir + "/S02_M1_" + number + ".csv", cliDir + "/S02_M1_" + number + ".csv");
    }
    EXPECT_NE(orb::test::readFile(guiDir + "/S02_M1_002.csv").find(";Valid;1,25;b;a;"), std::string::npos);
    EXPECT_EQ(stored(orb::kTransferFolderKey), guiDir + "/");
}

// "Chart" is enabled only while a selected sensor has a downloaded file in
// the folder the field names; it charts the newest file of each, and names
// a newest file that is not ours.
TEST_F(TracepullDialog, ChartFollowsTheSelectionAndTheFolderAndOpensTheNewestFile)
{
    startSim();
    open();
    ASSERT_TRUE(finished->isEmpty());
    auto* chart = child<QPushButton>("chart");
    auto* folder = child<QLineEdit>("folder");
    const std::string dir = tmp.file("charts");
    folder->setText(QString::fromStdString(dir));
    EXPECT_FALSE(chart->isEnabled()); // nothing downloaded yet

    list()->clearSelection();
    list()->topLevelItem(1)->setSelected(true);
    clickAndWait("startTransfer");
    EXPECT_TRUE(chart->isEnabled());
    list()->clearSelection();
    list()->topLevelItem(0)->setSelected(true); // S01 has no file
    EXPECT_FALSE(chart->isEnabled());
    list()->topLevelItem(1)->setSelected(true);
    EXPECT_TRUE(chart->isEnabled());
    folder->setText(QString::fromStdString(tmp.file("elsewhere")));
    EXPECT_FALSE(chart->isEnabled());
    folder->setText(QString::fromStdString(dir));
    EXPECT_TRUE(chart->isEnabled());

    ASSERT_TRUE(tmp.write("charts/S02_M1_010.csv", "Date;Value\r\n"));
    QTest::mouseClick(chart, Qt::LeftButton);
    ASSERT_EQ(seam.messages.size(), 1u);
    EXPECT_EQ(seam.messages[0].text, orb::utf8ToUtf16(dir + "/S02_M1_010.csv is not a file of logged values (line 1)."));
    EXPECT_EQ(dialog->findChild<QDialog*>("chartWindow"), nullptr);

    std::filesystem::remove(tmp.file("charts/S02_M1_010.csv"));
    QTest::mouseClick(chart, Qt::LeftButton);
    auto* window = dialog->findChild<QDialog*>("chartWindow");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Chart of the logged values");
    EXPECT_EQ(seam.messages.size(), 1u);
}

TEST_F(TracepullDialog, RestartLoggingAsksFirstThenRebuildsTheList)
{
    startSim();
    open();
    ASSERT_TRUE(finished->isEmpty());
    auto* restart = child<QPushButton>("restartLogging");

    // Nothing selected: no question, nothing sent (the data stays).
    list()->clearSelection();
    QTest::mouseClick(restart, Qt::LeftButton);
    EXPECT_TRUE(seam.questions.empty());

    // No: nothing sent.
    list()->topLevelItem(0)->setSelected(true);
    seam.yes = false;
    QTest::mouseClick(restart, Qt::LeftButton);
    ASSERT_EQ(seam.questions.size(), 1u);
    EXPECT_TRUE(seam.questions[0].startsWith("Attention|The recorded measurement data of the selected sensors"));
    EXPECT_EQ(list()->topLevelItemCount(), 2);

    // Yes: S01's data is deleted and the rebuilt list no longer shows it.
    seam.yes = true;
    clickAndWait("restartLogging");
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    EXPECT_EQ(cell(0, 0), "S02");
    EXPECT_TRUE(seam.messages.empty());
    EXPECT_TRUE(restart->isEnabled());
}

TEST_F(TracepullDialog, RestartInProtectedModeShowsTheRefusalAndKeepsTheList)
{
    std::string scenario = kScenario;
    scenario.replace(scenario.find("{\"sensors\""), 1, "{\"protected\": true, ");
    startSim(scenario);
    seam.languageAnswer = orb::kLanguageGerman;
    open();
    clickAndWait("restartLogging");
    ASSERT_EQ(seam.messages.size(), 1u);
    EXPECT_EQ(seam.messages[0].text,
              u"Die Einstellungen des Systems sind gesperrt.\nDie Aktion kann nicht ausgeführt werden.");
    EXPECT_EQ(seam.messages[0].icon, orb::MessageIcon::Error);
    EXPECT_TRUE(seam.questions[0].startsWith("Achtung|"));
    EXPECT_EQ(list()->topLevelItemCount(), 2);
}

// Stored Language 7 and DecSeperator 2 read as the defaults; Quit stores the
// chosen language and the separator of the last run, not a later radio change.
TEST_F(TracepullDialog, SettingsAreWrittenAtQuitAndReadAtTheNextStart)
{
    startSim();
    profile.writeString(orb::kSettingsSection, orb::kLanguageKey, "7");
    profile.writeString(orb::kSettingsSection, orb::kDecSeparatorKey, "2");
    profile.writeString(orb::kSettingsSection, orb::kTransferFolderKey, tmp.file("stored") + "/");
    seam.languageAnswer = orb::kLanguageGerman;
    open(false, true);
    EXPECT_EQ(seam.offeredLanguage, orb::kLanguageEnglish);
    EXPECT_TRUE(child<QRadioButton>("decimalPoint")->isChecked());
    EXPECT_EQ(child<QLineEdit>("folder")->text().toStdString(), tmp.file("stored") + "/");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("DataTransfer")));
    child<QRadioButton>("decimalComma")->setChecked(true);
    dialog->reject();
    EXPECT_EQ(stored(orb::kLanguageKey), "0");
    EXPECT_EQ(stored(orb::kDecSeparatorKey), "0");

    seam.languageAnswer = -1;
    open();
    EXPECT_EQ(seam.offeredLanguage, orb::kLanguageGerman);
    child<QRadioButton>("decimalComma")->setChecked(true);
    clickAndWait("startTransfer");
    dialog->reject();
    EXPECT_EQ(stored(orb::kDecSeparatorKey), "1");
    open();
    EXPECT_TRUE(child<QRadioButton>("decimalComma")->isChecked());
}

// Given a logger that falls silent after S02's first block, Quit ends the
// wait (a real one would take 1000 s) by closing the connection: S02's file
// holds the block received, the window closes once the worker is back.
TEST_F(TracepullDialog, QuitDuringASilentBlockKeepsWhatWasReceivedAndCloses)
{
    startSim(kScenario, {"--fault", "logger-silent-block=1000@1"});
    open();
    ASSERT_TRUE(finished->isEmpty());
    child<QLineEdit>("folder")->setText(QString::fromStdString(tmp.file("out")));
    list()->topLevelItem(0)->setSelected(false);
    QTest::mouseClick(child<QPushButton>("startTransfer"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell(1, 4) == "50/120"; }, 20000));
    // The window is not waiting: it still takes clicks and shows what is slow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !child<QLabel>("status")->text().isEmpty(); }, 20000));
    EXPECT_EQ(child<QLabel>("status")->text(), "Waiting for the logger at " + QString::fromStdString(*seam.address)
                                                   + ": values of S02…");
    EXPECT_FALSE(child<QPushButton>("startTransfer")->isEnabled());
    QTest::mouseClick(child<QPushButton>("quit"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished->isEmpty(); }, 5000));
    EXPECT_FALSE(session->connected());
    EXPECT_TRUE(seam.messages.empty());
    const std::string text = orb::test::readFile(tmp.file("out") + "/S02_M1_001.csv");
    const std::string rows = text.substr(text.find("\r\n\r\n") + 4);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 50);
    EXPECT_EQ(stored(orb::kLanguageKey), "1");
}

// Given a connection closed at S02's second block, the window shows one
// message and S02 keeps its first block; nothing else runs after it.
TEST_F(TracepullDialog, ALostConnectionEndsTheRunWithOneMessage)
{
    startSim(kScenario, {"--fault", "logger-close-block=2"});
    open();
    ASSERT_TRUE(finished->isEmpty());
    child<QLineEdit>("folder")->setText(QString::fromStdString(tmp.file("lost")));
    clickAndWait("startTransfer");
    ASSERT_EQ(seam.messages.size(), 1u);
    EXPECT_EQ(seam.messages[0].text, u"Data transfer aborted.\nError 0\nThe connection to "
                                         + orb::utf8ToUtf16(*seam.address) + u" was lost; 50 records of S02 were saved.");
    EXPECT_EQ(cell(1, 4), "50/120");
    const std::string text = orb::test::readFile(tmp.file("lost") + "/S02_M1_001.csv");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 50);
}

// Given a logger that never answers the sensor list, the window shows what it
// waits for and Quit closes it at once, without a message.
TEST_F(TracepullDialog, QuitDuringASilentSensorListClosesAtOnce)
{
    startSim(kScenario, {"--fault", "logger-silent-list=1"});
    seam.languageAnswer = orb::kLanguageGerman;
    open(false, false, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return child<QLabel>("status")->text().startsWith("Warte auf die Sensorliste von "); }, 20000));
    EXPECT_TRUE(finished->isEmpty());
    EXPECT_TRUE(child<QPushButton>("quit")->isEnabled());
    QTest::mouseClick(child<QPushButton>("quit"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished->isEmpty(); }, 5000));
    EXPECT_TRUE(seam.messages.empty());
    EXPECT_FALSE(session->connected());
}

// Given an address where a connection is never completed, Quit closes the
// window and ends the connection attempt at once, without a message.
TEST_F(TracepullDialog, QuitDuringAConnectThatNeverCompletesEndsIt)
{
    orb::test::FullBacklog unanswered;
    ASSERT_TRUE(unanswered.ready());
    seam.address = "127.0.0.1:" + std::to_string(unanswered.port());
    open(false, false, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->jobRunning(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return child<QLabel>("status")->text().startsWith("Connecting to 127.0.0.1:"); }, 5000));
    QTest::mouseClick(child<QPushButton>("quit"), Qt::LeftButton);
    // Well short of the attempt's own 20 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !finished->isEmpty() && !session->jobRunning(); }, 5000));
    EXPECT_TRUE(seam.messages.empty());
}

// Given a sensor named in the system's 8-bit text (0xDF for ß), the list
// shows the letter and the file keeps the system's byte.
TEST_F(TracepullDialog, EightBitSensorTextsAreShownInTheSystemsCodePage)
{
    startSim(R"json({"logger": {"sensors": [{"number": 0, "model": "Größe", "serial": "S", "name": "Außenluft",
        "values": [{"time": 0, "value1": 1, "value2": 2}]}]}})json");
    open();
    ASSERT_TRUE(finished->isEmpty());
    EXPECT_EQ(cell(0, 1), QStringLiteral("Größe"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("Außenluft"));
    child<QLineEdit>("folder")->setText(QString::fromStdString(tmp.file("cp")));
    clickAndWait("startTransfer");
    const std::string file = orb::test::readFile(tmp.file("cp") + "/S01_Gr\xF6\xDF" "e_001.csv");
    EXPECT_EQ(file.substr(0, 22), "S01;Gr\xF6\xDF" "e;Au\xDF" "enluft;S;");
}

TEST_F(TracepullDialog, BrowsePutsTheFolderBackWithOneFinalSeparator)
{
    struct Case {
        const char* text;
        const char* chosen;
        const char* start;
        const char* after;
    };
    const Case cases[] = {{"/x//", "", "/x", "/x/"}, {"/x/", "/y/z", "/x", "/y/z/"}, {"/x", "", "/x", "/x/"}};
    seam.address.reset(); // the dialog ends its start-up at once
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        child<QLineEdit>("folder")->setText(c.text);
        seam.folderAnswer = c.chosen;
        dialog->browse();
        EXPECT_EQ(seam.folderStart, c.start);
        EXPECT_EQ(child<QLineEdit>("folder")->text(), c.after);
    }
    EXPECT_TRUE(seam.folderTitle.startsWith("Choose a directory for measured value file(s).\n"));
}

} // namespace

TEST(TracepullIcon, ShowsAtEverySizeWithoutAnInstalledIcon)
{
    for (const int size : orb::test::kIconSizes)
        EXPECT_TRUE(orb::test::iconShowsAt(orb::programIcon(), size)) << size;
}
