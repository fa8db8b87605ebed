#include "report_output.h"

#include "report_document.h"
#include "shared_folder.h"

#include <QIODevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace olm {

namespace {

// The PDF is written to a file without a name that gets its name when whole (shared_folder.h):
// it may go to the group's report/ folder, where a link standing under the name must be
// replaced, never written through, also when root runs the report.
class NewFileDevice : public QIODevice {
public:
    explicit NewFileDevice(NewSharedFile& file)
        : m_file(file)
    {
    }

    QString failure; // why a write failed, empty while none did

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        std::string error;
        if (m_file.write(std::string_view(data, static_cast<std::size_t>(size)), error))
            return size;
        failure = QString::fromStdString(error);
        return -1;
    }

private:
    NewSharedFile& m_file;
};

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
    NewSharedFile file;
    std::string error;
    if (!file.open(std::filesystem::path(path.toStdU16String()), error, NewSharedFile::Existing::Replace))
        throw ReportError(path + QStringLiteral(": o PDF não pode ser gravado: ") + QString::fromStdString(error));
    NewFileDevice device(file);
    device.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&device);
        writer.setCreator(QStringLiteral("OlmPrintServer"));
        writer.setTitle(document.reportName());
        writer.setResolution(300);
        writer.setPageLayout(document.page(0).layout);
        QPainter painter;
        if (!painter.begin(&writer))
            throw ReportError(path + QStringLiteral(": o PDF não pode ser gravado"));
        paintPages(document, writer, painter, 0, document.pageCount() - 1, progress);
        painter.end();
    }
    if (!device.failure.isEmpty())
        throw ReportError(path + QStringLiteral(": o PDF não pode ser gravado: ") + device.failure);
    if (!file.commit(error))
        throw ReportError(path + QStringLiteral(": o PDF não pode ser gravado: ") + QString::fromStdString(error));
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
