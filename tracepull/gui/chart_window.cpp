/*
 * Shows the chart of downloaded files in a dialog. The scene builds the chart and hands it to
 * View, which zooms the time axis on the wheel. The buttons reset the zoom, export the visible
 * chart as PNG or SVG through the dialog seam, or close. The view owns the chart and the window
 * owns the scene, so the destructor deletes the view first.
 */
#include "tracepull/gui/chart_window.h"

#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include "desktop/program_icon.h"
#include "tracepull/gui/qt_text.h"

namespace orb {
namespace {

// One notch of the wheel shows this share of the time span.
constexpr double kZoomPerNotch = 0.8;
// One wheel notch in angleDelta units. A delta of 120 gives a factor of 0.8, -120 gives 1.25, and
// a half notch of 60 gives about 0.894.
constexpr int kWheelNotch = 120;

QPushButton* button(QWidget* parent, const char* name, UiLanguage language, Text caption)
{
    auto* b = new QPushButton(toQString(text(language, caption)), parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(b->text());
    // Not auto-default, so Enter in the window presses no button.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// The chart's view: the wheel zooms the time axis about the pointer.
class ChartWindow::View final : public QChartView {
public:
    View(QChart* chart, ChartScene& scene, QWidget* parent) : QChartView(chart, parent), scene_(scene)
    {
        // A dragged rectangle zooms both axes through Qt's rubber band.
        setRubberBand(QChartView::RectangleRubberBand);
        setRenderHint(QPainter::Antialiasing);
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const int delta = event->angleDelta().y();
        // Wheel moves without a vertical part go to Qt's default handling.
        if (delta == 0) {
            QChartView::wheelEvent(event);
            return;
        }
        const QRectF plot = chart()->plotArea();
        // The pointer is mapped from widget to scene to chart coordinates so it can be compared
        // with plotArea.
        const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
        const ChartRanges r = scene_.ranges();
        // share is the pointer's fraction across the plot: a quarter of the width with a range of
        // 0 to 100 centres the zoom at 25. A plot of zero width centres it in the middle.
        const double share = plot.width() > 0 ? (at.x() - plot.left()) / plot.width() : 0.5;
        scene_.zoomTime(std::pow(kZoomPerNotch, static_cast<double>(delta) / kWheelNotch),
                        r.x0 + share * (r.x1 - r.x0));
        event->accept();
    }

private:
    ChartScene& scene_;
};

ChartWindow::ChartWindow(ChartFiles files, UiLanguage language, TracepullDialogs& seam, std::string exportStem,
                         QWidget* parent)
    : QDialog(parent), scene_(std::make_unique<ChartScene>(std::move(files), language)), language_(language),
      seam_(seam), exportStem_(std::move(exportStem))
{
    setObjectName(QStringLiteral("chartWindow"));
    setWindowIcon(programIcon());
    setWindowTitle(toQString(text(language, Text::ChartTitle)));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // releaseChart passes the chart to the view, which deletes it; the scene's lines stay inside
    // it, hence the destructor's order.
    view_ = new View(scene_->releaseChart(), *scene_, this);
    view_->setObjectName(QStringLiteral("chartView"));

    auto* reset = button(this, "resetZoom", language, Text::ResetZoom);
    auto* png = button(this, "exportPng", language, Text::ExportPng);
    auto* svg = button(this, "exportSvg", language, Text::ExportSvg);
    auto* close = button(this, "close", language, Text::Close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(reset);
    buttons->addWidget(png);
    buttons->addWidget(svg);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);

    connect(reset, &QPushButton::clicked, this, &ChartWindow::resetZoom);
    connect(png, &QPushButton::clicked, this, &ChartWindow::exportPng);
    connect(svg, &QPushButton::clicked, this, &ChartWindow::exportSvg);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(960, 600);
}

// The view deletes the chart, which the scene's lines live in: the view
// goes first.
ChartWindow::~ChartWindow()
{
    delete view_;
}

void ChartWindow::resetZoom()
{
    scene_->resetZoom();
}

void ChartWindow::exportPng()
{
    exportAs(Text::ExportPng, QStringLiteral(".png"), false);
}

void ChartWindow::exportSvg()
{
    exportAs(Text::ExportSvg, QStringLiteral(".svg"), true);
}

void ChartWindow::exportAs(Text title, const QString& suffix, bool svg)
{
    QString caption = toQString(text(language_, title));
    // The button text's "..." is dropped for the picker's caption.
    caption.remove(QStringLiteral("..."));
    const QString filter = QStringLiteral("*") + suffix;
    // The proposed name is the export stem plus the suffix; an empty answer means the picker was
    // cancelled.
    QString path = seam_.chooseSaveFile(caption, systemTextToQString(exportStem_) + suffix, filter);
    if (path.isEmpty())
        return;
    // The check ignores case, so "plot.PNG" stays as typed while "plot" becomes "plot.png".
    if (!path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    // The file shows what the window shows, at the view's size.
    const QSize size = view_->size();
    // The image takes the view's current size, so a maximised window gives a larger file.
    const bool written = svg ? scene_->saveSvg(path, size) : scene_->savePng(path, size);
    if (!written)
        seam_.showMessage(MessageIcon::Error, std::u16string(kProgramName),
                          withText(text(language_, Text::CannotWriteImage), utf8ToUtf16(toCoreString(path))));
}

} // namespace orb
