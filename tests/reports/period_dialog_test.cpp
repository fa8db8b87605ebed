// The report period dialog offscreen, on an installation of its own: "Imprimir" opens the
// preview, which prints to a private cupsd; "E-mail" sends a readable PDF to a real SMTP
// server and leaves no file behind; a cancelled recipient sends nothing.

#include "core_fixture.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "file_size_limit.h"
#include "frmopsprincipal.h"
#include "frmperiodo.h"
#include "language_context.h"
#include "manager_window.h"
#include "modal.h"
#include "period_date_edit.h"
#include "private_cupsd.h"
#include "report_catalogue.h"
#include "report_document.h"
#include "report_fixture.h"
#include "report_preview.h"
#include "smtp_peer.h"
#include "tdm.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using olm::test::Engine;
using olm::test::FileSizeLimit;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class PeriodDialog : public ::testing::Test {
protected:
    PeriodDialog()
        : data(Engine::SQLite)
        , app({ { s("DataBase"), data.database().dataBase() }, { s("Language"), s("pt_BR") },
              { s("SMTP_CAFile"), olm::test::testCertificates().caPem } })
    {
    }

    void SetUp() override { olm::test::installReportData(app.config().appFolder); }

    // The settings row's SMTP account pointing at the peer, then the data module.
    void start(int smtpPort)
    {
        data.database().exec(s("update Configuracao set SMTP_Host = 'localhost', SMTP_Porta = ?, SMTP_Login = ?, "
                               "SMTP_Senha = ?, Usuario_Email = 'relatorios@example.com', SMTP_Autenticar = 'S', "
                               "SMTP_HabilitarTLS = 'S', SMTP_HabilitarSSL = 'N'"),
            { smtpPort, s("olm-user"), s("S3nha-de-teste") });
        tdm = std::make_unique<olm::Tdm>(app.config());
        ASSERT_EQ(tdm->create(), olm::Tdm::Outcome::Ready) << tdm->message().toStdString();
        olm::setSelectedReportName(s("Relat_ImpressaoUsuario"));
        form = new olm::TfrmPeriodo(*tdm, dialogs, errors);
        form->show();
        form->findChild<QDateEdit*>(s("wwDataRi"))->setDate(olm::test::kFrom);
        form->findChild<QDateEdit*>(s("wwDataRf"))->setDate(olm::test::kTo);
    }

    ~PeriodDialog() override { delete form.data(); }

    QStringList messages() const
    {
        QStringList list;
        for (const auto& prompt : dialogs.prompts)
            list << prompt.text;
        return list;
    }

    olm::test::ReportDatabase data;
    olm::test::AppFolder app;
    std::unique_ptr<olm::Tdm> tdm;
    olm::test::FakeDialogs dialogs;
    olm::ErrorHandler errors { dialogs };
    QPointer<olm::TfrmPeriodo> form;
};

