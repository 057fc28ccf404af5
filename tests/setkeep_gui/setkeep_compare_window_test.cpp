// "Compare with file...": enabled once a configuration is held, it opens a
// window listing the changes against a picked file, grouped by component,
// the two values side by side and highlighted, exportable as PDF.
#include <QHeaderView>
#include <QTreeWidget>

#include "setkeep/config_file.h"
#include "setkeep/gui/compare_window.h"
#include "tests/setkeep_gui/setkeep_window_fixture.h"

using namespace orb;
using namespace orb::test;

namespace {

const std::u16string kReport = u"System Controller Type: ORB Zentrale ZS 463\r\n"
                               u"System Controller Version: 3.07\r\n"
                               u"System Date: 01 Mar 2025\r\n"
                               u"System Time: 10:15\r\n"
                               u"\r\nS01 Gaswarnsensor GS 10 CO Einfahrt Nord\r\n"
                               u"Software version: 1.05\r\n"
                               u"Voralarm: 30.0 ppm\r\n";
const std::u16string kHex = u"00020102";

std::u16string replaced(std::u16string text, const std::u16string& from, const std::u16string& to)
{
    return text.replace(text.find(from), from.size(), to);
}

class CompareWindowTest : public SetkeepWindow {
protected:
    // The window holds `held`, loaded from a file; `other` is the file picked.
    CompareWindow* compare(const std::u16string& held, const std::u16string& other)
    {
        const std::string heldPath = tmp.file("held.cfg");
        const std::string otherPath = tmp.file("other.cfg");
        EXPECT_EQ(saveConfigFile(heldPath, held, kHex), ConfigFileResult::Ok);
        EXPECT_EQ(saveConfigFile(otherPath, other, kHex), ConfigFileResult::Ok);
        EXPECT_FALSE(frame->action(Command::Compare)->isEnabled());
        dialogs.openPath = QString::fromStdString(heldPath);
        frame->action(Command::Load)->trigger();
        frame->updateCommands();
        EXPECT_TRUE(frame->action(Command::Compare)->isEnabled());
        dialogs.openPath = QString::fromStdString(otherPath);
        frame->action(Command::Compare)->trigger();
        return frame->findChild<CompareWindow*>();
    }

    TempDir tmp;
};

} // namespace

// Given a held report with a changed threshold and an added sensor, the
// window lists S01's threshold with the file's and the current value, both
// highlighted, and S02 marked as added.
TEST_F(CompareWindowTest, ListsChangesByComponentWithBothValues)
{
    const std::u16string held =
        replaced(kReport, u"Voralarm: 30.0", u"Voralarm: 35.0") +
        u"\r\nS02 Gaswarnsensor GS 12 NO2 Rampe\r\nSoftware version: 1.05\r\n";
    CompareWindow* window = compare(held, kReport);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    QTreeWidget* list = window->list();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    QTreeWidgetItem* s01 = list->topLevelItem(0);
    EXPECT_EQ(s01->text(CompareWindow::ComponentColumn), "S01 Gaswarnsensor GS 10 CO Einfahrt Nord");
    ASSERT_EQ(s01->childCount(), 1);
    QTreeWidgetItem* line = s01->child(0);
    EXPECT_EQ(line->text(CompareWindow::SettingColumn), "Voralarm");
    EXPECT_EQ(line->text(CompareWindow::FileColumn), "30.0 ppm");
    EXPECT_EQ(line->text(CompareWindow::CurrentColumn), "35.0 ppm");
    EXPECT_NE(line->background(CompareWindow::FileColumn).style(), Qt::NoBrush);
    EXPECT_NE(line->background(CompareWindow::CurrentColumn).style(), Qt::NoBrush);
    QTreeWidgetItem* s02 = list->topLevelItem(1);
    EXPECT_EQ(s02->text(CompareWindow::ComponentColumn), "S02");
    EXPECT_EQ(s02->text(CompareWindow::SettingColumn), "added");
    EXPECT_EQ(s02->text(CompareWindow::CurrentColumn), "S02 Gaswarnsensor GS 12 NO2 Rampe");
    EXPECT_EQ(list->headerItem()->text(CompareWindow::FileColumn), "File");

    EXPECT_TRUE(window->printedText().contains(QStringLiteral("S01 Voralarm: 30.0 ppm \u2192 35.0 ppm")));
    dialogs.pdfPath = QString::fromStdString(tmp.file("compare.pdf"));
    window->askAndExportPdf();
    EXPECT_EQ(readFile(tmp.file("compare.pdf")).substr(0, 5), "%PDF-");
    EXPECT_TRUE(dialogs.messages.empty());
}

// Given the German interface and a file that differs only in date and time,
// the window says in German that the configurations are equal.
TEST_F(CompareWindowTest, EqualConfigurationsSaySoInTheInterfacesLanguage)
{
    frame->switchLanguage(UiLanguage::German);
    CompareWindow* window = compare(kReport, replaced(kReport, u"10:15", u"11:40"));
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->list()->topLevelItemCount(), 1);
    EXPECT_EQ(window->list()->topLevelItem(0)->text(0), QString::fromStdU16String(uiText(UiText::CompareEqual,
                                                                                         UiLanguage::German)));
    EXPECT_EQ(window->list()->headerItem()->text(CompareWindow::CurrentColumn), "Aktuell");
}
