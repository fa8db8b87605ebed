#include "job_store.h"

#include "db_error.h"
#include "sql_values.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace olm {

namespace {

// The distinct values of one indexed column of Impressao, walked through its index one
// value at a time (a loose index scan): the cost grows with the number of distinct users or
// printers and only logarithmically with the number of job rows.
QString distinctWalk(const QString& column)
{
    return QStringLiteral("WITH RECURSIVE walk(v) AS ("
                          " SELECT CAST(MIN(%1) AS TEXT) FROM Impressao"
                          " UNION ALL"
                          " SELECT (SELECT CAST(MIN(i.%1) AS TEXT) FROM Impressao i WHERE i.%1 > walk.v)"
                          " FROM walk WHERE walk.v IS NOT NULL) ")
        .arg(column);
}

// Job rows go in a hundred at a time: one statement per row would cost a round trip per
// job on a database server.
constexpr int kRowsPerInsert = 100;
constexpr int kJobColumns = 14;

// SQL_Importa: the statement that appends rowCount job rows to Impressao.
QString SQL_Importa(int rowCount)
{
    QString text = QStringLiteral(
        "INSERT INTO Impressao (Print_Name, Computer_Id, Usuario_Id, Print_Document, Print_Drive, Print_Pages,"
        " Print_Data, Print_Hora, dmPaperSize, Print_PaperLength, Print_PaperWidth, Print_Color, Print_Duplex,"
        " Projeto_Id) VALUES ");
    const QString row = QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < rowCount; ++i) {
        if (i > 0)
            text += QStringLiteral(", ");
        text += row;
    }
    return text;
}

