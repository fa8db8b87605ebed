#include "master_data_page.h"

#include "dialogs.h"
#include "grid_language.h"
#include "job_view_rows.h"
#include "master_grid.h"
#include "master_model.h"
#include "master_navigator.h"
#include "plain_text.h"
#include "query_fields.h"
#include "text_lookup.h"
#include "ui_master_data_page.h"

#include <QHeaderView>
#include <QSplitter>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTimer>

namespace olm {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The designed titles of each query's fields; the window's language file replaces them
// ("SQL_UsuarioUsuario_Nome.DisplayLabel").
QHash<QString, QString> designedTitles(MasterTable table)
{
    switch (table) {
    case MasterTable::Usuario:
        return { { s("Usuario_id"), s("Usuário") }, { s("Usuario_Nome"), s("Nome") }, { s("Setor_id"), s("Setor") },
            { s("Projeto_Id"), s("Projeto") }, { s("Usuario_Ativo"), s("Ativo") } };
    case MasterTable::Impressora:
        return { { s("Print_Name"), s("Impressora") } };
    case MasterTable::Setor:
        return { { s("Setor_Id"), s("Setor") } };
    case MasterTable::Projeto:
        return { { s("Projeto_Codigo"), s("Código") }, { s("Projeto_Nome"), s("Nome Projeto") },
            { s("Projeto_Cliente"), s("Cliente") }, { s("Projeto_Data"), s("Data") }, { s("Projeto_Id"), s("Id") } };
    case MasterTable::Custo:
        return { { s("lk_papel"), s("Papel") }, { s("Custo_Mono"), s("Valor Preto e Branco") },
            { s("Custo_Color"), s("Valor Colorido") }, { s("dmPaperSize"), s("Papel") },
            { s("Print_Name"), s("Impressora") } };
    }
    return {};
}

// A message text of section "Consulta" with its "%s" placeholders filled in order. The
// pattern comes from a language file: a missing placeholder simply drops its value.
QString message(const char* key, const QStringList& values = {})
{
    return fillPattern(ReadDialogText(s("Consulta"), QString::fromLatin1(key)), values);
}

} // namespace

MasterDataPage::MasterDataPage(const QString& connectionName, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::MasterDataPage>())
    , m_dialogs(dialogs)
    , m_connectionName(connectionName)
    , m_users(new MasterModel(MasterTable::Usuario, connectionName, this))
    , m_printers(new MasterModel(MasterTable::Impressora, connectionName, this))
    , m_sectors(new MasterModel(MasterTable::Setor, connectionName, this))
    , m_projects(new MasterModel(MasterTable::Projeto, connectionName, this))
    , m_prices(new MasterModel(MasterTable::Custo, connectionName, this))
    , m_papers(new QStandardItemModel(0, 2, this))
{
    m_ui->setupUi(this);
    m_ui->SplitterImpressoras->setStretchFactor(0, 1);
    m_ui->SplitterImpressoras->setStretchFactor(1, 1);

    const std::pair<MasterModel*, QList<int>> grids[] = {
        { m_users, { 17, 31, 15, 14, 4 } },
        { m_printers, { 85 } },
        { m_sectors, { 85 } },
        { m_projects, { 12, 35, 25, 10 } },
        { m_prices, { 51, 16, 16 } },
    };
    for (const auto& [model, widths] : grids) {
        MasterGrid* view = grid(model->table());
        view->bind(model, dialogs, widths);
        // The titles come from the query's fields, which the window's language file sets.
        QStringList names;
        for (const MasterColumn& column : model->definition().columns)
            names << column.name;
        auto* fields = new QueryFields(model->definition().query, names, this);
        const auto titles = designedTitles(model->table());
        for (auto it = titles.begin(); it != titles.end(); ++it)
            fields->setDisplayLabel(it.key(), it.value());
        fields->showIn(view);
        if (MasterNavigator* bar = navigator(model->table()))
            bar->setGrid(view);
        wire(model);
    }
    m_ui->wwDBGrid5->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui->wwDBGrid5->horizontalHeader()->setStretchLastSection(true);
    m_ui->wwDBGrid6->horizontalHeader()->setStretchLastSection(false);

    // The look-up editors of the users and prices grids.
    m_papers->setHorizontalHeaderLabels({ s("Papel"), s("Id") });
    LookupEditor sector;
    sector.name = s("wwDBLookupComboDlg1");
    sector.list = m_sectors;
    sector.listColumns = { { 0, 71 } };
    sector.typingOpensList = true;
    sector.clearKeyEmpties = true;
    m_ui->wwDBGrid4->delegate()->setLookup(m_users->fieldIndex(s("Setor_id")), sector);
    LookupEditor project;
    project.name = s("DBLC_Projeto");
    project.list = m_projects;
    project.displayColumn = m_projects->fieldIndex(s("Projeto_Codigo"));
    project.keyColumn = m_projects->fieldIndex(s("Projeto_Id"));
    project.listColumns = { { m_projects->fieldIndex(s("Projeto_Codigo")), 12 },
        { m_projects->fieldIndex(s("Projeto_Nome")), 31 }, { m_projects->fieldIndex(s("Projeto_Cliente")), 25 } };
    m_ui->wwDBGrid4->delegate()->setLookup(m_users->fieldIndex(s("Projeto_Id")), project);
    LookupEditor paper;
    paper.name = s("wwDBLCPapel");
    paper.list = m_papers;
    paper.displayColumn = 0;
    paper.keyColumn = 1;
    paper.listColumns = { { 0, 30 }, { 1, 10 } };
    paper.typingOpensList = true;
    paper.clearKeyEmpties = true;
    m_ui->wwDBGrid7->delegate()->setLookup(m_prices->fieldIndex(s("lk_papel")), paper);

    // A user's project shows by its code; the names follow the projects grid.
    connect(m_projects, &QAbstractItemModel::modelReset, this, &MasterDataPage::updateProjectNames);
    connect(m_projects, &MasterModel::posted, this, &MasterDataPage::updateProjectNames);
    connect(m_projects, &QAbstractItemModel::rowsRemoved, this, &MasterDataPage::updateProjectNames);
    // A sector renamed or removed changes what its users show.
    connect(m_sectors, &MasterModel::posted, m_users, &MasterModel::refreshWhenIdle);

    connect(m_ui->PageControl2, &QTabWidget::currentChanged, this, &MasterDataPage::PageControl2Change);
    connect(m_ui->wwDBGrid5->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &MasterDataPage::dsImpressoraDataChange);
    connect(m_printers, &QAbstractItemModel::modelReset, this, &MasterDataPage::dsImpressoraDataChange);
    PageControl2Change(m_ui->PageControl2->currentIndex());
    retranslate();
}

