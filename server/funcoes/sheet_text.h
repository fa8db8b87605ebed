#pragma once

// Texts for files that a spreadsheet program opens (the purge archive, the grid exports).
// Document, user, printer and computer names come from whoever prints, so a text must never
// become a formula there, and a field must never split in two whatever the separator of the
// locale the file is opened in. Plain data, no widgets; every writer of such a file uses
// these, so the rule is the same in all of them.

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace olm {

// True when a spreadsheet would read the text as a formula or a number to compute: it
// starts with "=", "+", "-", "@", a tab or a CR.
bool startsLikeFormula(QStringView text);

// The text as a spreadsheet takes it for text: one apostrophe in front when it starts like
// a formula, or with an apostrophe itself (so that taking one leading apostrophe away always
// gives the text back, and a program that hides the mark shows the text as it was).
QString inertSheetText(const QString& text);

// A CSV field of a text in UTF-8: inert (above), and between double quotes, the quotes inside
// doubled, when it holds a separator of any common locale ("," ";" tab "|"), a quote, a CR or
// an LF, when it starts or ends with a blank (which a reader would trim), or when it is empty
// (so that an empty text stays apart from a missing value, which is written as nothing).
QByteArray csvTextField(const QString& text);

} // namespace olm
