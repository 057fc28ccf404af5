// printf-style formatting and number parsing in the "C" locale whatever the
// process locale is, so a German desktop never turns 2.5 into 2,5 on the wire,
// in a file or in a report. Any thread.
#pragma once
#include <cstdarg>
#include <string>

namespace platform {

// Like snprintf into a std::string, with the C locale's conventions.
std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformatC(const char* format, va_list args);

// strtol/strtod in the C locale. `end` receives the first unread character.
long parseLongC(const char* text, const char** end);
double parseDoubleC(const char* text, const char** end);

// The system's reason for an errno value as the C locale words it
// ("No such file or directory"), for messages that scripts may match.
std::string systemErrorText(int error);

} // namespace platform
