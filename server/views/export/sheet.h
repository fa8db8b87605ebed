#pragma once

// A table to write to a spreadsheet file: column titles, then rows of typed cells. The
// writers (SYLK, CSV, XLSX) take it without knowing where it comes from; the job grids
// hand theirs over through JobGridSheet. Plain data, no widgets.

#include <QDate>
#include <QString>
#include <QTime>
#include <stdexcept>

namespace olm {

struct SheetCell {
    enum class Kind { Empty, Number, Text, Date, Time };
    Kind kind = Kind::Empty;
    double number = 0;
    int decimals = 0; // how a number is shown: 0 for counts, 2 for money
    QString text; // as the grid shows it (Text)
    QDate date;
    QTime time;
};

class SheetSource {
public:
    virtual ~SheetSource() = default;
    virtual int columnCount() const = 0;
    virtual QString title(int column) const = 0;
    // The width the grid gives the column, in characters.
    virtual int width(int column) const = 0;
    virtual int rowCount() const = 0;
    virtual SheetCell cell(int row, int column) const = 0;
};

// A file that could not be written; what() is the system's reason.
class ExportError : public std::runtime_error {
public:
    ExportError(const QString& path, const QString& reason)
        : std::runtime_error(reason.toStdString())
        , m_path(path)
        , m_reason(reason)
    {
    }
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

enum class SheetFormat {
    Sylk, // the grids' export of old: a ".xls" file whose content is SYLK
    Csv, // UTF-8 with a byte order mark, ";" between fields
    Xlsx,
};

// Writes the table to path in the format, creating the file anew (writeFileAside,
// export_file.h): an existing file is replaced only once the new one is complete, and a link
// under the name is replaced, never followed. Throws ExportError.
void writeSheet(const SheetSource& sheet, SheetFormat format, const QString& path);

// The file of a format next to a ".xls" export: the same stem, the format's own extension.
QString sheetPath(const QString& xlsPath, SheetFormat format);

} // namespace olm
