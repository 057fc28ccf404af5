// How the transfer workers hand their outcome to the view (or the command
// line). Called on the worker's thread; implementations only post the result
// on to their own thread.
#pragma once
#include <cstddef>
#include <cstdint>

namespace orb {

class TransferCallback {
public:
    // Records read or written so far, after each one.
    virtual void onRecordDone(int /*count*/) {}
    virtual void onWriteFailed() = 0;
    virtual void onWriteDone() = 0;
    virtual void onReadFailed() = 0;
    // The whole image of a successful read; the bytes are valid during the call.
    virtual void onImageRead(const uint8_t* bytes, size_t length) = 0;
    virtual ~TransferCallback() = default;
};

// Where the read hands sensor (kind 1) and output (kind 2) records on the
// way: the report generator. Called on the read worker's thread.
class RecordSink {
public:
    virtual void addSensorRecord(const struct ParameterRecord& record) = 0;
    virtual void addOutputRecord(const struct ParameterRecord& record) = 0;
    virtual ~RecordSink() = default;
};

} // namespace orb
