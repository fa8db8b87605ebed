#include "report_preview.h"

#include "report_document.h"
#include "text_lookup.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace olm {

namespace {

// A text of the preview in the interface language, from section "Relatorio" of the message
// file. The window must stay usable with a damaged file: a missing text shows the designed
// Portuguese one rather than an empty button.
QString previewText(const char* key, const char* designed)
{
    const QString text = ReadDialogText(QStringLiteral("Relatorio"), QLatin1String(key));
    return text.isEmpty() ? QString::fromUtf8(designed) : text;
}

} // namespace

ReportStatus::ReportStatus(QWidget* parent)
    : m_dialog(parent)
{
    m_dialog.setWindowTitle(previewText("sStatusCaption", "Andamento do Relatório"));
    m_dialog.setCancelButton(nullptr);
    m_dialog.setRange(0, 0);
    m_dialog.setMinimumDuration(0);
    m_dialog.setWindowModality(Qt::ApplicationModal);
    m_dialog.setMinimumWidth(280);
}

ReportStatus::~ReportStatus() = default;

ReportProgress ReportStatus::progress()
{
    return [this](ReportStage stage, int page) {
        const QString pattern = stage == ReportStage::Generating
            ? previewText("sGerandoPagina", "Gerando a página %s")
            : previewText("sImprimindoPagina", "Imprimindo a página %s");
        m_dialog.setLabelText(fillPattern(pattern, { QString::number(page) }));
        if (!m_dialog.isVisible())
            m_dialog.show();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
}

namespace {

QToolButton* button(const QString& text, const QString& name, QWidget* parent, const QString& hint = {})
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace

ReportPreview::ReportPreview(ReportDocument& document, QWidget* parent)
    : QDialog(parent)
    , m_document(document)
{
    setWindowTitle(previewText("sCaption", "Visualização do Relatório"));
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setModal(true);

    auto* bar = new QHBoxLayout;
    m_first = button(
        QStringLiteral("|<"), QStringLiteral("btnFirst"), this, previewText("btnFirst.Hint", "Primeira página"));
    m_previous = button(
        QStringLiteral("<"), QStringLiteral("btnPrevious"), this, previewText("btnPrevious.Hint", "Página anterior"));
    m_next
        = button(QStringLiteral(">"), QStringLiteral("btnNext"), this, previewText("btnNext.Hint", "Próxima página"));
    m_last
        = button(QStringLiteral(">|"), QStringLiteral("btnLast"), this, previewText("btnLast.Hint", "Última página"));
    auto* zoomOut
        = button(QStringLiteral("-"), QStringLiteral("btnZoomOut"), this, previewText("btnZoomOut.Hint", "Diminuir"));
    auto* zoomIn
        = button(QStringLiteral("+"), QStringLiteral("btnZoomIn"), this, previewText("btnZoomIn.Hint", "Aumentar"));
    auto* print = button(previewText("btnPrint.Caption", "Imprimir..."), QStringLiteral("btnPrint"), this);
    auto* save = button(previewText("btnSave.Caption", "Salvar PDF..."), QStringLiteral("btnSave"), this);
    auto* close = button(previewText("btnClose.Caption", "Fechar"), QStringLiteral("btnClose"), this);
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("lblPage"));
    m_pageLabel->setMinimumWidth(110);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    for (QWidget* w : std::initializer_list<QWidget*> { m_first, m_previous, m_pageLabel, m_next, m_last })
        bar->addWidget(w);
    bar->addSpacing(16);
    bar->addWidget(zoomOut);
    bar->addWidget(zoomIn);
    bar->addSpacing(16);
    bar->addWidget(print);
    bar->addWidget(save);
    bar->addStretch();
    bar->addWidget(close);

    m_image = new QLabel;
    m_image->setObjectName(QStringLiteral("pageImage"));
    m_image->setAlignment(Qt::AlignCenter);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_image);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_scroll, 1);

    connect(m_first, &QToolButton::clicked, this, [this] { showPage(0); });
    connect(m_previous, &QToolButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(m_last, &QToolButton::clicked, this, [this] {
        ReportStatus status(this);
        const int pages
            = m_document.pageCount([&status](int page) { status.progress()(ReportStage::Generating, page); });
        showPage(pages - 1);
    });
    connect(zoomOut, &QToolButton::clicked, this, [this] {
        m_zoom = qMax(0.25, m_zoom - 0.2);
        render();
    });
    connect(zoomIn, &QToolButton::clicked, this, [this] {
        m_zoom = qMin(4.0, m_zoom + 0.2);
        render();
    });
    connect(print, &QToolButton::clicked, this, &ReportPreview::print);
    connect(save, &QToolButton::clicked, this, &ReportPreview::save);
    connect(close, &QToolButton::clicked, this, &QDialog::accept);

    setWindowState(windowState() | Qt::WindowMaximized);
    showPage(0);
}

void ReportPreview::showPage(int index)
{
    if (index < 0 || !m_document.ensurePage(index))
        return;
    // One page ahead, so that "next" is offered only when there is one.
    m_document.ensurePage(index + 1);
    const bool turned = index != m_page;
    m_page = index;
    render();
    // A page turned to is read from its top.
    if (turned)
        m_scroll->verticalScrollBar()->setValue(0);
}

void ReportPreview::render()
{
    const QSizeF mm = m_document.page(m_page).layout.fullRect(QPageLayout::Millimeter).size();
    const double dpi = logicalDpiX() * m_zoom;
    QImage image(qRound(mm.width() / 25.4 * dpi), qRound(mm.height() / 25.4 * dpi), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        m_document.paintPage(painter, m_page, QRectF(0, 0, image.width(), image.height()));
    }
    m_image->setPixmap(QPixmap::fromImage(image));
    updateButtons();
}

void ReportPreview::updateButtons()
{
    const bool more = !m_document.complete() || m_page + 1 < m_document.pagesLaidOut();
    m_first->setEnabled(m_page > 0);
    m_previous->setEnabled(m_page > 0);
    m_next->setEnabled(more);
    m_last->setEnabled(more);
    const QString total = m_document.complete() ? QString::number(m_document.pagesLaidOut()) : QStringLiteral("?");
    m_pageLabel->setText(QStringLiteral("%1 / %2").arg(m_page + 1).arg(total));
}

void ReportPreview::printTo(QPrinter& printer)
{
    ReportStatus status(this);
    printReport(m_document, printer, status.progress());
    updateButtons();
}

void ReportPreview::saveAs(const QString& path)
{
    ReportStatus status(this);
    writeReportPdf(m_document, path, status.progress());
    updateButtons();
}

void ReportPreview::print()
{
    // A printer of its own for every print: nothing chosen here sticks to the next run.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_document.page(0).layout);
    printer.setDocName(m_document.reportName());
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    // A range is offered within the pages once they are all laid out; before that printing
    // cuts it at the last page.
    if (m_document.complete())
        dialog.setMinMax(1, m_document.pagesLaidOut());
    if (dialog.exec() != QDialog::Accepted)
        return;
    printTo(printer);
}

void ReportPreview::save()
{
    const QString name = m_document.reportName() + QStringLiteral(".pdf");
    const QString path = QFileDialog::getSaveFileName(this, previewText("sSalvarPdfCaption", "Salvar PDF"),
        m_saveFolder.isEmpty() ? name : QDir(m_saveFolder).filePath(name),
        previewText("sFiltroPdf", "Documento PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    saveAs(path);
}

} // namespace olm
