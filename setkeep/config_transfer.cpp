/*
 * Runs one configuration read or write against the system through the ServiceClient, either on a
 * worker thread (start*) or on the caller's thread (run*). begin claims the transfer by moving
 * state_ away from Idle, joins the earlier worker and clears the cancel event and committed_. Each
 * path then waits in waitForSystem: bringUp first, then polling isReady. A read walks the records
 * with a two-integer cursor and appends each encoded record behind a big-endian 16-bit length; a
 * write decodes those length-prefixed entries from image_, sends them, then sends an end mark.
 * Every path records failure_ before the failing callback and sets state_ back to Idle.
 */
#include "setkeep/config_transfer.h"

#include <cstdlib>

#include "config/controller_identity.h"
#include "platform/byte_writer.h"
#include "platform/clock.h"

namespace orb {

namespace {

// A request built on the stack that owns nothing: object, service and the
// integers it points at.
ParameterRecord makeRequest(int16_t service, int32_t* integers, int32_t count)
{
    // The integers pointer is borrowed, so the array must outlive every request sent with it.
    ParameterRecord r;
    r.object = ConfigTransfer::kSystemObject;
    r.service = service;
    r.integers = integers;
    r.integerCount = count;
    return r;
}

} // namespace

size_t imageEntryLength(const uint8_t* image, size_t length, size_t position)
{
    if (position + 2 > length)
        return 0;
    const uint8_t b0 = image[position];
    const uint8_t b1 = image[position + 1];
    // Tried big-endian first: bytes 0x01 0x02 give 258.
    size_t n = static_cast<size_t>(b0) * 256 + b1;
    // Falls back to low byte first when the high bit is set, the value is over 0x4000 or the entry
    // would run past the end. For example, 0x90 0x00 gives 0x0090 = 144. The fallback is not
    // checked for fit here; writeEntry checks it.
    if ((b0 & 0x80) || n > 0x4000 || position + 2 + n > length)
        n = static_cast<size_t>(b1) * 256 + b0;
    return n;
}

ConfigTransfer::ConfigTransfer(ServiceClient& client, std::function<bool()> isReady)
    : client_(client), isReady_(std::move(isReady))
{
}

// Joins so that a running worker, which uses this object's members, never outlives it.
ConfigTransfer::~ConfigTransfer() { waitForWorker(); }

void ConfigTransfer::waitForWorker() { worker_.join(); }

bool ConfigTransfer::begin(State state, BringUp bringUp, ControllerCheck check)
{
    if (state_.load() != State::Idle)
        return false;
    // Set before the join, so a second begin that arrives meanwhile sees a non-Idle state and
    // returns false.
    state_ = state;
    worker_.join(); // the previous worker has ended: it set the state idle
    bringUp_ = std::move(bringUp);
    check_ = std::move(check);
    // The same lock as cancel() and cancellable(), so they see committed_ and the event reset
    // together.
    std::lock_guard<std::mutex> lock(cancelMutex_);
    committed_ = false;
    cancel_.reset();
    return true;
}

bool ConfigTransfer::startRead(BringUp bringUp)
{
    if (!begin(State::Reading, std::move(bringUp)))
        return false;
    worker_.start([this] { readWorker(); });
    return true;
}

bool ConfigTransfer::startWrite(const uint8_t* bytes, size_t length, BringUp bringUp, ControllerCheck check)
{
    if (!begin(State::Writing, std::move(bringUp), std::move(check)))
        return false;
    // The bytes are copied before the worker starts, so the caller's buffer may go away once this
    // returns.
    image_.assign(bytes, bytes + length);
    worker_.start([this] { writeWorker(); });
    return true;
}

bool ConfigTransfer::runRead(BringUp bringUp)
{
    if (!begin(State::Reading, std::move(bringUp)))
        return false;
    readWorker();
    return true;
}

bool ConfigTransfer::runWrite(const uint8_t* bytes, size_t length, BringUp bringUp, ControllerCheck check)
{
    if (!begin(State::Writing, std::move(bringUp), std::move(check)))
        return false;
    image_.assign(bytes, bytes + length);
    writeWorker();
    return true;
}

bool ConfigTransfer::cancel()
{
    std::lock_guard<std::mutex> lock(cancelMutex_);
    // Once committed_ is set the write runs to its end; the event stays unset.
    if (state_.load() == State::Writing && committed_)
        return false;
    // Wakes waitForSystem's wait at once and is checked before each read request. In Idle this
    // only sets the event, which the next begin clears.
    cancel_.set();
    return true;
}

bool ConfigTransfer::cancellable() const
{
    std::lock_guard<std::mutex> lock(cancelMutex_);
    return state_.load() != State::Writing || !committed_;
}

void ConfigTransfer::noteWaitFailed()
{
    // Cancel wins over a lost connection, and that wins over NotReady, which covers a failed
    // bringUp and running out of attempts alike.
    failure_ = cancel_.isSet() ? Failure::Cancelled
               : client_.connectionLost() ? Failure::ConnectionLost
                                          : Failure::NotReady;
}

void ConfigTransfer::noteRequestFailed(int result, const ParameterRecord& reply)
{
    if (cancel_.isSet())
        failure_ = Failure::Cancelled;
    else if (result == 1) {
        failure_ = Failure::Refused;
        refusedStatus_ = reply.status;
    } else if (reply.status == ServiceClient::kConnectionLost || reply.status == ServiceClient::kShutDown ||
               client_.connectionLost())
        failure_ = Failure::ConnectionLost;
    else
        failure_ = Failure::NoAnswer;
}

bool ConfigTransfer::waitForSystem(int attempts)
{
    // Cleared here so a failure from an earlier transfer does not carry over.
    failure_ = Failure::None;
    if (bringUp_ && !bringUp_())
        return false;
    // As waitForSystemReady, but a cancel or a lost connection ends the
    // wait between two looks.
    if (isReady_())
        return true;
    // At 500 ms a step, a read waits at most 120 × 500 = 60 s and a write 90 × 500 = 45 s.
    for (int i = 0; i < attempts; ++i) {
        if (cancel_.wait(kReadyStepMs) || client_.connectionLost())
            return false;
        if (isReady_())
            return true;
    }
    return false;
}

void ConfigTransfer::readWorker()
{
    if (!waitForSystem(kReadReadyAttempts)) {
        noteWaitFailed();
        if (callback_)
            callback_->onReadFailed();
        state_ = State::Idle;
        return;
    }
    std::vector<uint8_t> image;
    image.reserve(1024);
    int32_t cursor[2] = {0, 0};
    // request.integers points at cursor, so each request sends the first two integers of the
    // previous reply, starting from {0, 0}.
    const ParameterRecord request = makeRequest(kReadService, cursor, 2);
    bool ok = false;
    int records = 0;
    for (;;) {
        ParameterRecord reply;
        if (cancel_.isSet()) {
            failure_ = Failure::Cancelled;
            break;
        }
        const int result = client_.requestWithReply(request, reply, kRequestTimeoutMs);
        if (result != 1) {
            noteRequestFailed(result, reply);
            break;
        }
        // From here on the reply came back, so it is released on every path.
        if (reply.status != 0 || reply.integerCount < 2) {
            noteRequestFailed(result, reply);
            client_.releaseReply(reply);
            break;
        }
        const int32_t kind = reply.integers[0];
        // The sink sees the record before the end check, so a final reply with kind 1 or 2 is
        // still reported.
        if (reportSink_) {
            if (kind == kSensorRecord)
                reportSink_->addSensorRecord(reply);
            else if (kind == kOutputRecord)
                reportSink_->addOutputRecord(reply);
        }
        cursor[0] = reply.integers[0];
        cursor[1] = reply.integers[1];
        // A kind of 0 or less marks the end of the configuration and the only successful exit.
        if (kind <= 0) {
            client_.releaseReply(reply);
            ok = true;
            break;
        }
        uint8_t* encoded = nullptr;
        const int n = encode(reply, &encoded);
        client_.releaseReply(reply);
        if (n < 1)
            break;
        ByteWriter w(image);
        w.u16be(static_cast<uint16_t>(n));
        w.bytes(encoded, static_cast<std::size_t>(n));
        // The encoded buffer is released with std::free, so encode must allocate it with malloc.
        std::free(encoded);
        if (callback_)
            callback_->onRecordDone(++records);
    }
    if (callback_) {
        if (ok)
            callback_->onImageRead(image.data(), image.size());
        else
            callback_->onReadFailed();
    }
    state_ = State::Idle;
}

bool ConfigTransfer::writeEntry(size_t& position)
{
    const size_t n = imageEntryLength(image_.data(), image_.size(), position);
    if (n < 1 || position + 2 + n > image_.size())
        return false;
    ParameterRecord request = makeRequest(kWriteService, nullptr, 0);
    const int decoded = decode(request, image_.data() + position + 2, static_cast<int>(n));
    // Advanced past the entry before the decode check, to the start of the next length field.
    position += n + 2;
    if (decoded < 0) {
        // freeLists releases whatever decode put into the request, on failure as after the send.
        freeLists(request);
        return false;
    }
    ParameterRecord reply;
    const int result = client_.requestWithReply(request, reply, kRequestTimeoutMs);
    const bool accepted = result == 1 && reply.status == 0;
    if (!accepted)
        noteRequestFailed(result, reply);
    // Only a reply that came back is released.
    if (result == 1)
        client_.releaseReply(reply);
    freeLists(request);
    return accepted;
}

bool ConfigTransfer::checkController()
{
    if (!check_)
        return true;
    ParameterRecord request = makeRequest(kComponentListService, nullptr, 0);
    ParameterRecord reply;
    const int result = client_.requestWithReply(request, reply, kRequestTimeoutMs);
    if (result != 1 || reply.status != 0) {
        noteRequestFailed(result, reply);
        if (result == 1)
            client_.releaseReply(reply);
        return false;
    }
    ComponentEntry controller;
    const bool named = controllerFromComponentList(reply, controller);
    client_.releaseReply(reply);
    // Checked only after the component-list request has returned, before the check runs.
    if (cancel_.isSet()) {
        failure_ = Failure::Cancelled;
        return false;
    }
    if (!named) {
        failure_ = Failure::NoIdentity;
        return false;
    }
    if (!check_(controller.serial)) {
        failure_ = Failure::Declined;
        return false;
    }
    return true;
}

void ConfigTransfer::writeWorker()
{
    bool ready = waitForSystem(kWriteReadyAttempts);
    if (!ready)
        noteWaitFailed();
    else
        ready = checkController();
    if (ready) {
        // From the first record on, the write runs to its end.
        std::lock_guard<std::mutex> lock(cancelMutex_);
        if (cancel_.isSet()) {
            failure_ = Failure::Cancelled;
            ready = false;
        } else {
            committed_ = true;
        }
    }
    if (!ready) {
        image_.clear();
        state_ = State::Idle;
        if (callback_)
            callback_->onWriteFailed();
        return;
    }
    bool ok = true;
    size_t position = 0;
    int records = 0;
    // Needs two bytes for a length field. A 5-byte image 00 03 x y z sends one record, after which
    // position is 5 and the walk stops with ok still true.
    while (ok && image_.size() >= 2 && position + 2 <= image_.size()) {
        ok = writeEntry(position);
        if (ok && callback_)
            callback_->onRecordDone(++records);
    }
    const bool hadImage = !image_.empty();
    image_.clear();
    // An empty image sends no end mark and still ends in onWriteDone.
    if (hadImage) {
        // The end mark goes out after a failed walk too: the system must leave
        // its receiving state either way.
        int32_t endMark[2] = {0, 0};
        const ParameterRecord end = makeRequest(kWriteService, endMark, 2);
        client_.requestWithoutReply(end, kRequestTimeoutMs);
    }
    state_ = State::Idle;
    if (callback_) {
        if (ok)
            callback_->onWriteDone();
        else
            callback_->onWriteFailed();
    }
}

} // namespace orb
