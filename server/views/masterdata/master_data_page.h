#pragma once

// The master-data page ("Configuração", tab4 of the main window): users, printers with their
// per-paper prices, sectors and projects, each edited in place in its grid with a navigator
// under it. The models hold the rows and run the guards; this page wires their refusals and
// problems to the dialog service, keeps the price list on the current printer, and re-runs
// the users and printers when the cycle registered new ones without ever dropping an edit
// that waits.

#include "db_error.h"
#include "master_data.h"

#include <QWidget>
#include <memory>

class QStandardItemModel;

namespace Ui {
class MasterDataPage;
}

namespace olm {

class Dialogs;
class MasterGrid;
class MasterModel;
class MasterNavigator;

class MasterDataPage : public QWidget {
    Q_OBJECT
public:
    MasterDataPage(const QString& connectionName, Dialogs& dialogs, QWidget* parent = nullptr);
    ~MasterDataPage() override;

    // Reads the paper names and runs the queries, in the order users, sectors, printers,
    // prices, projects. A query that fails is reported through databaseError.
    void openAll();
    // After an import: the users re-run, once a user row being edited has been posted or
    // cancelled.
    void usersImported();
    // After the cycle registered printers: the printer grid re-runs on its current printer.
    void printersRegistered();
    // Posts every row waiting in a grid; false when one of them could not be written (it
    // keeps its typed values and its mode).
    bool postAll();
    // Before the program ends: posts every waiting row; when one cannot be written, asks
    // whether to discard the changes (the grid toolkit's question) and, on yes, cancels
    // them. False when a row stays waiting, so the end does not happen.
    bool postOrDiscardAll();
    // The texts that follow the interface language without a form file of their own: the
    // navigators' hints, the price list's title, the page title.
    void retranslate();

    MasterModel* model(MasterTable table) const;
    MasterGrid* grid(MasterTable table) const;
    MasterNavigator* navigator(MasterTable table) const;

public slots:
    void PageControl2Change(int index);
    void dsImpressoraDataChange();

signals:
    void databaseError(const olm::DbError& error);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void wire(MasterModel* model);
    void showFault(const MasterFault& fault, MasterModel* model);
    void updateProjectNames();
    void setPriceTitle();

    std::unique_ptr<Ui::MasterDataPage> m_ui;
    Dialogs& m_dialogs;
    QString m_connectionName;
    MasterModel* m_users;
    MasterModel* m_printers;
    MasterModel* m_sectors;
    MasterModel* m_projects;
    MasterModel* m_prices;
    QStandardItemModel* m_papers;
    int m_printerRow = -1;
    bool m_revertingPrinter = false;
};

} // namespace olm
