#pragma once

// One parsed line of the job spool file (a job record) and the job-row values the importer
// derives from it.

#include "job_store.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace olm {

// The text that stands for a missing text value.
inline const QString kNotDefined = QStringLiteral("Não Definido");

// Where a record's page count came from, as the collector on CUPS says in field 9. Records
// of the Windows spooler and of older collectors carry the print processor's parameters
// there (or "(null)"), which say nothing about the count: Other.
enum class PageSource {
    Other,
    Document, // counted in the document exactly; 0 is a real 0
    SpoolerCounters, // taken from cupsd's counters, the document could not be counted
    Unknown, // not known; the count is 0
};

// The marker of field 9 that names the source, and the source a field 9 text names.
QString pageSourceMarker(PageSource source);
PageSource pageSourceOf(const QString& parameters);

// The largest page count a job row holds (Print_Pages is a 32-bit signed column).
inline constexpr qint32 kMaxPages = 2147483647;

struct TOlm {
    qint32 pJob = 0;
    QString pPrinter, pMachine, pUser, pDocument, pNotify, pDataType, pPrintProcessor, pParameters, pDriver;
    qint32 pTotalPages = 0; // saturated at kMaxPages: a huge count is recorded, never refused
    PageSource pageSource = PageSource::Other; // from pParameters
    double pSize = 0;
    qint32 pPaperSize = 0, pPaperLength = 0, pPaperWidth = 0;
    QString pDuplex, pColor;
};

// Splits a line at every "|" (text after the last one is ignored) and converts the fields.
// Field 11 is read as an unsigned decimal of any length and saturated at kMaxPages.
// A line that no spooler's job can give - a field holding a control character, an empty
// printer or user - or whose field 1, 11, 12, 15, 16 or 17 is missing or not a number gives
// nullopt and the reason in *error ("field <n> (<what>) ...").
std::optional<TOlm> parseJobLine(const QString& line, QString* error = nullptr);

// The row a record becomes when imported at the given moment (the project is looked up
// separately, from the user).
JobRow jobRowFor(const TOlm& record, const QDateTime& importedAt);

} // namespace olm
