#include "report_output.h"

#include "report_document.h"

#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

namespace olm {

namespace {

// One page layout after another on any paged device; the device is set to the page's paper
// before its page begins.
template <typename Device>
void paintAll(ReportDocument& document, Device& device, QPainter& painter, const ReportProgress& progress)
{
    const int pages = document.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(path + QStringLiteral(": o PDF não pode ser gravado: ") + file.errorString());
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("OlmPrintServer"));
        writer.setTitle(document.reportName());
        writer.setResolution(300);
        writer.setPageLayout(document.page(0).layout);
        QPainter painter;
        if (!painter.begin(&writer))
            throw ReportError(path + QStringLiteral(": o PDF não pode ser gravado"));
        paintAll(document, writer, painter, progress);
        painter.end();
    }
    if (!file.commit())
        throw ReportError(path + QStringLiteral(": o PDF não pode ser gravado: ") + file.errorString());
}

void printReport(ReportDocument& document, QPrinter& printer, const ReportProgress& progress)
{
    document.pageCount([&progress](int page) {
        if (progress)
            progress(ReportStage::Generating, page);
    });
    printer.setFullPage(true);
    printer.setPageLayout(document.page(0).layout);
    QPainter painter;
    if (!painter.begin(&printer))
        throw ReportError(QStringLiteral("A impressora %1 não pode ser aberta").arg(printer.printerName()));
    paintAll(document, printer, painter, progress);
    painter.end();
}

} // namespace olm
