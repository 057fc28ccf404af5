#include "setkeep/gui/connect_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/message_sink.h"
#include "setkeep/gui/ui_texts.h"

namespace orb {

ConnectDialog::ConnectDialog(QWidget* parent, const std::vector<std::string>& history, MessageSink& messages)
    : QDialog(parent), combo_(new QComboBox(this)), messages_(messages)
{
    setWindowTitle(QString::fromStdU16String(kAddressDialogTitle));
    setAccessibleName(windowTitle());
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    combo_->setMinimumWidth(340);
    combo_->setAccessibleName(windowTitle());
    for (const std::string& address : history)
        combo_->addItem(QString::fromStdString(address));
    if (combo_->count() > 0) {
        combo_->setCurrentIndex(0);
        combo_->lineEdit()->selectAll();
    }
    combo_->setFocus();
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
    if (combo_->currentText().size() > kAddressMaxLength) {
        messages_.showMessage(MessageIcon::Exclamation, kWindowTitle,
                              QString::fromStdU16String(kAddressTooLong).arg(kAddressMaxLength).toStdU16String());
        combo_->setFocus();
    // An editable combo box takes Return for itself and puts the list's
    // entry back; in this dialog Return means OK with the text as typed.
    combo_->lineEdit()->installEventFilter(this);
        return;
    }
    QDialog::accept();
}

} // namespace orb
