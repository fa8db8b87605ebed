#include "report_output.h"

#include "file_aside.h"
#include "report_document.h"

#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace olm {

namespace {

// The pages first..last (0-based) one after another on any paged device; the device is set to
// the page's paper before its page begins.
template <typename Device>
void paintPages(
    ReportDocument& document, Device& device, QPainter& painter, int first, int last, const ReportProgress& progress)
{
    for (int i = first; i <= last; ++i) {
        if (i > first) {
            device.setPageLayout(document.page(i).layout);
            device.newPage();
        }
        if (progress)
            progress(ReportStage::Printing, i + 1);
        document.paintPage(painter, i, QRectF(0, 0, device.width(), device.height()));
    }
}

} // namespace

void writeReportPdf(ReportDocument& document, const QString& path, const ReportProgress& progress)
{
    document.pageCount([&progress](int page) {
        if (progress)
            progress(ReportStage::Generating, page);
    });
    // Written beside the file and moved into place: the user may have chosen the group's
    // report folder, where a name may be a link another member planted.
    try {
        replaceFileAside(path, [&](QIODevice& file) {
            QPdfWriter writer(&file);
            writer.setCreator(QStringLiteral("OlmPrintServer"));
            writer.setTitle(document.reportName());
            writer.setResolution(300);
            writer.setPageLayout(document.page(0).layout);
            QPainter painter;
            if (!painter.begin(&writer))
                throw ReportError(path + QStringLiteral(": o PDF não pode ser gravado"));
            paintPages(document, writer, painter, 0, document.pageCount() - 1, progress);
            painter.end();
        });
    } catch (const FileAsideError& error) {
        throw ReportError(path + QStringLiteral(": o PDF não pode ser gravado: ") + error.reason());
    }
}

void printReport(ReportDocument& document, QPrinter& printer, const ReportProgress& progress)
{
    const int pages = document.pageCount([&progress](int page) {
        if (progress)
            progress(ReportStage::Generating, page);
    });
    int first = 0;
    int last = pages - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        if (printer.fromPage() > pages)
            throw ReportError(QStringLiteral("O relatório tem %1 página(s); a página %2 não pode ser impressa")
                                  .arg(pages)
                                  .arg(printer.fromPage()));
        first = printer.fromPage() - 1;
        last = printer.toPage() > 0 ? qMin(printer.toPage(), pages) - 1 : last;
    }
    printer.setFullPage(true);
    printer.setPageLayout(document.page(first).layout);
    QPainter painter;
    if (!painter.begin(&printer))
        throw ReportError(QStringLiteral("A impressora %1 não pode ser aberta").arg(printer.printerName()));
    paintPages(document, printer, painter, first, last, progress);
    painter.end();
}

} // namespace olm
