#include "office.h"

#include "connection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace olm::bench {

namespace {

const char* const kFirstNames[] = { "ana", "bruno", "carla", "daniel", "eduarda", "felipe", "gabriela", "henrique",
    "isabela", "joão", "karina", "lucas", "mariana", "nicolas", "olivia", "paulo", "quésia", "rafael", "sofia",
    "thiago", "ursula", "vinicius", "wagner", "ximena", "yasmin" };
const char* const kSurnames[]
    = { "souza", "silva", "oliveira", "santos", "pereira", "costa", "rodrigues", "almeida", "nascimento", "lima" };

struct PrinterSeed {
    const char* name;
    const char* driver;
    bool colour;
    int sector;
};

const PrinterSeed kPrinters[] = {
    { "Laser Financeiro", "HP LaserJet Pro M404-M405 PCL 6", false, 1 },
    { "Laser RH", "HP LaserJet Pro M404-M405 PCL 6", false, 2 },
    { "Laser Comercial", "Brother HL-L6200DW series", false, 3 },
    { "Laser Engenharia", "Lexmark Universal v2 XL", false, 4 },
    { "Color Marketing", "Xerox VersaLink C405 PCL6", true, 5 },
    { "Color Diretoria", "HP Color LaserJet Pro MFP M479 PCL 6", true, 0 },
    { "Plotter Engenharia", "HP DesignJet T830 HPGL2", true, 4 },
    { "Multifuncional Recepção", "Canon Generic Plus UFR II", false, 0 },
    { "Multifuncional 2º andar", "Kyocera ECOSYS M3655idn KX", false, 3 },
    { "Laser Almoxarifado", "Samsung Universal Print Driver 3", false, 1 },
};

// Document names: a prefix, a number, a suffix.
const char* const kDocuments[][2] = {
    { "Microsoft Word - Relatório mensal ", ".docx" },
    { "Planilha de orçamento ", ".xlsx" },
    { "Contrato ", ".pdf" },
    { "https://intranet.empresa.local/chamados/", "" },
    { "Nota fiscal ", ".pdf" },
    { "Apresentação comercial ", ".pptx" },
    { "Memorando ", "" },
    { "Projeto estrutural prancha ", ".dwg" },
};
constexpr int kDocumentKinds = std::size(kDocuments);

struct Paper {
    int code, length, width;
};
// 80 % A4, 15 % Letter, 5 % A3, picked from a number 0 to 19.
Paper paperFor(int pick)
{
    if (pick < 16)
        return { 9, 2970, 2100 };
    if (pick < 19)
        return { 1, 2794, 2159 };
    return { 8, 4200, 2970 };
}

// Most jobs are a few pages, some a dozen, a few long.
int pagesFor(int kind, int draw)
{
    if (kind < 6)
        return 1 + draw % 3;
    if (kind < 9)
        return 1 + draw % 15;
    return 1 + draw % 80;
}

QString sqlText(const char* text)
{
    return QStringLiteral("'%1'").arg(QString::fromUtf8(text).replace(u'\'', QStringLiteral("''")));
}

} // namespace

void execute(QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    bool ok;
    if (values.isEmpty()) {
        ok = query.exec(sql);
    } else {
        ok = query.prepare(sql);
        for (qsizetype i = 0; ok && i < values.size(); ++i)
            query.bindValue(static_cast<int>(i), values[i]);
        ok = ok && query.exec();
    }
    if (!ok)
        throw std::runtime_error((query.lastError().text() + QStringLiteral(" in: ") + sql.left(300)).toStdString());
}

QStringList Office::sectors()
{
    return { QStringLiteral("ADM"), QStringLiteral("Financeiro"), QStringLiteral("RH"), QStringLiteral("Comercial"),
        QStringLiteral("Engenharia"), QStringLiteral("Marketing") };
}

