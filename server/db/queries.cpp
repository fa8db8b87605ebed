#include "queries.h"

#include "sql_values.h"

namespace olm {

namespace {

// Shared by the texts below:
// - Dates are bound as ISO dates (sql_values.h); the period runs from the start day to the
//   end day, both included, because Print_Data holds the import day without a time.
// - Each ordering ends in keys that make it total (the job id, the colour flag), so that
//   both engines - and two runs of one - list rows in the same order. Ascending keys that
//   can be NULL (a sector or project of a left join, a missing colour flag) sort their
//   NULLs first, where SQLite puts them and PostgreSQL would not.

QString lines(std::initializer_list<const char*> parts)
{
    QStringList text;
    for (const char* part : parts)
        text << QString::fromUtf8(part);
    return text.join(u'\n');
}

QList<QueryParam> period(const char* start, const char* end)
{
    return { { QString::fromLatin1(start), ParamKind::Date }, { QString::fromLatin1(end), ParamKind::Date } };
}

QueryField field(const char* name, FieldKind kind)
{
    return { QString::fromLatin1(name), kind };
}

// The job fields of the three views, in the order the views define them.
QList<QueryField> viewJobFields()
{
    return {
        field("Print_Data", FieldKind::Date),
        field("Print_Hora", FieldKind::DateTime),
        field("Print_Document", FieldKind::Text),
        field("Usuario_Id", FieldKind::Text),
        field("Print_Pages", FieldKind::Integer),
        field("Computer_Id", FieldKind::Text),
        field("Print_Color", FieldKind::Text),
        field("Print_Entregue", FieldKind::Text),
        field("Print_Name", FieldKind::Text),
        field("Print_Drive", FieldKind::Text),
        field("Print_Id", FieldKind::Integer),
        field("Projeto_Id", FieldKind::Integer),
        field("dmPaperSize", FieldKind::Integer),
        field("Print_Duplex", FieldKind::Text),
        field("Print_PaperLength", FieldKind::Integer),
        field("Print_PaperWidth", FieldKind::Integer),
        field("Print_Port", FieldKind::Text),
        field("Custo_Mono", FieldKind::Money),
        field("Custo_Color", FieldKind::Money),
    };
}

// The job fields of the three detail reports; the job's project is not among them.
QList<QueryField> reportJobFields()
{
    return {
        field("Print_Id", FieldKind::Integer),
        field("Print_Name", FieldKind::Text),
        field("Print_Drive", FieldKind::Text),
        field("Print_Port", FieldKind::Text),
        field("Print_Data", FieldKind::Date),
        field("Print_Hora", FieldKind::DateTime),
        field("Usuario_Id", FieldKind::Text),
        field("Print_Pages", FieldKind::Integer),
        field("Print_Document", FieldKind::Text),
        field("Print_Entregue", FieldKind::Text),
        field("Computer_Id", FieldKind::Text),
        field("dmPaperSize", FieldKind::Integer),
        field("Print_Color", FieldKind::Text),
        field("Print_Duplex", FieldKind::Text),
        field("Print_PaperLength", FieldKind::Integer),
        field("Print_PaperWidth", FieldKind::Integer),
        field("Custo_Mono", FieldKind::Money),
        field("Custo_Color", FieldKind::Money),
    };
}

QList<QueryDef> buildCatalogue()
{
    const QString viewHead = lines({
        "select  Impressao.*, CustoImpressao.Custo_Mono, CustoImpressao.Custo_Color   ",
        "from Impressao",
        "left join CustoImpressao on (Impressao.Print_Name = CustoImpressao.Print_Name ",
        "AND Impressao.dmPaperSize = CustoImpressao.dmPaperSize)",
    });

    const QList<QueryParam> periodParams = period("datai", "dataf");
    const QList<QueryParam> printPeriodParams = period("DataI", "DataF");

    QList<QueryDef> catalogue;

    catalogue << QueryDef { QStringLiteral("SQL_Controle"),
        viewHead + u'\n'
            + lines({
                "where Impressao.Print_Data =  :Data",
                "order by Impressao.Print_Hora desc, Impressao.Print_Id desc",
            }),
        { { QStringLiteral("Data"), ParamKind::Date } }, viewJobFields(), CostShape::Job };

    catalogue << QueryDef { QStringLiteral("SQL_Impressao"),
        viewHead + u'\n'
            + lines({
                "where Usuario_id = :Usuario_Id",
                "and Print_Data >= :datai",
                "and Print_data <= :dataf",
                "order by Impressao.Print_Id",
            }),
        { { QStringLiteral("Usuario_Id"), ParamKind::Text }, periodParams[0], periodParams[1] }, viewJobFields(),
        CostShape::Job };

    catalogue << QueryDef { QStringLiteral("SQL_Data"),
        viewHead + u'\n'
            + lines({
                "where Print_Data >= :datai",
                "and Print_data <= :dataf",
                "order by Print_Data desc, Impressao.Print_Id desc",
            }),
        periodParams, viewJobFields(), CostShape::Job };

    catalogue << QueryDef { QStringLiteral("SQL_ImpUsuario"),
        lines({
            "select  Impressao.*, CustoImpressao.Custo_Mono, CustoImpressao.Custo_Color",
            "from Impressao",
            "left join CustoImpressao on (Impressao.Print_Name = CustoImpressao.Print_Name",
            "AND Impressao.dmPaperSize = CustoImpressao.dmPaperSize)",
            "where Print_Data >= :datai",
            "and Print_data <= :dataf",
            "order by Usuario_id, Impressao.Print_Id",
        }),
        periodParams, reportJobFields(), CostShape::Job };

    catalogue << QueryDef { QStringLiteral("SQL_ImpUsuarioR"),
        lines({
            "select g.Usuario_Id, g.Print_Color,",
            "sum(g.Print_Pages) as Print_Pages,",
            "sum(g.Print_Pages * CustoImpressao.Custo_Mono) as Custo_Mono,",
            "sum(g.Print_Pages * CustoImpressao.Custo_Color) as Custo_Color",
            "from (select Usuario_Id, Print_Name, dmPaperSize, Print_Color, sum(Print_Pages) as Print_Pages",
            "from Impressao where Print_Data >= :datai and Print_Data <= :dataf",
            "group by Usuario_Id, Print_Name, dmPaperSize, Print_Color) g",
            "left join CustoImpressao on g.Print_Name = CustoImpressao.Print_Name and g.dmPaperSize = "
            "CustoImpressao.dmPaperSize",
            "group by g.Usuario_Id, g.Print_Color",
            "order by g.Usuario_Id, g.Print_Color nulls first",
        }),
        periodParams,
        {
            field("Usuario_Id", FieldKind::Text),
            field("Print_Color", FieldKind::Text),
            field("Print_Pages", FieldKind::Float),
            field("Custo_Mono", FieldKind::Money),
            field("Custo_Color", FieldKind::Money),
        },
        CostShape::Summary };

    QList<QueryField> sectorJobFields = reportJobFields();
    sectorJobFields << field("Setor_id", FieldKind::Text);
    catalogue << QueryDef { QStringLiteral("SQL_ImpSetor"),
        lines({
            "select Impressao.*, Usuario.Setor_id, CustoImpressao.Custo_Mono, CustoImpressao.Custo_Color",
            "from (Impressao left join Usuario on Usuario.Usuario_Id = Impressao.Usuario_Id)",
            "left JOIN CustoImpressao ON Impressao.Print_Name = CustoImpressao.Print_Name AND Impressao.dmPaperSize = "
            "CustoImpressao.dmPaperSize",
            "where Impressao.Print_Data >= :datai",
            "and Impressao.Print_data <= :dataf",
            "order by Usuario.Setor_Id nulls first, Impressao.Usuario_Id, Impressao.Print_Id",
        }),
        periodParams, sectorJobFields, CostShape::Job };

    catalogue << QueryDef { QStringLiteral("SQL_ImpSetorR"),
        lines({
            "select Usuario.Setor_id, g.Print_Color,",
            "sum(g.Print_Pages) as Print_Pages,",
            "sum(g.Print_Pages * CustoImpressao.Custo_Mono) as Custo_Mono,",
            "sum(g.Print_Pages * CustoImpressao.Custo_Color) as Custo_Color",
            "from (select Usuario_Id, Print_Name, dmPaperSize, Print_Color, sum(Print_Pages) as Print_Pages",
            "from Impressao where Print_Data >= :datai and Print_Data <= :dataf",
            "group by Usuario_Id, Print_Name, dmPaperSize, Print_Color) g",
            "left join Usuario on Usuario.Usuario_Id = g.Usuario_Id",
            "left join CustoImpressao on g.Print_Name = CustoImpressao.Print_Name and g.dmPaperSize = "
            "CustoImpressao.dmPaperSize",
            "group by Usuario.Setor_id, g.Print_Color",
            "order by Usuario.Setor_Id nulls first, g.Print_Color nulls first",
        }),
        periodParams,
        {
            field("Setor_id", FieldKind::Text),
            field("Print_Color", FieldKind::Text),
            field("Print_Pages", FieldKind::Float),
            field("Custo_Mono", FieldKind::Money),
            field("Custo_Color", FieldKind::Money),
        },
        CostShape::Summary };

    QList<QueryField> projectJobFields = reportJobFields();
    projectJobFields << field("Projeto_Id", FieldKind::Integer) << field("Projeto_Nome", FieldKind::Text)
                     << field("Projeto_Codigo", FieldKind::Text);
    catalogue << QueryDef { QStringLiteral("SQL_ImpProjeto"),
        lines({
            "select Impressao.*, Projeto.Projeto_Nome, Projeto.Projeto_Codigo , CustoImpressao.Custo_Mono, "
            "CustoImpressao.Custo_Color",
            "from (Impressao left join Projeto on Projeto.Projeto_id = Impressao.Projeto_Id)",
            "left JOIN CustoImpressao ON Impressao.Print_Name = CustoImpressao.Print_Name AND Impressao.dmPaperSize = "
            "CustoImpressao.dmPaperSize",
            "where Print_Data >= :datai",
            "and Print_data <= :dataf",
            "order by Projeto.Projeto_Codigo nulls first, Impressao.Usuario_Id, Impressao.Print_Id",
        }),
        periodParams, projectJobFields, CostShape::Job };

    // Users are joined with a left join: the jobs of a user without a row (deleted, or never
    // registered) stay in the project summary under an empty name, so its totals agree with
    // the detailed project report, which lists every job.
    //
    // The three priced summaries add up the period's rows by user, printer, paper, colour
    // (and project) first - read from the period index alone - and join prices and names to
    // those few groups afterwards. A price belongs to one printer and paper, so the sum of
    // pages x price per group equals the sum over the jobs; no second copy of the money (a
    // totals table) has to be kept in step with deletes, purges and edits.
    catalogue << QueryDef { QStringLiteral("SQL_ImpProjetoR"),
        lines({
            "select Projeto.Projeto_Codigo, Projeto.Projeto_Nome, g.Usuario_Id, g.dmPaperSize, g.Print_Color,",
            "sum(g.Print_Pages) as Print_Pages,",
            "sum(g.Print_Pages * CustoImpressao.Custo_Mono) as Custo_Mono,",
            "sum(g.Print_Pages * CustoImpressao.Custo_Color) as Custo_Color, Usuario.Usuario_Nome",
            "from (select Projeto_Id, Usuario_Id, Print_Name, dmPaperSize, Print_Color, sum(Print_Pages) as "
            "Print_Pages",
            "from Impressao where Print_Data >= :datai and Print_Data <= :dataf",
            "group by Projeto_Id, Usuario_Id, Print_Name, dmPaperSize, Print_Color) g",
            "left join Projeto on g.Projeto_Id = Projeto.Projeto_Id",
            "left join CustoImpressao on g.Print_Name = CustoImpressao.Print_Name and g.dmPaperSize = "
            "CustoImpressao.dmPaperSize",
            "left join Usuario on g.Usuario_Id = Usuario.Usuario_id",
            "group by Projeto.Projeto_Codigo, Projeto.Projeto_Nome, g.Usuario_Id, g.dmPaperSize, g.Print_Color, "
            "Usuario.Usuario_Nome",
            "order by Projeto.Projeto_Codigo nulls first, Usuario.Usuario_Nome nulls first, g.dmPaperSize nulls first, "
            "Projeto.Projeto_Nome nulls first, g.Usuario_Id, g.Print_Color nulls first",
        }),
        periodParams,
        {
            field("Projeto_Codigo", FieldKind::Text),
            field("Projeto_Nome", FieldKind::Text),
            field("Usuario_Id", FieldKind::Text),
            field("Usuario_Nome", FieldKind::Text),
            field("dmPaperSize", FieldKind::Integer),
            field("Print_Color", FieldKind::Text),
            field("Print_Pages", FieldKind::Float),
            field("Custo_Mono", FieldKind::Money),
            field("Custo_Color", FieldKind::Money),
        },
        CostShape::Summary };

    catalogue << QueryDef { QStringLiteral("SQL_ImpPrint"),
        lines({
            "SELECT Impressao.Usuario_Id, Impressao.Print_Name, Sum(Impressao.Print_Pages) AS Pages",
            "FROM Impressao",
            "Where Impressao.Print_Data >= :DataI",
            "AND Impressao.Print_Data <= :DataF",
            "GROUP BY Impressao.Usuario_Id, Impressao.Print_Name",
            "ORDER BY Impressao.Usuario_Id, Impressao.Print_Name",
        }),
        printPeriodParams,
        {
            field("Usuario_Id", FieldKind::Text),
            field("Print_Name", FieldKind::Text),
            field("Pages", FieldKind::Float),
        },
        CostShape::None };

    catalogue << QueryDef { QStringLiteral("SQL_ImpPrint2"),
        lines({
            "SELECT Impressao.Print_Name, Sum(Impressao.Print_Pages) AS Pages",
            "FROM Impressao",
            "Where Impressao.Print_Data >= :DataI",
            "AND Impressao.Print_Data <= :DataF",
            "GROUP BY  Impressao.Print_Name",
            "ORDER BY Impressao.Print_Name",
        }),
        printPeriodParams,
        {
            field("Print_Name", FieldKind::Text),
            field("Pages", FieldKind::Float),
        },
        CostShape::None };

    return catalogue;
}

} // namespace

const QList<QueryDef>& queryCatalogue()
{
    static const QList<QueryDef> catalogue = buildCatalogue();
    return catalogue;
}

const QueryDef* findQuery(const QString& name)
{
    for (const QueryDef& def : queryCatalogue())
        if (def.name == name)
            return &def;
    return nullptr;
}

QVariant shapedField(FieldKind kind, const QVariant& value, MoneyShape money)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    switch (kind) {
    case FieldKind::Text:
        return value.toString();
    case FieldKind::Integer:
        return value.toInt();
    case FieldKind::Float:
        return value.toDouble();
    case FieldKind::Date: {
        const QDate date = dateFromSql(value);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case FieldKind::DateTime: {
        const QDateTime dateTime = dateTimeFromSql(value);
        return dateTime.isValid() ? QVariant(dateTime) : QVariant();
    }
    case FieldKind::Money: {
        const auto units = moneyUnits(value);
        if (!units)
            return QVariant();
        return money == MoneyShape::Amount ? QVariant(moneyFromUnits(*units)) : QVariant(static_cast<qint64>(*units));
    }
    }
    return QVariant();
}

} // namespace olm
