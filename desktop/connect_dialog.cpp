#include "desktop/connect_dialog.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/message_sink.h"

namespace orb {

ConnectDialog::ConnectDialog(QWidget* parent, const std::vector<std::string>& history, MessageSink& messages,
                             ConnectDialogTexts texts)
    : QDialog(parent), combo_(new QComboBox(this)), messages_(messages), texts_(std::move(texts))
{
    setWindowTitle(QString::fromStdU16String(texts_.title));
    setAccessibleName(windowTitle());
    combo_->setObjectName(QStringLiteral("address"));
    combo_->setEditable(true);
    // The history's order is what the list shows; typing adds nothing to it.
    combo_->setInsertPolicy(QComboBox::NoInsert);
    // Completion may offer the history, but only where the letters match in
    // case: "LOCALHOST" and "localhost" are two addresses, and the text
    // typed is the one connected to and stored.
    combo_->completer()->setCaseSensitivity(Qt::CaseSensitive);
    combo_->setMinimumContentsLength(24);
    combo_->setMinimumWidth(380);
    combo_->setAccessibleName(windowTitle());
    for (const std::string& address : history)
        combo_->addItem(QString::fromStdString(address));
    if (combo_->count() > 0) {
        combo_->setCurrentIndex(0);
        combo_->lineEdit()->selectAll();
    }
    // An editable combo box takes Return for itself and puts the list's
    // entry back; in this dialog Return means OK with the text as typed.
    combo_->lineEdit()->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    for (QAbstractButton* button : buttons->buttons())
        button->setAccessibleName(button->text().remove(QLatin1Char('&')));
    connect(buttons, &QDialogButtonBox::accepted, this, &ConnectDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ConnectDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(combo_);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

std::string ConnectDialog::hostText() const { return combo_->currentText().toStdString(); }

void ConnectDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The focus in the whole selected text, so typing replaces it.
    combo_->setFocus();
    combo_->lineEdit()->selectAll();
}

bool ConnectDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == combo_->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ConnectDialog::accept()
{
    if (combo_->currentText().size() > kMaxHostTextLength) {
        std::u16string text = texts_.tooLong;
        const auto at = text.find(u"%s");
        if (at != std::u16string::npos)
            text.replace(at, 2, QString::number(kMaxHostTextLength).toStdU16String());
        messages_.showMessage(MessageIcon::Exclamation, texts_.messageCaption, text);
        combo_->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace orb