Office::Office(int userCount)
{
    for (const auto& p : kPrinters)
        m_printers << OfficePrinter { QString::fromUtf8(p.name), QString::fromUtf8(p.driver), p.colour };

    for (int k = 0; k < userCount; ++k) {
        // Past the first fifty the names repeat; a number keeps them apart.
        QString name
            = QString::fromUtf8(kFirstNames[k % 25]) + u'.' + QString::fromUtf8(kSurnames[(7 * k + k / 25) % 10]);
        if (k >= 50)
            name += QString::number(k / 50 + 1);
        m_users << OfficeUser { name, QStringLiteral("PC-%1").arg(k + 1, userCount > 99 ? 3 : 2, 10, QLatin1Char('0')),
            k % 6, 1 + k % 5 };
    }

    // Slots in proportion to 1/(k+4): the first users print several times as much as the
    // last ones. Largest remainders fill the 1000.
    QList<double> weights;
    double total = 0;
    for (int k = 0; k < userCount; ++k) {
        weights << 1.0 / (k + 4);
        total += weights.last();
    }
    QList<int> counts;
    int given = 0;
    QList<std::pair<double, int>> remainders;
    for (int k = 0; k < userCount; ++k) {
        const double exact = 1000 * weights[k] / total;
        counts << std::max(1, static_cast<int>(std::floor(exact)));
        given += counts.last();
        remainders << std::pair { exact - std::floor(exact), k };
    }
    std::sort(remainders.begin(), remainders.end(), std::greater<> {});
    for (int i = 0; given < 1000; ++i, ++given)
        ++counts[remainders[i % userCount].second];

    for (int k = 0; k < userCount; ++k) {
        QList<int> home;
        for (int p = 0; p < m_printers.size(); ++p)
            if (kPrinters[p].sector == m_users[k].sector)
                home << p;
        for (int j = 0; j < counts[k] && m_slots.size() < 1000; ++j) {
            // 85 % on a printer of the user's own sector, the rest anywhere.
            const int printer = (j * 37 % 100) < 85 ? home[(k + j) % home.size()] : (j * 13 + k) % 10;
            m_slots << Slot { k, printer };
        }
    }
}

void Office::writeMasterData(QSqlDatabase& db) const
{
    if (!db.transaction())
        throw std::runtime_error(db.lastError().text().toStdString());
    for (const QString& sector : sectors())
        if (sector != u"ADM") // the seed rows have it
            execute(db, QStringLiteral("INSERT INTO Setor (Setor_Id) VALUES (?)"), { sector });
    const char* const projects[][3] = {
        { "0002", "Sede nova", "Construtora Alfa" },
        { "0003", "Auditoria 2024", "Grupo Beta" },
        { "0004", "Campanha de verão", "Loja Gama" },
        { "0005", "Ponte do rio", "Prefeitura" },
    };
    for (const auto& p : projects)
        execute(db,
            QStringLiteral("INSERT INTO Projeto (Projeto_Codigo, Projeto_Nome, Projeto_Cliente, Projeto_Data)"
                           " VALUES (?, ?, ?, ?)"),
            { QString::fromUtf8(p[0]), QString::fromUtf8(p[1]), QString::fromUtf8(p[2]),
                QStringLiteral("2024-01-02") });
    for (const auto& u : m_users)
        execute(db,
            QStringLiteral("INSERT INTO Usuario (Usuario_id, Usuario_Nome, Setor_id, Projeto_Id, Usuario_Ativo)"
                           " VALUES (?, ?, ?, ?, 'S')"),
            { u.name, u.name.toUpper(), sectors()[u.sector], u.project });
    for (int p = 0; p < m_printers.size(); ++p) {
        execute(db, QStringLiteral("INSERT INTO Impressora (Print_Name) VALUES (?)"), { m_printers[p].name });
        const QString mono = QStringLiteral("0.%1").arg(10 + 2 * (p % 5));
        const QString colour = QStringLiteral("0.%1").arg(25 + 5 * (p % 3));
        QList<int> papers { 9, 1 };
        if (m_printers[p].colour)
            papers << 8;
        for (int paper : papers)
            execute(db,
                QStringLiteral("INSERT INTO CustoImpressao (Print_Name, dmPaperSize, Custo_Mono, Custo_Color) VALUES "
                               "(?, ?, ?, ?)"),
                { m_printers[p].name, paper, mono, colour });
    }
    if (!db.commit())
        throw std::runtime_error(db.lastError().text().toStdString());
}

