#include "grid_layout.h"

#include "funcoes.h"

#include <QDir>
#include <QSet>
#include <QStandardPaths>

namespace olm {

namespace {

const QString kDelimiter = QStringLiteral(";;");

} // namespace

QString gridLayoutFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("OlmPrintServer.ini"));
}

QString gridLayoutSection(const JobGridDef& def)
{
    return QStringLiteral("frmOPSPrincipal") + def.gridName;
}

QList<ColumnLayout> designedLayout(const JobGridDef& def)
{
    QList<ColumnLayout> layout;
    for (const GridColumn& column : def.columns)
        if (column.shown)
            layout << ColumnLayout { column.name, column.width, column.caption };
    return layout;
}

std::optional<QList<ColumnLayout>> readGridLayout(const QString& iniFile, const JobGridDef& def)
{
    const QString section = gridLayoutSection(def);
    const QList<ColumnLayout> designed = designedLayout(def);
    bool ok = false;
    const int count = ReadIniValue(iniFile, section, QStringLiteral("Count")).toInt(&ok);
    if (!ok || count != designed.size())
        return std::nullopt;

    QSet<QString> known;
    for (const ColumnLayout& column : designed)
        known.insert(column.field);
    QSet<QString> seen;
    QList<ColumnLayout> layout;
    for (int i = 0; i < count; ++i) {
        const QString value = ReadIniValue(iniFile, section, QStringLiteral("Column%1").arg(i));
        const QStringList parts = value.split(kDelimiter);
        if (parts.size() != 3)
            return std::nullopt;
        ColumnLayout column;
        column.field = parts[0].trimmed();
        column.width = parts[1].trimmed().toInt(&ok);
        column.title = parts[2].trimmed();
        if (!known.contains(column.field) || seen.contains(column.field) || !ok || column.width < 1
            || column.width > kMaxColumnWidth)
            return std::nullopt;
        seen.insert(column.field);
        layout << column;
    }
    return layout;
}

bool writeGridLayout(const QString& iniFile, const JobGridDef& def, const QList<ColumnLayout>& layout)
{
    const QString section = gridLayoutSection(def);
    bool written = WriteIniValue(iniFile, section, QStringLiteral("Count"), QString::number(layout.size()));
    for (qsizetype i = 0; written && i < layout.size(); ++i) {
        // A title holding the delimiter would split the entry: it is kept without it.
        QString title = layout[i].title;
        title.replace(kDelimiter, QStringLiteral(";"));
        written = WriteIniValue(iniFile, section, QStringLiteral("Column%1").arg(i),
            layout[i].field + kDelimiter + QString::number(layout[i].width) + kDelimiter + title);
    }
    return written;
}

} // namespace olm
