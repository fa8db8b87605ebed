#pragma once

// The report period dialog: a start and an end day, then the selected report either in the
// preview (from which it prints or saves as PDF) or as a PDF sent by e-mail through the
// data module's mail sender with the SMTP account of the settings row.
//
// Each button sets the output for its own run only; nothing carries over to the next. The
// e-mail run writes its PDF into a private temporary folder (the application folder need not
// be writable), attaches it as Relatorio.pdf, and removes it when the run ends.
//
// GUI thread only. Created by a report menu item, modal, freed when closed.

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmPeriodo;
}

namespace olm {

class Dialogs;
class ErrorHandler;
class ReportPreview;
class Tdm;

// The report of the last menu item chosen; read by the period dialog's runs.
QString selectedReportName();
void setSelectedReportName(const QString& reportName);

class TfrmPeriodo : public QDialog {
    Q_OBJECT

public:
    TfrmPeriodo(Tdm& tdm, Dialogs& dialogs, ErrorHandler& errors, QWidget* parent = nullptr);
    ~TfrmPeriodo() override;

    // "Imprimir": the selected report in the preview.
    void Button1Click();
    // "E-mail": the selected report as PDF to the address the user types.
    void Button3Click();
    // The run with the output the calling button set: the period's rows, the project file
    // read anew, the texts of the current language. Errors go to the error dialog; false
    // then. A name outside the catalogue does nothing (and gives true).
    bool btnRelatorioClick();

signals:
    // The preview is open (modal); tests and the window look at it here.
    void previewOpened(olm::ReportPreview* preview);

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Output { Preview, PdfFile };

    std::unique_ptr<Ui::TfrmPeriodo> m_ui;
    Tdm& m_tdm;
    Dialogs& m_dialogs;
    ErrorHandler& m_errors;
    Output m_output = Output::Preview;
    QString m_pdfPath;
};

} // namespace olm
