// The address dialog both tools share: the history in its order with entry 0
// selected, Return and OK taking the text as typed, a text over 100
// characters refused with the caller's caption while the dialog stays open,
// and Esc cancelling.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "desktop/connect_dialog.h"
#include "platform/message_sink.h"

using orb::ConnectDialog;

namespace {

struct Message {
    orb::MessageIcon icon;
    std::u16string caption;
    std::u16string text;
};

class RecordingSink final : public orb::MessageSink {
public:
    void showMessage(orb::MessageIcon icon, const std::u16string& caption, const std::u16string& text) override
    {
        messages.push_back({icon, caption, text});
    }
    std::vector<Message> messages;
};

TEST(ConnectDialog, OffersTheHistoryAndRefusesMoreThan100Characters)
{
    RecordingSink dialogs;
    ConnectDialog dialog(nullptr, {"newest:1", "older"}, dialogs, u"ORB Setkeep Veltra");
    EXPECT_EQ(dialog.windowTitle(), "Enter IP address of ORBILINK system");
    ASSERT_EQ(dialog.addressBox()->count(), 2);
    EXPECT_EQ(dialog.addressBox()->currentText(), "newest:1");
    EXPECT_EQ(dialog.addressBox()->lineEdit()->selectedText(), "newest:1");

    dialog.addressBox()->setEditText(QString(101, QChar('a')));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "still open";
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, u"Geben Sie bitte nicht mehr als 100 Zeichen ein.");
    EXPECT_EQ(dialogs.messages[0].caption, u"ORB Setkeep Veltra");
    EXPECT_EQ(dialogs.messages[0].icon, orb::MessageIcon::Exclamation);

    // Return in the address field is OK.
    dialog.addressBox()->setEditText(QString(100, QChar('a')));
    dialog.show();
    QTest::keyClick(dialog.addressBox()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.hostText(), std::string(100, 'a'));
}

// The history's order is kept (no sorting); OK takes a typed host:port.
TEST(ConnectDialog, KeepsTheHistoryOrderAndTakesTheTypedTextOnOk)
{
    RecordingSink sink;
    ConnectDialog dialog(nullptr, {"b", "a", "C"}, sink, u"Tracepull");
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QComboBox* combo = dialog.addressBox();
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), "C");
    EXPECT_EQ(combo->currentText(), "b");

    combo->setEditText(QString(101, QLatin1Char('x')));
    dialog.accept();
    EXPECT_TRUE(accepted.isEmpty());
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, u"Geben Sie bitte nicht mehr als 100 Zeichen ein.");
    EXPECT_EQ(sink.messages[0].caption, u"Tracepull");

    combo->setEditText("[::1]:4000");
    dialog.accept();
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_EQ(dialog.hostText(), "[::1]:4000");
}

// Shown: the focus in the selected text; Esc cancels without a message.
// Every control is named for screen readers.
TEST(ConnectDialog, SelectsTheTextOnShowAndCancelsOnEscape)
{
    RecordingSink sink;
    ConnectDialog dialog(nullptr, {"plant-1", "plant-2"}, sink, u"Tracepull");
    dialog.addressBox()->lineEdit()->deselect();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_TRUE(dialog.addressBox()->hasFocus());
    EXPECT_EQ(dialog.addressBox()->lineEdit()->selectedText(), "plant-1");

    EXPECT_EQ(dialog.addressBox()->accessibleName(), "Enter IP address of ORBILINK system");
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->accessibleName(), "OK");
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->accessibleName(), "Cancel");

    QTest::keyClick(dialog.addressBox()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(sink.messages.empty());
}

} // namespace

// Given "localhost:4000" in the history, typing it in capitals keeps the
// capitals through Return and through OK: no completion rewrites the text.
TEST(ConnectDialog, KeepsATypedAddressThatDiffersFromTheHistoryOnlyInCase)
{
    for (const bool byReturn : {true, false}) {
        SCOPED_TRACE(byReturn);
        RecordingSink dialogs;
        ConnectDialog dialog(nullptr, {"localhost:4000", "other"}, dialogs, u"Tracepull");
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QLineEdit* edit = dialog.addressBox()->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, "LOCALHOST:4000");
        if (byReturn) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        }
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.hostText(), "LOCALHOST:4000");
    }
}
