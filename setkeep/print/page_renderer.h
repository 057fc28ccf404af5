// Prints the clear text of a configuration page by page: 20 mm from the paper
// edge where the printer allows it, a centred header with a rule below it and
// a centred page number with a rule above it on every page. One renderer
// serves the printer, the print preview and PDF export; it needs Qt Gui only,
// so the command line uses it without a display. Any one thread at a time.
#pragma once
#include <QFont>
#include <QString>

class QPainter;
class QPagedPaintDevice;
class QPageSize;

namespace orb {

// Four sides in tenths of a millimetre.
struct PageSides {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const PageSides&) const = default;
};

// The wanted distance of the text from the paper edge.
constexpr int kWantedMarginTenthMm = 200;

// Margins inside the printable area for a printer's unprintable border: the
// rest of the 20 mm where the border is narrower, else the border itself.
PageSides printMargins(const PageSides& unprintableBorder);

// The screen's and the printer's font: "Courier New" 10 pt, else "MS Sans
// Serif" 10 pt, else the system's fixed-width font; normal weight.
QFont displayFont();

class PageRenderer {
public:
    // header: the page header text; footerFormat: the footer with "%u" for
    // the page number. Lines of `text` end in "\r\n" or "\n".
    PageRenderer(const QString& text, const QFont& font, const QString& header, const QString& footerFormat);

    // Paints every page on `device`, on which `painter` is active; the
    // device's page layout gives the unprintable border. Returns the pages.
    int render(QPainter& painter, QPagedPaintDevice& device) const;
    // Writes every page to a PDF file of `paper` size, titled with the
    // header. Returns the pages; 0 when the file cannot be written.
    int writePdf(const QString& path, const QPageSize& paper) const;

private:
    QString text_;
    QFont font_;
    QString header_;
    QString footerFormat_;
};

} // namespace orb
