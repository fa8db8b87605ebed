#include "sheet_writers.h"

#include "export_file.h"
#include "sheet_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <xlsxwriter.h>

namespace olm {

namespace {

// Numbers as the files write them: at most four decimals (money is exact to the
// ten-thousandth), without trailing zeros, no thousands separator.
QByteArray plainNumber(double value, char decimalSeparator)
{
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    if (text == "-0")
        text = "0";
    if (decimalSeparator != '.')
        text.replace('.', decimalSeparator);
    return text;
}

QString shownText(const SheetCell& cell)
{
    switch (cell.kind) {
    case SheetCell::Kind::Text:
    case SheetCell::Kind::Date:
    case SheetCell::Kind::Time:
        return cell.text;
    case SheetCell::Kind::Number:
    case SheetCell::Kind::Empty:
        break;
    }
    return QString();
}

// Buffers the records and hands them to the device in large pieces.
class Output {
public:
    explicit Output(QIODevice& out)
        : m_out(out)
    {
        m_buffer.reserve(kChunk + 4096);
    }
    void append(const QByteArray& bytes)
    {
        m_buffer += bytes;
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void append(const char* bytes) { append(QByteArray::fromRawData(bytes, qstrlen(bytes))); }
    void flush()
    {
        if (!m_buffer.isEmpty() && m_out.write(m_buffer) != m_buffer.size())
            throw ExportError(QString(), m_out.errorString());
        m_buffer.clear();
    }

private:
    static constexpr qsizetype kChunk = 1 << 20;
    QIODevice& m_out;
    QByteArray m_buffer;
};

QByteArray sylkText(const QString& text)
{
    QString clean = text;
    clean.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    clean.replace(u'\r', u' ');
    clean.replace(u'\n', u' ');
    QByteArray bytes = toWindows1252(clean);
    bytes.replace(";", ";;");
    return '"' + bytes + '"';
}

// A number with a decimal comma is quoted, so that a spreadsheet that splits at "," (the
// separator it guesses in many locales) keeps it one field; it stays a number, never made
// inert as a text would be.
QByteArray csvNumber(double value)
{
    const QByteArray text = plainNumber(value, ',');
    return text.contains(',') ? '"' + text + '"' : text;
}

} // namespace

QByteArray toWindows1252(const QString& text)
{
    // The code points Windows-1252 puts at 0x80 to 0x9F; 0 where it has none.
    static const char16_t high[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
        0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
        0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178 };
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        char byte = '?';
        for (int k = 0; k < 32; ++k) {
            if (high[k] && high[k] == c) {
                byte = static_cast<char>(0x80 + k);
                break;
            }
        }
        out += byte;
        // A character beyond the basic plane is one "?", not two.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return out;
}

void writeSylk(const SheetSource& sheet, QIODevice& out)
{
    Output o(out);
    o.append("ID;POLMPRINTSERVER\r\n");
    const int columns = sheet.columnCount();
    const int rows = sheet.rowCount();
    o.append("B;Y" + QByteArray::number(rows + 1) + ";X" + QByteArray::number(columns) + "\r\n");
    for (int c = 0; c < columns; ++c) {
        const QByteArray x = QByteArray::number(c + 1);
        o.append("F;W" + x + ' ' + x + ' ' + QByteArray::number(std::max(1, sheet.width(c))) + "\r\n");
    }
    for (int c = 0; c < columns; ++c)
        o.append("C;Y1;X" + QByteArray::number(c + 1) + ";K" + sylkText(sheet.title(c)) + "\r\n");
    for (int r = 0; r < rows; ++r) {
        const QByteArray y = "C;Y" + QByteArray::number(r + 2) + ";X";
        for (int c = 0; c < columns; ++c) {
            const SheetCell cell = sheet.cell(r, c);
            if (cell.kind == SheetCell::Kind::Empty)
                continue;
            const QByteArray value
                = cell.kind == SheetCell::Kind::Number ? plainNumber(cell.number, '.') : sylkText(shownText(cell));
            o.append(y + QByteArray::number(c + 1) + ";K" + value + "\r\n");
        }
    }
    o.append("E\r\n");
    o.flush();
}

void writeCsv(const SheetSource& sheet, QIODevice& out)
{
    Output o(out);
    o.append("\xEF\xBB\xBF");
    const int columns = sheet.columnCount();
    QByteArray line;
    for (int c = 0; c < columns; ++c) {
        if (c)
            line += ';';
        line += csvTextField(sheet.title(c));
    }
    o.append(line + "\r\n");
    const int rows = sheet.rowCount();
    for (int r = 0; r < rows; ++r) {
        line.clear();
        for (int c = 0; c < columns; ++c) {
            if (c)
                line += ';';
            const SheetCell cell = sheet.cell(r, c);
            if (cell.kind == SheetCell::Kind::Number)
                line += csvNumber(cell.number);
            else if (cell.kind != SheetCell::Kind::Empty)
                line += csvTextField(shownText(cell));
        }
        o.append(line + "\r\n");
    }
    o.flush();
}

void writeXlsxFile(const SheetSource& sheet, const QString& path)
{
    // The library writes row by row with little memory and keeps its temporary files next
    // to the file it makes; writeSheet gives it a folder of this account alone.
    const QByteArray file = QFile::encodeName(path);
    const QByteArray tmpdir = QFile::encodeName(QFileInfo(path).absolutePath());
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    lxw_workbook* book = workbook_new_opt(file.constData(), &options);
    if (!book)
        throw ExportError(path, QStringLiteral("the workbook cannot be made"));
    lxw_worksheet* ws = workbook_add_worksheet(book, nullptr);
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format* time = workbook_add_format(book);
    format_set_num_format(time, "hh:mm:ss");
    lxw_format* money = workbook_add_format(book);
    format_set_num_format(money, "#,##0.00");
    lxw_format* count = workbook_add_format(book);
    format_set_num_format(count, "0");

    const int columns = sheet.columnCount();
    for (int c = 0; c < columns; ++c) {
        const double width = std::max(sheet.width(c), static_cast<int>(sheet.title(c).size())) + 2;
        worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
    }
    for (int c = 0; c < columns; ++c)
        worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), sheet.title(c).toUtf8().constData(), header);
    const int rows = sheet.rowCount();
    for (int r = 0; r < rows; ++r) {
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (int c = 0; c < columns; ++c) {
            const auto col = static_cast<lxw_col_t>(c);
            const SheetCell cell = sheet.cell(r, c);
            switch (cell.kind) {
            case SheetCell::Kind::Empty:
                break;
            case SheetCell::Kind::Number:
                worksheet_write_number(ws, row, col, cell.number, cell.decimals ? money : count);
                break;
            case SheetCell::Kind::Text: {
                // A line break in a cell is LF alone; a CR would show as a stray mark.
                QString value = cell.text;
                value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                value.replace(u'\r', u'\n');
                worksheet_write_string(ws, row, col, value.toUtf8().constData(), nullptr);
                break;
            }
            case SheetCell::Kind::Date: {
                lxw_datetime dt { cell.date.year(), cell.date.month(), cell.date.day(), 0, 0, 0 };
                worksheet_write_datetime(ws, row, col, &dt, date);
                break;
            }
            case SheetCell::Kind::Time: {
                // A time alone: day 0 of the spreadsheet's calendar.
                lxw_datetime dt { 0, 0, 0, cell.time.hour(), cell.time.minute(),
                    static_cast<double>(cell.time.second()) };
                worksheet_write_datetime(ws, row, col, &dt, time);
                break;
            }
            }
        }
    }
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR)
        throw ExportError(path, QString::fromUtf8(lxw_strerror(result)));
}

