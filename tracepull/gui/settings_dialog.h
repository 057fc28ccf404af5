// The settings dialog shown at every start: the user-interface language,
// German (0) or English (1). Built and run on the user-interface thread.
#pragma once
#include <QDialog>

class QRadioButton;

namespace orb {

class SettingsDialog final : public QDialog {
public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    // Checks the button of the setting; any other value checks neither.
    void setLanguageSetting(long value);
    // 0, 1, or -1 when neither button is checked.
    long languageSetting() const;

private:
    QRadioButton* german_;
    QRadioButton* english_;
};

} // namespace orb
