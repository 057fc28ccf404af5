// How the cores tell the user something: the GUI shows a message box, the
// command line prints to stderr. Called on whichever thread reports.
#pragma once
#include <string>

namespace orb {

enum class MessageIcon { None, Information, Exclamation, Error };

// The user-interface language a tool chose; Other is a language that is
// neither English nor German (some messages then show both).
enum class UiLanguage { English, German, Other };

class MessageSink {
public:
    virtual void showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text) = 0;
    virtual ~MessageSink() = default;
};

} // namespace orb
