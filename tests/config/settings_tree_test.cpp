/*
 * Tests decimalsFor, which picks how many decimals a real value gets, and writeSettings, which
 * turns a settings menu into text lines. Each fixture test registers page replies on a
 * FakeServiceClient under service 610, keyed by object and page number. It then calls
 * writeSettings and compares the string the call filled. Entries print as "name: value" followed
 * by CRLF, and a kind 2 entry is followed by the entries of the page it opens. A page that fails
 * puts "Settings incomplete" at the top. The tests also check which pages were requested and that
 * no reply is left outstanding.
 */
#include "config/settings_tree.h"

#include <gtest/gtest.h>

#include <limits>

#include "config/languages.h"
#include "tests/support/fake_service_client.h"

namespace orb {
namespace {

using test::FakeServiceClient;
using test::PageEntry;
using test::settingsPage;

// Object number passed to writeSettings and expected on each page request.
constexpr int16_t kObject = 20;

class SettingsTree : public ::testing::Test {
protected:
    // Sets language 1 before each test, because the expected texts are compared literally.
    void SetUp() override { setSystemLanguage(1); }

    std::u16string write()
    {
        std::u16string text;
        writeSettings(client, kObject, text);
        return text;
    }

    FakeServiceClient client;
};

TEST(DecimalsFor, FollowsTheMantissaDigitsAndExponent)
{
    // Negative values take the decimals of their magnitude (-0.25 gives 2, like 0.25), and zero
    // and whole numbers such as 1 and 10 give 0.
    const struct {
        double value;
        int decimals;
    } cases[] = {
        {0.01, 2}, {0.25, 2}, {0.125, 3}, {1, 0}, {10, 0}, {0.101, 1},
        {0.09999999, 1}, // 9.999999e-02: the exponent moves up to -1
        {0.0999999, 7},  // 9.999990e-02: five leading digits, exponent -2
        {0.5, 1}, {-0.25, 2}, {0, 0}, {12345.678, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decimalsFor(c.value), c.decimals) << c.value;
}

TEST(DecimalsFor, TextWithoutMantissaLeavesTheDefaultPrecision)
{
    // Infinity and NaN both return -1.
    EXPECT_EQ(decimalsFor(std::numeric_limits<double>::infinity()), -1);
    EXPECT_EQ(decimalsFor(std::numeric_limits<double>::quiet_NaN()), -1);
}

// Given a root page with every entry kind and one entry opening a nested
// page, when written, then entries print in pre-order without indentation.
TEST_F(SettingsTree, PrintsEveryKindWithNestedPagesInPreOrder)
{
    // Kind 0 prints the integer and then the unit, kind 2 prints its text and opens the page its
    // integer names, kind 3 prints only its text, and the unknown kind 9 prints an empty value.
    client.answer(kObject, 610, 0,
                  settingsPage({{.kind = 0, .name = "Delay", .text = "s", .integer = -30},
                                {.kind = 2, .name = "Limits", .text = "...", .integer = 7},
                                {.kind = 1, .name = "Offset", .text = "mg/l", .real = 2.5, .resolution = 0.125},
                                {.kind = 3, .name = "Mode", .text = "Auto"},
                                {.kind = 9, .name = "Marker"}}));
    // Resolutions choose the decimals: 0.1 gives one, so 85.46 prints as 85.5; 10 gives none, so 3
    // stays 3; Offset's 0.125 gives three, so 2.5 prints as 2.500.
    client.answer(kObject, 610, 7,
                  settingsPage({{.kind = 1, .name = "Max", .text = "C", .real = 85.46, .resolution = 0.1},
                                {.kind = 1, .name = "Step", .text = "C", .real = 3, .resolution = 10}}));

    EXPECT_EQ(write(), u"Delay: -30 s\r\n"
                       u"Limits: ...\r\n"
                       u"Max: 85.5 C\r\n"
                       u"Step: 3 C\r\n"
                       u"Offset: 2.500 mg/l\r\n"
                       u"Mode: Auto\r\n"
                       u"Marker: \r\n");

    const auto requests = client.requestsFor(610);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].object, kObject);
    // Only the root request carries a second integer after the page number.
    EXPECT_EQ(requests[0].lists.integers, (std::vector<int32_t>{0, 131083}));
    EXPECT_EQ(requests[1].lists.integers, (std::vector<int32_t>{7}));
    EXPECT_EQ(client.outstandingReplies(), 0);
}

TEST_F(SettingsTree, NamesAndValuesAreCutToTwentyBytes)
{
    client.answer(kObject, 610, 0,
                  settingsPage({{.kind = 3, .name = "A name of more than twenty bytes", .text = "123456789012345678901234"},
                                {.kind = 0, .name = "N", .text = "a long unit text", .integer = 1234567}}));
    // The cut applies to the value as a whole, number and unit together: "1234567 " takes 8 bytes,
    // which leaves 12 for the unit, so it ends after "unit ".
    EXPECT_EQ(write(), u"A name of more than : 12345678901234567890\r\n"
                       u"N: 1234567 a long unit \r\n");
}

// Given a page that cannot be loaded, then "Settings incomplete" comes first,
// followed by what was loaded before, and nothing after it is requested.
TEST_F(SettingsTree, FailedPageMakesTheSettingsIncomplete)
{
    const struct {
        const char* name;
        test::FakeReply page7;
    } cases[] = {
        {"no entries", settingsPage({})},
        {"nonzero status", test::FakeReply{1, -8, {}}},
        {"no reply", test::FakeReply{0, 0, {}}},
        {"entries beyond the lists", test::FakeReply{1, 0, {{"X"}, {2, 0, 3}, {}}}},
        {"kind 1 without reals", test::FakeReply{1, 0, {{"X", "u"}, {1, 0, 1}, {}}}},
    };
    for (const auto& c : cases) {
        FakeServiceClient fake;
        fake.answer(kObject, 610, 0,
                    settingsPage({{.kind = 3, .name = "Mode", .text = "Auto"},
                                  {.kind = 2, .name = "Limits", .text = ">", .integer = 7},
                                  {.kind = 2, .name = "Later", .text = ">", .integer = 8}}));
        // Only page 7 differs between cases. "Later" still prints from the root page, which was
        // already loaded, but page 8 is never requested, so two requests are made.
        fake.answer(kObject, 610, 7, c.page7);
        fake.answer(kObject, 610, 8, settingsPage({{.kind = 3, .name = "Never", .text = "shown"}}));
        std::u16string text;
        writeSettings(fake, kObject, text);
        EXPECT_EQ(text, u"Settings incomplete\r\n"
                        u"Mode: Auto\r\n"
                        u"Limits: >\r\n"
                        u"Later: >\r\n")
            << c.name;
        EXPECT_EQ(fake.requestsFor(610).size(), 2u) << c.name;
        EXPECT_EQ(fake.outstandingReplies(), 0) << c.name;
    }
}

TEST_F(SettingsTree, RootPageThatFailsLeavesOnlyTheIncompleteLine)
{
    // No page is registered, so the root request fails and only that line is written.
    EXPECT_EQ(write(), u"Settings incomplete\r\n");
}

// Given a menu nested 12 levels deep (page k opens page k + 1), then the
// entries of eleven levels are printed and no page of level 11 is requested.
TEST_F(SettingsTree, TwelveLevelMenuStopsAtTheEleventhLevel)
{
    std::u16string expected;
    for (int level = 1; level <= 12; ++level) {
        const std::string name = "L" + std::to_string(level);
        // Page k-1 holds entry Lk, which opens page k, so L11 on page 10 prints but page 11 is
        // never requested, and no incomplete line appears.
        client.answer(kObject, 610, level - 1, settingsPage({{.kind = 2, .name = name, .text = "v", .integer = level}}));
        if (level <= 11)
            expected += std::u16string(name.begin(), name.end()) + u": v\r\n";
    }
    EXPECT_EQ(write(), expected);
    const auto requests = client.requestsFor(610);
    ASSERT_EQ(requests.size(), 11u);
    EXPECT_EQ(requests.back().lists.integers, (std::vector<int32_t>{10}));
}

// Given a page whose entries all reopen the root page, the tree stays bounded
// by its depth and every reply is released.
TEST_F(SettingsTree, PagesOpeningThemselvesAreBoundedByTheDepth)
{
    // Page 0 opens itself, so requests repeat up to the depth of 11 without counting as a failure.
    client.answer(kObject, 610, 0, settingsPage({{.kind = 2, .name = "Again", .text = "", .integer = 0}}));
    const std::u16string text = write();
    EXPECT_EQ(client.requestsFor(610).size(), 11u);
    EXPECT_EQ(text.find(u"Settings incomplete"), std::u16string::npos);
    EXPECT_EQ(client.outstandingReplies(), 0);
}

} // namespace
} // namespace orb
