#pragma once

// The report's pages to a PDF file or a printer, through the same page painter the preview
// uses. Both lay out every page first; `progress` hears each page number as it is laid out
// and again as it is drawn, for the status window.

#include <QString>
#include <functional>

class QPrinter;

namespace olm {

class ReportDocument;

enum class ReportStage { Generating, Printing };
using ReportProgress = std::function<void(ReportStage, int page)>;

// Writes the PDF to a temporary file beside `path` and puts it in place only when complete,
// so a failed run never leaves half a report under the name. Throws ReportError when the
// file cannot be written, ReportError or DbError from the layout.
void writeReportPdf(ReportDocument& document, const QString& path, const ReportProgress& progress = {});

// Prints the pages on the printer as set up: its queue and copies, and its page range when
// one was chosen (from/to, cut at the last page). Throws ReportError when the printer cannot
// be opened or the range starts after the last page.
void printReport(ReportDocument& document, QPrinter& printer, const ReportProgress& progress = {});

} // namespace olm
