#include "csv_reader.h"

#include <stdexcept>

namespace olm::test {

QList<QStringList> readArchiveCsv(const QByteArray& bytes)
{
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        throw std::runtime_error("no byte order mark");
    const QString text = QString::fromUtf8(bytes.mid(3));
    QList<QStringList> records;
    QStringList record;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        QString field;
        bool isNull = true;
        if (text[i] == u'"') {
            isNull = false;
            ++i;
            for (;;) {
                if (i >= n)
                    throw std::runtime_error("unterminated quote");
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            while (i < n && text[i] != u';' && text[i] != u'\r' && text[i] != u'\n') {
                if (text[i] == u'"')
                    throw std::runtime_error("quote inside an unquoted field");
                field += text[i++];
            }
            isNull = field.isEmpty();
        }
        record << (isNull ? kNullField : field);
        if (i < n && text[i] == u';') {
            ++i;
            continue;
        }
        if (i + 1 < n && text[i] == u'\r' && text[i + 1] == u'\n') {
            i += 2;
            records << record;
            record.clear();
            continue;
        }
        throw std::runtime_error("a record does not end in CR LF");
    }
    if (!record.isEmpty())
        throw std::runtime_error("the last record does not end in CR LF");
    return records;
}

} // namespace olm::test