MasterDataPage::~MasterDataPage() = default;

MasterModel* MasterDataPage::model(MasterTable table) const
{
    switch (table) {
    case MasterTable::Usuario:
        return m_users;
    case MasterTable::Impressora:
        return m_printers;
    case MasterTable::Setor:
        return m_sectors;
    case MasterTable::Projeto:
        return m_projects;
    case MasterTable::Custo:
        return m_prices;
    }
    return nullptr;
}

MasterGrid* MasterDataPage::grid(MasterTable table) const
{
    switch (table) {
    case MasterTable::Usuario:
        return m_ui->wwDBGrid4;
    case MasterTable::Impressora:
        return m_ui->wwDBGrid5;
    case MasterTable::Setor:
        return m_ui->wwDBGrid6;
    case MasterTable::Projeto:
        return m_ui->wwDBGrid8;
    case MasterTable::Custo:
        return m_ui->wwDBGrid7;
    }
    return nullptr;
}

MasterNavigator* MasterDataPage::navigator(MasterTable table) const
{
    switch (table) {
    case MasterTable::Usuario:
        return m_ui->wwDBNavigator1;
    case MasterTable::Custo:
        return m_ui->wwDBNavigator2;
    case MasterTable::Setor:
        return m_ui->wwDBNavigator3;
    case MasterTable::Projeto:
        return m_ui->wwDBNavigator4;
    case MasterTable::Impressora:
        return nullptr;
    }
    return nullptr;
}

void MasterDataPage::wire(MasterModel* model)
{
    connect(model, &MasterModel::refused, this, [this](const QString& key) {
        // Centred on the screen, as the guards' message has always been.
        m_dialogs.message(nullptr, DialogKind::Information, ReadDialogText(s("Consulta"), key));
    });
    connect(model, &MasterModel::invalid, this, [this, model](const MasterFault& fault) { showFault(fault, model); });
    connect(model, &MasterModel::failed, this, &MasterDataPage::databaseError);
}

void MasterDataPage::showFault(const MasterFault& fault, MasterModel* model)
{
    const int column = model->fieldIndex(fault.field);
    const QString title = column >= 0 ? model->headerData(column, Qt::Horizontal).toString() : fault.field;
    QString text;
    switch (fault.problem) {
    case MasterProblem::BadPrice:
        text = message("sMsgPrecoInvalido", { fault.detail });
        break;
    case MasterProblem::PriceTooLarge:
        text = message("sMsgPrecoMuitoAlto", { fault.detail });
        break;
    case MasterProblem::TooLong:
        text = message("sMsgTextoLongo", { title });
        break;
    case MasterProblem::Required:
        text = message("sMsgCampoObrigatorio", { title });
        break;
    case MasterProblem::BadDate:
        text = message("sMsgDataInvalida", { fault.detail });
        break;
    case MasterProblem::BadNumber:
        text = message("sMsgNumeroInvalido", { fault.detail });
        break;
    case MasterProblem::DuplicatePaper:
        text = message("sMsgPapelRepetido", { fault.detail });
        break;
    case MasterProblem::RowGone:
        text = message("sMsgRegistroAlterado", { fault.detail });
        break;
    }
    m_dialogs.message(window(), DialogKind::Warning, text);
}