const QString kInsertBatch = QStringLiteral("INSERT INTO Importacao_Lote (Lote_Hash, Lote_Data_Hora, Lote_Linhas)"
                                            " VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
// A copy seen again is one whose deletion failed: it still stands in its jobs folder, and
// its batch stays remembered for as long as it does.
const QString kTouchBatch = QStringLiteral("UPDATE Importacao_Lote SET Lote_Data_Hora = ? WHERE Lote_Hash = ?");
const QString kForgetBatches = QStringLiteral("DELETE FROM Importacao_Lote WHERE Lote_Data_Hora < ?");

// The distinct users and printers of the whole job table, in order.
const QString SQL_BuscaUsuario = distinctWalk(QStringLiteral("Usuario_Id"));
const QString SQL_BuscaPrint = distinctWalk(QStringLiteral("Print_Name"));

// A new user gets the first sector; without any sector, the empty text (the first sector's
// value read from an empty table), never NULL, which the sector views and reports would set
// apart from an empty sector.
const QString kRegisterUsers = SQL_BuscaUsuario
    + QStringLiteral("INSERT INTO Usuario (Usuario_id, Usuario_Nome, Setor_id, Usuario_Ativo)"
                     " SELECT walk.v, walk.v, COALESCE((SELECT MIN(Setor_Id) FROM Setor), ''), 'S' FROM walk"
                     " WHERE walk.v IS NOT NULL"
                     " AND NOT EXISTS (SELECT 1 FROM Usuario u WHERE u.Usuario_id = walk.v)"
                     " ON CONFLICT DO NOTHING RETURNING Usuario_id");

// The users the next registration will create, so that their full names are looked up
// before its transaction: a directory server that takes its time must not hold the
// database's write lock meanwhile.
const QString kUnregisteredUsers = SQL_BuscaUsuario
    + QStringLiteral("SELECT walk.v FROM walk WHERE walk.v IS NOT NULL"
                     " AND NOT EXISTS (SELECT 1 FROM Usuario u WHERE u.Usuario_id = walk.v)");

// Only ever run on a row that the same transaction created: no one has typed a name there.
const QString kNameNewUser = QStringLiteral("UPDATE Usuario SET Usuario_Nome = ? WHERE Usuario_id = ?");

const QString kRegisterPrinters = SQL_BuscaPrint
    + QStringLiteral("INSERT INTO Impressora (Print_Name)"
                     " SELECT walk.v FROM walk WHERE walk.v IS NOT NULL"
                     " AND NOT EXISTS (SELECT 1 FROM Impressora p WHERE p.Print_Name = walk.v)"
                     " ON CONFLICT DO NOTHING RETURNING Print_Name");

// A price row the printer kept from before (its printer row removed by hand and seen again)
// stays as the administrator left it: the pair names one price row.
const QString kInsertPrice
    = QStringLiteral("INSERT INTO CustoImpressao (Print_Name, dmPaperSize, Custo_Mono, Custo_Color) VALUES (?, ?, ?, ?)"
                     " ON CONFLICT DO NOTHING");

QSqlQuery run(const QSqlDatabase& db, const QString& what, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(what, q);
    for (const auto& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw DbError(what, q);
    return q;
}

QStringList column(QSqlQuery& q)
{
    QStringList out;
    while (q.next()) {
        if (!q.value(0).isNull())
            out << q.value(0).toString();
    }
    return out;
}

// Widths count characters, as both engines do: a character outside the Basic Multilingual
// Plane takes two UTF-16 units and is kept or dropped whole, never split into half a pair.
QString fit(const QString& text, int width)
{
    qsizetype units = 0;
    for (int characters = 0; characters < width && units < text.size(); ++characters) {
        const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return units < text.size() ? text.left(units) : text;
}

// Runs body inside a transaction; rolls back and rethrows when it throws.
template <typename Body> auto inTransaction(QSqlDatabase& db, const QString& what, Body body)
{
    if (!db.transaction())
        throw DbError(what, db.lastError());
    try {
        auto result = body();
        if (!db.commit())
            throw DbError(what, db.lastError());
        return result;
    } catch (...) {
        db.rollback();
        throw;
    }
}

} // namespace

void fitToColumns(JobRow& row)
{
    row.Print_Name = fit(row.Print_Name, 100);
    row.Print_Drive = fit(row.Print_Drive, 100);
    row.Usuario_Id = fit(row.Usuario_Id, 50);
    row.Computer_Id = fit(row.Computer_Id, 50);
    row.Print_Document = fit(row.Print_Document, 255);
    row.Print_Color = fit(row.Print_Color, 1);
    row.Print_Duplex = fit(row.Print_Duplex, 1);
}

JobStore::JobStore(QSqlDatabase db, FullNameLookup fullName)
    : m_db(std::move(db))
    , m_fullName(std::move(fullName))
{
}

QHash<QString, int> JobStore::projectsByUser() const
{
    auto q = run(m_db, QStringLiteral("Usuários"),
        QStringLiteral("SELECT Usuario_id, Projeto_Id FROM Usuario ORDER BY Usuario_id"));
    QHash<QString, int> projects;
    while (q.next()) {
        // The first row wins when two user names differ only in letter case.
        const auto key = q.value(0).toString().toLower();
        if (!projects.contains(key))
            projects.insert(key, q.value(1).isNull() ? 0 : q.value(1).toInt());
    }
    return projects;
}

bool JobStore::insertBatch(const QByteArray& batchKey, int lineCount, const QList<JobRow>& rows)
{
    const QString what = QStringLiteral("Importação dos trabalhos de impressão");
    const QDateTime now = QDateTime::currentDateTime();
    return inTransaction(m_db, what, [&] {
        auto batch = run(m_db, what, kInsertBatch, { QString::fromLatin1(batchKey), sqlDateTime(now), lineCount });
        if (batch.numRowsAffected() == 0) {
            run(m_db, what, kTouchBatch, { sqlDateTime(now), QString::fromLatin1(batchKey) });
            return false;
        }
        run(m_db, what, kForgetBatches, { sqlDateTime(now.addDays(-kBatchMemoryDays)) });
        QSqlQuery full(m_db); // prepared once, for every chunk of kRowsPerInsert rows
        bool fullPrepared = false;
        for (qsizetype first = 0; first < rows.size(); first += kRowsPerInsert) {
            const int count = static_cast<int>(std::min<qsizetype>(kRowsPerInsert, rows.size() - first));
            const bool isFull = count == kRowsPerInsert;
            QSqlQuery partial(m_db);
            QSqlQuery& insert = isFull ? full : partial;
            if (!isFull || !fullPrepared) {
                if (!insert.prepare(SQL_Importa(count)))
                    throw DbError(what, insert);
                fullPrepared = fullPrepared || isFull;
            }
            for (int r = 0; r < count; ++r) {
                JobRow row = rows[first + r];
                fitToColumns(row);
                const QVariant values[kJobColumns] { row.Print_Name, row.Computer_Id, row.Usuario_Id,
                    row.Print_Document, row.Print_Drive, row.Print_Pages, sqlDate(row.Print_Data),
                    sqlDateTime(row.Print_Hora), row.dmPaperSize, row.Print_PaperLength, row.Print_PaperWidth,
                    row.Print_Color, row.Print_Duplex, row.Projeto_Id };
                for (int c = 0; c < kJobColumns; ++c)
                    insert.bindValue(r * kJobColumns + c, values[c]);
            }
            if (!insert.exec())
                throw DbError(what, insert);
        }
        return true;
    });
}

Registration JobStore::registerNewUsersAndPrinters()
{
    const QString what = QStringLiteral("Cadastro de novos usuários e impressoras");
    QHash<QString, QString> fullNames;
    auto fullNameOf = [&](const QString& user) {
        const auto known = fullNames.constFind(user);
        if (known != fullNames.constEnd())
            return *known;
        const QString name = m_fullName ? cleanFullName(m_fullName(user)) : QString();
        fullNames.insert(user, name);
        return name;
    };
    if (m_fullName) {
        auto unregistered = run(m_db, what, kUnregisteredUsers);
        for (const QString& user : column(unregistered))
            fullNameOf(user);
    }
    return inTransaction(m_db, what, [&] {
        Registration created;
        auto users = run(m_db, what, kRegisterUsers);
        created.users = column(users);
        // A user that showed up after the look-up above (another print server's import) is
        // looked up here.
        for (const QString& user : created.users) {
            const QString name = fullNameOf(user);
            if (!name.isEmpty() && name != user)
                run(m_db, what, kNameNewUser, { name, user });
        }
        auto printers = run(m_db, what, kRegisterPrinters);
        created.printers = column(printers);
        // Only the printers this insert created get prices: a printer that another server
        // registered at the same moment got its own from that server.
        for (const auto& printer : created.printers) {
            for (int paper : kNewPrinterPaperSizes)
                run(m_db, what, kInsertPrice, { printer, paper, kNewPrinterMonoPrice, kNewPrinterColorPrice });
        }
        return created;
    });
}

} // namespace olm
