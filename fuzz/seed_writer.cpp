// Writes the seeds of the targets whose inputs are service replies (the
// report and the configuration read): orbsim's own services, with its
// built-in system, answer the tools' requests in process, and each answer is
// kept in the scripted client's format. Also orbsim's built-in scenario as
// the scenario reader's seed.
//   seed_writer CORPUS_DIR
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/report_generator.h"
#include "config/service_client.h"
#include "fieldbus/parameter_record.h"
#include "setkeep/config_transfer.h"
#include "sim/link_port.h"
#include "sim/scenario.h"
#include "sim/system_record.h"
#include "sim/system_services.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out one reply the way the scripted client reads it: the status byte, the length in two
// bytes with the high byte first, then the encoding; a 300-byte record starts 0x00 0x01 0x2C when
// its status is 0.
void putChunk(Bytes& out, uint8_t status, const Bytes& record)
{
    out.push_back(status);
    out.push_back(static_cast<uint8_t>(record.size() >> 8));
    out.push_back(static_cast<uint8_t>(record.size()));
    out.insert(out.end(), record.begin(), record.end());
}

// When encode yields no bytes the result is empty, and std::free gets null, so only a buffer
// encode produced is released.
Bytes encoded(const orb::ParameterRecord& record)
{
    uint8_t* bytes = nullptr;
    const int n = orb::encode(record, &bytes);
    Bytes out;
    if (n > 0)
        out.assign(bytes, bytes + n);
    std::free(n > 0 ? bytes : nullptr);
    return out;
}

// Asks orbsim's services and records every answer.
class RecordingClient final : public orb::ServiceClient {
public:
    RecordingClient(orb::sim::SystemServices& services, Bytes& out) : services_(services), out_(out) {}
    // Passes the tool's request through its own encoding and orbsim's decoder, with source 2, lets
    // orbsim's services answer, and records that answer as one chunk before decoding it into the
    // tool's reply.
    int requestWithReply(const orb::ParameterRecord& request, orb::ParameterRecord& reply, uint32_t) override
    {
        orb::sim::ServiceRequest r;
        r.object = static_cast<uint16_t>(request.object);
        r.source = 2;
        r.service = static_cast<uint16_t>(request.service);
        r.encoded = encoded(request);
        orb::sim::decodeRecord(r.encoded.data(), r.encoded.size(), r.record);
        const orb::sim::ServiceAnswer a = services_.handle(r);
        reply = orb::ParameterRecord{};
        if (a.disposition != orb::sim::ServiceAnswer::Disposition::Answer) {
            // Any disposition other than Answer is kept as status 0xF0 with no record, which the
            // scripted client turns into an undelivered reply that is not a lost connection.
            putChunk(out_, 0xF0, {});
            return 0;
        }
        Bytes bytes;
        orb::sim::encodeRecord(a.record, bytes);
        // Every nonzero service status collapses to 0x80; the scripted client hands the byte on as
        // the reply status, so the replay sees the same value as this run.
        const uint8_t status = a.status == 0 ? 0 : 0x80;
        putChunk(out_, status, bytes);
        // The reply is decoded from the very bytes just recorded, so the tool here sees what the
        // fuzz target will decode later.
        orb::decode(reply, bytes.data(), static_cast<int>(bytes.size()));
        reply.object = request.object;
        reply.service = request.service;
        reply.status = status;
        return 1;
    }
    int requestWithoutReply(const orb::ParameterRecord&, uint32_t) override { return 1; }
    void releaseReply(orb::ParameterRecord& reply) override { orb::freeLists(reply); }

private:
    orb::sim::SystemServices& services_;
    Bytes& out_;
};

// Collects the configuration records the read reports, each stored encoded so it can be both
// written into the report seed and decoded again for the generator.
class Records final : public orb::RecordSink {
public:
    void addSensorRecord(const orb::ParameterRecord& r) override { sensors.push_back(encoded(r)); }
    void addOutputRecord(const orb::ParameterRecord& r) override { outputs.push_back(encoded(r)); }
    std::vector<Bytes> sensors, outputs;
};

