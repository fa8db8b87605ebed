#pragma once

// One catalogue report without the window, for administrators who schedule them:
//     OlmPrintServer --report Relat_UsuarioR --from 2024-03-01 --to 2024-03-31 --pdf /srv/r.pdf
//     OlmPrintServer --report Relat_UsuarioR --from 2024-03-01 --to 2024-03-31 --mail chefe@x.com
// It uses the installation's database and language, and for --mail the settings row's SMTP
// account through the program's mail sender, with the same checks as the dialog's e-mail.
// One line on `out` says what was written or sent; an error goes to `err` with a non-zero
// status.

#include "app_config.h"

#include <QString>
#include <QTextStream>

namespace olm {

struct ReportCommand {
    QString report;
    QString from; // yyyy-MM-dd
    QString to;
    QString pdf; // one of the two
    QString mail;
    bool pdfGiven = false;
    bool mailGiven = false;
};

// 0 done; 2 for a bad request (name, date, destination); 1 when the run or the send failed.
int runReportCommand(const ReportCommand& command, const AppConfig& config, QTextStream& out, QTextStream& err);

} // namespace olm
