// Fuzz target: Tracepull's exchanges with the logger behind a scripted port:
// the sensor list, a download run of the selected sensors block by block into
// CSV files, and the restart of logging. Each request takes the next answer
// from the input: a flag byte, a two-byte length and the message. Flag bit 0
// gives the message the reply start of the request (so that it is taken as
// the reply), bit 1 sends nothing (the wait runs out on the virtual clock),
// bit 2 fails the connection afterwards, bit 3 puts a stray message first,
// bit 4 has the user quit.
// The first input byte picks which listed sensors are selected and the
// language, the second the decimal separator.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "tracepull/download_run.h"
#include "tracepull/logger_client.h"
#include "tracepull/message_port.h"

namespace {

class ScriptedPort final : public orb::MessagePort {
public:
    explicit ScriptedPort(fuzz::Input& in) : in_(in) {}
    bool send(const uint8_t* bytes, uint16_t length) override
    {
        if (failed_)
            return false;
        if (in_.empty()) {
            failed_ = true; // the script ran out: the peer closed
            return true;
        }
        const uint8_t flags = in_.u8();
        const uint8_t* message = nullptr;
        const size_t n = in_.take(in_.u16(), message);
        if (flags & 8)
            inbox_.emplace_back(message, message + n / 2);
        if (!(flags & 2)) {
            std::vector<uint8_t> reply(message, message + n);
            if ((flags & 1) && reply.size() >= 2 && length >= 2) {
                reply[0] = 0;
                reply[1] = bytes[1];
            }
            inbox_.push_back(std::move(reply));
        }
        if (flags & 4)
            failed_ = true;
        if (flags & 16)
            cancelled->store(true); // the user quits
        return true;
    }
    bool receive(uint8_t* buffer, uint32_t& length) override
    {
        if (inbox_.empty())
            return false;
        const std::vector<uint8_t>& m = inbox_.front();
        length = static_cast<uint32_t>(std::min<size_t>(m.size(), orb::kMaxPortMessage));
        if (length > 0)
            std::memcpy(buffer, m.data(), length);
        inbox_.pop_front();
        return true;
    }
    bool waitForMessage(uint32_t timeoutMs) override
    {
        if (!inbox_.empty() || failed_)
            return true;
        // Nothing arrives later than now: let the time-out pass at once.
        platform::VirtualClock::advance(timeoutMs);
        return false;
    }
    bool hasFailed() const override { return failed_; }
    std::atomic<bool>* cancelled = nullptr;

private:
    fuzz::Input& in_;
    std::deque<std::vector<uint8_t>> inbox_;
    bool failed_ = false;
};

class NullSink final : public orb::MessageSink {
public:
    void showMessage(orb::MessageIcon, const std::u16string&, const std::u16string&) override {}
};

class FixedTime final : public orb::DownloadCallback {
public:
    std::time_t currentTime() override { return 1765616700; }
};

const std::string& folder()
{
    // In memory where there is such a folder: the files are written per input.
    static const std::string f = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/orb-download-fuzz-") +
                                 std::to_string(::getpid());
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    static const bool clock = [] {
        platform::VirtualClock::install(platform::VirtualClock::Mode::Manual);
        return true;
    }();
    (void)clock;
    fuzz::Input in(data, size);
    const uint8_t selection = in.u8();
    const uint8_t options = in.u8();

    ScriptedPort port(in);
    std::atomic<bool> cancelled{false};
    port.cancelled = &cancelled;
    NullSink sink;
    orb::LoggerSession session;
    session.port = &port;
    session.sink = &sink;
    session.cancelled = &cancelled;
    session.language = (selection & 0x80) ? orb::UiLanguage::German : orb::UiLanguage::English;
    session.peer = "127.0.0.1:21373";
    session.waiting = [](orb::Waiting, const std::string&) {};

    orb::SensorList list;
    if (orb::listSensors(session, list)) {
        std::vector<uint8_t> numbers;
        for (size_t i = 0; i < list.rows.size(); ++i) {
            // The run reserves room for the announced rows up front (up to a
            // million, measured by the benchmarks); four characters of the
            // count keep each input fast and odd texts odd.
            std::string& values = list.rows[i].column(orb::SensorColumn::Values);
            values.resize(std::min<size_t>(values.size(), 4));
            list.rows[i].selected = i < 8 ? (selection >> i & 1) != 0 : false;
            if (list.rows[i].selected)
                numbers.push_back(list.rows[i].sensorNumber);
        }
        orb::TransferState state;
        orb::DownloadSettings settings;
        settings.folder = folder();
        settings.decimalComma = (options & 1) != 0;
        FixedTime callback;
        const orb::DownloadResult result = orb::runDownload(session, list, state, settings, callback);
        for (const orb::SensorDownload& done : result.sensors)
            if (!done.path.empty())
                ::unlink(done.path.c_str());
        orb::restartLogging(session, numbers);
    }
    return 0;
}
