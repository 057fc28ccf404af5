// The controller a write compares: the serial number a saved report names
// and the controller a component list reply starts with.
#include <gtest/gtest.h>

#include "config/controller_identity.h"
#include "tests/support/fake_service_client.h"

using namespace orb;

// The rejected cases show the rules: the label must start the line (not follow "Sensor 1: "), the
// value must be non-empty and digits only, and it must fit in 32 bits (99999999999 does not).
// Leading zeros are dropped, so "00012345" gives 12345.
TEST(ControllerIdentity, SerialIsTakenOnlyFromAWholeReportLine)
{
    struct Case {
        const char16_t* report;
        bool found;
        uint32_t serial;
    };
    const Case cases[] = {
        {u"System Controller Type: ZS 463\r\nSystem Controller Serial no.: 04630815\r\nSystem Controller Version: 3.07",
         true, 4630815},
        {u"System Controller Serial no.: 00012345", true, 12345},
        {u"System Controller Serial no.: 123456789\r\n", true, 123456789},
        // No controller line: a file saved without one is written as before.
        {u"Settings were stored using an old software version.", false, 0},
        {u"Sensor 1: System Controller Serial no.: 00012345\r\n", false, 0},
        {u"System Controller Serial no.: \r\n", false, 0},
        {u"System Controller Serial no.: 0001x345\r\n", false, 0},
        {u"System Controller Serial no.: 99999999999\r\n", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t serial = 0;
        // The report text is printed with a failure so the failing case can be identified.
        EXPECT_EQ(controllerSerialInReport(c.report, serial), c.found) << testing::PrintToString(std::u16string(c.report));
        if (c.found) {
            // The serial is checked only for found cases, because the out value is not specified
            // otherwise.
            EXPECT_EQ(serial, c.serial);
        }
    }
    // Values are zero-padded to eight digits (12345 → "00012345"), and longer values are written
    // in full, as 4294967295 shows.
    EXPECT_EQ(controllerSerialText(12345), "00012345");
    EXPECT_EQ(controllerSerialText(4294967295u), "4294967295");
}

TEST(ControllerIdentity, ComponentListNamesTheControllerOnlyWhenItComesFirst)
{
    using test::Component;
    const test::FakeReply list = test::componentList(
        {Component{.type = 0, .serial = 4630001, .name = "ZS 463"}, Component{.type = 1, .serial = 70011}});
    test::OwnedRecord reply(list.lists, 1, kComponentListService);
    ComponentEntry controller;
    // The list starts with a type-0 component, which is taken as the controller.
    ASSERT_TRUE(controllerFromComponentList(reply.record(), controller));
    EXPECT_EQ(controller.serial, 4630001u);

    const test::FakeReply sensorsOnly = test::componentList({Component{.type = 1, .serial = 70011}});
    test::OwnedRecord noController(sensorsOnly.lists, 1, kComponentListService);
    // A list whose first component is type 1 names no controller, even though it is otherwise well
    // formed.
    EXPECT_FALSE(controllerFromComponentList(noController.record(), controller));

    // A count that promises more than the reply holds.
    test::OwnedRecord cut(test::Lists{{}, {3, 0, 0, 1}, {}}, 1, kComponentListService);
    // The parse has to fail here instead of reading past the integers that were actually sent.
    EXPECT_FALSE(controllerFromComponentList(cut.record(), controller));
}
