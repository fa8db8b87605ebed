#pragma once

// The texts the dialog layer puts on message boxes (the caption of each kind of box and the
// button labels) in the program's three languages. The language at start and every switch
// make the dialog layer's built-in texts (resource_texts.h) read as the language's for the
// rest of the run; a language outside the three leaves them as they were.

#include "resource_texts.h"

#include <QString>
#include <optional>

namespace olm {

// The text of a slot in a language ("pt_BR", "es", "en", compared exactly) as the program
// ships it; nullopt for a language without texts of its own. Button labels keep their "&"
// accelerator marks.
std::optional<QString> standardText(StandardText slot, const QString& language);

// Section and key of a slot's text in the message file (ReadDialogText).
QString standardTextSection();
QString standardTextKey(StandardText slot);

// For "pt_BR", "es" or "en": replaces every one of the dialog layer's texts, in slot order,
// by the message file's text of the language in force (the file's "Dialogos" section; an
// entry missing there, or empty, gives the shipped text of standardText, since a box with
// a blank button cannot be answered). English is replaced as well, so that switching back
// to it restores its texts within the run. Any other code changes nothing and gives false.
// GUI thread.
bool translateStandardTexts(const QString& language);

} // namespace olm
