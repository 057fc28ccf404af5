/*
 * Serves the command line's chart: an application object on the offscreen platform, then the
 * charted files rendered to a PNG, with any failure reported to the sink.
 */
#include "tracepull/chart/chart_render.h"

#include <QApplication>
#include "tracepull/chart/chart_scene.h"

namespace orb {

std::unique_ptr<QCoreApplication> makeOffscreenApplication(int& argc, char** argv)
{
    // The command line never shows a window: it draws on the offscreen
    // platform, over SSH too.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

bool renderChartPng(const std::vector<std::string>& paths, const std::string& pngPath, QSize size,
                    UiLanguage language, MessageSink& sink)
{
    // Shared because ChartScene keeps the pointer as its files; a failed load has already told the
    // sink, so it returns without another message.
    auto files = std::make_shared<std::vector<ChartFile>>();
    if (!loadChartFiles(paths, language, sink, *files))
        return false;
    ChartScene scene(files, language);
    if (scene.savePng(QString::fromStdString(pngPath), size))
        return true;
    sink.showMessage(MessageIcon::Error, std::u16string(kProgramName),
                     withText(text(language, Text::CannotWriteImage), utf8ToUtf16(pngPath)));
    return false;
}

} // namespace orb
