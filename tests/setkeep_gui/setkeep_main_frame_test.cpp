// The main frame without a system: the menu's order, identifiers and
// captions in both languages, the language switch redrawing both panes, the
// enabling of save, write and print, and saving and loading through the
// dialog seam.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "desktop/program_icon.h"
#include "platform/socket.h"
#include "tests/support/loopback_peer.h"
#include "tests/support_qt/program_icon_check.h"

#include "tests/setkeep_gui/setkeep_window_fixture.h"

using namespace orb;
using namespace orb::test;

namespace {

// Checks the main frame with no system attached, all through the fixture's `frame` and its
// `dialogs` seam. The seam is filled before a command is triggered, with the paths and addresses a
// dialog would return, and it records every message and question shown. `kMainMenu` gives the
// expected order, identifiers and captions of the Options menu, and the menu test walks it once
// per language. Other tests cover choosing the language from a locale name, the two-language
// connection box on a desktop in neither language, and the real Load dialog's starting name. Then
// come the status panes across a language switch, how held texts enable Save, Write and Print, and
// the program icon.
struct Item {
    int command; // 0: separator
    const char* english;
    const char* german;
};

// The order here is the menu's order, entry for entry. An entry with command 0 stands for a
// separator, and its empty captions are never compared.
const Item kMainMenu[] = {
    {Command::LanguageMenu, "L&anguage", "&Sprache/Language"},
    {0, "", ""},
    {Command::Read, "&Read configuaration from ORB", "Einstellungen &vom ORB lesen"},
    {Command::Write, "&Write configuration to ORB", "Einstellungen &zum ORB schreiben"},
    {Command::Cancel, "&Cancel", "&Abbrechen"},
    {0, "", ""},
    {Command::Load, "&Load configuration from file", "Einstellungen &aus Datei laden"},
    {Command::Compare, "Compare with file...", "Mit Datei vergleichen..."},
    {Command::Save, "&Save configuration to file", "Einstellungen &in Datei speichern"},
    {0, "", ""},
    {Command::Print, "&Print ...\tCtrl+P", "&Drucken ...\tStrg+P"},
    {Command::PrintPreview, "Print pre&view", "&Seitenansicht"},
    {0, "", ""},
    {Command::Quit, "&Quit", "&Beenden"},
};

} // namespace

TEST_F(SetkeepWindow, MenuHasItsOrderIdentifiersAndCaptionsInBothLanguages)
{
    // Each language is switched to before it is checked, so the captions are checked as the switch
    // redraws them, not only as built at start.
    for (const UiLanguage language : {UiLanguage::English, UiLanguage::German}) {
        frame->switchLanguage(language);
        const bool german = language == UiLanguage::German;
        // The bar has two entries. Options carries Command::MainMenu in its data, and "&?" holds
        // only About; the "&?" and "Inf&o..." captions are the same in both languages.
        const QList<QAction*> bar = frame->menuBar()->actions();
        ASSERT_EQ(bar.size(), 2);
        EXPECT_EQ(bar[0]->data().toInt(), Command::MainMenu);
        EXPECT_EQ(bar[0]->text(), german ? "&Optionen" : "&Options");
        EXPECT_EQ(bar[1]->text(), "&?");
        ASSERT_EQ(bar[1]->menu()->actions().size(), 1);
        EXPECT_EQ(bar[1]->menu()->actions()[0]->text(), "Inf&o...");
        EXPECT_EQ(bar[1]->menu()->actions()[0]->data().toInt(), Command::About);

        const QList<QAction*> items = frame->mainMenu()->actions();
        // The counts are checked first, so the indexed loop below stays inside both `items` and
        // `kMainMenu`.
        ASSERT_EQ(items.size(), static_cast<int>(std::size(kMainMenu)));
        for (int i = 0; i < items.size(); ++i) {
            // Separators are matched by position: item i is a separator exactly when table entry i
            // has command 0. Separators skip the identifier and caption checks.
            EXPECT_EQ(items[i]->isSeparator(), kMainMenu[i].command == 0) << i;
            if (kMainMenu[i].command == 0)
                continue;
            EXPECT_EQ(items[i]->data().toInt(), kMainMenu[i].command) << i;
            EXPECT_EQ(items[i]->text().toStdString(), german ? kMainMenu[i].german : kMainMenu[i].english);
        }
        // "Ctrl+P" is only shown: printing has no accelerator.
        EXPECT_TRUE(frame->action(Command::Print)->shortcut().isEmpty());

        // The two language entries keep their own names in either interface. Only the checked mark
        // follows the current language.
        const QList<QAction*> languages = frame->languageMenu()->actions();
        ASSERT_EQ(languages.size(), 2);
        EXPECT_EQ(languages[0]->data().toInt(), Command::English);
        EXPECT_EQ(languages[0]->text(), "English");
        EXPECT_EQ(languages[1]->data().toInt(), Command::German);
        EXPECT_EQ(languages[1]->text(), "Deutsch");
        EXPECT_EQ(languages[0]->isChecked(), !german);
        EXPECT_EQ(languages[1]->isChecked(), german);
    }
}

