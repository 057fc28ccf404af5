// The logged measured values that orbsim's logger port serves: sensors with
// their texts, labels and records (listed, or generated record by record from
// a compact rule so a million records cost no memory). Built from a scenario
// on the main thread; afterwards used under the logger port's lock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace orb::sim {

// State codes of one value, four bits each in a record's status byte.
namespace ValueState {
constexpr uint8_t Missing = 0;
constexpr uint8_t Valid = 1;
constexpr uint8_t Overflow = 3;
constexpr uint8_t Invalid = 4;
} // namespace ValueState

// Time stamps are minutes since 2000-01-01 00:00 in 24 bits.
constexpr uint32_t kMaxMinutes = 0xFFFFFF;

struct LoggedRecord {
    uint32_t minutes = 0;
    uint8_t state1 = ValueState::Valid;
    uint8_t state2 = ValueState::Valid;
    float value1 = 0;
    float value2 = 0;
};

// value(i) = base + step*i + amplitude*sin(2*pi*(i + phase)/period) + noise*r(i),
// with r(i) a fixed pseudo-random number in [-1, 1]; period 0 means no wave.
struct ValueFormula {
    double base = 0;
    double step = 0;
    double amplitude = 0;
    double period = 0;
    double phase = 0;
    double noise = 0;
    double at(uint32_t index, uint32_t seed) const;
};

// Record i gets `state` when (i mod every) lies in [at, at + length).
struct StateRule {
    uint32_t every = 1;
    uint32_t at = 0;
    uint32_t length = 1;
    uint8_t state = ValueState::Missing;
};

struct RecordRule {
    uint32_t start = 0;    // minutes since 2000-01-01 of record 0
    uint32_t interval = 1; // minutes between records
    uint32_t count = 0;
    ValueFormula value1;
    ValueFormula value2;
    std::vector<StateRule> states1; // the first matching rule wins; else valid
    std::vector<StateRule> states2;
};

struct LoggedSensor {
    uint8_t number = 0;
    std::string model;
    std::string serial;
    std::string name;
    bool hasLabels = false;
    std::string labels[3];
    bool generated = false;
    RecordRule rule;
    std::vector<LoggedRecord> records; // when not generated
    // Counts restarts; part of the resume value so a download that spans a
    // restart is refused instead of mixing old and new data.
    uint16_t generation = 0;
    bool cleared = false;

    uint32_t count() const;
    LoggedRecord record(uint32_t index) const; // index < count()
    void restart();
};

enum class LabelMode { First, Every, Never };

// How the logger cuts a download into blocks. The resume position of the
// record with index i is positionBase + i*positionStride; the resume value
// is resumeToken + the sensor's generation.
struct BlockSettings {
    uint16_t maxRecords = 50;
    uint32_t positionBase = 0;
    uint32_t positionStride = 1;
    uint16_t resumeToken = 0;
};

struct LoggerModel {
    std::vector<LoggedSensor> sensors;
    LabelMode labelMode = LabelMode::First;
    BlockSettings block;
    bool protectedMode = false;

    LoggedSensor* find(uint8_t number);
};

} // namespace orb::sim
