#pragma once

// "Impressoras": the printers of the machine in a list, and the properties of the chosen one
// ("Propriedade", or a double click). The list comes from the spooler off the GUI thread
// when the dialog is created; "Propriedade" with nothing chosen does nothing. Translated by
// its form language file each time it is shown.

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

namespace Ui {
class TfrmImpressora;
}

namespace olm {

class PrinterPropertiesAction;

class TfrmImpressora : public QDialog {
    Q_OBJECT

public:
    // printers: the spooler's queues; runs off the GUI thread.
    TfrmImpressora(PrinterPropertiesAction& properties, std::function<QStringList()> printers, QWidget* parent);
    ~TfrmImpressora() override;

    void FormCreate();
    void Button1Click();
    void Button2Click();

signals:
    // The list has been filled.
    void printersListed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TfrmImpressora> m_ui;
    PrinterPropertiesAction& m_properties;
    std::function<QStringList()> m_printers;
};

} // namespace olm
