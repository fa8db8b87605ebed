#pragma once

// The rows of the three job views (SQL_Controle, SQL_Impressao, SQL_Data) as the grids keep
// them. A 30-day period view holds some 90,000 rows, so a row is a compact typed value
// rather than a record of variants, its cost is worked out once when it is read, and the
// repeated texts of a result (users, computers, printers, flags) share one copy.
//
// JobViewReader streams a result in batches: it is meant for a thread with a connection of
// its own, reading on while the window shows the first rows.

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>

namespace olm {

// The fields of a job-view row, in the catalogue's order, calc_Custo last.
enum class JobField {
    Print_Data,
    Print_Hora,
    Print_Document,
    Usuario_Id,
    Print_Pages,
    Computer_Id,
    Print_Color,
    Print_Entregue,
    Print_Name,
    Print_Drive,
    Print_Id,
    Projeto_Id,
    dmPaperSize,
    Print_Duplex,
    Print_PaperLength,
    Print_PaperWidth,
    Print_Port,
    Custo_Mono,
    Custo_Color,
    calc_Custo,
};
inline constexpr int kJobFieldCount = static_cast<int>(JobField::calc_Custo) + 1;

QString jobFieldName(JobField field);
// The field of that name (without regard to letter case); false when there is none.
bool jobFieldByName(const QString& name, JobField* field);

struct JobViewRow {
    QDate data;
    QDateTime hora;
    QString document;
    QString usuario;
    QString computer;
    QString color;
    QString entregue;
    QString printName;
    QString drive;
    QString duplex;
    QString port;
    qint64 monoUnits = 0; // ten-thousandths
    qint64 colourUnits = 0;
    double cost = 0;
    qint32 printId = 0;
    qint32 pages = 0;
    qint32 projeto = 0;
    qint32 paperSize = 0;
    qint32 paperLength = 0;
    qint32 paperWidth = 0;
    quint32 nulls = 0; // one bit per JobField whose value is NULL

    bool isNull(JobField field) const { return nulls & (1u << static_cast<int>(field)); }
    void setNull(JobField field, bool null);
    // QDate, QDateTime, QString, int or double (money, cost); a null QVariant for NULL.
    QVariant value(JobField field) const;
};

} // namespace olm

// Every member moves as plain bytes: a grid's list of 90,000 rows grows by a realloc instead of
// copying each row's texts on the GUI thread.
Q_DECLARE_TYPEINFO(olm::JobViewRow, Q_RELOCATABLE_TYPE);

namespace olm {

// Reads one job-view query of the catalogue. Throws DbError from the constructor (a name
// that is not a job view, wrong parameters, an engine error) and from next().
class JobViewReader {
public:
    // params in the catalogue's binding order: QDate for a date, QString for a text.
    JobViewReader(const QSqlDatabase& db, const QString& queryName, const QVariantList& params);
    ~JobViewReader();
    JobViewReader(const JobViewReader&) = delete;
    JobViewReader& operator=(const JobViewReader&) = delete;

    // Up to `max` further rows; an empty list at the end of the result.
    QList<JobViewRow> next(int max);

private:
    QString m_name;
    QSqlQuery m_query;
    int m_columns[kJobFieldCount - 1];
    QSet<QString> m_texts; // one shared copy of each repeated text
};

// The rows of the job view shape for one Print_Id (two when its printer and paper have two
// price rows; none when the row is gone), read after the record view changed it. Throws
// DbError.
QList<JobViewRow> readJobViewRows(const QSqlDatabase& db, int printId);

// PaperName by dmPaperSize from Papel; of two rows for one code the first (by ID) wins.
// Throws DbError.
QHash<int, QString> paperNames(const QSqlDatabase& db);

} // namespace olm