TEST_F(PeriodDialog, OpensTranslatedWithTodayInBothFields)
{
    start(25);
    // Screenshots look as the program does, in its style.
    if (qEnvironmentVariableIsSet("OLM_SCREENSHOT_DIR"))
        olm::applyWindowStyle(*qApp);
    struct Case {
        const char* language;
        const char* closeText;
        const char* mailHint;
    };
    const Case cases[] = {
        { "pt_BR", "Fechar", "Enviar relatório por e-mail" },
        { "en", "Close", "Send the report by e-mail" },
        { "es", "Cerrar", "Enviar el informe por e-mail" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        app.config().write(s("Language"), s(c.language));
        // A fresh dialog: both days are today.
        olm::TfrmPeriodo fresh(*tdm, dialogs, errors);
        fresh.setAttribute(Qt::WA_DeleteOnClose, false);
        fresh.show();
        EXPECT_EQ(fresh.findChild<QDateEdit*>(s("wwDataRi"))->date(), QDate::currentDate());
        EXPECT_EQ(fresh.findChild<QDateEdit*>(s("wwDataRf"))->date(), QDate::currentDate());
        EXPECT_EQ(fresh.findChild<QDateEdit*>(s("wwDataRi"))->displayFormat(), s("dd/MM/yyyy"));
        EXPECT_EQ(fresh.findChild<QPushButton*>(s("Button2"))->text(), s(c.closeText));
        EXPECT_EQ(fresh.findChild<QPushButton*>(s("Button3"))->toolTip(), s(c.mailHint));
        EXPECT_FALSE(fresh.findChild<QPushButton*>(s("btnRelatorio"))->isVisible());
        EXPECT_EQ(fresh.windowTitle(), s("OlmPrintServer"));
        EXPECT_FALSE(fresh.windowFlags() & Qt::WindowCloseButtonHint);
        olm::test::saveScreenshot(&fresh, s("frmPeriodo_") + s(c.language));
    }
    qApp->setStyleSheet(QString());
}

TEST_F(PeriodDialog, TwoDigitYearsAreReadAs1950To2049)
{
    struct Case {
        const char* typed;
        QDate date;
    };
    const Case cases[] = {
        { "05/03/24", QDate(2024, 3, 5) },
        { "05/03/49", QDate(2049, 3, 5) },
        { "05/03/50", QDate(1950, 3, 5) },
        { "31/12/99", QDate(1999, 12, 31) },
        { "5/3/2024", QDate(2024, 3, 5) },
        { "31/02/24", QDate() },
        { "2024-03-05", QDate() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(olm::PeriodDateEdit::parse(s(c.typed)), c.date) << c.typed;
}

// The texts the "Report Status" window shows while a run lays out and draws pages, read
// whenever the run lets events through.
class StatusTexts {
public:
    StatusTexts()
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* status = qobject_cast<QProgressDialog*>(widget);
                if (status && status->isVisible() && status->windowTitle() == s("Andamento do Relatório")
                    && !m_texts.contains(status->labelText()))
                    m_texts << status->labelText();
            }
        });
        m_timer.start(0);
    }
    const QStringList& texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

// The page numbers a PDF's page footers show ("Página N").
QList<int> footerPages(const QString& text)
{
    QList<int> pages;
    auto it = QRegularExpression(s("Página\\s+(\\d+)")).globalMatch(text);
    while (it.hasNext())
        pages << it.next().captured(1).toInt();
    return pages;
}

