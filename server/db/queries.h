#pragma once

// The catalogue of the queries that list jobs with their cost (the three job views and the
// six report queries) and of the two page counts per printer. Each entry is known by its
// component name ("SQL_Controle", "SQL_ImpUsuarioR", ...) and fixes its text, its
// parameters in binding order, and the fields it hands on, in order. The texts are written
// so that SQLite and PostgreSQL both run them unchanged.

#include "cost.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace olm {

// How a field's value is brought to one shape whichever engine read it.
enum class FieldKind {
    Text, // QString
    Integer, // int
    Float, // double: the page sums, which the reports take as floating point
    Date, // QDate
    DateTime, // QDateTime, local wall-clock time
    Money, // double, exact to the ten-thousandth
};

// How a money value is handed on: the models show the amount, the reports sum the exact
// count of ten-thousandths.
enum class MoneyShape { Amount, Units };

// A value as read from either engine in the one shape of its kind; NULL, a missing value
// or a text that is no date stays a null QVariant.
QVariant shapedField(FieldKind kind, const QVariant& value, MoneyShape money);

enum class ParamKind { Date, Text };

struct QueryParam {
    QString name;
    ParamKind kind;
};

struct QueryField {
    QString name;
    FieldKind kind;
};

struct QueryDef {
    QString name;
    QString text;
    QList<QueryParam> params;
    // The fields handed on, in this order; calc_Custo follows them when the query carries
    // a cost.
    QList<QueryField> fields;
    CostShape cost = CostShape::None;
};

// The name of the calculated cost field.
inline const QString kCalcCusto = QStringLiteral("calc_Custo");

const QList<QueryDef>& queryCatalogue();
// The entry of that exact name, or nullptr.
const QueryDef* findQuery(const QString& name);

} // namespace olm