QString sheetPath(const QString& xlsPath, SheetFormat format)
{
    QString stem = xlsPath;
    if (stem.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        stem.chop(4);
    switch (format) {
    case SheetFormat::Sylk:
        return stem + QStringLiteral(".xls");
    case SheetFormat::Csv:
        return stem + QStringLiteral(".csv");
    case SheetFormat::Xlsx:
        return stem + QStringLiteral(".xlsx");
    }
    return xlsPath;
}

void writeSheet(const SheetSource& sheet, SheetFormat format, const QString& path)
{
    if (format != SheetFormat::Xlsx) {
        writeFileAside(path, [&](QIODevice& out) {
            if (format == SheetFormat::Sylk)
                writeSylk(sheet, out);
            else
                writeCsv(sheet, out);
        });
        return;
    }
    // The library makes its file and its own temporary files by name, so it works in a
    // folder of this account alone; the finished workbook is then copied, through open
    // files, beside the target and takes its name from there.
    QTemporaryDir privateFolder;
    if (!privateFolder.isValid())
        throw ExportError(path, privateFolder.errorString());
    const QString book = privateFolder.filePath(QStringLiteral("book.xlsx"));
    try {
        writeXlsxFile(sheet, book);
    } catch (const ExportError& error) {
        throw ExportError(path, error.reason());
    }
    QFile made(book);
    if (!made.open(QIODevice::ReadOnly))
        throw ExportError(path, made.errorString());
    writeFileAside(path, [&made](QIODevice& out) {
        Output o(out);
        while (!made.atEnd()) {
            const QByteArray piece = made.read(1 << 20);
            if (piece.isEmpty() && made.error() != QFileDevice::NoError)
                throw ExportError(QString(), made.errorString());
            o.append(piece);
        }
        o.flush();
    });
}

} // namespace olm
