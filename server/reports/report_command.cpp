#include "report_command.h"

#include "db_error.h"
#include "mail_account.h"
#include "report_catalogue.h"
#include "report_output.h"
#include "tdm.h"
#include "text_lookup.h"

#include <QDir>
#include <QTemporaryDir>

namespace olm {

namespace {

// The message of the configured language, or the English text when the installation's
// files lack it: a scheduled run must never print an empty line.
QString text(const char* key, const char* english, const QStringList& values)
{
    QString pattern = ReadDialogText(QStringLiteral("Periodo"), QLatin1String(key));
    if (pattern.isEmpty())
        pattern = QString::fromUtf8(english);
    return fillPattern(pattern, values);
}

QDate day(const QString& value)
{
    return QDate::fromString(value.trimmed(), QStringLiteral("yyyy-MM-dd"));
}

} // namespace

int runReportCommand(const ReportCommand& command, const AppConfig& config, QTextStream& out, QTextStream& err)
{
    Tdm tdm(config);
    if (tdm.create() != Tdm::Outcome::Ready) {
        err << tdm.message() << Qt::endl;
        return 1;
    }
    const ReportEntry* entry = findReport(command.report.trimmed());
    if (!entry) {
        QStringList names;
        for (const ReportEntry& e : reportCatalogue())
            names << e.report;
        err << text("sMsgRelatorioDesconhecido", "Unknown report: %s. The reports are: %s.",
            { command.report, names.join(QStringLiteral(", ")) })
            << Qt::endl;
        return 2;
    }
    const ReportPeriod period { day(command.from), day(command.to) };
    for (const auto& [option, value, date] :
        { std::tuple { "--from", command.from, period.from }, std::tuple { "--to", command.to, period.to } }) {
        if (!date.isValid()) {
            err << text(
                "sMsgDataInvalida", "Invalid date in %s: %s (use YYYY-MM-DD).", { QString::fromLatin1(option), value })
                << Qt::endl;
            return 2;
        }
    }
    const QString pdf = command.pdf.trimmed();
    const QString address = command.mail.trimmed();
    if (command.pdfGiven == command.mailGiven || (command.pdfGiven && pdf.isEmpty())
        || (command.mailGiven && address.isEmpty())) {
        err << text("sMsgDestinoVazio", "Give --pdf FILE or --mail ADDRESS (one of the two, not empty).", {})
            << Qt::endl;
        return 2;
    }

    try {
        auto document
            = openReport(tdm.database(), reportProjectPath(config.appFolder), entry->report, period, config.language());
        if (command.pdfGiven) {
            const QString path = QDir::current().absoluteFilePath(pdf);
            writeReportPdf(*document, path);
            out << text(
                "sMsgRelatorioGravado", "Report %s written to %s.", { entry->report, QDir::toNativeSeparators(path) })
                << Qt::endl;
            return 0;
        }

        QTemporaryDir folder;
        if (!folder.isValid())
            throw GeneralError(folder.errorString());
        const QString attachment = folder.filePath(QStringLiteral("Relatorio.pdf"));
        try {
            writeReportPdf(*document, attachment);
        } catch (const ReportError& e) {
            throw GeneralError(ReadDialogText(QStringLiteral("Periodo"), QStringLiteral("sMsgPDFOpen"))
                + QStringLiteral(" ") + e.text());
        }
        TOlmMail& mail = tdm.OlmMail1();
        mail.LimpaDados();
        applyMailAccount(mail, tdm.settings());
        mail.EmailDestino = QStringList { address };
        mail.Assunto = QStringLiteral("OlmPrintServer - Relatório Gerencial");
        mail.Anexo = QStringList { attachment };
        mail.Mensagem = QStringList { QStringLiteral(
            "Segue em anexo relatório do sistema OlmPrintServer - Gerenciador de Impressão") };
        mail.GravarEmail = false;
        mail.NoficarMsg = false;
        mail.setNotifier([&err](MailNotice kind, const QString& message) {
            if (kind == MailNotice::Warning)
                err << message << Qt::endl;
        });
        if (!mail.SendMail())
            return 1;
        out << text("sMsgRelatorioEnviado", "Report %s sent to %s.", { entry->report, address }) << Qt::endl;
        return 0;
    } catch (const ReportError& e) {
        err << e.text() << Qt::endl;
    } catch (const DbError& e) {
        err << e.text() << Qt::endl;
    } catch (const std::exception& e) {
        err << QString::fromUtf8(e.what()) << Qt::endl;
    }
    return 1;
}

} // namespace olm
