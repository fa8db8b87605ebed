#pragma once

// "Configuração do Sistema": the settings row (login screen, sender address, SMTP account)
// and a test mail through the program's sender. The two passwords are never shown back:
// their fields start empty, and left empty they keep what is stored. A new login password
// is stored only after the administrator typed it a second time, whatever starts the save
// (leaving the field, Enter, "Salvar", the SMTP test).
//
// GUI thread only. Created when opened, modal, freed when closed; every close reloads the
// data module's settings so that mail and login see what was saved.

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmConfiguracao;
}

namespace olm {

class Dialogs;
class ErrorHandler;
class Tdm;

class TfrmConfiguracao : public QDialog {
    Q_OBJECT

public:
    TfrmConfiguracao(Tdm& tdm, Dialogs& dialogs, ErrorHandler& errors, QWidget* parent = nullptr);
    ~TfrmConfiguracao() override;

    // True while the row differs from what was read or last saved.
    bool editing() const { return m_editing; }

    // "Salvar": stores an edited row and says so; a refused confirmation or a failed write
    // says why instead and keeps the edits.
    void BitBtn1Click();
    // "Efetuar Teste": stores an edited row, then sends the test mail with the stored settings.
    void Button3Click();
    // Leaving the login password field: asks for the new password a second time.
    void DBEdit2Exit();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Saved { Yes, Refused, Failed };

    void FormShow();
    void showMessageTexts();
    void loadRow();
    // Asks for a typed login password again; false (with its message) when it does not match.
    bool confirmLoginPassword();
    Saved save();
    void markEdited() { m_editing = true; }

    std::unique_ptr<Ui::TfrmConfiguracao> m_ui;
    Tdm& m_tdm;
    Dialogs& m_dialogs;
    ErrorHandler& m_errors;
    bool m_editing = false;
    bool m_confirming = false; // the confirmation box is open
};

} // namespace olm
