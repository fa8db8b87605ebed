#pragma once

// The texts the toolkit itself puts on message boxes: the caption of each kind of box and
// the button labels. The program replaces them by the interface language's for the whole
// run. One row per language; a language without a row leaves the texts as they were.

#include <QString>
#include <optional>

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

// The text of a slot in a language ("pt_BR", "es", "en", compared exactly); nullopt for a
// language without texts of its own. Button labels keep their "&" accelerator marks.
std::optional<QString> standardText(StandardText slot, const QString& language);

bool hasStandardTexts(const QString& language);

// The language whose texts the toolkit shows before any is chosen: its own, English.
QString builtInStandardTextsLanguage();

} // namespace olm
