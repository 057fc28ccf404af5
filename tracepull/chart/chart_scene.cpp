#include "tracepull/chart/chart_scene.h"

#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QFile>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QSvgGenerator>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <map>

namespace orb {
namespace {

// Pixels per label of the time axis.
constexpr int kPixelsPerTimeTick = 150;
// The shortest time span a zoom shows, in minutes.
constexpr double kShortestSpan = 5;
// Room above and below the values, as a share of their span.
constexpr double kValueMargin = 0.05;

const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                           QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};

QString fromUtf16(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The system's 8-bit texts, converted as the download dialog shows them.
QString systemText(const std::string& text)
{
    return fromUtf16(sensorTextToUnicode(text));
}

QString sensorName(const ChartFile& f)
{
    return QStringLiteral("S%1").arg(f.header.sensor, 2, 10, QLatin1Char('0'));
}

} // namespace

// One value column of one file: the series that draw its runs (only the
// first shows in the legend), grown as a view needs more polylines.
struct ChartScene::Line {
    std::size_t file = 0;
    int column = 0;
    QColor colour;
    QString name;
    QValueAxis* axis = nullptr;
    std::vector<QLineSeries*> series;
};

ChartScene::ChartScene(ChartFiles files, UiLanguage language)
    : files_(std::move(files)), language_(language), chart_(new QChart)
{
    build();
}

ChartScene::~ChartScene()
{
    if (ownsChart_)
        delete chart_;
}

QChart* ChartScene::releaseChart()
{
    ownsChart_ = false;
    return chart_;
}

void ChartScene::build()
{
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setBackgroundRoundness(0);
    time_ = new QCategoryAxis;
    time_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    time_->setTitleText(fromUtf16(std::u16string(text(language_, Text::Time))));
    chart_->addAxis(time_, Qt::AlignBottom);

    QStringList titles;
    double x0 = 0, x1 = 0;
    bool anyTime = false;
    // One value axis per unit, with the span of all its lines.
    std::map<std::string, std::size_t> axisOfUnit;
    std::vector<std::pair<double, double>> spans;
    std::size_t colour = 0;
    for (std::size_t i = 0; i < files_->size(); ++i) {
        const ChartFile& f = (*files_)[i];
        QString title = sensorName(f) + QLatin1Char(' ') + systemText(f.header.name);
        const QString device = QStringLiteral("%1 %2").arg(systemText(f.header.model), systemText(f.header.serial)).trimmed();
        if (!device.isEmpty())
            title += QStringLiteral(" (%1)").arg(device);
        titles << title;
        for (int c = 0; c < 2; ++c) {
            const ChartColumn& column = f.columns[c];
            if (!column.drawable())
                continue;
            const double first = static_cast<double>(f.minutes[column.runs.front().first]);
            const double last = static_cast<double>(f.minutes[column.runs.back().second - 1]);
            x0 = anyTime ? std::min(x0, first) : first;
            x1 = anyTime ? std::max(x1, last) : last;
            anyTime = true;
            auto [at, added] = axisOfUnit.emplace(column.unit, valueAxes_.size());
            if (added) {
                auto* axis = new QValueAxis;
                axis->setTitleText(systemText(column.unit));
                axis->setLabelFormat(QStringLiteral("%g"));
                chart_->addAxis(axis, valueAxes_.size() % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
                valueAxes_.push_back(axis);
                spans.emplace_back(column.min, column.max);
            }
            auto& span = spans[at->second];
            span = {std::min<double>(span.first, column.min), std::max<double>(span.second, column.max)};

            auto line = std::make_unique<Line>();
            line->file = i;
            line->column = c;
            line->colour = kColours[colour++ % std::size(kColours)];
            const std::string& label = f.label.empty() ? f.header.name : f.label;
            line->name = sensorName(f) + QLatin1Char(' ') + systemText(label);
            if (!column.unit.empty())
                line->name += QStringLiteral(" [%1]").arg(systemText(column.unit));
            line->axis = valueAxes_[at->second];
            addSeries(*line); // the one in the legend, there before the first layout
            lines_.push_back(std::move(line));
        }
    }
    chart_->setTitle(titles.join(QStringLiteral(", ")));
    if (!(x1 > x0)) { // one stamp: an hour about it
        x0 -= 30;
        x1 += 30;
    }
    initial_.x0 = x0;
    initial_.x1 = x1;
    for (std::size_t a = 0; a < valueAxes_.size(); ++a) {
        auto [low, high] = spans[a];
        const double margin = high > low ? (high - low) * kValueMargin : std::max(std::fabs(high) * kValueMargin, 1.0);
        valueAxes_[a]->setRange(low - margin, high + margin);
        valueAxes_[a]->applyNiceNumbers();
        initial_.values.emplace_back(valueAxes_[a]->min(), valueAxes_[a]->max());
    }
    time_->setRange(x0, x1);
    QObject::connect(time_, &QValueAxis::rangeChanged, chart_, [this] { refresh(); });
    QObject::connect(chart_, &QChart::plotAreaChanged, chart_, [this] { refresh(); });
    refresh();
}

void ChartScene::refresh()
{
    // Relabelling the axis and replacing points signal back: once at a time.
    if (refreshing_)
        return;
    refreshing_ = true;
    // Before the first layout there is nothing to thin for.
    const int columns = static_cast<int>(std::lround(chart_->plotArea().width()));
    if (columns < 2) {
        refreshing_ = false;
        return;
    }
    const double x0 = time_->min(), x1 = time_->max();

    for (const QString& label : time_->categoriesLabels())
        time_->remove(label);
    const std::vector<TimeTick> ticks = timeTicks(x0, x1, std::max(2, columns / kPixelsPerTimeTick));
    // The first category starts before the first tick, which carries its label.
    time_->setStartValue(ticks.empty() ? x0 : std::min(x0, ticks.front().minute) - 1);
    // The axis knows its labels by their text, but a time recurs on the next
    // day: a repeat gets zero-width spaces, which draw nothing.
    std::map<std::string, int> seen;
    for (const TimeTick& t : ticks) {
        QString label = QString::fromLatin1(t.text.data(), static_cast<qsizetype>(t.text.size()));
        label += QString(seen[t.text]++, QChar(0x200B));
        time_->append(label, t.minute);
    }
    if (time_->min() != x0 || time_->max() != x1)
        time_->setRange(x0, x1);

    std::vector<ChartPolyline> polylines;
    QList<QPointF> points;
    for (const auto& line : lines_) {
        thinForView((*files_)[line->file], line->column, x0, x1, columns, polylines);
        // A series per polyline; those left over draw nothing.
        while (line->series.size() < polylines.size())
            addSeries(*line);
        for (std::size_t i = 0; i < line->series.size(); ++i) {
            points.clear();
            if (i < polylines.size())
                for (const ChartPoint& p : polylines[i])
                    points.append(QPointF(p.x, p.y));
            // A value alone between gaps has no line: it shows as a dot.
            line->series[i]->setPointsVisible(points.size() == 1);
            line->series[i]->replace(points);
        }
    }
    refreshing_ = false;
}

void ChartScene::addSeries(Line& line)
{
    auto* series = new QLineSeries;
    QPen pen(line.colour);
    pen.setWidthF(1.5);
    series->setPen(pen);
    series->setName(line.name);
    chart_->addSeries(series);
    series->attachAxis(time_);
    series->attachAxis(line.axis);
    if (!line.series.empty())
        for (QLegendMarker* marker : chart_->legend()->markers(series))
            marker->setVisible(false);
    line.series.push_back(series);
}

void ChartScene::zoomTime(double factor, double anchor)
{
    const double x0 = time_->min(), x1 = time_->max();
    const double whole = initial_.x1 - initial_.x0;
    const double span = std::clamp((x1 - x0) * factor, std::min(kShortestSpan, whole), whole);
    anchor = std::clamp(anchor, x0, x1);
    double first = anchor - (anchor - x0) * span / (x1 - x0);
    first = std::clamp(first, initial_.x0, initial_.x1 - span);
    time_->setRange(first, first + span);
}

void ChartScene::resetZoom()
{
    setRanges(initial_);
}

ChartRanges ChartScene::ranges() const
{
    ChartRanges r;
    r.x0 = time_->min();
    r.x1 = time_->max();
    for (const QValueAxis* axis : valueAxes_)
        r.values.emplace_back(axis->min(), axis->max());
    return r;
}

void ChartScene::setRanges(const ChartRanges& r)
{
    for (std::size_t a = 0; a < valueAxes_.size() && a < r.values.size(); ++a)
        valueAxes_[a]->setRange(r.values[a].first, r.values[a].second);
    time_->setRange(r.x0, r.x1);
    refresh();
}

void ChartScene::layOut(QSize size)
{
    chart_->resize(QSizeF(size));
    // The legend and the axes lay themselves out on posted events, which a
    // chart that is never shown must be given here.
    QCoreApplication::sendPostedEvents();
    if (chart_->layout())
        chart_->layout()->activate();
    refresh();
    QCoreApplication::sendPostedEvents();
}

bool ChartScene::paint(QPaintDevice& device, QSize size)
{
    // A chart that a view shows keeps its size: a copy is drawn instead.
    std::unique_ptr<ChartScene> copy;
    ChartScene* drawn = this;
    if (!ownsChart_) {
        copy = std::make_unique<ChartScene>(files_, language_);
        copy->setRanges(ranges());
        drawn = copy.get();
    }
    QGraphicsScene scene;
    scene.addItem(drawn->chart_);
    drawn->layOut(size);
    QPainter painter;
    bool ok = painter.begin(&device);
    if (ok) {
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(QPointF(0, 0), QSizeF(size)));
        ok = painter.end();
    }
    scene.removeItem(drawn->chart_);
    return ok;
}

QImage ChartScene::image(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    paint(image, size);
    return image;
}

bool ChartScene::savePng(const QString& path, QSize size)
{
    return image(size).save(path, "PNG");
}

bool ChartScene::saveSvg(const QString& path, QSize size)
{
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(chart_->title());
    return paint(svg, size) && QFile::exists(path);
}

ChartScene::Line* ChartScene::lineOf(std::size_t file, int column) const
{
    for (const auto& line : lines_)
        if (line->file == file && line->column == column)
            return line.get();
    return nullptr;
}

QPointF ChartScene::positionOf(std::size_t file, int column, double minute, double value) const
{
    const Line* line = lineOf(file, column);
    if (!line || line->series.empty())
        return {};
    return chart_->mapToPosition(QPointF(minute, value), line->series.front()) + chart_->pos();
}

QColor ChartScene::colourOf(std::size_t file, int column) const
{
    const Line* line = lineOf(file, column);
    return line ? line->colour : QColor();
}

} // namespace orb
