// The compare window: the changes between a picked file and the held
// configuration, grouped by component, the file's value beside the current
// one with changed values highlighted; printable and exportable to PDF with
// the report's page renderer. User-interface thread; deletes itself on close.
#pragma once
#include <QDialog>

#include "setkeep/config_compare.h"

class QPrinter;
class QTreeWidget;

namespace orb {

class SetkeepDialogs;

class CompareWindow : public QDialog {
    Q_OBJECT
public:
    enum Column { ComponentColumn = 0, SettingColumn = 1, FileColumn = 2, CurrentColumn = 3 };

    // `comparison`: the file as the older side, the held configuration as the newer.
    CompareWindow(QWidget* parent, ConfigComparison comparison, const QString& filePath, UiLanguage language,
                  SetkeepDialogs& dialogs);

    QTreeWidget* list() const { return list_; }
    // What is printed: the file's path, then one line per change.
    QString printedText() const;
    int paintPages(QPrinter& printer) const;
    // False when the file cannot be written.
    bool exportPdf(const QString& path) const;

    void print();
    void askAndExportPdf();

private:
    void fill();

    ConfigComparison comparison_;
    QString filePath_;
    UiLanguage language_;
    SetkeepDialogs& dialogs_;
    QTreeWidget* list_;
};

} // namespace orb
