/*
 * Turns fault options, each "NAME" or "NAME=VALUE", into a FaultPlan. Each text is split at its
 * first '=', and the name picks the plan field its value is checked for. Everything is parsed into
 * a local plan, which is moved into `out` only after every text succeeded, so a failure leaves
 * `out` as it was. Repeating a counted fault such as "busy" overwrites the earlier value, while
 * repeated silent, close or status faults are all kept.
 */
#include "sim/system_faults.h"

#include <charconv>
#include <limits>

namespace orb::sim {

namespace {

// Accepts only a non-empty text that from_chars reads to its last character; "12x" fails because
// `end` stops before the 'x'. A value too large for T also fails.
template <typename T>
bool number(const std::string& text, T& out)
{
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, ec] = std::from_chars(first, last, out);
    return !text.empty() && ec == std::errc() && end == last;
}

bool positive(const std::string& text, int& out)
{
    return number(text, out) && out > 0;
}

// "S" or "S:X", with the part after the colon optional.
bool servicePair(const std::string& text, uint16_t& service, std::string& after)
{
    // Without a colon, substr(0, npos) is the whole text and `after` stays empty. "303" gives
    // service 303, "303:2" gives service 303 with after "2", and "303:" is rejected because the
    // colon has nothing behind it.
    const std::size_t colon = text.find(':');
    after = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    return number(text.substr(0, colon), service) && (colon == std::string::npos || !after.empty());
}

} // namespace

bool parseFaults(const std::vector<std::string>& texts, FaultPlan& out, std::string& error)
{
    FaultPlan plan;
    for (const std::string& text : texts) {
        const std::size_t eq = text.find('=');
        const std::string name = text.substr(0, eq);
        // A bare name such as "busy" gets an empty value, which every branch rejects as a bad
        // value.
        const std::string value = eq == std::string::npos ? std::string() : text.substr(eq + 1);
        bool ok = false;
        std::string after;
        if (name == "busy") {
            ok = positive(value, plan.busyPolls);
        } else if (name == "drop-reply") {
            ok = positive(value, plan.dropReplyFrame);
        } else if (name == "wrong-reply") {
            ok = positive(value, plan.wrongReplyFrame);
        } else if (name == "refuse303") {
            ok = positive(value, plan.refuse303);
        } else if (name == "silent" || name == "close") {
            ServiceOccurrence f;
            // Without ":K" the occurrence keeps its default of 1, so "silent=303" silences the
            // first request of service 303.
            ok = servicePair(value, f.service, after) && (after.empty() || positive(after, f.occurrence));
            if (ok)
                (name == "silent" ? plan.silent : plan.close).push_back(f);
        } else if (name == "status") {
            ServiceStatus f;
            // The code is read into an int16_t, so a value outside that range fails. An explicit
            // code of 0 is rejected; without ":CODE" the default kSystemRefused stays.
            ok = servicePair(value, f.service, after) && (after.empty() || number(after, f.code)) && f.code != 0;
            if (ok)
                plan.status.push_back(f);
        } else {
            error = "unknown fault " + text;
            return false;
        }
        if (!ok) {
            error = "bad value in fault " + text;
            return false;
        }
    }
    out = std::move(plan);
    return true;
}

} // namespace orb::sim