TEST_F(PeriodDialog, PrintOpensThePreviewWhichTurnsPagesPrintsARangeAndSavesAPdf)
{
    olm::test::PrivateCupsd cupsd;
    cupsd.addQueue("Relatorios", 0);
    for (const auto& [name, value] : cupsd.environment())
        qputenv(name.c_str(), QByteArray::fromStdString(value));
    // Enough jobs for several pages.
    for (int i = 0; i < 120; ++i)
        data.job(olm::test::kFrom, "ana", "hp", 9, "N", 1, 2);
    start(25);
    QTemporaryDir out;
    const QString saved = out.filePath(s("saved.pdf"));

    int seen = 0;
    int pages = 0;
    QStringList printing;
    QStringList saving;
    QObject::connect(form, &olm::TfrmPeriodo::previewOpened, form, [&](olm::ReportPreview* preview) {
        ++seen;
        EXPECT_EQ(preview->windowTitle(), s("Visualização do Relatório"));
        EXPECT_TRUE(preview->windowState() & Qt::WindowMaximized);
        EXPECT_DOUBLE_EQ(preview->zoom(), 1.2);
        EXPECT_EQ(preview->currentPage(), 0);
        EXPECT_FALSE(preview->findChild<QLabel*>(s("pageImage"))->pixmap().isNull());
        // The offscreen platform has no screen to maximize to.
        preview->resize(1200, 900);
        if (qEnvironmentVariableIsSet("OLM_SCREENSHOT_DIR")) {
            olm::applyWindowStyle(*qApp);
            QApplication::processEvents();
            olm::test::saveScreenshot(preview, s("ReportPreview"));
            qApp->setStyleSheet(QString());
        }

        // Turning pages: the first page offers no way back, the last none forward.
        auto* label = preview->findChild<QLabel*>(s("lblPage"));
        auto button = [preview](const char* name) { return preview->findChild<QToolButton*>(s(name)); };
        EXPECT_FALSE(button("btnPrevious")->isEnabled());
        EXPECT_TRUE(label->text().startsWith(s("1 / "))) << label->text().toStdString();
        auto* scroll = preview->findChild<QScrollArea*>()->verticalScrollBar();
        ASSERT_GT(scroll->maximum(), 0);
        scroll->setValue(scroll->maximum()); // read to the bottom of page 1
        button("btnNext")->click();
        EXPECT_EQ(preview->currentPage(), 1);
        EXPECT_EQ(scroll->value(), 0); // page 2 from its top
        EXPECT_TRUE(button("btnPrevious")->isEnabled());
        button("btnLast")->click();
        pages = preview->currentPage() + 1;
        EXPECT_GE(pages, 4);
        EXPECT_EQ(label->text(), QStringLiteral("%1 / %1").arg(pages));
        EXPECT_FALSE(button("btnNext")->isEnabled());
        button("btnFirst")->click();
        EXPECT_EQ(preview->currentPage(), 0);

        // Pages 2 and 3 on the queue.
        {
            StatusTexts status;
            QPrinter printer(QPrinter::HighResolution);
            printer.setPrinterName(s("Relatorios"));
            ASSERT_TRUE(printer.isValid());
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(2, 3);
            preview->printTo(printer);
            printing = status.texts();
        }
        {
            StatusTexts status;
            preview->saveAs(saved);
            saving = status.texts();
        }
        preview->accept();
    });
    form->Button1Click();
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(form); // the dialog stays open for another run
    EXPECT_TRUE(dialogs.prompts.isEmpty()) << messages().join(u'\n').toStdString();
    EXPECT_EQ(printing, (QStringList { s("Imprimindo a página 2"), s("Imprimindo a página 3") }));
    EXPECT_TRUE(saving.contains(s("Imprimindo a página %1").arg(pages))) << saving.join(u'|').toStdString();

    // The job cupsd received is our PDF, the two pages of the range.
    QString spooled;
    for (int attempt = 0; attempt < 100 && spooled.isEmpty(); ++attempt) {
        QDirIterator it(QString::fromStdString(cupsd.folder()) + s("/spool"), { s("d*") }, QDir::Files);
        if (it.hasNext())
            spooled = it.next();
        else
            QThread::msleep(100);
    }
    ASSERT_FALSE(spooled.isEmpty()) << "no job reached cupsd";
    EXPECT_EQ(olm::test::pdfPages(spooled), 2);
    EXPECT_EQ(footerPages(olm::test::pdfText(spooled)), (QList<int> { 2, 3 }));

    // Saved from the preview: every page, the grand total on the last.
    EXPECT_EQ(olm::test::pdfPages(saved), pages);
    const QString text = olm::test::pdfText(saved);
    EXPECT_EQ(footerPages(text).size(), pages);
    EXPECT_TRUE(text.contains(s("Impressão por Usuários")));
    EXPECT_FALSE(olm::test::linesWith(text, { s("Total geral"), s("Páginas"), s("144") }).isEmpty())
        << text.toStdString();
}

