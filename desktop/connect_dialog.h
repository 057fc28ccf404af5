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

// The dialog's texts, from the calling tool's table.
struct ConnectDialogTexts {
    std::u16string title;          // the window's title, also the field's name
    std::u16string tooLong;        // the refusal of a too long text, "%s" the limit
    std::u16string messageCaption; // the refusal's caption (program name or window title)
};

class ConnectDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxHostTextLength = 100;

    // The refusal of a too long text goes to `messages`.
    ConnectDialog(QWidget* parent, const std::vector<std::string>& history, MessageSink& messages,
                  ConnectDialogTexts texts);

    std::string hostText() const;
    QComboBox* addressBox() const { return combo_; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* combo_;
    MessageSink& messages_;
    ConnectDialogTexts texts_;
};

} // namespace orb
