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

struct TOlm {
    qint32 pJob = 0;
    QString pPrinter, pMachine, pUser, pDocument, pNotify, pDataType, pPrintProcessor, pParameters, pDriver;
    qint32 pTotalPages = 0;
    double pSize = 0;
    qint32 pPaperSize = 0, pPaperLength = 0, pPaperWidth = 0;
    QString pDuplex, pColor;
};

// Splits a line at every "|" (text after the last one is ignored) and converts the fields.
// A line that no spooler's job can give - a field holding a control character, an empty
// printer or user - or whose field 1, 11, 12, 15, 16 or 17 is missing or not a number gives
// nullopt and the reason in *error ("field <n> (<what>) ...").
std::optional<TOlm> parseJobLine(const QString& line, QString* error = nullptr);

// The row a record becomes when imported at the given moment (the project is looked up
// separately, from the user).
JobRow jobRowFor(const TOlm& record, const QDateTime& importedAt);

} // namespace olm
