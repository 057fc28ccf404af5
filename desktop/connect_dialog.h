// The address dialog both tools show before they connect: the system's
// address typed or picked from the history (newest first), OK and Cancel.
// A text over 100 characters is refused with a message and the dialog stays
// open. User-interface thread; the caller reads hostText() after OK.
#pragma once
#include <QDialog>
#include <string>
#include <vector>

class QComboBox;

namespace orb {

class MessageSink;

class ConnectDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxHostTextLength = 100;

    // The refusal of a too long text goes to `messages` with `messageCaption`
    // (the program's name or window title).
    ConnectDialog(QWidget* parent, const std::vector<std::string>& history, MessageSink& messages,
                  std::u16string messageCaption);

    std::string hostText() const;
    QComboBox* addressBox() const { return combo_; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* combo_;
    MessageSink& messages_;
    std::u16string messageCaption_;
};

} // namespace orb
