#pragma once

// The built-in texts of the dialog layer: the caption of each kind of message box and the
// labels of its buttons, as every box of the program takes them when it opens. Each text
// is a static record of this module that lives for the whole run, and a reference to it is
// its address. The records start with the toolkit's English wording; ChangeResourceString
// (funcoes.h) makes one read as another text for the rest of the run.

#include <QString>

namespace olm {

enum class StandardText {
    WarningCaption,
    ErrorCaption,
    InformationCaption,
    ConfirmationCaption,
    Yes,
    No,
    Ok,
    Cancel,
    Help,
    NoHelpText, // shown when a help topic does not exist
    HelpCaption,
    Abort,
    Retry,
    Ignore,
    All,
    NoToAll,
    YesToAll,
    Close,
};

inline constexpr int kStandardTextCount = static_cast<int>(StandardText::Close) + 1;

// One built-in text. Only this module makes them; callers hold their addresses.
struct ResourceText {
    StandardText slot;
    const char* builtIn; // UTF-8; button labels keep their "&" accelerator marks
};

// The record of a slot.
const ResourceText* resourceText(StandardText slot);

// What the text reads as now: the last replacement, else the built-in wording. A reference
// that is not one of this module's records reads as the empty text. Safe on any thread.
QString LoadResourceText(const ResourceText* text);

} // namespace olm
