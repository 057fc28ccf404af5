// The stack's shared state (BusMaster), the node entry and node object, and
// the node layer that steps each node and passes received telegrams to its
// services. Stack thread only (initBusMaster and startNodeLayer run at start-up).
#pragma once
#include <cstdint>
#include "fieldbus/driver_adapter.h"

namespace orb::fieldbus {

class Stack;

struct NodeEntry {
    uint8_t enabled = 0;
    uint8_t inUse = 0;
    uint8_t kind = 0;          // 5: addressing services and transfers
    uint32_t serialNumber = 0;
    uint32_t identity = 0;     // 65537
    uint16_t groupAddress = 0; // 193
    uint16_t ownAddress = 0;   // 0 none yet, 190 leaving
    uint32_t elapsed = 0;
    uint8_t reserved = 0;
};

struct BusMaster {
    int16_t running = 0;
    int16_t initialised = 0;
    uint16_t nodeCount = 0;
    NodeEntry* nodes = nullptr;
    // Outbound exchange (requesting side)
    uint8_t outFlags = 0;
    uint16_t outService = 0;
    uint16_t outObject = 0;
    int16_t outResult = 0;
    uint8_t* outData = nullptr;   // malloc'd
    uint8_t* outAnswer = nullptr; // malloc'd
    uint16_t outDataLength = 0;
    uint16_t outAnswerLength = 0;
    // Inbound exchange (serving side)
    uint8_t inFlags = 0;
    uint16_t inService = 0;
    uint16_t inSource = 0;
    uint16_t inDestination = 0;
    int16_t inError = 0;
    uint8_t* inData = nullptr;    // malloc'd
    uint8_t* inAnswer = nullptr;  // malloc'd
    uint16_t inDataLength = 0;
    uint16_t inAnswerLength = 0;
    uint32_t* statistics = nullptr; // four values
};

namespace NodeState {
constexpr int32_t Transmitting = 1;
constexpr int32_t AwaitingAnswer = 2;
constexpr int32_t AwaitingAddress = 6;
constexpr int32_t Ready = 7;
} // namespace NodeState

namespace ReplyState {
constexpr int32_t Idle = 0;
constexpr int32_t Handling = 1;
constexpr int32_t Transmitting = 2;
} // namespace ReplyState

namespace NodeService {
constexpr int32_t None = 0;
constexpr int32_t LifeCheck = 1;
constexpr int32_t Transfer = 2;
constexpr int32_t Addressing = 3;
} // namespace NodeService

namespace TxResult {
constexpr int32_t Sent = 1;
constexpr int32_t Failed = 2;
constexpr int32_t SentOther = 3;
} // namespace TxResult

struct TransmitRecord {
    uint8_t* buffer = nullptr; // kTelegramBuffer bytes, owned by the node
    uint16_t length = 0;       // whole telegram
    int16_t handle = -1;
    int32_t result = TxResult::Sent;
};

struct BusNode {
    NodeEntry* entry = nullptr;
    int32_t replyState = 0;
    int32_t service = 0;
    uint16_t destination = 0;
    uint16_t source = 0;
    uint16_t dataLength = 0;   // bytes from the command byte on
    uint8_t* data = nullptr;   // buffer + 4
    TransmitRecord tx;
    uint32_t lastContact = 0;
    int32_t state = 0;
    uint8_t answerExpected = 0;
};

// The stack's one master (cleared by initBusMaster).
BusMaster& busMaster(Stack& stack);

int initBusMaster(Stack& stack, uint32_t identity, uint32_t serialNumber, int fullNode);
void startNodeLayer(Stack& stack);
void stopNodeLayer(Stack& stack);
// The command class of the telegram in the node's buffer; 0 when empty.
uint8_t commandClass(const BusNode* node);
// The node is free for its next received telegram.
void finishReply(BusNode* node);

// Application hook that initBusMaster calls with "BUS_MASTER_2".
using PublishHook = int (*)(Stack& stack, const char* name, BusMaster* master);
void setPublishHook(Stack& stack, PublishHook hook);

// The master, its node and the node layer of one stack.
struct NodeLayerState {
    BusMaster master;
    NodeEntry entry;
    uint32_t statistics[4] = {};
    PublishHook publishHook = nullptr;
    BusNode** nodeTable = nullptr;      // calloc'd, one per node entry
    uint8_t receiveBuffer[kTelegramBuffer] = {};

    NodeLayerState() = default;
    NodeLayerState(const NodeLayerState&) = delete;
    NodeLayerState& operator=(const NodeLayerState&) = delete;
    // Frees the master's buffers and the nodes of a layer that never stopped.
    ~NodeLayerState();
};

} // namespace orb::fieldbus
