// The report period dialog offscreen, on an installation of its own: "Imprimir" opens the
// preview, which prints to a private cupsd; "E-mail" sends a readable PDF to a real SMTP
// server and leaves no file behind; a cancelled recipient sends nothing.

#include "core_fixture.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "frmopsprincipal.h"
#include "frmperiodo.h"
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
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using olm::test::Engine;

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
    app.config().write(s("Language"), s("en"));
    start(25);
    // A fresh dialog: both days are today.
    olm::TfrmPeriodo fresh(*tdm, dialogs, errors);
    fresh.setAttribute(Qt::WA_DeleteOnClose, false);
    fresh.show();
    EXPECT_EQ(fresh.findChild<QDateEdit*>(s("wwDataRi"))->date(), QDate::currentDate());
    EXPECT_EQ(fresh.findChild<QDateEdit*>(s("wwDataRf"))->date(), QDate::currentDate());
    EXPECT_EQ(fresh.findChild<QDateEdit*>(s("wwDataRi"))->displayFormat(), s("dd/MM/yyyy"));
    EXPECT_EQ(fresh.findChild<QPushButton*>(s("Button1"))->text(), s("Print"));
    EXPECT_EQ(fresh.findChild<QPushButton*>(s("Button3"))->toolTip(), s("Send the report by e-mail"));
    EXPECT_FALSE(fresh.findChild<QPushButton*>(s("btnRelatorio"))->isVisible());
    EXPECT_EQ(fresh.windowTitle(), s("OlmPrintServer"));
    EXPECT_FALSE(fresh.windowFlags() & Qt::WindowCloseButtonHint);
    olm::test::saveScreenshot(&fresh, s("frmPeriodo_en"));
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

TEST_F(PeriodDialog, PrintOpensThePreviewWhichPrintsOnACupsQueue)
{
    olm::test::PrivateCupsd cupsd;
    cupsd.addQueue("Relatorios", 0);
    for (const auto& [name, value] : cupsd.environment())
        qputenv(name.c_str(), QByteArray::fromStdString(value));
    start(25);

    int seen = 0;
    QObject::connect(form, &olm::TfrmPeriodo::previewOpened, form, [&](olm::ReportPreview* preview) {
        ++seen;
        EXPECT_EQ(preview->windowTitle(), s("Report Preview"));
        EXPECT_TRUE(preview->windowState() & Qt::WindowMaximized);
        EXPECT_DOUBLE_EQ(preview->zoom(), 1.2);
        EXPECT_EQ(preview->currentPage(), 0);
        EXPECT_FALSE(preview->findChild<QLabel*>(s("pageImage"))->pixmap().isNull());
        // The offscreen platform has no screen to maximize to.
        preview->resize(1200, 900);
        olm::test::saveScreenshot(preview, s("ReportPreview"));

        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(s("Relatorios"));
        ASSERT_TRUE(printer.isValid());
        preview->printTo(printer);
        preview->accept();
    });
    form->Button1Click();
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(form); // the dialog stays open for another run
    EXPECT_TRUE(dialogs.prompts.isEmpty()) << messages().join(u'\n').toStdString();

    // The job cupsd received is our PDF, one page as laid out.
    QString spooled;
    for (int attempt = 0; attempt < 100 && spooled.isEmpty(); ++attempt) {
        QDirIterator it(QString::fromStdString(cupsd.folder()) + s("/spool"), { s("d*") }, QDir::Files);
        if (it.hasNext())
            spooled = it.next();
        else
            QThread::msleep(100);
    }
    ASSERT_FALSE(spooled.isEmpty()) << "no job reached cupsd";
    EXPECT_EQ(olm::test::pdfPages(spooled), 1);
    EXPECT_TRUE(olm::test::pdfText(spooled).contains(s("Impressão por Usuários")));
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

class NoCollectors : public olm::CollectorControl {
public:
    int count() override { return 1; }
    bool killAll() override { return true; }
    bool start() override { return true; }
};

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
