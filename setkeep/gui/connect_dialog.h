// The address dialog: an editable list of the addresses used before, newest
// first, OK and Cancel; an entry longer than 100 characters is refused with
// a message and the dialog stays open. User-interface thread.
#pragma once
#include <QDialog>
#include <string>
#include <vector>

class QComboBox;

namespace orb {

class MessageSink;

class ConnectDialog : public QDialog {
    Q_OBJECT
public:
    ConnectDialog(QWidget* parent, const std::vector<std::string>& history, MessageSink& messages);

    std::string hostText() const;
    QComboBox* addressBox() const { return combo_; }

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* combo_;
    MessageSink& messages_;
};

} // namespace orb
