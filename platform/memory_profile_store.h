// A profile held in memory, for tests and for runs that must not touch the
// user's settings. One thread at a time; counts the writes it receives.
#pragma once
#include <map>
#include <string>
#include <utility>
#include "platform/profile_store.h"

namespace orb {

class MemoryProfileStore : public ProfileStore {
public:
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const override
    {
        auto it = values_.find({section, key});
        return it == values_.end() ? defaultValue : it->second;
    }

    bool writeString(const std::string& section, const std::string& key, const std::string& value) override
    {
        values_[{section, key}] = value;
        ++writes_;
        return true;
    }

    bool contains(const std::string& section, const std::string& key) const
    {
        return values_.count({section, key}) != 0;
    }
    int writeCount() const { return writes_; }

private:
    std::map<std::pair<std::string, std::string>, std::string> values_;
    int writes_ = 0;
};

} // namespace orb