// Every transfer outcome is ignored; only the recorded answers matter for the seeds.
class Quiet final : public orb::TransferCallback {
public:
    void onWriteFailed() override {}
    void onWriteDone() override {}
    void onReadFailed() override {}
    void onImageRead(const uint8_t*, size_t) override {}
};

void save(const std::string& path, const Bytes& bytes)
{
    // The target's directory under the corpus is created first, so the file can be opened there.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_writer CORPUS_DIR\n");
        return 2;
    }
    const std::string corpus = argv[1];
    orb::sim::SystemScenario scenario;
    std::string error;
    // A parse failure of the built-in system stops the program before any seed is written.
    if (!orb::sim::parseSystemScenario(orb::sim::defaultSystemScenario(), scenario, error)) {
        std::fprintf(stderr, "seed_writer: %s\n", error.c_str());
        return 1;
    }
    // Services built with a default-constructed fault plan.
    orb::sim::SystemServices services(scenario, orb::sim::FaultPlan{});

    // The configuration read: the answers to 302, after the read-side flag.
    Bytes read = {1};
    // Each answer of the read is appended after the flag byte already in the buffer.
    RecordingClient readClient(services, read);
    orb::ConfigTransfer transfer(readClient, [] { return true; });
    Records records;
    Quiet quiet;
    transfer.setCallback(&quiet);
    transfer.setReportSink(&records);
    // Drives the whole read through the recording client: the answers go into the read buffer and
    // the configuration records into the records collector.
    transfer.runRead();
    save(corpus + "/image_write_fuzz/read-default-system", read);

    // The report: language (English), the configuration records, then the
    // answers in the order the generator asks.
    const size_t sensors = std::min<size_t>(records.sensors.size(), 15);
    // The report target takes the two counts as nibbles of one byte, so each is capped at 15; 3
    // sensors and 20 outputs give 3 << 4 | 15 = 0x3F.
    const size_t outputs = std::min<size_t>(records.outputs.size(), 15);
    // The first byte 1 selects the language at index 1 of the report target's table.
    Bytes report = {1, static_cast<uint8_t>(sensors << 4 | outputs)};
    for (size_t i = 0; i < sensors; ++i)
        putChunk(report, 0, records.sensors[i]);
    for (size_t i = 0; i < outputs; ++i)
        putChunk(report, 0, records.outputs[i]);
    RecordingClient reportClient(services, report);
    orb::ReportGenerator generator(reportClient, [] { return orb::LocalDateTime{2026, 12, 13, 9, 5}; });
    // Each record is decoded back and its lists freed after adding, the same sequence the report
    // target follows.
    for (const Bytes& r : records.sensors) {
        orb::ParameterRecord p;
        orb::decode(p, r.data(), static_cast<int>(r.size()));
        generator.addSensorRecord(p);
        orb::freeLists(p);
    }
    for (const Bytes& r : records.outputs) {
        orb::ParameterRecord p;
        orb::decode(p, r.data(), static_cast<int>(r.size()));
        generator.addOutputRecord(p);
        orb::freeLists(p);
    }
    // A start that returns 1 has a worker running; waiting for it makes sure every answer is
    // recorded before the seed is saved.
    if (generator.start() == 1)
        generator.waitForWorker();
    save(corpus + "/report_fuzz/report-default-system", report);
    // orbsim's scenario: its built-in logger and system sections.
    nlohmann::json whole = orb::sim::defaultScenario();
    // The system section is added under "system", the key the scenario target checks before it
    // parses that section.
    whole["system"] = orb::sim::defaultSystemScenario();
    // One of each kind of fault, as a scenario's fault plan names them.
    whole["faults"] = {{"busy", 2},          {"drop-reply", 7},        {"wrong-reply", 9},
                       {"refuse303", 3},     {"silent", "610:2"},      {"close", "280"},
                       {"status", "312:-5"}, {"logger-split", 40},     {"logger-status-block", "20@2"},
                       {"logger-wrong-first", true}, {"logger-short-list", false}};
    // The scenario is dumped as JSON text, the form the scenario target writes into its in-memory
    // file.
    const std::string text = whole.dump();
    save(corpus + "/scenario_fuzz/default-scenario", Bytes(text.begin(), text.end()));

    std::printf("seed_writer: %zu bytes of read answers, %zu bytes of report answers\n", read.size(), report.size());
    return 0;
}
