#pragma once

// The properties of one CUPS printer, read-only: what Get-Printer-Attributes told (state and
// its reasons, model, device, location, paper, two-sided printing, colour…) and a button to
// the printer's page of the CUPS web interface. Translated by its form language file each
// time it is shown; the words of its values (states, yes/no, the keywords of reasons, sides
// and colour modes) come from the message file, papers are named by their sheet, and the
// hint of each such value gives the keywords the spooler sent.

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmPropriedadeImpressora;
}

namespace olm {

class Dialogs;
struct PrinterDetails;

class TfrmPropriedadeImpressora : public QDialog {
    Q_OBJECT

public:
    TfrmPropriedadeImpressora(Dialogs& dialogs, const PrinterDetails& details, QWidget* parent = nullptr);
    ~TfrmPropriedadeImpressora() override;

    const QString& webPage() const { return m_webPage; }

    void btnPaginaClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill(const PrinterDetails& details);

    std::unique_ptr<Ui::TfrmPropriedadeImpressora> m_ui;
    Dialogs& m_dialogs;
    QString m_webPage;
    QString m_designedTitle;
};

} // namespace olm
