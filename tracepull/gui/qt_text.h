// Where the dialog's texts change form: the core's UTF-16 texts and the
// system's 8-bit texts to QString, and what the user typed back to the
// core's UTF-8 strings. Any thread; plain values.
#pragma once
#include <QString>
#include <string>
#include <string_view>
#include "tracepull/texts.h"

namespace orb {

inline QString toQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Paths and typed texts: UTF-8 as the file system and the core keep them.
inline QString systemTextToQString(const std::string& text) { return toQString(utf8ToUtf16(text)); }

// A sensor list cell: the system's 8-bit text in its own code page.
inline QString sensorTextToQString(const std::string& text) { return toQString(sensorTextToUnicode(text)); }

inline std::string toCoreString(const QString& text)
{
    return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<std::size_t>(text.size())));
}

} // namespace orb
