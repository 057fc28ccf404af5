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

orb::ConnectDialogTexts texts(std::u16string caption)
{
    return {u"Enter IP address of ORBILINK system", u"Geben Sie bitte nicht mehr als %s Zeichen ein.",
            std::move(caption)};
}

// Given a history, the dialog lists it in its order (no sorting) with the
// newest entry selected; 101 characters are refused with the caller's caption
// while the dialog stays open; 100 characters or a host:port are taken as
// typed, by Return in the field or by OK.
TEST(ConnectDialog, OffersTheHistoryAndRefusesMoreThan100Characters)
{
    struct Case {
        std::vector<std::string> history;
        const char16_t* caption;
        QString typed;
        bool byReturn;
    };
    const Case cases[] = {
        {{"newest:1", "older"}, u"ORB Setkeep Veltra", QString(100, QChar('a')), true},
        {{"b", "a", "C"}, u"Tracepull", QStringLiteral("[::1]:4000"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        RecordingSink dialogs;
        ConnectDialog dialog(nullptr, c.history, dialogs, texts(c.caption));
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QComboBox* combo = dialog.addressBox();
        EXPECT_EQ(dialog.windowTitle(), "Enter IP address of ORBILINK system");
        ASSERT_EQ(combo->count(), static_cast<int>(c.history.size()));
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_EQ(combo->itemText(i).toStdString(), c.history[static_cast<size_t>(i)]);
        EXPECT_EQ(combo->currentText().toStdString(), c.history[0]);
        EXPECT_EQ(combo->lineEdit()->selectedText().toStdString(), c.history[0]);

        combo->setEditText(QString(101, QChar('x')));
        dialog.accept();
        EXPECT_TRUE(accepted.isEmpty()) << "still open";
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, u"Geben Sie bitte nicht mehr als 100 Zeichen ein.");
        EXPECT_EQ(dialogs.messages[0].caption, c.caption);
        EXPECT_EQ(dialogs.messages[0].icon, orb::MessageIcon::Exclamation);

        combo->setEditText(c.typed);
        if (c.byReturn) {
            dialog.show();
            QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        } else {
            dialog.accept();
        }
        EXPECT_EQ(accepted.size(), 1);
        EXPECT_EQ(dialog.hostText(), c.typed.toStdString());
    }
}

// Shown: the focus in the selected text; Esc cancels without a message.
// Every control is named for screen readers.
TEST(ConnectDialog, SelectsTheTextOnShowAndCancelsOnEscape)
{
    RecordingSink sink;
    ConnectDialog dialog(nullptr, {"plant-1", "plant-2"}, sink, texts(u"Tracepull"));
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
        ConnectDialog dialog(nullptr, {"localhost:4000", "other"}, dialogs, texts(u"Tracepull"));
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
