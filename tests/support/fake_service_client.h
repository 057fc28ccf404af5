// A ServiceClient that answers from scripted replies instead of the field
// protocol stack, and records every request it was given. Any thread may
// call it; tests script it before the code under test starts.
// Replies it delivers own malloc'd lists, freed again by releaseReply.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fieldbus/parameter_record.h"
#include "config/service_client.h"

namespace orb::test {

// The three lists of a record as plain values.
struct Lists {
    std::vector<std::string> strings;
    std::vector<int32_t> integers;
    std::vector<double> reals;
};

struct FakeReply {
    int result = 1;     // what requestWithReply returns
    int16_t status = 0; // the reply's status (when result is 0: -7 unless set)
    Lists lists;
};

struct RecordedRequest {
    int16_t object = 0;
    int16_t service = 0;
    bool wantsReply = true;
    Lists lists;
};

// A record that points into storage of its own (like a request built by a
// caller): for handing records to code under test. Not copyable.
class OwnedRecord {
public:
    explicit OwnedRecord(Lists lists, int16_t object = 1, int16_t service = 302);
    OwnedRecord(const OwnedRecord&) = delete;
    OwnedRecord& operator=(const OwnedRecord&) = delete;
    const ParameterRecord& record() const { return record_; }

private:
    Lists lists_;
    std::vector<char*> table_;
    ParameterRecord record_{};
};

Lists listsOf(const ParameterRecord& record);

class FakeServiceClient : public ServiceClient {
public:
    // Answers every request to object + service.
    void answer(int16_t object, int16_t service, FakeReply reply);
    // Answers only requests whose first integer is `firstInteger` (settings
    // pages); preferred over an answer without it.
    void answer(int16_t object, int16_t service, int32_t firstInteger, FakeReply reply);
    // Runs on the caller's thread with each request before it is answered.
    void onRequest(std::function<void(const RecordedRequest&)> hook);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsFor(int16_t service) const;
    // Replies delivered and not yet given back to releaseReply.
    int outstandingReplies() const;

    // A request nobody scripted gets result 0, as after a time-out.
    int requestWithReply(const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs) override;
    int requestWithoutReply(const ParameterRecord& request, uint32_t timeoutMs) override;
    void releaseReply(ParameterRecord& reply) override;

private:
    using Key = std::tuple<int16_t, int16_t, std::optional<int32_t>>;
    mutable std::mutex mutex_;
    std::map<Key, FakeReply> answers_;
    std::vector<RecordedRequest> requests_;
    std::function<void(const RecordedRequest&)> hook_;
    int outstanding_ = 0;
};

// Report fixtures.

// One entry of a settings page (service 610 reply).
struct PageEntry {
    int32_t kind = 3;
    std::string name;
    std::string text;    // kinds 0 and 1: the unit; kinds 2 and 3: the value
    int32_t integer = 0; // kind 0: the value; kind 2: the page it opens
    double real = 0;     // kind 1
    double resolution = 0;
};
FakeReply settingsPage(const std::vector<PageEntry>& entries);

// One component of the component list (service 280 reply).
struct Component {
    int32_t type = 1;
    int32_t number = 0;
    int32_t presence = 1;
    int32_t serial = 0;
    int32_t version = 0;
    int32_t active = 1;
    int32_t object = 0;
    std::string name;
};
FakeReply componentList(const std::vector<Component>& components);

// A sensor record of the configuration (first integer 1).
struct SensorRecord {
    int32_t number = 0;
    int32_t serial = 0;
    int32_t version = 0;
    bool combined = false;
    std::string label;
    std::string tag;
    std::string name;
};
Lists sensorRecord(const SensorRecord& sensor);

// An output record (first integer 2) whose channels have no sub-items.
struct Channel {
    int32_t link = -1;
    std::string channelName;
    std::string label;
};
Lists outputRecord(int32_t number, int32_t serial, int32_t version, const std::string& name,
                   const std::vector<Channel>& channels);

} // namespace orb::test
