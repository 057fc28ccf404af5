/*
 * A scripted service client for tests. Every request is recorded with its lists copied out. A
 * confirmed request is answered from a FakeReply chosen by object and service, and also by the
 * first integer when one was scripted for it. An answered reply is built in malloc'd blocks that
 * releaseReply frees, and outstandingReplies counts replies handed out and not yet released. The
 * builders at the end lay out settings pages, component lists and configuration records as plain
 * lists.
 */
#include "tests/support/fake_service_client.h"

#include <cstdlib>
#include <cstring>

namespace orb::test {

namespace {

// Lists in the record's own layout: malloc'd blocks, the strings as one block
// of the pointer table followed by the characters.
void fill(ParameterRecord& record, const Lists& lists)
{
    // An empty list leaves that part of the record untouched.
    if (!lists.integers.empty()) {
        record.integerCount = static_cast<int32_t>(lists.integers.size());
        record.integers = static_cast<int32_t*>(std::malloc(lists.integers.size() * sizeof(int32_t)));
        std::memcpy(record.integers, lists.integers.data(), lists.integers.size() * sizeof(int32_t));
    }
    if (!lists.reals.empty()) {
        record.realCount = static_cast<int32_t>(lists.reals.size());
        record.reals = static_cast<double*>(std::malloc(lists.reals.size() * sizeof(double)));
        std::memcpy(record.reals, lists.reals.data(), lists.reals.size() * sizeof(double));
    }
    if (!lists.strings.empty()) {
        size_t characters = 0;
        for (const std::string& s : lists.strings)
            characters += s.size() + 1;
        const size_t table = lists.strings.size() * sizeof(char*);
        // One allocation holds the pointer table followed by the characters, so a single free of
        // the table releases all strings. For {"ab", "c"} with 8-byte pointers, the block is 16 +
        // 5 bytes, and the strings start at block + 16 and block + 19.
        char* block = static_cast<char*>(std::malloc(table + characters));
        char** pointers = reinterpret_cast<char**>(block);
        char* at = block + table;
        for (size_t i = 0; i < lists.strings.size(); ++i) {
            pointers[i] = at;
            std::memcpy(at, lists.strings[i].c_str(), lists.strings[i].size() + 1);
            at += lists.strings[i].size() + 1;
        }
        record.strings = pointers;
        record.stringCount = static_cast<int32_t>(lists.strings.size());
    }
}

} // namespace

// Copies out of the record, so later frees cannot affect the recorded lists. A null string pointer
// becomes "", and a null array or a count of zero or less gives an empty list.
Lists listsOf(const ParameterRecord& record)
{
    Lists lists;
    for (int32_t i = 0; record.strings && i < record.stringCount; ++i)
        lists.strings.emplace_back(record.strings[i] ? record.strings[i] : "");
    if (record.integers && record.integerCount > 0)
        lists.integers.assign(record.integers, record.integers + record.integerCount);
    if (record.reals && record.realCount > 0)
        lists.reals.assign(record.reals, record.reals + record.realCount);
    return lists;
}

// The record's pointers refer into this object's own lists, so the record is valid only while this
// object lives.
OwnedRecord::OwnedRecord(Lists lists, int16_t object, int16_t service) : lists_(std::move(lists))
{
    record_.object = object;
    record_.service = service;
    for (std::string& s : lists_.strings)
        table_.push_back(s.data());
    if (!table_.empty()) {
        record_.strings = table_.data();
        record_.stringCount = static_cast<int32_t>(table_.size());
    }
    if (!lists_.integers.empty()) {
        record_.integers = lists_.integers.data();
        record_.integerCount = static_cast<int32_t>(lists_.integers.size());
    }
    if (!lists_.reals.empty()) {
        record_.reals = lists_.reals.data();
        record_.realCount = static_cast<int32_t>(lists_.reals.size());
    }
}

void FakeServiceClient::answer(int16_t object, int16_t service, FakeReply reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // This key has no first integer; it is the fallback when no more specific answer matches.
    answers_[Key{object, service, std::nullopt}] = std::move(reply);
}

// An answer keyed by the first integer is tried before the fallback for the same object and
// service.
void FakeServiceClient::answer(int16_t object, int16_t service, int32_t firstInteger, FakeReply reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[Key{object, service, firstInteger}] = std::move(reply);
}

void FakeServiceClient::onRequest(std::function<void(const RecordedRequest&)> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<RecordedRequest> FakeServiceClient::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakeServiceClient::requestsFor(int16_t service) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& r : requests_) {
        if (r.service == service)
            found.push_back(r);
    }
    return found;
}

int FakeServiceClient::outstandingReplies() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return outstanding_;
}