QByteArray Office::spoolLine(std::mt19937& random, int jobId, const QDateTime& seenAt) const
{
    const Slot& slot = m_slots[random() % m_slots.size()];
    const OfficeUser& user = m_users[slot.user];
    const OfficePrinter& printer = m_printers[slot.printer];
    const auto& document = kDocuments[random() % kDocumentKinds];
    const int pages = pagesFor(random() % 10, random());
    const Paper paper = paperFor(random() % 20);
    const bool colour = printer.colour && random() % 10 < 4;
    const bool duplex = random() % 10 < 3;
    const quint32 size = pages * (20000 + random() % 60000);

    const QStringList fields {
        QString::number(jobId),
        printer.name,
        QStringLiteral("\\\\") + user.computer,
        user.name,
        QString::fromUtf8(document[0]) + QString::number(random() % 5000) + QString::fromUtf8(document[1]),
        user.name,
        random() % 4 == 0 ? QStringLiteral("RAW") : QStringLiteral("NT EMF 1.008"),
        QStringLiteral("winprint"),
        QStringLiteral("(null)"),
        printer.driver,
        QString::number(pages),
        QString::number(size),
        seenAt.toString(QStringLiteral("MM/dd/yyyy")),
        seenAt.toString(QStringLiteral("HH:mm:ss")),
        QString::number(paper.code),
        QString::number(paper.length),
        QString::number(paper.width),
        duplex ? QStringLiteral("S") : QStringLiteral("N"),
        colour ? QStringLiteral("S") : QStringLiteral("N"),
    };
    return (fields.join(u'|') + QStringLiteral("|\r\n")).toUtf8();
}

void Office::writeSlots(QSqlDatabase& db) const
{
    execute(db,
        QStringLiteral("CREATE TEMP TABLE bench_slot (slot INTEGER PRIMARY KEY, usuario VARCHAR(50),"
                       " computer VARCHAR(50), printer VARCHAR(100), driver VARCHAR(100), colour_printer INTEGER,"
                       " projeto INTEGER)"));
    if (!db.transaction())
        throw std::runtime_error(db.lastError().text().toStdString());
    for (int s = 0; s < m_slots.size(); ++s) {
        const OfficeUser& u = m_users[m_slots[s].user];
        const OfficePrinter& p = m_printers[m_slots[s].printer];
        execute(db, QStringLiteral("INSERT INTO bench_slot VALUES (?, ?, ?, ?, ?, ?, ?)"),
            { s, u.name, u.computer, p.name, p.driver, p.colour ? 1 : 0, u.project });
    }
    if (!db.commit())
        throw std::runtime_error(db.lastError().text().toStdString());
}

void Office::fillJobs(QSqlDatabase& db, int count) const
{
    fillRows(db, kFirstDay, 0, count);
}

void Office::fillJobsUntil(QSqlDatabase& db, int count, const QDate& lastDay) const
{
    // Row numbers shifted so that the last one closes a whole day.
    const qint64 firstRow = (kJobsPerDay - count % kJobsPerDay) % kJobsPerDay;
    const qint64 days = (firstRow + count - 1) / kJobsPerDay;
    fillRows(db, lastDay.addDays(-days), firstRow, count);
}

