/*
 * Downloads each selected sensor of the list into its own new CSV file in one folder. runDownload
 * checks the selection and the folder, then resets the shared TransferState. For each sensor it
 * creates a numbered file, fills state.csvText block by block through readBlock, writes the text
 * in one call and records a SensorDownload. Progress goes into the row's Values column as
 * "received/announced", and the callback gets time for events between blocks. A lost connection or
 * a cancel ends the loop; newestDownloads finds each sensor's highest-numbered file, and
 * announcedValueCount reads the announced count.
 */
#include "tracepull/download_run.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>
#include "platform/c_format.h"
#include "platform/file.h"
#include "tracepull/csv_format.h"
#include "tracepull/texts.h"

namespace orb {
namespace {

constexpr char kPathSeparator = '/';
// Bytes reserved per announced row; together with kReservedRowsCap this bounds the reservation for
// one sensor at 64 MiB.
constexpr std::size_t kReservedRowBytes = 64;
// A count from the wire above 1,048,576 rows is reserved as that many, so a wrong count cannot ask
// for a huge buffer.
constexpr std::size_t kReservedRowsCap = 1u << 20;

// Creates the first free name with counter 1, 2, ...; a file that appeared
// since we looked is never overwritten. On failure `path` is the name that
// could not be created and `error` says why.
bool createNumberedFile(platform::OutputFile& file, const std::string& folder, const std::string& stem,
                        std::string& path, int& error)
{
    error = EEXIST;
    // The first name that createNew makes is taken, gaps included: with counters 1 and 3 present
    // the new file gets 2, with 1 and 2 present it gets 3.
    for (unsigned counter = 1; counter != UINT_MAX; ++counter) {
        path = csvFilePath(folder, stem, counter);
        const platform::OutputFile::Open opened = file.createNew(path);
        if (opened == platform::OutputFile::Open::Created)
            return true;
        error = file.error();
        // Any failure other than Exists stops the search at once, leaving that name in path and
        // the file's error in error.
        if (opened != platform::OutputFile::Open::Exists)
            break;
    }
    return false;
}

void tell(LoggerSession& session, MessageIcon icon, const std::u16string& message)
{
    if (session.sink)
        session.sink->showMessage(icon, std::u16string(kProgramName), message);
}

void showProgress(SensorList& list, std::size_t index, const TransferState& state, uint32_t announced,
                  DownloadCallback& callback)
{
    // "%u/%u", without printf: it is made per block.
    char text[24];
    // Each to_chars call may use at most 10 characters, so at most 21 of the 24 bytes are written;
    // 250 received of 4000 gives "250/4000".
    char* end = std::to_chars(text, text + 10, state.valuesReceived).ptr;
    *end++ = '/';
    end = std::to_chars(end, end + 10, announced).ptr;
    list.rows[index].column(SensorColumn::Values).assign(text, end);
    callback.rowChanged(index);
}

} // namespace

bool DownloadResult::allComplete() const
{
    // A run that never started or ended early is never complete; otherwise every recorded sensor
    // must have the Complete outcome.
    if (!started || connectionLost || cancelled)
        return false;
    for (const SensorDownload& s : sensors)
        if (s.outcome != SensorOutcome::Complete)
            return false;
    return true;
}

std::string withFinalSeparator(std::string folder)
{
    // An empty folder gives "/", "data" gives "data/", and "data/" is returned unchanged.
    if (folder.empty() || folder.back() != kPathSeparator)
        folder.push_back(kPathSeparator);
    return folder;
}

std::vector<std::string> newestDownloads(const std::string& folder, const std::vector<SensorModel>& sensors)
{
    const std::string dir = withFinalSeparator(folder);
    std::vector<std::string> stems;
    for (const SensorModel& s : sensors)
        stems.push_back(csvFileStem(s.number, s.model));
    std::vector<std::string> newest(sensors.size());
    std::vector<unsigned long long> counters(sensors.size(), 0);
    std::error_code error;
    // The error-code overloads turn a missing or unreadable folder into all-empty results instead
    // of an exception; an error while stepping ends the scan with what was found so far.
    std::filesystem::directory_iterator it(dir, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        for (std::size_t i = 0; i < stems.size(); ++i) {
            const std::string& stem = stems[i];
            // stem, at least three digits, ".csv"
            if (name.size() < stem.size() + 7 || name.compare(0, stem.size(), stem) != 0
                || name.compare(name.size() - 4, 4, ".csv") != 0)
                continue;
            // The digits lie between the stem and ".csv"; from_chars must consume all of them, so
            // a sign, a letter or an overflow skips the name, while stem + "007.csv" gives counter
            // 7.
            const std::string_view digits(name.data() + stem.size(), name.size() - stem.size() - 4);
            unsigned long long counter = 0;
            auto res = std::from_chars(digits.data(), digits.data() + digits.size(), counter);
            // Only a higher counter replaces the one kept; counters start at 0, so a counter of 0
            // is never taken, and for equal counters such as "007" and "0007" the first one seen
            // stays.
            if (res.ec != std::errc{} || res.ptr != digits.data() + digits.size() || counter <= counters[i])
                continue;
            std::error_code typeError;
            // Only regular files count: a folder with a matching name, or one whose type check
            // fails, is skipped.
            if (!it->is_regular_file(typeError))
                continue;
            counters[i] = counter;
            newest[i] = dir + name;
        }
    }
    return newest;
}

uint32_t announcedValueCount(const std::string& valuesText)
{
    const auto slash = valuesText.find('/');
    // "120/4000" parses "4000", and text without a slash is parsed whole. from_chars stops at the
    // first non-digit, so "4000 values" gives 4000, while an empty or overflowing number gives 0.
    const char* first = valuesText.data() + (slash == std::string::npos ? 0 : slash + 1);
    const char* last = valuesText.data() + valuesText.size();
    uint32_t value = 0;
    if (std::from_chars(first, last, value).ec != std::errc{})
        return 0;
    return value;
}

DownloadResult runDownload(LoggerSession& session, SensorList& list, TransferState& state,
                           const DownloadSettings& settings, DownloadCallback& callback)
{
    DownloadResult result;
    bool anySelected = false;
    for (const SensorRow& row : list.rows)
        anySelected = anySelected || row.selected;
    // With nothing selected the result has started false and no sensors, and the callback is not
    // called.
    if (!anySelected)
        return result;

    const std::string folder = withFinalSeparator(settings.folder);
    // A folder that cannot be made ends the run before any file is created, with folderFailed set
    // and one message.
    if (!platform::makeFolder(folder)) {
        result.folderFailed = true;
        tell(session, MessageIcon::Exclamation,
             withText(text(session.language, Text::CannotCreateFolder), utf8ToUtf16(folder)));
        return result;
    }
    result.started = true;
    // Labels of an earlier run belong to other data.
    state = TransferState{};
    // Set after the reset, which would otherwise overwrite it.
    state.decimalComma = settings.decimalComma;
    callback.runStarting(folder);

    for (std::size_t i = 0; i < list.rows.size(); ++i) {
        if (!list.rows[i].selected)
            continue;
        // Quit between two sensors: nothing more is asked for, so no file.
        if (!session.port || session.isCancelled())
            break;
        // A connection that failed before the run (or after an earlier one)
        // cannot serve any sensor: say so once instead of creating files.
        if (session.port->hasFailed()) {
            result.connectionLost = true;
            FailureDetail detail;
            detail.peer = session.peer;
            // The number handed to withNumber is 0 here; after a loss inside a sensor it is that
            // sensor's retry count.
            tell(session, MessageIcon::Error,
                 withNumber(text(session.language, Text::DownloadAborted), 0) + u"\n"
                     + failureText(session.language, Failure::ConnectionLost, detail));
            break;
        }
        const uint8_t sensorNumber = list.rows[i].sensorNumber;
        // This is read before showProgress overwrites the Values text with "received/announced".
        // On a later run the part after the slash is parsed, so the announced count is kept.
        const uint32_t announced = announcedValueCount(list.rows[i].column(SensorColumn::Values));

        SensorDownload done;
        done.row = i;
        platform::OutputFile file;
        // On failure done.path holds the name that was tried; it goes into the message and is then
        // cleared, so the record shows no path.
        if (!createNumberedFile(file, folder, csvFileStem(sensorNumber, list.rows[i].column(SensorColumn::Model)),
                                done.path, done.error)) {
            done.outcome = SensorOutcome::FileNotCreated;
            // The text alone would not say which file, nor why.
            tell(session, MessageIcon::None,
                 std::u16string(text(session.language, Text::CannotCreateFile)) + u"\n" +
                     utf8ToUtf16(done.path + ": " + platform::systemErrorText(done.error)));
            done.path.clear();
            result.sensors.push_back(std::move(done));
            continue;
        }
        // Pending events are handled before the wait cursor is shown for the transfer.
        callback.processPendingEvents();
        callback.setWaitCursor(true);

        const SensorRow& row = list.rows[i];
        state.csvText.clear();
        // Room for the rows announced (a size of a plain row and its labels;
        // a count from the wire is capped), so that a long sensor is not
        // copied over and over as its text grows.
        state.csvText.reserve(std::min<std::size_t>(announced, kReservedRowsCap) * kReservedRowBytes);
        state.csvText += csvHeader(sensorNumber, row.column(SensorColumn::Model), row.column(SensorColumn::Name),
                                  row.column(SensorColumn::Serial), localCalendarTime(callback.currentTime()));
        // The per-sensor counters restart so that each sensor is read from its first value;
        // retryCount feeds the lost-connection message below.
        state.sensorNumber = sensorNumber;
        state.valuesReceived = 0;
        state.storedValue = 0;
        state.resumePosition = 0;
        state.resumeValue = 0;
        state.retryCount = 0;
        state.lastBlock = false;

        bool complete = false;
        // Each pass shows progress, lets the front end handle events with the normal cursor and
        // then reads one block. A failed read leaves complete false, and the last block sets it.
        for (;;) {
            showProgress(list, i, state, announced, callback);
            callback.setWaitCursor(false);
            callback.processPendingEvents();
            callback.setWaitCursor(true);
            if (!readBlock(session, state))
                break;
            if (state.lastBlock) {
                complete = true;
                break;
            }
        }
        // Shows the count reached after the final block or the failed read.
        showProgress(list, i, state, announced, callback);
        done.outcome = complete ? SensorOutcome::Complete : SensorOutcome::EndedEarly;
        // The text is written even when the sensor ended early, so the file keeps what arrived; a
        // write error then overrides the outcome with WriteFailed.
        file.writeAndClose(state.csvText);
        done.error = file.error();
        if (done.error != 0)
            done.outcome = SensorOutcome::WriteFailed;
        state.csvText.clear();
        // shrink_to_fit frees the buffer reserved for a long sensor before the next sensor and
        // after the run.
        state.csvText.shrink_to_fit();
        callback.setWaitCursor(false);
        result.sensors.push_back(std::move(done));
        // Without a connection no later sensor can be asked for: the run
        // ends here, with one message, and leaves no empty files behind.
        if (session.lastEnd == ExchangeEnd::ConnectionLost) {
            result.connectionLost = true;
            FailureDetail detail;
            detail.peer = session.peer;
            // The shown number is one above sensorNumber: 0 gives "S01", 11 gives "S12".
            detail.sensor = platform::formatC("S%02u", sensorNumber + 1u);
            detail.saved = state.valuesReceived;
            tell(session, MessageIcon::Error,
                 withNumber(text(session.language, Text::DownloadAborted), state.retryCount) + u"\n"
                     + failureText(session.language, Failure::ConnectionLostInSensor, detail));
            break;
        }
        if (session.lastEnd == ExchangeEnd::Cancelled) {
            // A cancel inside a sensor keeps that sensor's file with what arrived and stops before
            // the next sensor.
            result.cancelled = true;
            break;
        }
    }
    // Reached on every path after the folder check, including each break out of the loop.
    callback.runFinished();
    return result;
}

} // namespace orb
