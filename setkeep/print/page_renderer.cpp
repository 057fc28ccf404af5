/*
 * Lays a text out on a paged device. render turns the device's unprintable border into margins
 * that keep the text 20 mm from the paper edge and converts them to device units. It wraps each
 * line to the width between the margins and starts a new page when the next row would reach the
 * space kept for the footer. Decoration draws the header and footer with the font's line height h;
 * render reserves 2.5 h for each, matching what Decoration draws. writePdf gives a PDF page with
 * no border and reuses render.
 */
#include "setkeep/print/page_renderer.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

namespace orb {

namespace {

// Example: a 5 mm border (50) gives a 150 margin, 20 mm from the edge in all; a 25 mm border (250)
// gives a 250 margin; exactly 200 gives 200.
int marginFor(int border) { return kWantedMarginTenthMm > border ? kWantedMarginTenthMm - border : border; }

// Rounds half up for non-negative values: 4.23 mm gives 42.
int tenthMm(double mm) { return static_cast<int>(mm * 10.0 + 0.5); }

// 254 tenths of a millimetre make an inch: 200 tenths at 600 dpi give 200*600/254 = 472. The
// product is formed in long long so that it cannot overflow int.
int deviceUnits(int tenths, int dpi) { return static_cast<int>(static_cast<long long>(tenths) * dpi / 254); }

// Paints one page's header (moving `top` below its rule) or footer.
class Decoration {
public:
    // h_ is one line's height in the units of the painter's device, the unit of every vertical
    // step below.
    Decoration(QPainter& painter, const QFont& font, int left, int right)
        : painter_(painter), font_(font), left_(left), right_(right), h_(QFontMetrics(font, painter.device()).height())
    {
    }
    int height() const { return h_; }

    // The text takes the line at `top`, the rule lies 1.5 h below that, and `top` ends 2.5 h below
    // where it began, the same 2.5 h that render allows for a header.
    void header(const QString& text, int& top) const
    {
        drawCentred(text, top);
        top += h_ + h_ / 2;
        painter_.drawLine(left_, top, right_, top);
        top += h_;
    }
    // The footer text fills the last h above `bottom` and its rule lies 1.5 h above `bottom`,
    // inside the 2.5 h that render keeps free.
    void footer(const QString& text, int bottom) const
    {
        drawCentred(text, bottom - h_);
        const int rule = bottom - h_ - h_ / 2;
        painter_.drawLine(left_, rule, right_, rule);
    }

private:
    void drawCentred(const QString& text, int top) const
    {
        painter_.setFont(font_);
        // One line high and spanning the margins, so the text is centred between left and right.
        painter_.drawText(QRect(left_, top, right_ - left_, h_), Qt::AlignHCenter | Qt::AlignTop, text);
    }

