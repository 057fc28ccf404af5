/*
 * A dialog that shows a ConfigComparison as a tree, with one top row per component and, for
 * changed components, child rows that put the file's value beside the held one, each coloured by
 * its kind of change. The constructor builds the columns and buttons and calls fill once. Printing
 * and PDF export both render printedText through PageRenderer, which builds its lines from
 * comparisonLines rather than from the tree. File and printer dialogs, and error messages, go
 * through SetkeepDialogs.
 */
#include "setkeep/gui/compare_window.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "setkeep/gui/dialog_seam.h"
#include "setkeep/print/page_renderer.h"
#include "setkeep/texts.h"

namespace orb {

namespace {

QString text(UiText slot, UiLanguage language) { return QString::fromStdU16String(uiText(slot, language)); }
QString qs(const std::u16string& s) { return QString::fromStdU16String(s); }

// Light enough that the text stays readable in print and on screen.
const QColor kChangedColour(255, 232, 150);
const QColor kAddedColour(200, 238, 200);
const QColor kRemovedColour(246, 204, 204);

// QString::replace works in place, so the text is copied first; every "\n" becomes "\r\n" for the
// page renderer.
QString pageText(const QString& text)
{
    QString lines = text;
    return lines.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

} // namespace

CompareWindow::CompareWindow(QWidget* parent, ConfigComparison comparison, const QString& filePath,
                             UiLanguage language, SetkeepDialogs& dialogs)
    : QDialog(parent),
      comparison_(std::move(comparison)),
      filePath_(filePath),
      language_(language),
      dialogs_(dialogs),
      list_(new QTreeWidget(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The title carries only the file's name; the label below shows the full path.
    setWindowTitle(text(UiText::CompareTitle, language) + QStringLiteral(" - ") + QFileInfo(filePath).fileName());
    setAccessibleName(windowTitle());

    auto* file = new QLabel(text(UiText::CompareFile, language) + QStringLiteral(": ") + filePath, this);
    file->setTextFormat(Qt::PlainText);
    file->setAccessibleName(file->text());

    list_->setColumnCount(4);
    list_->setHeaderLabels({text(UiText::CompareComponent, language), text(UiText::CompareSetting, language),
                            text(UiText::CompareFile, language), text(UiText::CompareHeld, language)});
    list_->setAccessibleName(text(UiText::CompareTitle, language));
    list_->setRootIsDecorated(true);
    list_->setAlternatingRowColors(false);
    list_->setUniformRowHeights(true);
    // Wide enough for a tag: the headings of changed components span the row.
    QFont bold = list_->font();
    bold.setBold(true);
    // The indentation, the bold width of a sample tag and a 12-pixel margin; the tag is shown bold
    // in the rows of added and removed components.
    list_->setColumnWidth(ComponentColumn,
                          list_->indentation() + QFontMetrics(bold).horizontalAdvance(QStringLiteral("D000/00")) + 12);
    list_->header()->setSectionResizeMode(SettingColumn, QHeaderView::ResizeToContents);
    // The file's value and the current one get the same width.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(FileColumn, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(CurrentColumn, QHeaderView::Stretch);
    fill();

    auto* buttons = new QDialogButtonBox(this);
    // section keeps only the part before the first tab, so a text like "Print\tCtrl+P" shows as
    // "Print".
    QPushButton* print = buttons->addButton(text(UiText::Print, language).section(u'\t', 0, 0),
                                            QDialogButtonBox::ActionRole);
    QPushButton* pdf = buttons->addButton(text(UiText::ExportPdf, language), QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(text(UiText::Close, language), QDialogButtonBox::RejectRole);
    for (QPushButton* button : {print, pdf, close})
        button->setAccessibleName(QString(button->text()).remove(u'&'));
    connect(print, &QPushButton::clicked, this, &CompareWindow::print);
    connect(pdf, &QPushButton::clicked, this, &CompareWindow::askAndExportPdf);
    // Closing deletes the dialog, because WA_DeleteOnClose is set.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(file);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);
    resize(900, 560);
}

void CompareWindow::fill()
{
    // An equal comparison gets a single row spanning all columns and no groups.
    if (comparison_.equal()) {
        auto* item = new QTreeWidgetItem(list_, {text(UiText::CompareEqual, language_)});
        item->setFirstColumnSpanned(true);
        return;
    }
    for (const ComponentChange& c : comparison_.components) {
        auto* group = new QTreeWidgetItem(list_);
        const QString tag = qs(componentTag(c));
        const QString title = qs(componentTitle(c, language_));
        group->setToolTip(ComponentColumn, title);
        QFont bold = group->font(ComponentColumn);
        bold.setBold(true);
        group->setFont(ComponentColumn, bold);
        // An added component shows its heading under the current side and a removed one under the
        // file's side, since only that side has it; these rows have no children.
        if (c.change == ChangeKind::Added || c.change == ChangeKind::Removed) {
            const bool added = c.change == ChangeKind::Added;
            const int column = added ? CurrentColumn : FileColumn;
            group->setText(ComponentColumn, tag);
            group->setText(SettingColumn, text(added ? UiText::CompareAdded : UiText::CompareRemoved, language_));
            group->setText(column, qs(c.heading));
            group->setBackground(column, added ? kAddedColour : kRemovedColour);
            continue;
        }
        // The heading names the component, and an output's channel, in the
        // report's words, across the row.
        group->setText(ComponentColumn, title);
        // Spanning makes the title fill the row, so the value columns of the heading stay empty.
        group->setFirstColumnSpanned(true);
        for (const ValueChange& v : c.values) {
            auto* line = new QTreeWidgetItem(group);
            line->setText(SettingColumn, qs(v.label));
            line->setText(FileColumn, qs(v.oldValue));
            line->setText(CurrentColumn, qs(v.newValue));
            const QColor colour = v.kind == ChangeKind::Added     ? kAddedColour
                                  : v.kind == ChangeKind::Removed ? kRemovedColour
                                                                  : kChangedColour;
            // An added value colours only the current column and a removed one only the file's
            // column; a changed value colours both.
            if (v.kind != ChangeKind::Added)
                line->setBackground(FileColumn, colour);
            if (v.kind != ChangeKind::Removed)
                line->setBackground(CurrentColumn, colour);
        }
        group->setExpanded(true);
    }
}

QString CompareWindow::printedText() const
{
    // The path and a blank line come first, then one line per change or the equal text.
    QString out = text(UiText::CompareFile, language_) + QStringLiteral(": ") + filePath_ + QStringLiteral("\n\n");
    if (comparison_.equal())
        return out + text(UiText::CompareEqual, language_) + QStringLiteral("\n");
    for (const std::u16string& line : comparisonLines(comparison_, language_))
        out += qs(line) + QStringLiteral("\n");
    return out;
}

int CompareWindow::paintPages(QPrinter& printer) const
{
    const PageRenderer renderer(pageText(printedText()), displayFont(), text(UiText::CompareTitle, language_),
                                text(UiText::PageFooter, language_));
    QPainter painter(&printer);
    // Returns the count that the renderer returns.
    return renderer.render(painter, printer);
}

bool CompareWindow::exportPdf(const QString& path) const
{
    const PageRenderer renderer(pageText(printedText()), displayFont(), text(UiText::CompareTitle, language_),
                                text(UiText::PageFooter, language_));
    // Always A4; any count above zero counts as success.
    return renderer.writePdf(path, QPageSize(QPageSize::A4)) > 0;
}

void CompareWindow::print()
{
    QPrinter printer(QPrinter::HighResolution);
    // Nothing is painted unless the printer set-up returns true.
    if (dialogs_.setUpPrinter(printer))
        paintPages(printer);
}

void CompareWindow::askAndExportPdf()
{
    // Offers the compared file's folder and the name Comparison.pdf. An empty answer ends the
    // export without a message.
    const QString path = dialogs_.savePdfFileName(QFileInfo(filePath_).absolutePath(), QStringLiteral("Comparison.pdf"));
    if (path.isEmpty())
        return;
    if (!exportPdf(path))
        dialogs_.showMessage(MessageIcon::Error, configFileErrorCaption(language_),
                             configFileMessage(ConfigFileResult::CannotWrite, language_, path.toStdU16String()));
}

} // namespace orb