void MasterDataPage::openAll()
{
    // The paper names first, as the data module reads them at start: the price list shows
    // them.
    try {
        const QHash<int, QString> papers = paperNames(QSqlDatabase::database(m_connectionName, false));
        QList<int> codes = papers.keys();
        std::sort(codes.begin(), codes.end());
        m_papers->removeRows(0, m_papers->rowCount());
        QList<std::pair<QVariant, QString>> names;
        for (int code : codes) {
            // Look-ups show a paper's name cut to 30 characters.
            const QString name = papers.value(code).left(30);
            auto* nameItem = new QStandardItem(name);
            auto* codeItem = new QStandardItem();
            codeItem->setData(code, Qt::DisplayRole);
            m_papers->appendRow({ nameItem, codeItem });
            names.append({ code, name });
        }
        m_prices->setLookupTexts(s("dmPaperSize"), names);
    } catch (const DbError& error) {
        emit databaseError(error);
    }
    m_users->select();
    m_sectors->select();
    m_printers->select();
    dsImpressoraDataChange();
    m_projects->select();
}

void MasterDataPage::usersImported()
{
    m_users->refreshWhenIdle();
}

void MasterDataPage::printersRegistered()
{
    m_printers->refreshWhenIdle();
}

bool MasterDataPage::postAll()
{
    // What an open editor holds is part of its row: handed over first, and a value the row
    // refuses stays in its editor, unwritten.
    bool all = true;
    for (MasterModel* model : { m_users, m_prices, m_sectors, m_projects }) {
        MasterGrid* view = grid(model->table());
        if (!view->commitEditor())
            all = false;
        else if (model->state() != MasterModel::State::Browse && !model->post())
            all = false;
    }
    return all;
}

bool MasterDataPage::postOrDiscardAll()
{
    if (postAll())
        return true;
    if (m_dialogs.message(this, DialogKind::Confirmation, connectedGridTexts().discardChanges,
            { DialogButton::Yes, DialogButton::No }, DialogButton::No)
        != DialogButton::Yes)
        return false;
    for (MasterTable table : { MasterTable::Usuario, MasterTable::Impressora, MasterTable::Custo, MasterTable::Setor,
             MasterTable::Projeto }) {
        if (model(table)->state() != MasterModel::State::Browse)
            grid(table)->cancelRow();
    }
    return true;
}

void MasterDataPage::retranslate()
{
    for (MasterNavigator* bar :
        { m_ui->wwDBNavigator1, m_ui->wwDBNavigator2, m_ui->wwDBNavigator3, m_ui->wwDBNavigator4 })
        bar->retranslate();
    m_ui->lbTitulo->setText(m_ui->PageControl2->tabText(m_ui->PageControl2->currentIndex()));
    if (m_printerRow >= 0)
        setPriceTitle();
}

void MasterDataPage::PageControl2Change(int index)
{
    m_ui->lbTitulo->setText(m_ui->PageControl2->tabText(index));
}

void MasterDataPage::setPriceTitle()
{
    const QString printer = m_printers->value(m_printerRow, 0).toString();
    setPlainText(m_ui->PanelCusto, fillPattern(ReadDialogText(s("Principal"), s("PanelCusto.Caption")), { printer }));
}

void MasterDataPage::dsImpressoraDataChange()
{
    if (m_revertingPrinter)
        return;
    const int row = m_ui->wwDBGrid5->currentRow();
    const QString printer = row >= 0 ? m_printers->value(row, 0).toString() : QString();
    if (printer == m_prices->printer() && row == m_printerRow)
        return;
    // The price being typed is written before the list changes printer; when it cannot be,
    // the printer stays.
    if (m_prices->state() != MasterModel::State::Browse && !m_prices->post()) {
        const int back = m_printers->rowOfKey(m_prices->printer());
        if (back >= 0 && back != row) {
            m_revertingPrinter = true;
            m_ui->wwDBGrid5->setCurrentRow(back);
            m_revertingPrinter = false;
        }
        return;
    }
    m_printerRow = row;
    if (row >= 0)
        setPriceTitle();
    m_prices->setPrinter(printer);
    m_prices->select();
    if (m_prices->rowCount() > 0 && m_ui->wwDBGrid7->currentRow() < 0)
        m_ui->wwDBGrid7->setCurrentRow(0);
}

void MasterDataPage::updateProjectNames()
{
    QList<std::pair<QVariant, QString>> names;
    const int id = m_projects->fieldIndex(s("Projeto_Id"));
    const int code = m_projects->fieldIndex(s("Projeto_Codigo"));
    for (int row = 0; row < m_projects->rowCount(); ++row) {
        const QVariant key = m_projects->storedValue(row, id);
        if (!key.isNull())
            names.append({ key, m_projects->storedValue(row, code).toString() });
    }
    m_users->setLookupTexts(s("Projeto_Id"), names);
}

void MasterDataPage::hideEvent(QHideEvent* event)
{
    // Another page of the window, or the tray: nothing typed waits unwritten meanwhile.
    postAll();
    QWidget::hideEvent(event);
}

} // namespace olm
