/*
 * Turns a sensor's description into the records a download serves. A listed sensor returns its
 * stored records. A generated one computes record i from the rule's start time and interval, its
 * two value formulas and its two lists of state rules. Restarting a sensor empties it and bumps
 * its generation, which the block command adds into its resume value.
 */
#include "sim/logger_data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orb::sim {

namespace {

// Fixed pseudo-random number in [-1, 1] for a record, so every download of
// a generated sensor gives the same values.
double scatter(uint32_t index, uint32_t seed)
{
    uint64_t x = (static_cast<uint64_t>(seed) << 32 | index) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    // Seed and index fill the high and low halves of one 64-bit value, so each seed gets its own
    // sequence. The top 53 bits divided by 2^52 lie in [0, 2), and subtracting 1 shifts that to
    // [-1, 1).
    return static_cast<double>(x >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// A formula may run past what a single-precision value holds; the logger
// stores the nearest value it can.
float toFloat(double v)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    // NaN has no nearest float, so it is stored as 0; infinities and out-of-range values clamp to
    // the largest finite float of their sign.
    if (std::isnan(v))
        return 0.0f;
    return static_cast<float>(std::clamp(v, -kMax, kMax));
}

uint8_t stateAt(const std::vector<StateRule>& rules, uint32_t index)
{
    for (const StateRule& r : rules) {
        // Example: every 10, at 3, length 2 marks records 3, 4, 13, 14 and so on; the first rule
        // that matches decides.
        const uint32_t phase = index % r.every;
        if (phase >= r.at && phase - r.at < r.length)
            return r.state;
    }
    return ValueState::Valid;
}

} // namespace

double ValueFormula::at(uint32_t index, uint32_t seed) const
{
    double v = base + step * index;
    if (period != 0)
        v += amplitude * std::sin(2 * std::numbers::pi * (index + phase) / period);
    if (noise != 0)
        v += noise * scatter(index, seed);
    return v;
}

uint32_t LoggedSensor::count() const
{
    if (cleared)
        return 0;
    return generated ? rule.count : static_cast<uint32_t>(records.size());
}

LoggedRecord LoggedSensor::record(uint32_t index) const
{
    if (!generated)
        return records[index];
    LoggedRecord r;
    // Plain 32-bit arithmetic; only the low 24 bits are kept when the record is encoded.
    r.minutes = rule.start + index * rule.interval;
    r.state1 = stateAt(rule.states1, index);
    r.state2 = stateAt(rule.states2, index);
    // Seeds 2n and 2n+1 give the two values of sensor n different noise sequences.
    r.value1 = toFloat(rule.value1.at(index, number * 2u));
    r.value2 = toFloat(rule.value2.at(index, number * 2u + 1));
    return r;
}

void LoggedSensor::restart()
{
    cleared = true;
    records.clear();
    ++generation;
}

LoggedSensor* LoggerModel::find(uint8_t number)
{
    for (LoggedSensor& s : sensors)
        if (s.number == number)
            return &s;
    return nullptr;
}

} // namespace orb::sim
