// The per-user application profile through QSettings (native format), for the
// front ends: the address history and the logger tool's settings. Used on the
// user-interface thread; values are returned by copy.
#pragma once
#include <QSettings>
#include <QString>
#include <string>
#include "platform/profile_store.h"

namespace orb {

class QtProfileStore : public ProfileStore {
public:
    QtProfileStore(const QString& organisation, const QString& application);

    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const override;
    bool writeString(const std::string& section, const std::string& key, const std::string& value) override;

    // Writes pending changes out now (QSettings otherwise defers them).
    bool flush();

private:
    mutable QSettings settings_;
};

} // namespace orb
