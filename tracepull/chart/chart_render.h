// tracepull-cli's chart: the application object that Qt Charts needs, on
// the offscreen platform so that no display is wanted, and the chart of
// files written as a PNG. Main thread only.
#pragma once
#include <QCoreApplication>
#include <QSize>
#include <memory>
#include <string>
#include <vector>
#include "platform/message_sink.h"

namespace orb {

std::unique_ptr<QCoreApplication> makeOffscreenApplication(int& argc, char** argv);

// Reads the files and writes their chart at `size` to `pngPath`; false
// (and told to `sink`) when a file cannot be charted or the PNG written.
bool renderChartPng(const std::vector<std::string>& paths, const std::string& pngPath, QSize size,
                    UiLanguage language, MessageSink& sink);

} // namespace orb
