#pragma once

// The grid toolkit's own texts (navigators, the delete question, the locate, filter and
// record-view dialogs, their OK and Cancel) in three language sets. One set is in force at a
// time, the Portuguese one until the interface language is set; a dialog takes the set in
// force when it opens, a navigator when it is retranslated, a date picker's calendar whenever
// it is shown. GUI thread only.

#include "navigator_texts.h"

#include <QLocale>
#include <QString>

class QAbstractButton;
class QCalendarWidget;

namespace olm {

struct GridLanguageTexts {
    QString code; // "pt_BR", "es", "en"
    NavigatorTexts navigator; // the master-data grids' navigator and delete question
    // The record view's navigator, in button order.
    QString first, prior, next, last, edit, post, cancelEdit, refresh, priorPage, nextPage;
    QString recordViewCaption, editing;
    QString discardChanges; // asked when an edited row would be left
    // Locate.
    QString locateCaption, locateValue, locateField, locateMatch, locateExact, locateBeginning, locateAnywhere,
        caseSensitive, locateFirst, locateNext, locateNoMatch;
    // Filter.
    QString filterCaption, filterFields, filterMatch, filterExact, filterBeginning, filterAnywhere, filterCriterion,
        filterByValue, filterByRange, filterValue, filterMinimum, filterMaximum, filterHelp, filterInUse,
        filterClearAll;
    // A criterion that cannot be read for its field: "%1" the field's title, "%2" the value.
    QString filterInvalid;
    QString ok, cancel, close;
    bool okCancelPictures = true;
    // The month calendar of the date pickers: its month names and its day names, both
    // taken from the language's locale.
    QLocale calendar;
};

// The set of a language; nullptr for a code outside the three (compared exactly).
const GridLanguageTexts* gridLanguageTexts(const QString& code);

// Puts the set of a language in force; a code outside the three changes nothing. From the
// first call on, every calendar shown in the program names its months and days in the set
// in force.
void connectGridLanguage(const QString& code);
const GridLanguageTexts& connectedGridTexts();

// An OK or Cancel button of a grid dialog as the set in force has it: its caption, with or
// without its picture.
void applyOkButton(QAbstractButton* button);
void applyCancelButton(QAbstractButton* button);
// A calendar's month and day names as the set in force has them.
void applyCalendar(QCalendarWidget* calendar);

} // namespace olm
