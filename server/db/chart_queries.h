#pragma once

// The two chart queries of the main window: printed pages per user and per sector over a
// period, each bar with the label the chart shows under it. The label is the key as the
// user or sector tables hold it, so a job whose user has no Usuario row keeps its own bar
// with an empty label; the sector query joins users and sectors, so such jobs are not in it.

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace olm {

enum class ChartKind {
    Users, // SQL_GraficoUsuario, labels looked up in Usuario (at most 30 characters)
    Sectors, // SQL_GraficoSetor, labels looked up in Setor (at most 40 characters)
};

struct ChartBar {
    QString key; // Usuario_Id or Setor_Id as grouped
    QString label; // the look-up: the key when its row exists, else empty
    double pages = 0;
};

// The bars of a period, both days included, in the order of their keys. Throws DbError.
QList<ChartBar> readChartBars(const QSqlDatabase& db, ChartKind kind, const QDate& from, const QDate& to);

// The query's name as the window knows it ("SQL_GraficoUsuario").
QString chartQueryName(ChartKind kind);

} // namespace olm
