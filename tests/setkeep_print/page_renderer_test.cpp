// Printing: the margins taken from a printer's unprintable border, and
// setkeep-cli print of a long configuration read back with pdftotext: every
// page has the header and its "Page n", and the pages hold every line of the
// clear text in order.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "setkeep/config_file.h"
#include "setkeep/print/page_renderer.h"
#include "tests/support/orbsim_runner.h"

using namespace orb;
using orb::test::ProgramResult;
using orb::test::TempDir;

TEST(PrintMargins, KeepTwentyMillimetresFromThePaperEdgeWhereTheBorderAllows)
{
    struct Case {
        PageSides border;
        PageSides margin;
    };
    const Case cases[] = {
        {{50, 50, 50, 50}, {150, 150, 150, 150}},   // 5 mm border: 15 mm inside, 20 mm from the edge
        {{250, 50, 50, 50}, {250, 150, 150, 150}},  // 25 mm on one side: the border itself
        {{0, 0, 0, 0}, {200, 200, 200, 200}},       // a PDF page
        {{200, 199, 201, 63}, {200, 1, 201, 137}},  // at, just below and just above 20 mm
    };
    for (const Case& c : cases)
        EXPECT_EQ(printMargins(c.border), c.margin) << c.border.left << "/" << c.border.top;
}

namespace {

// A clear text long enough for several pages, with lines wider than the page.
std::u16string longClearText(std::vector<std::string>& lines)
{
    std::u16string text;
    for (int i = 1; i <= 180; ++i) {
        std::string line = "Line " + std::to_string(i) + " S" + std::to_string(i % 17) + " Messbereich: " +
                           std::to_string(i * 7) + " ppm";
        if (i % 40 == 0)
            line += " and a designation long enough to wrap at the right margin of the page without being cut";
        lines.push_back(line);
        text += QString::fromStdString(line).toStdU16String();
        if (i < 180)
            text += u"\r\n";
    }
    return text;
}

std::string normalised(const std::string& text) { return QString::fromStdString(text).simplified().toStdString(); }

} // namespace

TEST(SetkeepCliPrint, EveryPageHasHeaderAndNumberAndTheTextInOrder)
{
    TempDir tmp;
    std::vector<std::string> lines;
    ASSERT_EQ(saveConfigFile(tmp.file("long.cfg"), longClearText(lines), u"0011"), ConfigFileResult::Ok);
    const ProgramResult print = test::runProgram(
        test::programPath("setkeep-cli"), {"print", tmp.file("long.cfg"), "--pdf", tmp.file("long.pdf")});
    ASSERT_EQ(print.exitCode, 0) << print.err;
    const ProgramResult text = test::runProgram("/usr/bin/pdftotext", {tmp.file("long.pdf"), tmp.file("long.txt")});
    ASSERT_EQ(text.exitCode, 0) << "pdftotext (poppler-utils) is needed: " << text.err;

    // pdftotext ends each page with a form feed.
    const QStringList pages = QString::fromStdString(test::readFile(tmp.file("long.txt"))).split(QChar('\f'));
    ASSERT_GE(pages.size() - 1, 3) << "a 180-line text takes several pages";
    std::string body;
    for (int n = 0; n + 1 < pages.size(); ++n) {
        QStringList rows = pages[n].split(QChar('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(rows.size(), 3);
        EXPECT_EQ(rows.front().trimmed(), "Orbilink settings") << "page " << n + 1;
        EXPECT_EQ(rows.back().trimmed(), QString("Page %1").arg(n + 1));
        rows.removeFirst();
        rows.removeLast();
        body += rows.join(' ').toStdString() + ' ';
    }
    std::string expected;
    for (const std::string& line : lines)
        expected += line + ' ';
    EXPECT_EQ(normalised(body), normalised(expected));
}

TEST(SetkeepCliPrint, RefusesACorruptedFileAndOneWithoutClearText)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.write("broken.cfg", "not a configuration"));
    ASSERT_EQ(saveConfigFile(tmp.file("empty.cfg"), u"", u"0011"), ConfigFileResult::Ok);
    for (const char* name : {"broken.cfg", "empty.cfg"}) {
        const ProgramResult r = test::runProgram(test::programPath("setkeep-cli"),
                                                 {"print", tmp.file(name), "--pdf", tmp.file("out.pdf")});
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_FALSE(r.err.empty()) << name;
    }
}
