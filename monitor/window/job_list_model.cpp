#include "job_list_model.h"

#include "plain_text.h"

#include <QLocale>

namespace olm {

namespace {

struct Column {
    const char* caption;
    int width;
};

constexpr Column columns[JobListModel::ColumnCount] = {
    { "Date", 70 },
    { "Time", 70 },
    { "Status", 100 },
    { "Job ID", 50 },
    { "Computer", 100 },
    { "User Name", 100 },
    { "Printer Name", 180 },
    { "Document", 300 },
    { "Pages", 50 },
    { "Size", 80 },
    { "Total Pages", 60 },
    { "Total bytes", 60 },
    { "Copies", 60 },
    { "Orientation", 60 },
    { "Driver", 150 },
    { "PaperSize", 50 },
    { "PaperLength", 50 },
    { "PaperWidth", 50 },
    { "Duplex", 50 },
    { "Color", 50 },
};

// The first character of a locale pattern that is neither a letter nor a quote: the
// separator the system writes between the parts.
QChar separatorOf(const QString& pattern, QChar fallback)
{
    for (QChar c : pattern) {
        if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace())
            return c;
    }
    return fallback;
}

} // namespace

JobListModel::JobListModel(QObject* parent, int maxRows)
    : QAbstractTableModel(parent)
    , m_maxRows(std::max(1, maxRows))
{
}

const char* JobListModel::caption(int column)
{
    return column >= 0 && column < ColumnCount ? columns[column].caption : "";
}

int JobListModel::width(int column)
{
    return column >= 0 && column < ColumnCount ? columns[column].width : 0;
}

QString JobListModel::statusText(TJobStatus status)
{
    static const char* const texts[]
        = { "None", "New", "Processing", "Paused", "Resumed", "Aborted", "Completed", "Error" };
    const int ordinal = static_cast<int>(status);
    return ordinal >= 0 && ordinal < 8 ? QString::fromLatin1(texts[ordinal]) : QString();
}

QString JobListModel::duplexText(std::uint32_t code)
{
    switch (code) {
    case 1:
        return QStringLiteral("N");
    case 2:
    case 3:
        return QStringLiteral("S");
    default:
        return {};
    }
}

QString JobListModel::colorText(std::uint32_t code)
{
    switch (code) {
    case 1:
        return QStringLiteral("N");
    case 2:
        return QStringLiteral("S");
    default:
        return {};
    }
}

QString JobListModel::dateText(const QDateTime& when)
{
    static const QChar sep = separatorOf(QLocale::system().dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
    return when.toString(QStringLiteral("yyyy") + sep + QStringLiteral("MM") + sep + QStringLiteral("dd"));
}

QString JobListModel::timeText(const QDateTime& when)
{
    static const QChar sep = separatorOf(QLocale::system().timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    return when.toString(QStringLiteral("HH") + sep + QStringLiteral("mm") + sep + QStringLiteral("ss"));
}

QString JobListModel::shared(const std::string& text)
{
    QString value = QString::fromStdString(text);
    auto it = m_names.constFind(value);
    if (it != m_names.constEnd())
        return *it;
    if (m_names.size() > 1000)
        m_names.clear(); // a list of names that keeps changing is not worth keeping
    m_names.insert(value);
    return value;
}

void JobListModel::appendBatch(const std::vector<TJobInformation>& jobs, const QDateTime& stamp)
{
    if (jobs.empty())
        return;
    const qint64 msecs = stamp.toMSecsSinceEpoch();
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows({}, first, first + static_cast<int>(jobs.size()) - 1);
    for (const TJobInformation& j : jobs) {
        Row row;
        row.stamp = msecs;
        row.computer = QString::fromStdString(j.Computer());
        row.user = QString::fromStdString(j.User());
        row.printer = shared(j.PrinterName());
        row.document = QString::fromStdString(j.Document());
        row.driver = shared(j.PrinterDriver());
        row.jobId = j.JobID();
        row.bytesPrinted = j.BytesPrinted();
        row.totalBytes = j.TotalBytes();
        row.copies = j.Copies();
        row.paperSize = j.PaperSize();
        row.paperLength = j.PaperLength();
        row.paperWidth = j.PaperWidth();
        row.duplex = j.Duplex();
        row.color = j.Color();
        row.pages = j.Pages();
        row.totalPages = j.TotalPages();
        row.status = static_cast<quint8>(j.Status());
        row.orientation = static_cast<quint8>(j.Orientation());
        m_rows.push_back(std::move(row));
    }
    endInsertRows();

    if (static_cast<int>(m_rows.size()) > m_maxRows) {
        // Down to nine tenths of the bound, so that the next drop is a while away.
        const int keep = std::max(1, m_maxRows - m_maxRows / 10);
        const int drop = static_cast<int>(m_rows.size()) - keep;
        beginRemoveRows({}, 0, drop - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + drop);
        m_dropped += drop;
        endRemoveRows();
        m_rows.shrink_to_fit();
    }
}

int JobListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int JobListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JobListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    if (role == Qt::TextAlignmentRole) {
        const int c = index.column();
        const bool number = c == 3 || (c >= 8 && c <= 12) || (c >= 15 && c <= 17);
        return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    if (role == Qt::ToolTipRole)
        return plainToolTip(data(index, Qt::DisplayRole).toString());
    if (role != Qt::DisplayRole)
        return {};
    const Row& r = m_rows[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case 0:
        return dateText(QDateTime::fromMSecsSinceEpoch(r.stamp));
    case 1:
        return timeText(QDateTime::fromMSecsSinceEpoch(r.stamp));
    case 2:
        return statusText(static_cast<TJobStatus>(r.status));
    case 3:
        return QString::number(r.jobId);
    case 4:
        return r.computer;
    case 5:
        return r.user;
    case 6:
        return r.printer;
    case 7:
        return r.document;
    case 8:
        return QString::number(r.pages);
    case 9:
        return QString::number(r.bytesPrinted);
    case 10:
        return QString::number(r.totalPages);
    case 11:
        return QString::number(r.totalBytes);
    case 12:
        return QString::number(r.copies);
    case 13:
        return r.orientation == poLandscape ? QStringLiteral("Landscape") : QStringLiteral("Portrait");
    case 14:
        return r.driver;
    case 15:
        return QString::number(r.paperSize);
    case 16:
        return QString::number(r.paperLength);
    case 17:
        return QString::number(r.paperWidth);
    case 18:
        return duplexText(r.duplex);
    case 19:
        return colorText(r.color);
    default:
        return {};
    }
}

QVariant JobListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return QString::fromLatin1(caption(section));
    // Captions wider than their column are cut at the end, where the start still names it.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

} // namespace olm
