#pragma once

// The three job grids of the main window: which query each shows, its columns in their
// designed order with captions, widths (in characters) and visibility, and which flag
// columns show a check box. Plain data, no widgets.

#include "job_view_rows.h"

#include <QList>
#include <QString>

namespace olm {

// How a column's value is typed, shown and compared.
enum class ColumnKind {
    Text,
    Flag, // "S"/"N"; a check box where the grid says so
    Integer,
    Money,
    Date, // shown dd/MM/yyyy
    Time, // Print_Hora, shown HH:mm:ss
};

struct GridColumn {
    QString name; // field name: a JobField's, or "lk_Papel"
    QString caption; // designed title
    int width = 10; // characters
    bool shown = true;
    bool checkBox = false;
    ColumnKind kind = ColumnKind::Text;
    JobField source = JobField::Print_Id; // the field it reads (lk_Papel: dmPaperSize)
    bool lookup = false; // lk_Papel: PaperName of the row's dmPaperSize
};

enum class JobGrid {
    Controle, // wwDBGrid3 on tab1: jobs of the day
    Impressao, // wwDBGrid1 on tab2: one user in a period
    Data, // wwDBGrid2 on tab3: a period
};

struct JobGridDef {
    QString gridName; // "wwDBGrid3"
    QString queryName; // "SQL_Controle"
    QList<GridColumn> columns; // the shown ones in order, then the hidden fields
};

const JobGridDef& jobGridDef(JobGrid grid);

inline const QString kLookupPaper = QStringLiteral("lk_Papel");
// Longest paper name the look-up gives.
inline constexpr int kLookupPaperWidth = 30;

} // namespace olm
