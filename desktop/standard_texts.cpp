/*
 * Loads Qt's qtbase translation for the system locale from Qt's translations folder and installs
 * it when one is found.
 */
#include "desktop/standard_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orb {

void installStandardTexts(QCoreApplication& app)
{
    // Parented to the application, which then owns an installed translator, so only a failed load
    // needs the explicit delete.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
    else
        delete translator;
}

} // namespace orb