TEST(SetkeepLanguage, GermanForAnyGermanLocaleElseEnglish)
{
    // Any name whose language part is "de", in any case and followed by nothing, "_" or "-", gives
    // German. "dex", "d" and "fr_DE" give English, because only the leading language part counts.
    for (const char* name : {"de", "de_DE", "de-AT", "de_CH.UTF-8", "DE"})
        EXPECT_EQ(chooseUiLanguage(name), UiLanguage::German) << name;
    for (const char* name : {"en_US", "C", "", "d", "dex", "fr_DE", "nl"})
        EXPECT_EQ(chooseUiLanguage(name), UiLanguage::English) << name;
    // desktopLanguage has a third answer. English, "C", "C.UTF-8" and the empty name give English;
    // any other language, such as "fr_FR" or "dex", gives Other.
    const struct {
        const char* name;
        UiLanguage desktop;
    } desktops[] = {{"de-AT", UiLanguage::German}, {"en_GB", UiLanguage::English}, {"EN", UiLanguage::English},
                    {"C", UiLanguage::English},    {"C.UTF-8", UiLanguage::English}, {"", UiLanguage::English},
                    {"fr_FR", UiLanguage::Other},  {"fr-CA", UiLanguage::Other},    {"nl", UiLanguage::Other},
                    {"dex", UiLanguage::Other}};
    for (const auto& d : desktops)
        EXPECT_EQ(desktopLanguage(d.name), d.desktop) << d.name;
}

// Given a desktop in neither language, the connection failure speaks both
// until the user picks a language in the menu; the window itself is English.
TEST_F(SetkeepWindow, ConnectionFailureOnAnotherDesktopSpeaksBothLanguages)
{
    frame.reset();
    // A frame built for an Other desktop still draws its window in English, as the next two lines
    // check.
    makeFrame(UiLanguage::Other);
    EXPECT_EQ(frame->language(), UiLanguage::English);
    EXPECT_EQ(frame->action(Command::Read)->text(), "&Read configuaration from ORB");
    const uint16_t port = orb::test::refusedPort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    dialogs.addresses.push_back(address);
    frame->action(Command::Read)->trigger();
    // The test waits for the box, then for the session to end, so the assertions below read a
    // finished read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.empty(); }, 30000));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(dialogs.messages[0].caption, u"Verbindung/Connection");
    // `rfind(..., 0) == 0` checks a prefix only: the German line, then the English one. The
    // address details after them are not compared.
    EXPECT_EQ(dialogs.messages[0].text.rfind(u"Es konnte keine Verbindung hergestellt werden\nUnable to Connect", 0), 0u)
        << QString::fromStdU16String(dialogs.messages[0].text).toStdString();

    // Choosing a language in the menu ends the two-language mode, so the second failure's caption
    // is English only.
    frame->languageMenu()->actions()[0]->trigger(); // English, chosen
    dialogs.addresses.push_back(address);
    frame->action(Command::Read)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() == 2; }, 30000));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(dialogs.messages[1].caption, u"Connection");
}

// The Load command's dialog starts with the pattern as its file name, as the
// save dialog starts with its suggested name.
TEST_F(SetkeepWindow, LoadDialogStartsWithThePattern)
{
    // The real dialogs take the place of the seam here, so `openFileName` opens a modal
    // QFileDialog.
    QtSetkeepDialogs real;
    real.setParent(frame.get());
    QString shownName;
    // `openFileName` blocks in the dialog's own event loop, so the inspection is queued before the
    // call. It waits up to 5 s for the dialog, reads the name field by its object name, then
    // rejects the dialog so the call returns an empty name. If no dialog appears, `shownName`
    // stays empty and the check below fails.
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([&] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            shownName = name->text();
        dialog->reject();
    });
    EXPECT_TRUE(real.openFileName(QString()).isEmpty());
    EXPECT_EQ(shownName, "*.cfg");
}

