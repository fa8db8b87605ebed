#include "chart_queries.h"

#include "db_error.h"
#include "sql_values.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace olm {

namespace {

// The texts keep the window's queries; the ordering makes the bars' order the same on both
// engines and from one refresh to the next.
const char* const kUserChart = "select Usuario_Id , sum(Print_Pages) as Paginas\n"
                               " from impressao\n"
                               "where Print_Data >= :DataIni\n"
                               "and Print_Data <= :DataFim\n"
                               "Group by Usuario_Id\n"
                               "order by Usuario_Id";

const char* const kSectorChart = "SELECT Setor.Setor_Id, sum( Impressao.Print_Pages ) as Paginas\n"
                                 "FROM (Setor INNER JOIN Usuario ON Setor.Setor_Id = Usuario.Setor_id) \n"
                                 "INNER JOIN Impressao ON Usuario.Usuario_id = Impressao.Usuario_Id\n"
                                 "where Impressao.Print_Data >=  :datai\n"
                                 "and Impressao.Print_data <=  :dataf\n"
                                 "group by Setor.Setor_Id\n"
                                 "order by Setor.Setor_Id";

QSet<QString> keysOf(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw DbError(sql, q.lastError());
    QSet<QString> keys;
    while (q.next())
        keys.insert(q.value(0).toString());
    return keys;
}

} // namespace

QString chartQueryName(ChartKind kind)
{
    return kind == ChartKind::Users ? QStringLiteral("SQL_GraficoUsuario") : QStringLiteral("SQL_GraficoSetor");
}

QList<ChartBar> readChartBars(const QSqlDatabase& db, ChartKind kind, const QDate& from, const QDate& to)
{
    const bool users = kind == ChartKind::Users;
    const QString sql = QString::fromUtf8(users ? kUserChart : kSectorChart);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(sql, q.lastError());
    q.bindValue(0, sqlDate(from));
    q.bindValue(1, sqlDate(to));
    if (!q.exec())
        throw DbError(sql, q.lastError());
    QList<ChartBar> bars;
    while (q.next()) {
        ChartBar bar;
        bar.key = q.value(0).toString();
        bar.pages = q.value(1).toDouble();
        bars << bar;
    }
    q.finish();

    // The look-up reads the table as it stands now, so that a user registered by the last
    // cycle, or a sector just renamed, is labelled at once.
    const QSet<QString> known = users ? keysOf(db, QStringLiteral("SELECT Usuario_id FROM Usuario"))
                                      : keysOf(db, QStringLiteral("SELECT Setor_Id FROM Setor"));
    const int width = users ? 30 : 40;
    for (ChartBar& bar : bars) {
        if (known.contains(bar.key))
            bar.label = bar.key.left(width);
    }
    return bars;
}

} // namespace olm
