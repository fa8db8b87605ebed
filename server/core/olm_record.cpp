#include "olm_record.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <iterator>

namespace olm {

namespace {

std::optional<qint32> toInt32(const QString& text)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

// The collector writes field 11 unsigned, as the product of pages and copies, which a user
// controls: a count beyond the column is charged as the largest it holds, not set aside.
std::optional<qint32> toPageCount(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = std::min<qint64>(value * 10 + (c.unicode() - u'0'), kMaxPages);
    }
    return static_cast<qint32>(value);
}

// Numbers follow the process-wide decimal separator ","; the collector writes whole
// numbers, which read alike under any separator.
std::optional<double> toDouble(const QString& text)
{
    bool ok = false;
    const double value = QLocale(QLocale::Portuguese, QLocale::Brazil).toDouble(text, &ok);
    if (ok)
        return value;
    const double plain = QLocale::c().toDouble(text, &ok);
    return ok ? std::optional<double>(plain) : std::nullopt;
}

// What each field holds, for the reason a line is set aside.
const char* const kFieldNames[]
    = { "job id", "printer", "machine", "user", "document", "notify name", "data type", "print processor", "parameters",
          "driver", "pages", "size", "date", "time", "paper size", "paper length", "paper width", "duplex", "colour" };

const char* fieldName(qsizetype n)
{
    return n >= 1 && n <= qsizetype(std::size(kFieldNames)) ? kFieldNames[n - 1] : "beyond the record";
}

// C0 controls, DEL and the C1 controls: the collector writes none of them, so a field that
// holds one did not come from a spooler's job as it is.
std::optional<QChar> controlCharacter(const QString& text)
{
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return c;
    }
    return std::nullopt;
}

QString trimmedWithControls(const QString& text)
{
    qsizetype first = 0, last = text.size();
    auto blankOrControl = [](QChar c) { return c.unicode() <= 0x20 || c.category() == QChar::Other_Control; };
    while (first < last && blankOrControl(text[first]))
        ++first;
    while (last > first && blankOrControl(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

} // namespace

QString pageSourceMarker(PageSource source)
{
    switch (source) {
    case PageSource::Document:
        return QStringLiteral("olm-pages=document");
    case PageSource::SpoolerCounters:
        return QStringLiteral("olm-pages=cupsd");
    case PageSource::Unknown:
        return QStringLiteral("olm-pages=unknown");
    case PageSource::Other:
        break;
    }
    return QString();
}

PageSource pageSourceOf(const QString& parameters)
{
    for (PageSource source : { PageSource::Document, PageSource::SpoolerCounters, PageSource::Unknown }) {
        if (parameters == pageSourceMarker(source))
            return source;
    }
    return PageSource::Other;
}

std::optional<TOlm> parseJobLine(const QString& line, QString* error)
{
    QStringList fields = line.split(QLatin1Char('|'));
    fields.removeLast(); // what follows the last separator is not a field
    auto field = [&](int n) -> std::optional<QString> {
        if (n > fields.size())
            return std::nullopt;
        return fields[n - 1];
    };
    auto text = [&](int n) { return field(n).value_or(kNotDefined); };
    auto fail = [&](int n, const char* what) -> std::optional<TOlm> {
        if (error)
            *error = field(n)
                ? QStringLiteral("field %1 (%2) is not a number: \"%3\"").arg(n).arg(QLatin1String(what), *field(n))
                : QStringLiteral("field %1 (%2) is missing").arg(n).arg(QLatin1String(what));
        return std::nullopt;
    };

    auto refuse = [&](qsizetype n, const QString& why) -> std::optional<TOlm> {
        if (error)
            *error = QStringLiteral("field %1 (%2) %3").arg(n).arg(QLatin1String(fieldName(n)), why);
        return std::nullopt;
    };
    for (qsizetype n = 1; n <= fields.size(); ++n) {
        if (const auto c = controlCharacter(fields[n - 1]))
            return refuse(n,
                QStringLiteral("holds the control character U+%1")
                    .arg(QString::number(c->unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    }

    TOlm r;
    auto job = field(1) ? toInt32(*field(1)) : std::nullopt;
    if (!job)
        return fail(1, "job id");
    r.pJob = *job;
    r.pPrinter = text(2);
    r.pMachine = text(3);
    r.pUser = text(4);
    // Every job is printed on some printer by some user: a blank name would register a
    // printer or a user that does not exist.
    if (r.pPrinter.trimmed().isEmpty())
        return refuse(2, QStringLiteral("is empty"));
    if (r.pUser.trimmed().isEmpty())
        return refuse(4, QStringLiteral("is empty"));
    r.pDocument = field(5) ? trimmedWithControls(*field(5)) : QString();
    if (r.pDocument.isEmpty())
        r.pDocument = kNotDefined;
    r.pNotify = text(6);
    r.pDataType = text(7);
    r.pPrintProcessor = text(8);
    r.pParameters = text(9);
    r.pageSource = pageSourceOf(r.pParameters);
    r.pDriver = text(10);
    auto pages = field(11) ? toPageCount(*field(11)) : std::nullopt;
    if (!pages)
        return fail(11, "pages");
    r.pTotalPages = *pages;
    auto size = field(12) ? toDouble(*field(12)) : std::nullopt;
    if (!size)
        return fail(12, "size");
    r.pSize = *size;
    const struct {
        int n;
        const char* what;
        qint32* target;
    } paper[] = { { 15, "paper size", &r.pPaperSize }, { 16, "paper length", &r.pPaperLength },
        { 17, "paper width", &r.pPaperWidth } };
    for (const auto& p : paper) {
        auto value = field(p.n) ? toInt32(*field(p.n)) : std::nullopt;
        if (!value)
            return fail(p.n, p.what);
        *p.target = *value;
    }
    // Empty, not missing: a null text would be stored as NULL.
    r.pDuplex = field(18).value_or(QStringLiteral(""));
    r.pColor = field(19).value_or(QStringLiteral(""));
    return r;
}

JobRow jobRowFor(const TOlm& record, const QDateTime& importedAt)
{
    JobRow row;
    row.Print_Name = record.pPrinter;
    // The machine name comes as "\\PC-07"; the row keeps the name alone (the empty
    // text, not NULL, for a name of two characters or fewer).
    row.Computer_Id = record.pMachine.size() > 2 ? record.pMachine.mid(2) : QStringLiteral("");
    row.Usuario_Id = record.pUser;
    row.Print_Document = record.pDocument;
    row.Print_Drive = record.pDriver;
    // A document counted exactly at 0 pages printed nothing (a PDF that needs a password to
    // open); any other 0 is a count the spooler did not know, charged as one page.
    if (record.pageSource == PageSource::Document)
        row.Print_Pages = record.pTotalPages;
    else
        row.Print_Pages = record.pTotalPages > 0 ? record.pTotalPages : 1;
    row.Print_Data = importedAt.date();
    row.Print_Hora = importedAt;
    row.dmPaperSize = record.pPaperSize;
    row.Print_PaperLength = record.pPaperLength;
    row.Print_PaperWidth = record.pPaperWidth;
    row.Print_Color = record.pColor;
    row.Print_Duplex = record.pDuplex;
    return row;
}

} // namespace olm
