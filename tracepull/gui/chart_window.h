// The chart window of downloaded files: the chart, where the mouse wheel
// zooms the time and a dragged rectangle zooms both axes, "Reset zoom",
// export as PNG or SVG, and "Close". User-interface thread only; the
// window owns its scene, the files are shared with it.
#pragma once
#include <QDialog>
#include <memory>
#include "tracepull/chart/chart_scene.h"
#include "tracepull/gui/dialog_seam.h"

class QChartView;
class QPushButton;

namespace orb {

class ChartWindow final : public QDialog {
public:
    ChartWindow(ChartFiles files, UiLanguage language, TracepullDialogs& seam, std::string exportStem,
                QWidget* parent = nullptr);
    ~ChartWindow() override;

    ChartScene& scene() { return *scene_; }
    void resetZoom();
    void exportPng();
    void exportSvg();

private:
    class View;
    // Asks for a file with `suffix` and writes the chart shown into it.
    void exportAs(Text title, const QString& suffix, bool svg);

    std::unique_ptr<ChartScene> scene_;
    UiLanguage language_;
    TracepullDialogs& seam_;
    std::string exportStem_;
    View* view_;
};

} // namespace orb
