#pragma once

// The three spreadsheet writers behind writeSheet (sheet.h), each writing to an open device
// or file. Exposed for the tests and the benchmark, which look at each format on its own.

#include "sheet.h"

#include <QByteArray>
#include <QIODevice>

namespace olm {

// SYLK: CR LF records, "ID;P…" first and "E" last, one "C;Y<row>;X<col>;K<value>" record
// per cell that has a value. Numbers bare with "." as the decimal separator; texts in
// quotes as the grid shows them, ";" doubled, a line break as a blank; Windows-1252, with
// "?" for a character it lacks. Dates and times are texts, as the grid shows them.
void writeSylk(const SheetSource& sheet, QIODevice& out);

// CSV for the program's desktop conventions: UTF-8 with a byte order mark, ";" between
// fields, CR LF between rows, "," as the decimal separator, dates dd/MM/yyyy. Texts as
// csvTextField (sheet_text.h) writes them: one that a spreadsheet would take for a formula
// gets a leading apostrophe (document names come from the users' programs), and one that
// holds the separator of any locale is quoted; a number with a decimal comma is quoted too,
// and stays a number.
void writeCsv(const SheetSource& sheet, QIODevice& out);

// XLSX with real numbers, dates and times in the grid's formats; every text is a string
// cell, which a spreadsheet never computes. Writes to path (the library makes the file and
// its temporary files beside it by name: a folder of this account alone). Throws
// ExportError.
void writeXlsxFile(const SheetSource& sheet, const QString& path);

// Windows-1252 bytes of a text, "?" for each character outside it.
QByteArray toWindows1252(const QString& text);

} // namespace olm