// A range starting after the last page prints nothing and says why.
TEST_F(PeriodDialog, ARangeAfterTheLastPageIsRefused)
{
    start(25);
    int previews = 0;
    QObject::connect(form, &olm::TfrmPeriodo::previewOpened, form, [&](olm::ReportPreview* preview) {
        ++previews;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFileName(QTemporaryDir().filePath(s("never.pdf")));
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(5, 6);
        try {
            preview->printTo(printer);
            ADD_FAILURE() << "printed a range the report does not have";
        } catch (const olm::ReportError& e) {
            EXPECT_TRUE(e.text().contains(s("a página 5 não pode ser impressa"))) << e.text().toStdString();
        }
        preview->accept();
    });
    form->Button1Click();
    EXPECT_EQ(previews, 1);
}

TEST_F(PeriodDialog, EmailSendsAReadablePdfAndLeavesNoFile)
{
    olm::test::SmtpPeer peer;
    start(peer.port());
    dialogs.inputs = { s(" destino@example.com ") };
    form->Button3Click();

    ASSERT_EQ(peer.messageCount(), 1) << messages().join(u'\n').toStdString() << peer.serverOutput().toStdString();
    const QJsonObject info = peer.receivedInfo();
    EXPECT_TRUE(info[s("tls")].toBool());
    EXPECT_EQ(info[s("rcpt_tos")].toArray().first().toString(), s("destino@example.com"));
    const QJsonObject message = info[s("message")].toObject();
    EXPECT_EQ(message[s("headers")][s("Subject")].toString(), s("OlmPrintServer - Relatório Gerencial"));
    const QJsonArray attachments = message[s("attachments")].toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0][s("filename")].toString(), s("Relatorio.pdf"));
    QTemporaryDir out;
    const QString pdf = out.filePath(s("received.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex(attachments[0][s("data_hex")].toString().toLatin1()));
    file.close();
    const QString text = olm::test::pdfText(pdf);
    EXPECT_TRUE(text.contains(s("Impressão por Usuários")));
    EXPECT_FALSE(olm::test::linesWith(text, { s("Custo total"), s("3.704,85") }).isEmpty()) << text.toStdString();

    // Sent, said so, closed; the PDF is gone and none was left in the application folder.
    ASSERT_FALSE(tdm->OlmMail1().Anexo.isEmpty());
    EXPECT_FALSE(QFile::exists(tdm->OlmMail1().Anexo.first()));
    EXPECT_FALSE(QFile::exists(app.path(s("Relatorio.pdf"))));
    EXPECT_TRUE(messages().filter(s("Email enviado com sucesso")).size() == 1) << messages().join(u'\n').toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form);
}

TEST_F(PeriodDialog, ACancelledRecipientSendsNothing)
{
    olm::test::SmtpPeer peer;
    start(peer.port());
    dialogs.inputs = { std::nullopt };
    form->Button3Click();
    EXPECT_EQ(peer.messageCount(), 0);
    EXPECT_EQ(messages().filter(s("Destinatário")).size(), 1) << messages().join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(tdm->OlmMail1().Anexo.value(0)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form); // still open for another try
}

TEST_F(PeriodDialog, APdfThatCannotBeWrittenIsNotMailed)
{
    olm::test::SmtpPeer peer;
    start(peer.port());
    dialogs.inputs = { s("destino@example.com") };
    {
        FileSizeLimit full(512);
        form->Button3Click();
    }
    EXPECT_EQ(peer.messageCount(), 0);
    // The error names the fault and its cause; no recipient was asked for.
    ASSERT_EQ(dialogs.prompts.size(), 1) << messages().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.prompts[0].type, olm::test::Prompt::Type::Message);
    EXPECT_TRUE(messages()[0].contains(s("O relatório em PDF não pôde ser gravado; nada foi enviado.")))
        << messages()[0].toStdString();
    EXPECT_TRUE(messages()[0].contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << messages()[0].toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form);
}

