// The address dialog: the system's address typed or picked from the
// history (newest first), at most 100 characters. Built and run on the
// user-interface thread; the caller reads hostText() after OK.
#pragma once
#include <QDialog>
#include <string>
#include <vector>
#include "platform/message_sink.h"

class QComboBox;

namespace orb {

constexpr int kMaxHostTextLength = 100;

class AddressDialog final : public QDialog {
public:
    // Refusals of a too long text go to `sink`.
    AddressDialog(const std::vector<std::string>& history, MessageSink& sink, QWidget* parent = nullptr);
    std::string hostText() const { return hostText_; }
    QComboBox* comboBox() const { return combo_; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* combo_;
    MessageSink& sink_;
    std::string hostText_;
};

} // namespace orb