    QPainter& painter_;
    QFont font_;
    int left_;
    int right_;
    int h_;
};

} // namespace

PageSides printMargins(const PageSides& border)
{
    // Each side is worked out on its own.
    return {marginFor(border.left), marginFor(border.top), marginFor(border.right), marginFor(border.bottom)};
}

QFont displayFont()
{
    const QStringList families = QFontDatabase::families();
    QFont font;
    if (families.contains(QStringLiteral("Courier New")))
        font = QFont(QStringLiteral("Courier New"), 10);
    else if (families.contains(QStringLiteral("MS Sans Serif")))
        font = QFont(QStringLiteral("MS Sans Serif"), 10);
    else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(10);
    }
    // Weight and slant are reset whichever font was found.
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

PageRenderer::PageRenderer(const QString& text, const QFont& font, const QString& header, const QString& footerFormat)
    : text_(text), font_(font), header_(header), footerFormat_(footerFormat)
{
}

int PageRenderer::render(QPainter& painter, QPagedPaintDevice& device) const
{
    const QPageLayout layout = device.pageLayout();
    const QRectF full = layout.fullRect(QPageLayout::Millimeter);
    const QRectF paint = layout.paintRect(QPageLayout::Millimeter);
    // Each side's border is how far the printable rectangle lies inside the full page, in
    // millimetres turned into tenths.
    const PageSides border{tenthMm(paint.left() - full.left()), tenthMm(paint.top() - full.top()),
                           tenthMm(full.right() - paint.right()), tenthMm(full.bottom() - paint.bottom())};
    const PageSides margin = printMargins(border);
    const int dpiX = device.logicalDpiX(), dpiY = device.logicalDpiY();
    // The painter's origin is the printable area's top left corner.
    const QRect area = layout.paintRectPixels(dpiX);
    // The margins are taken off the printable area's width and height, so left..right and
    // top..bottom are painter coordinates.
    const int left = deviceUnits(margin.left, dpiX);
    const int right = area.width() - deviceUnits(margin.right, dpiX);
    const int top = deviceUnits(margin.top, dpiY);
    const int bottom = area.height() - deviceUnits(margin.bottom, dpiY);
    // When the margins leave no room, nothing is painted and no pages are reported.
    if (right <= left || bottom <= top)
        return 0;

    // The font is resolved for the painter's device so that the layout's metrics match what is
    // drawn.
    const QFont font(font_, painter.device());
    const Decoration decoration(painter, font, left, right);
    const int h = decoration.height();
    // With a footer, the text stops 2.5 h above `bottom`, one h above the footer's rule.
    const int textBottom = footerFormat_.isEmpty() ? bottom : bottom - (2 * h + h / 2);
    painter.setPen(Qt::black);

    int page = 0;
    int y = 0;
    // The device already holds a first page, so newPage is called only from the second page on.
    auto beginPage = [&] {
        if (page > 0)
            device.newPage();
        ++page;
        y = top;
        if (!header_.isEmpty())
            decoration.header(header_, y);
    };
    auto endPage = [&] {
        if (!footerFormat_.isEmpty())
            decoration.footer(QString(footerFormat_).replace(QLatin1String("%u"), QString::number(page)), bottom);
    };

    beginPage();
    QString text = text_;
    // Dropping the carriage returns lets "\r\n" and "\n" endings split into the same lines.
    text.remove(QLatin1Char('\r'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        QTextLayout paragraph(line, font, painter.device());
        QTextOption option;
        // Lines wrap at spaces; a word wider than the text area is broken anywhere.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        paragraph.setTextOption(option);
        paragraph.beginLayout();
        for (QTextLine row = paragraph.createLine(); row.isValid(); row = paragraph.createLine())
            row.setLineWidth(right - left);
        paragraph.endLayout();
        for (int i = 0; i < paragraph.lineCount(); ++i) {
            const QTextLine row = paragraph.lineAt(i);
            // Heights are rounded up to whole device units, so 14.2 takes 15 and rows never
            // overlap.
            const int rowHeight = static_cast<int>(row.height() + 0.999);
            // A page takes at least one row, so text taller than a page still ends.
            if (y + rowHeight > textBottom && y > top + (header_.isEmpty() ? 0 : 2 * h + h / 2)) {
                endPage();
                beginPage();
            }
            // row.y() is the row's offset within its paragraph; subtracting it puts each row at y.
            row.draw(&painter, QPointF(left, y - row.y()));
            y += rowHeight;
        }
    }
    endPage();
    return page;
}

int PageRenderer::writePdf(const QString& path, const QPageSize& paper) const
{
    QPdfWriter pdf(path);
    // At 600 dpi, the margins come out as in the deviceUnits example.
    pdf.setResolution(600);
    pdf.setCreator(QStringLiteral("Setkeep"));
    pdf.setTitle(header_);
    // A PDF has no unprintable border: the text keeps 20 mm from every edge.
    pdf.setPageLayout(QPageLayout(paper, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&pdf))
        return 0;
    const int pages = render(painter, pdf);
    // A failed end() reports 0 even though pages were painted.
    return painter.end() ? pages : 0;
}

} // namespace orb
