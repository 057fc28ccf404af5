// Reads the whole configuration from the system into the configuration image,
// or writes an image back record by record, one transfer at a time on a
// worker thread. Started on the user-interface thread; the outcome reaches
// the caller only through its TransferCallback.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "fieldbus/parameter_record.h"
#include "config/service_client.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "setkeep/transfer_callback.h"

namespace orb {

class ConfigTransfer {
public:
    enum class State { Idle, Reading, Writing };
    // Why the last transfer failed, for the message that names it.
    // NoIdentity: the component list named no controller; Declined: the
    // controller check said no. Neither sends a record.
    enum class Failure {
        None = 0,
        NotReady = 1,
        NoAnswer = 2,
        Refused = 3,
        ConnectionLost = 4,
        Cancelled = 5,
        NoIdentity = 6,
        Declined = 7,
    };

    static constexpr int16_t kSystemObject = 1;
    static constexpr int16_t kReadService = 302;
    static constexpr int16_t kWriteService = 303;
    static constexpr uint32_t kRequestTimeoutMs = 30000;
    static constexpr uint32_t kReadyStepMs = 500;
    static constexpr int kReadReadyAttempts = 120;
    static constexpr int kWriteReadyAttempts = 90;
    static constexpr int32_t kSensorRecord = 1;
    static constexpr int32_t kOutputRecord = 2;

    // isReady: whether the stack has its bus address (the language listener's
    // readiness test in the tool; a fake in tests).
    ConfigTransfer(ServiceClient& client, std::function<bool()> isReady);
    ~ConfigTransfer();
    ConfigTransfer(const ConfigTransfer&) = delete;
    ConfigTransfer& operator=(const ConfigTransfer&) = delete;

    void setCallback(TransferCallback* callback) { callback_ = callback; }
    void setReportSink(RecordSink* sink) { reportSink_ = sink; }
    // bringUp runs first on the worker (the connection and the stack's
    // start, which may wait on the network); false ends the transfer as
    // failed before anything is sent.
    using BringUp = std::function<bool()>;
    // Given to a write, it runs on the worker once the system is ready: the
    // system's controller serial number (asked for with the component list)
    // goes in, and false ends the write before its first record.
    using ControllerCheck = std::function<bool(uint32_t systemSerial)>;
    bool startRead(BringUp bringUp = {});
    bool startWrite(const uint8_t* bytes, size_t length, BringUp bringUp = {}, ControllerCheck check = {});
    // The same transfers on the caller's thread, which the callback is then
    // called on; they return once the transfer has ended.
    bool runRead(BringUp bringUp = {});
    bool runWrite(const uint8_t* bytes, size_t length, BringUp bringUp = {}, ControllerCheck check = {});
    // Any thread: ends the wait for the system at once; the requests in
    // flight end through the link's own abort. A write can be cancelled
    // only until its first record goes out: false then, and it runs on.
    bool cancel();
    // A write that has not sent its first record yet may still be cancelled.
    bool cancellable() const;
    State state() const { return state_.load(); }
    // Valid once the failed transfer's callback has been called.
    Failure failure() const { return failure_.load(); }
    int16_t refusedStatus() const { return refusedStatus_.load(); }
    // Joins a finished or running worker (shut-down and tests).
    void waitForWorker();

private:
    // Claims the transfer for `state`; false while another runs.
    bool begin(State state, BringUp bringUp, ControllerCheck check = {});
    void readWorker();
    void writeWorker();
    bool waitForSystem(int attempts);
    // One entry of the walk; false ends the walk with a failure.
    bool writeEntry(size_t& position);

    ServiceClient& client_;
    std::function<bool()> isReady_;
    // Asks for the controller and runs the check; false ends the write.
    bool checkController();

    BringUp bringUp_;
    ControllerCheck check_;
    platform::ManualResetEvent cancel_;
    // Guards the step from cancellable to committed against a cancel.
    mutable std::mutex cancelMutex_;
    bool committed_ = false;
    TransferCallback* callback_ = nullptr;
    RecordSink* reportSink_ = nullptr;
    std::atomic<State> state_{State::Idle};
    std::atomic<Failure> failure_{Failure::None};
    std::atomic<int16_t> refusedStatus_{0};
    // Records why a request or the wait for the system failed.
    void noteWaitFailed();
    void noteRequestFailed(int result, const ParameterRecord& reply);
    std::vector<uint8_t> image_;
    platform::Thread worker_;
};

// Reads the length of the image entry at `position` as the write does: high
// byte first up to 0x4000, otherwise (or when the entry would not fit) low
// byte first. Returns 0 when fewer than two bytes remain.
size_t imageEntryLength(const uint8_t* image, size_t length, size_t position);

} // namespace orb
