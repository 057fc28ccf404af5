// The download run behind "Start transfer": one new CSV file per selected
// sensor, block by block, with progress in the sensor list. Runs on the
// caller's thread (the dialog's worker); the callback tells the front end
// how far it is. The caller owns list, state and callback. A lost
// connection or a cancel ends the whole run: later sensors get no file.
#pragma once
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>
#include "tracepull/logger_client.h"
#include "tracepull/sensor_list.h"

namespace orb {

struct DownloadSettings {
    std::string folder;         // a missing final separator is added
    bool decimalComma = false;
};

class DownloadCallback {
public:
    virtual ~DownloadCallback() = default;
    // Wall-clock time for the header line of each file.
    virtual std::time_t currentTime() = 0;
    // The folder exists; the front end stores its settings and disables the
    // controls that could start another run.
    virtual void runStarting(const std::string& /*folderWithSeparator*/) {}
    virtual void rowChanged(std::size_t /*row*/) {}
    virtual void processPendingEvents() {}
    virtual void setWaitCursor(bool /*shown*/) {}
    virtual void runFinished() {}
};

enum class SensorOutcome {
    Complete,       // the last block arrived
    EndedEarly,     // a block request failed; the file holds what came before
    FileNotCreated, // skipped
    WriteFailed,    // the file could not be written in full
};

struct SensorDownload {
    std::size_t row = 0;
    std::string path; // empty when no file was created
    SensorOutcome outcome = SensorOutcome::Complete;
    int error = 0;    // errno when the file was not created or not written
};

struct DownloadResult {
    bool started = false;      // a row was selected and the folder was there
    bool folderFailed = false; // the folder could not be created
    bool connectionLost = false; // the run ended early: the connection failed
    bool cancelled = false;      // the run ended early: the user quit
    std::vector<SensorDownload> sensors;
    bool allComplete() const;
};

DownloadResult runDownload(LoggerSession& session, SensorList& list, TransferState& state,
                           const DownloadSettings& settings, DownloadCallback& callback);

// Appends the platform's path separator unless the folder ends with one.
std::string withFinalSeparator(std::string folder);
// Per sensor (number and "Model" text), its downloaded file with the
// highest counter in `folder`, named as the download names it; empty when
// there is none. The folder is read once for all of them.
struct SensorModel {
    uint8_t number = 0;
    std::string model;
};
std::vector<std::string> newestDownloads(const std::string& folder, const std::vector<SensorModel>& sensors);
// The count behind the first "/" of a "Number of values" text, else the
// whole text, as a decimal number (0 when unreadable).
uint32_t announcedValueCount(const std::string& valuesText);

} // namespace orb
