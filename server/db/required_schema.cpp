#include "required_schema.h"

#include <QSqlField>
#include <QSqlRecord>

namespace olm {

namespace {

struct RequiredTable {
    const char* name;
    std::initializer_list<const char*> columns;
};

// Every column some query of the program names; a column no query names may be missing
// without harm and is not listed.
const RequiredTable kRequired[] = {
    { "Impressao",
        { "Print_Id", "Print_Name", "Print_Drive", "Print_Port", "Print_Data", "Print_Hora", "Usuario_Id",
            "Print_Pages", "Print_Document", "Print_Entregue", "Computer_Id", "dmPaperSize", "Print_Color",
            "Print_Duplex", "Print_PaperLength", "Print_PaperWidth", "Projeto_Id" } },
    { "Usuario", { "Usuario_id", "Usuario_Nome", "Setor_id", "Projeto_Id", "Usuario_Ativo" } },
    { "Setor", { "Setor_Id" } },
    { "Projeto", { "Projeto_Id", "Projeto_Codigo", "Projeto_Nome", "Projeto_Cliente", "Projeto_Data" } },
    { "Impressora", { "Print_Name" } },
    { "CustoImpressao", { "Custo_Id", "Print_Name", "dmPaperSize", "Custo_Mono", "Custo_Color" } },
    { "Papel", { "ID", "PaperName", "dmPaperSize" } },
    { "Configuracao",
        { "Configuracao_Id", "Usuario_Login", "Usuario_Senha", "Usuario_SenhaHash", "Usuario_Email", "SMTP_Host",
            "SMTP_Login", "SMTP_Senha", "SMTP_Porta", "SMTP_Autenticar", "Ativar_Login", "SMTP_HabilitarSSL",
            "SMTP_HabilitarTLS", "Versao_Sistema" } },
    // The imported spool-file copies, by hash: without it every import fails.
    { "Importacao_Lote", { "Lote_Hash", "Lote_Data_Hora", "Lote_Linhas" } },
};

// The table's name as the engine spells it (PostgreSQL folds unquoted names to lower case).
QString storedName(const QStringList& tables, const QString& name)
{
    for (const QString& table : tables) {
        if (table.compare(name, Qt::CaseInsensitive) == 0)
            return table;
    }
    return {};
}

bool hasColumn(const QSqlRecord& record, const QString& column)
{
    for (int i = 0; i < record.count(); ++i) {
        if (record.fieldName(i).compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QStringList missingSchemaParts(const QSqlDatabase& db)
{
    const QStringList tables = db.tables(QSql::Tables);
    QStringList missing;
    for (const RequiredTable& required : kRequired) {
        const QString name = QString::fromLatin1(required.name);
        const QString stored = storedName(tables, name);
        if (stored.isEmpty()) {
            missing << name;
            continue;
        }
        const QSqlRecord record = db.record(stored);
        for (const char* column : required.columns) {
            if (!hasColumn(record, QString::fromLatin1(column)))
                missing << name + u'.' + QString::fromLatin1(column);
        }
    }
    return missing;
}

} // namespace olm
