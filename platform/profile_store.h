// Per-user application profile: text values by section and key. The history
// of system addresses (and the logger tool's settings) live here. Called on
// the user-interface thread; values are returned by copy.
#pragma once
#include <string>

namespace orb {

class ProfileStore {
public:
    // The stored value, or defaultValue when the key is missing.
    virtual std::string readString(const std::string& section, const std::string& key,
                                   const std::string& defaultValue) const = 0;
    // False when the value could not be stored.
    virtual bool writeString(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual ~ProfileStore() = default;
};

} // namespace orb
