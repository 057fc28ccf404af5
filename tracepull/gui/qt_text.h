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

// Sensor texts, paths: the bytes as the system or the file system gave them.
inline QString systemTextToQString(const std::string& text) { return toQString(utf8ToUtf16(text)); }

inline std::string toCoreString(const QString& text)
{
    return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<std::size_t>(text.size())));
}

} // namespace orb
