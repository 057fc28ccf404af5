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
    virtual ~ReportListener() = default;
};

} // namespace orb