int FakeServiceClient::requestWithReply(const ParameterRecord& request, ParameterRecord& reply, uint32_t)
{
    // The hook runs outside the lock, so it may call back into the client, for example requests(),
    // without deadlocking.
    RecordedRequest recorded{request.object, request.service, true, listsOf(request)};
    std::function<void(const RecordedRequest&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(recorded);
        hook = hook_;
    }
    if (hook)
        hook(recorded);

    std::lock_guard<std::mutex> lock(mutex_);
    auto found = answers_.end();
    // Lookup order: first by the first integer when the request has one, then the fallback.
    if (!recorded.lists.integers.empty())
        found = answers_.find(Key{request.object, request.service, recorded.lists.integers.front()});
    if (found == answers_.end())
        found = answers_.find(Key{request.object, request.service, std::nullopt});
    reply = ParameterRecord{};
    reply.object = request.object;
    reply.service = request.service;
    // With no scripted answer, the call returns 0 and the status is -7. A scripted result other
    // than 1 is returned as it stands, with its own status, or -7 when that status is 0. For
    // example, result -3 with status 0 returns -3 and sets status -7.
    if (found == answers_.end() || found->second.result != 1) {
        // A scripted failure may say why (a lost connection); else no answer.
        reply.status = found != answers_.end() && found->second.status != 0 ? found->second.status : -7;
        return found == answers_.end() ? 0 : found->second.result;
    }
    reply.status = found->second.status;
    fill(reply, found->second.lists);
    // Only successful replies carry allocations, so only they count as outstanding.
    ++outstanding_;
    return 1;
}

// Recorded with confirmed false. No answer is looked up, and the call always reports 1.
int FakeServiceClient::requestWithoutReply(const ParameterRecord& request, uint32_t)
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(RecordedRequest{request.object, request.service, false, listsOf(request)});
    return 1;
}

void FakeServiceClient::releaseReply(ParameterRecord& reply)
{
    std::free(reply.integers);
    std::free(reply.reals);
    // One free is enough for the strings, because fill placed the table and the characters in one
    // block.
    std::free(reply.strings);
    reply.integers = nullptr;
    reply.reals = nullptr;
    reply.strings = nullptr;
    reply.integerCount = reply.realCount = reply.stringCount = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    --outstanding_;
}

// The count comes first. Each entry then adds 0, its kind and its name. Kind 0 adds one integer
// and a text, kind 1 the value and resolution as reals and a text, kind 2 a 0, one integer and a
// text, and kind 3 only a text. Other kinds add nothing more.
FakeReply settingsPage(const std::vector<PageEntry>& entries)
{
    FakeReply reply;
    Lists& lists = reply.lists;
    lists.integers.push_back(static_cast<int32_t>(entries.size()));
    for (const PageEntry& e : entries) {
        lists.integers.push_back(0);
        lists.integers.push_back(e.kind);
        lists.strings.push_back(e.name);
        switch (e.kind) {
        case 0:
            lists.integers.push_back(e.integer);
            lists.strings.push_back(e.text);
            break;
        case 1:
            lists.reals.push_back(e.real);
            lists.reals.push_back(e.resolution);
            lists.strings.push_back(e.text);
            break;
        case 2:
            lists.integers.push_back(0);
            lists.integers.push_back(e.integer);
            lists.strings.push_back(e.text);
            break;
        case 3:
            lists.strings.push_back(e.text);
            break;
        default:
            break;
        }
    }
    return reply;
}

FakeReply componentList(const std::vector<Component>& components)
{
    FakeReply reply;
    reply.lists.integers.push_back(static_cast<int32_t>(components.size()));
    for (const Component& c : components) {
        // Seven integers per component in the order type, number, presence, serial, version,
        // active, object, plus one name string.
        reply.lists.integers.insert(reply.lists.integers.end(),
                                    {c.type, c.number, c.presence, c.serial, c.version, c.active, c.object});
        reply.lists.strings.push_back(c.name);
    }
    return reply;
}

Lists sensorRecord(const SensorRecord& sensor)
{
    Lists lists;
    // Ten integers: type 1, number at 1, -1 at 4 for a combined sensor, serial at 5, version at 9.
    // The strings are label, tag and type name.
    lists.integers = {1, sensor.number, 0, 0, sensor.combined ? -1 : 0, sensor.serial, 0, 0, 0, sensor.version};
    lists.strings = {sensor.label, sensor.tag, sensor.name};
    return lists;
}

Lists outputRecord(int32_t number, int32_t serial, int32_t version, const std::string& name,
                   const std::vector<Channel>& channels)
{
    Lists lists;
    // Eleven fixed integers: type 2, number at 1, serial at 4, version at 6, channel count at 10.
    // Each channel then adds four integers, with its link at offset 2 and an item count of 0, and
    // two strings.
    lists.integers = {2, number, 0, 0, serial, 0, version, 0, 0, 0, static_cast<int32_t>(channels.size())};
    lists.strings = {name, ""};
    for (const Channel& c : channels) {
        lists.integers.insert(lists.integers.end(), {0, 0, c.link, 0});
        lists.strings.push_back(c.channelName);
        lists.strings.push_back(c.label);
    }
    return lists;
}

} // namespace orb::test