// The preview is a window of ours: its title, buttons and hints are in the interface
// language like every other window's.
TEST_F(PeriodDialog, ThePreviewSpeaksTheInterfaceLanguage)
{
    start(25);
    struct Case {
        const char* language;
        const char* title;
        const char* print;
        const char* save;
        const char* close;
        const char* nextHint;
    };
    const Case cases[] = {
        { "pt_BR", "Visualização do Relatório", "Imprimir...", "Salvar PDF...", "Fechar", "Próxima página" },
        { "en", "Report Preview", "Print...", "Save PDF...", "Close", "Next page" },
        { "es", "Vista Previa del Informe", "Imprimir...", "Guardar PDF...", "Cerrar", "Página siguiente" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        app.config().write(s("Language"), s(c.language));
        olm::i18n::setLanguage(s(c.language));
        int seen = 0;
        const auto connection
            = QObject::connect(form, &olm::TfrmPeriodo::previewOpened, form, [&](olm::ReportPreview* preview) {
                  ++seen;
                  auto button = [preview](const char* name) { return preview->findChild<QToolButton*>(s(name)); };
                  EXPECT_EQ(preview->windowTitle(), s(c.title));
                  EXPECT_EQ(button("btnPrint")->text(), s(c.print));
                  EXPECT_EQ(button("btnSave")->text(), s(c.save));
                  EXPECT_EQ(button("btnClose")->text(), s(c.close));
                  EXPECT_EQ(button("btnNext")->toolTip(), s(c.nextHint));
                  for (QToolButton* b : preview->findChildren<QToolButton*>())
                      EXPECT_FALSE(b->toolTip().isEmpty() && b->text().size() < 3) << b->objectName().toStdString();
                  preview->resize(900, 500);
                  olm::test::saveScreenshot(preview, s("ReportPreview_") + s(c.language));
                  preview->accept();
              });
        form->Button1Click();
        QObject::disconnect(connection);
        EXPECT_EQ(seen, 1);
    }
    olm::i18n::setLanguage(s("pt_BR"));
}

TEST_F(PeriodDialog, PrintAfterEmailOpensThePreviewAgain)
{
    olm::test::SmtpPeer peer;
    start(peer.port());
    int previews = 0;
    QObject::connect(form, &olm::TfrmPeriodo::previewOpened, form, [&](olm::ReportPreview* preview) {
        ++previews;
        preview->accept();
    });
    dialogs.inputs = { std::nullopt };
    form->Button3Click(); // written, then no recipient: the dialog stays
    EXPECT_EQ(previews, 0);
    form->Button1Click();
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(peer.messageCount(), 0);
}

// The preview's save opens in a folder the user may write (the group's report folder here,
// not the application folder, which is root's), and a link another member planted under the
// chosen name is replaced by the PDF, never followed.
TEST_F(PeriodDialog, SavingThePdfOpensInTheReportFolderAndNeverFollowsALink)
{
    start(25);
    const QString report = QDir(app.config().appFolder).filePath(s("report"));
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(s("victim"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("do not touch\n");
    }
    const QString planted = report + s("/planted.pdf");
    ASSERT_TRUE(QFile::link(victim, planted));

    QString dialogFolder, dialogName;
    int seen = 0;
    QObject::connect(form, &olm::TfrmPeriodo::previewOpened, form, [&](olm::ReportPreview* preview) {
        ++seen;
        EXPECT_EQ(QDir(preview->saveFolder()).absolutePath(), QDir(report).absolutePath());
        QTimer::singleShot(0, preview, [&] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(files) << "no file dialog";
            dialogFolder = files->directory().absolutePath();
            dialogName = files->selectedFiles().value(0);
            files->reject();
        });
        preview->findChild<QToolButton*>(s("btnSave"))->click();
        preview->saveAs(planted);
        preview->accept();
    });
    form->Button1Click();
    ASSERT_EQ(seen, 1);
    EXPECT_EQ(dialogFolder, QDir(report).absolutePath());
    EXPECT_EQ(QFileInfo(dialogName).absolutePath(), QDir(report).absolutePath()) << dialogName.toStdString();
    EXPECT_TRUE(dialogs.prompts.isEmpty()) << messages().join(u'\n').toStdString();

    QFile untouched(victim);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), "do not touch\n");
    EXPECT_FALSE(QFileInfo(planted).isSymLink());
    EXPECT_GE(olm::test::pdfPages(planted), 1);
}

