// The chart of downloaded CSV files as Qt Charts draws it: a time axis, one
// value axis per unit, one line per value column of each file, broken where
// the log has a gap, each thinned to the pixel columns it is drawn in.
// Shared by the chart window, its export and tracepull-cli's PNG.
// User-interface thread only; the scene owns its QChart until a view takes it.
#pragma once
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>
#include "tracepull/chart_data.h"

class QChart;
class QPaintDevice;
class QLineSeries;
class QValueAxis;
class QCategoryAxis;

namespace orb {

using ChartFiles = std::shared_ptr<const std::vector<ChartFile>>;

// The axis ranges shown: the time range and one range per value axis.
struct ChartRanges {
    double x0 = 0, x1 = 0;
    std::vector<std::pair<double, double>> values;
};

class ChartScene {
public:
    ChartScene(ChartFiles files, UiLanguage language);
    ~ChartScene();
    ChartScene(const ChartScene&) = delete;
    ChartScene& operator=(const ChartScene&) = delete;

    QChart* chart() const { return chart_; }
    // Gives the chart to a view (which deletes it): the scene no longer does.
    QChart* releaseChart();

    // Draws every line anew for the time range now shown, thinned to the
    // plot area's width; the time axis gets its ticks.
    void refresh();
    // Zooms the time axis by `factor` (below 1 zooms in) about the minute
    // `anchor`; never beyond the whole log, never below a few minutes.
    void zoomTime(double factor, double anchor);
    void resetZoom();
    ChartRanges ranges() const;
    void setRanges(const ChartRanges& ranges);

    // Sizes this scene's own chart (off screen: the command line, tests).
    void layOut(QSize size);

    // The chart at `size` with the ranges shown here, drawn off screen (a
    // chart that a view shows is drawn as a copy and stays as it is).
    QImage image(QSize size);
    bool savePng(const QString& path, QSize size);
    bool saveSvg(const QString& path, QSize size);

    // Where a value of a file's column lands in the chart, and its colour.
    QPointF positionOf(std::size_t file, int column, double minute, double value) const;
    QColor colourOf(std::size_t file, int column) const;

private:
    struct Line;
    void build();
    void addSeries(Line& line);
    bool paint(QPaintDevice& device, QSize size);
    Line* lineOf(std::size_t file, int column) const;

    ChartFiles files_;
    UiLanguage language_;
    QChart* chart_;
    bool ownsChart_ = true;
    QCategoryAxis* time_ = nullptr;
    std::vector<QValueAxis*> valueAxes_;
    std::vector<std::unique_ptr<Line>> lines_;
    ChartRanges initial_;
    bool refreshing_ = false;
};

} // namespace orb
