#include "job_grid_def.h"

#include <QHash>

namespace olm {

namespace {

GridColumn column(JobField field, const char* caption, int width, bool shown, ColumnKind kind)
{
    GridColumn c;
    c.name = jobFieldName(field);
    c.caption = QString::fromUtf8(caption);
    c.width = width;
    c.shown = shown;
    c.kind = kind;
    c.source = field;
    return c;
}

// Every field of the views with its designed caption and width.
QHash<QString, GridColumn> allColumns()
{
    QList<GridColumn> list {
        column(JobField::Print_Data, "Data", 10, true, ColumnKind::Date),
        column(JobField::Print_Hora, "Hora", 8, true, ColumnKind::Time),
        column(JobField::Print_Document, "Documento", 30, true, ColumnKind::Text),
        column(JobField::Usuario_Id, "Usuário", 15, true, ColumnKind::Text),
        column(JobField::Print_Pages, "Páginas", 7, true, ColumnKind::Integer),
        column(JobField::Computer_Id, "Computador", 20, true, ColumnKind::Text),
        column(JobField::calc_Custo, "Custo", 10, true, ColumnKind::Money),
        column(JobField::Print_Color, "Colorido", 1, true, ColumnKind::Flag),
        column(JobField::Print_Entregue, "Entregue", 7, true, ColumnKind::Flag),
        column(JobField::Print_Name, "Impressora", 30, true, ColumnKind::Text),
        column(JobField::Print_Drive, "Drive", 30, true, ColumnKind::Text),
        column(JobField::Print_Id, "Id", 10, true, ColumnKind::Integer),
        column(JobField::Projeto_Id, "Projeto", 10, true, ColumnKind::Integer),
        column(JobField::dmPaperSize, "Papel", 10, false, ColumnKind::Integer),
        column(JobField::Print_Duplex, "Duplex", 1, false, ColumnKind::Flag),
        column(JobField::Print_PaperLength, "Tamanho Papel", 10, false, ColumnKind::Integer),
        column(JobField::Print_PaperWidth, "Largura Papel", 10, false, ColumnKind::Integer),
        column(JobField::Print_Port, "Porta", 15, false, ColumnKind::Text),
        column(JobField::Custo_Mono, "", 20, false, ColumnKind::Money),
        column(JobField::Custo_Color, "", 20, false, ColumnKind::Money),
    };
    GridColumn paper = column(JobField::dmPaperSize, "Papel", 20, true, ColumnKind::Text);
    paper.name = kLookupPaper;
    paper.lookup = true;
    list << paper;

    QHash<QString, GridColumn> byName;
    for (const GridColumn& c : list)
        byName.insert(c.name, c);
    return byName;
}

JobGridDef build(const char* grid, const char* query, std::initializer_list<const char*> shown,
    std::initializer_list<const char*> checkBoxes)
{
    static const QHash<QString, GridColumn> all = allColumns();
    static const char* const hidden[] = { "dmPaperSize", "Print_Duplex", "Print_PaperLength", "Print_PaperWidth",
        "Print_Port", "Custo_Mono", "Custo_Color" };
    JobGridDef def;
    def.gridName = QString::fromLatin1(grid);
    def.queryName = QString::fromLatin1(query);
    auto add = [&](const char* name) {
        GridColumn c = all.value(QString::fromLatin1(name));
        for (const char* box : checkBoxes)
            if (c.name == QLatin1String(box))
                c.checkBox = true;
        def.columns << c;
    };
    for (const char* name : shown)
        add(name);
    for (const char* name : hidden)
        add(name);
    return def;
}

} // namespace

const JobGridDef& jobGridDef(JobGrid grid)
{
    static const JobGridDef controle = build("wwDBGrid3", "SQL_Controle",
        { "Print_Entregue", "Print_Hora", "Print_Document", "Usuario_Id", "Print_Pages", "Computer_Id", "calc_Custo",
            "Print_Color", "lk_Papel", "Print_Data", "Print_Name", "Print_Drive", "Print_Id", "Projeto_Id" },
        { "Print_Entregue", "Print_Color", "Print_Duplex" });
    static const JobGridDef impressao = build("wwDBGrid1", "SQL_Impressao",
        { "Print_Data", "Print_Hora", "Print_Document", "Usuario_Id", "Print_Pages", "Computer_Id", "calc_Custo",
            "Print_Color", "lk_Papel", "Print_Entregue", "Print_Name", "Print_Drive", "Print_Id", "Projeto_Id" },
        { "Print_Color" });
    static const JobGridDef data = [] {
        JobGridDef def = impressao;
        def.gridName = QStringLiteral("wwDBGrid2");
        def.queryName = QStringLiteral("SQL_Data");
        return def;
    }();
    switch (grid) {
    case JobGrid::Controle:
        return controle;
    case JobGrid::Impressao:
        return impressao;
    case JobGrid::Data:
        return data;
    }
    return controle;
}

} // namespace olm