// A broken project file reaches the error dialog and leaves the dialog open; the file is
// read at every run, so once mended (and edited) the next run shows it without a restart.
TEST_F(PeriodDialog, TheProjectFileIsReadAtEveryRun)
{
    start(25);
    const QString project = olm::reportProjectPath(app.config().appFolder);
    QFile original(project);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray shipped = original.readAll();
    original.close();
    auto write = [&project](const QByteArray& bytes) {
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };

    QString shown;
    QObject::connect(form, &olm::TfrmPeriodo::previewOpened, form, [&](olm::ReportPreview* preview) {
        QTemporaryDir out;
        preview->saveAs(out.filePath(s("shown.pdf")));
        shown = olm::test::pdfText(out.filePath(s("shown.pdf")));
        preview->accept();
    });

    write(QByteArray(shipped).replace("<pageheader", "<pageheadr"));
    form->Button1Click();
    EXPECT_TRUE(shown.isEmpty()) << "a broken layout gave a preview";
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_TRUE(messages()[0].contains(s("OlmPrintServer_report.rav"))) << messages()[0].toStdString();
    EXPECT_TRUE(messages()[0].contains(s("pageheadr"))) << messages()[0].toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(form);

    // An edited layout: a text of its own (no translation for it) in the title.
    write(QByteArray(shipped).replace("<text name=\"TextEmpresa\"",
        "<text name=\"TextFilial\" x=\"0\" y=\"0\" width=\"40\" height=\"4\">Filial Norte</text>"
        "<text name=\"TextEmpresa\""));
    form->Button1Click();
    EXPECT_EQ(dialogs.prompts.size(), 1) << messages().join(u'\n').toStdString();
    EXPECT_TRUE(shown.contains(s("Filial Norte"))) << shown.toStdString();
}

TEST_F(PeriodDialog, AnUnknownReportNameDoesNothing)
{
    olm::test::SmtpPeer peer;
    start(peer.port());
    olm::setSelectedReportName(s("Relat_Inexistente"));
    int previews = 0;
    QObject::connect(form, &olm::TfrmPeriodo::previewOpened, form, [&](olm::ReportPreview*) { ++previews; });
    dialogs.inputs = { s("destino@example.com") };
    form->Button1Click();
    form->Button3Click();
    EXPECT_EQ(previews, 0);
    EXPECT_TRUE(dialogs.prompts.isEmpty()) << messages().join(u'\n').toStdString();
    EXPECT_EQ(peer.messageCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form);
}

using olm::test::NoCollectors;

TEST_F(PeriodDialog, EachReportMenuItemSelectsItsReportAndOpensTheDialog)
{
    start(25);
    olm::ManagerWindow window(
        *tdm, dialogs, errors, false, [] { return std::make_unique<NoCollectors>(); }, [] { return QStringList(); });
    olm::TfrmOPSPrincipal& main = window.manager().window();
    for (const olm::ReportEntry& entry : olm::reportCatalogue()) {
        auto* item = main.findChild<QAction*>(entry.menuItem);
        ASSERT_NE(item, nullptr) << entry.menuItem.toStdString();
        EXPECT_TRUE(item->isEnabled()) << entry.menuItem.toStdString();
        item->trigger();
        EXPECT_EQ(olm::selectedReportName(), entry.report);
        QPointer<olm::TfrmPeriodo> dialog = main.findChild<olm::TfrmPeriodo*>();
        ASSERT_TRUE(dialog) << entry.menuItem.toStdString();
        EXPECT_TRUE(dialog->isModal());
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dialog) << "freed when closed";
    }
}

} // namespace