TEST_F(SetkeepWindow, LanguageSwitchRedrawsBothPanesWithAndWithoutAConfiguration)
{
    // Right after start both panes are empty.
    EXPECT_EQ(pane(0), "");
    EXPECT_EQ(pane(1), "");
    // Entry 1 is German, by the order the menu test checks. The switch alone writes the
    // no-configuration text into pane 0, while pane 1 stays empty.
    frame->languageMenu()->actions()[1]->trigger();
    EXPECT_EQ(frame->language(), UiLanguage::German);
    EXPECT_EQ(pane(0), "Keine Konfiguration");
    EXPECT_EQ(pane(1), "");

    TempDir tmp;
    ASSERT_EQ(saveConfigFile(tmp.file("a.cfg"), u"Clear text", u"0102"), ConfigFileResult::Ok);
    dialogs.openPath = QString::fromStdString(tmp.file("a.cfg"));
    frame->action(Command::Load)->trigger();
    dialogs.savePath = QString::fromStdString(tmp.file("b.cfg"));
    frame->action(Command::Save)->trigger();
    // Pane 0 names the file loaded and pane 1 the file saved. Switching back at the end rebuilds
    // both in English.
    EXPECT_EQ(pane(0), "Einstellungen von " + dialogs.openPath);
    EXPECT_EQ(pane(1), "Gespeichert als " + dialogs.savePath);
    // The pane keeps its width; the whole path is in its tool tip.
    EXPECT_EQ(frame->statusPane(1)->width(), CMainFrame::kPane1Width);
    EXPECT_EQ(frame->statusPane(1)->toolTip(), "Gespeichert als " + dialogs.savePath);
    // Loading a file and saving it again gives the same bytes.
    EXPECT_EQ(readFile(tmp.file("b.cfg")), readFile(tmp.file("a.cfg")));

    frame->languageMenu()->actions()[0]->trigger();
    EXPECT_EQ(pane(0), "Loaded from " + dialogs.openPath);
    EXPECT_EQ(pane(1), "Saved to " + dialogs.savePath);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SetkeepWindow, SaveWriteAndPrintFollowTheHeldTexts)
{
    // The enabling is refreshed before it is read, so each tuple reflects the texts held at that
    // moment.
    auto enabled = [&] {
        frame->updateCommands();
        return std::tuple(frame->action(Command::Save)->isEnabled(), frame->action(Command::Write)->isEnabled(),
                          frame->action(Command::Print)->isEnabled(),
                          frame->action(Command::PrintPreview)->isEnabled());
    };
    EXPECT_EQ(enabled(), std::tuple(false, false, false, false)) << "at start";
    EXPECT_TRUE(frame->action(Command::Read)->isEnabled());
    EXPECT_TRUE(frame->action(Command::Load)->isEnabled());

    TempDir tmp;
    ASSERT_EQ(saveConfigFile(tmp.file("nohex.cfg"), u"Clear text only", u""), ConfigFileResult::Ok);
    ASSERT_EQ(saveConfigFile(tmp.file("both.cfg"), u"Clear text", u"0102"), ConfigFileResult::Ok);
    dialogs.openPath = QString::fromStdString(tmp.file("nohex.cfg"));
    frame->action(Command::Load)->trigger();
    // A clear text alone enables Print and Print preview. Save and Write stay off while the
    // hexadecimal text is empty.
    EXPECT_EQ(enabled(), std::tuple(false, false, true, true)) << "clear text, empty hexadecimal text";
    EXPECT_EQ(view().toPlainText(), "Clear text only");

    dialogs.openPath = QString::fromStdString(tmp.file("both.cfg"));
    frame->action(Command::Load)->trigger();
    EXPECT_EQ(enabled(), std::tuple(true, true, true, true)) << "both texts";

    // A corrupted file changes nothing held and says so.
    ASSERT_TRUE(tmp.write("broken.cfg", "no configuration"));
    dialogs.openPath = QString::fromStdString(tmp.file("broken.cfg"));
    // A corrupted file shows one error box and keeps the held texts and the enabling from the
    // previous load.
    frame->action(Command::Load)->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, u"Error");
    EXPECT_EQ(dialogs.messages[0].text, u"Configuration data is corrupted");
    EXPECT_EQ(view().toPlainText(), "Clear text");
    EXPECT_EQ(enabled(), std::tuple(true, true, true, true));
}

TEST(SetkeepIcon, ShowsAtEverySizeWithoutAnInstalledIcon)
{
    // Each size in `kIconSizes` must show the built-in icon, with no icon installed on the system.
    for (const int size : orb::test::kIconSizes)
        EXPECT_TRUE(orb::test::iconShowsAt(orb::programIcon(), size)) << size;
}