void Office::fillRows(QSqlDatabase& db, const QDate& firstDay, qint64 firstRow, int count) const
{
    writeSlots(db);

    // Everything but the day and time is derived from g.h, a hash of the row number, with
    // the same mix as spoolLine.
    QString documents = QStringLiteral("CASE g.h / 64 % %1").arg(kDocumentKinds);
    for (int d = 0; d < kDocumentKinds; ++d)
        documents += QStringLiteral(" WHEN %1 THEN %2 || (g.i * 7919 % 5000) || %3")
                         .arg(d)
                         .arg(sqlText(kDocuments[d][0]), sqlText(kDocuments[d][1]));
    documents += QStringLiteral(" END");
    const QString paperPick = QStringLiteral("g.h / 8192 % 20");
    auto byPaper = [&](int a4, int letter, int a3) {
        return QStringLiteral("CASE WHEN %1 < 16 THEN %2 WHEN %1 < 19 THEN %3 ELSE %4 END")
            .arg(paperPick)
            .arg(a4)
            .arg(letter)
            .arg(a3);
    };
    const QString values
        = QStringLiteral("s.printer, s.driver, g.day, %1, s.usuario,"
                         " CASE WHEN g.h / 1024 % 10 < 6 THEN 1 + g.h / 16384 % 3"
                         " WHEN g.h / 1024 % 10 < 9 THEN 1 + g.h / 16384 % 15"
                         " ELSE 1 + g.h / 16384 % 80 END,"
                         " %2, s.computer, %3,"
                         " CASE WHEN s.colour_printer = 1 AND g.h / 131072 % 10 < 4 THEN 'S' ELSE 'N' END,"
                         " CASE WHEN g.h / 2097152 % 10 < 3 THEN 'S' ELSE 'N' END, %4, %5, s.projeto"
                         " FROM g JOIN bench_slot s ON s.slot = g.h % 1000 ORDER BY g.i");
    const QString columns = QStringLiteral(
        "INSERT INTO Impressao (Print_Name, Print_Drive, Print_Data, Print_Hora, Usuario_Id, Print_Pages,"
        " Print_Document, Computer_Id, dmPaperSize, Print_Color, Print_Duplex, Print_PaperLength, Print_PaperWidth,"
        " Projeto_Id) SELECT ");
    const QString hash = QStringLiteral("(i * 2654435761 + 12345) % 4294967296");
    const QString secs = QStringLiteral("28800 + (i % %1) * 36000 / %1").arg(kJobsPerDay);
    const QString first = firstDay.toString(Qt::ISODate);

    QString sql;
    if (engineOf(db) == DbEngine::SQLite) {
        sql = QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT %6 UNION ALL SELECT i + 1 FROM seq WHERE i + 1 < %1),"
                             " g AS (SELECT i, %2 AS h, date('%3', '+' || (i / %4) || ' days') AS day, %5 AS secs"
                             " FROM seq) ")
                  .arg(firstRow + count)
                  .arg(hash, first)
                  .arg(kJobsPerDay)
                  .arg(secs)
                  .arg(firstRow)
            + columns
            + values.arg(
                QStringLiteral("g.day || printf(' %02d:%02d:%02d', g.secs / 3600, g.secs / 60 % 60, g.secs % 60)"),
                documents, byPaper(9, 1, 8), byPaper(2970, 2794, 4200), byPaper(2100, 2159, 2970));
    } else {
        sql = QStringLiteral("WITH g AS (SELECT i, %2 AS h, DATE '%3' + (i / %4)::int AS day, %5 AS secs"
                             " FROM generate_series(%6::bigint, %1) AS i) ")
                  .arg(firstRow + count - 1)
                  .arg(hash, first)
                  .arg(kJobsPerDay)
                  .arg(secs)
                  .arg(firstRow)
            + columns
            + values.arg(QStringLiteral("g.day + make_interval(secs => g.secs)"), documents, byPaper(9, 1, 8),
                byPaper(2970, 2794, 4200), byPaper(2100, 2159, 2970));
    }
    execute(db, sql);
    execute(db, QStringLiteral("DROP TABLE bench_slot"));
}

} // namespace olm::bench
