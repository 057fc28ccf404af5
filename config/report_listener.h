// Where the report generator delivers its text: each finished section as a
// fragment, then the whole report once. Called on the report's own thread;
// the text is valid only during the call.
#pragma once
#include <string>

namespace orb {

class ReportListener {
public:
    virtual void onReportComplete(const std::u16string& text) = 0;
    virtual void onReportFragment(const std::u16string& text) = 0;
    // The report was given up because the connection to the system is gone
    // (or the stack was stopped): the read has failed. Return true to take
    // the failure; onReportComplete does not follow then. A listener that
    // returns false gets onReportComplete with the text written so far.
    virtual bool onReportFailed() { return false; }
    virtual ~ReportListener() = default;
};

} // namespace orb
