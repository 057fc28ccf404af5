// The serving side of segmented transfers for every node of the simulated
// system: transfer slots, acknowledgements, busy replies, answer segments,
// error answers and end telegrams. Called on the connection's thread; the
// handler is called from here with each complete request.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/bus_telegram.h"
#include "sim/system_record.h"

namespace orb::sim {

struct ServiceRequest {
    uint16_t object = 0;  // the node (bus address) the request went to
    uint16_t source = 0;  // the requesting node
    uint16_t service = 0;
    bool confirmed = true;
    SimRecord record;
    std::vector<uint8_t> encoded; // the record as it travelled
};

struct ServiceAnswer {
    enum class Disposition { Answer = 0, Silent = 1, CloseConnection = 2 };
    Disposition disposition = Disposition::Answer;
    int16_t status = 0;  // nonzero: answered as an error code
    int busyPolls = 0;   // busy replies before the answer
    SimRecord record;
};

// Implemented by the system's services.
class ServiceHandler {
public:
    virtual ServiceAnswer handle(const ServiceRequest& request) = 0;

protected:
    ~ServiceHandler() = default;
};

class ServingSide {
public:
    static constexpr int kSlots = 3;
    static constexpr uint32_t kSlotTimeoutMs = 90000;

    explicit ServingSide(ServiceHandler& handler) : handler_(handler) {}

    // A requester's telegram (class 0x40 or 0x60) to one of our nodes; the
    // answer to send back, if any.
    std::optional<Telegram> onTelegram(const Telegram& t, uint32_t now);
    // Releases slots whose requester fell silent.
    void expire(uint32_t now);

    bool closeRequested() const { return close_; }
    int slotsInUse() const;

private:
    enum class Phase { Receiving = 0, Handling = 1, AnswerReady = 2, Silent = 3 };
    struct Slot {
        bool inUse = false;
        uint16_t source = 0, destination = 0, service = 0, transferNumber = 0;
        uint8_t segment = 1;
        bool unconfirmed = false;
        Phase phase = Phase::Receiving;
        bool haveLength = false;
        uint16_t requestLength = 0;
        std::vector<uint8_t> request;
        int busyLeft = 0;
        int16_t error = 0;
        std::vector<uint8_t> transferred; // answer with its 2-byte length prefix
        uint32_t lastActivity = 0;
    };

    Slot* findSlot(const TransferHeader& h, uint16_t source, uint16_t destination);
    // Stores one request segment; false when it does not fit the request.
    bool store(Slot& s, const TransferHeader& h);
    void complete(Slot& s);
    TransferHeader answerFor(Slot& s, const TransferHeader& asked);
    void release(Slot& s) { s = Slot{}; }

    ServiceHandler& handler_;
    Slot slots_[kSlots];
    uint16_t counter_ = 0;
    bool close_ = false;
};

} // namespace orb::sim
