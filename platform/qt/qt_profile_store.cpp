/*
 * Maps each section and key to the QSettings key "section/key" in native format and user scope.
 * QSettings may hold writes back until flush calls sync.
 */
#include "platform/qt/qt_profile_store.h"

namespace orb {

namespace {
QString settingsKey(const std::string& section, const std::string& key)
{
    return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(key);
}
} // namespace

QtProfileStore::QtProfileStore(const QString& organisation, const QString& application)
    : settings_(QSettings::NativeFormat, QSettings::UserScope, organisation, application)
{
}

std::string QtProfileStore::readString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) const
{
    const QVariant value = settings_.value(settingsKey(section, key));
    // A missing key yields an invalid QVariant and so the default. A stored empty string is
    // returned as it is.
    if (!value.isValid())
        return defaultValue;
    return value.toString().toStdString();
}

bool QtProfileStore::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    settings_.setValue(settingsKey(section, key), QString::fromStdString(value));
    // Success here means only that status() reports no error.
    return settings_.status() == QSettings::NoError;
}

bool QtProfileStore::flush()
{
    settings_.sync();
    return settings_.status() == QSettings::NoError;
}

} // namespace orb
