// Fuzz target: the logger's replies (sensor list, block, restart) parse
// strictly within the bytes received, and what a block yields formats as
// CSV rows, whatever values the records carry.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tracepull/csv_format.h"
#include "tracepull/logger_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    for (uint8_t command : {orb::LoggerCommand::ReadBlock, orb::LoggerCommand::ListSensors,
                            orb::LoggerCommand::RestartLogging})
        orb::isReplyTo(data, size, command);

    orb::SensorListReply list;
    if (orb::parseSensorListReply(data, size, list) && list.entries.size() > list.announced)
        std::abort();

    orb::BlockReply block;
    if (orb::parseBlockReply(data, size, block)) {
        if (block.records.size() > block.recordCount)
            std::abort();
        std::string csv;
        orb::appendCsvRows(csv, block.records.data(), block.records.size(),
                           orb::RowLabels{block.labels[0], block.labels[1], block.labels[2]}, size & 1);
    }

    uint8_t status = 0;
    orb::parseRestartReply(data, size, status);
    return 0;
}
