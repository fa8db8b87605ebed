#include "full_names.h"

#include "account_names.h"

#include <QList>
#include <QStringDecoder>

namespace olm {

namespace {

bool reordersText(char32_t c)
{
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
        || c == 0xFEFF;
}

} // namespace

QString cleanFullName(const QString& name)
{
    QString text;
    text.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        if (reordersText(c))
            continue;
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || category == QChar::Other_Surrogate)
            text += QLatin1Char(' ');
        else
            text += QString::fromUcs4(&c, 1);
    }
    text = text.simplified();
    // Characters, not UTF-16 units, as both engines count the column's width.
    const QList<uint> characters = text.toUcs4();
    if (characters.size() > kUserNameColumnWidth)
        text = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), kUserNameColumnWidth)
                   .trimmed();
    return text;
}

QString systemFullName(const QString& userName)
{
    const auto found = accountFullName(userName.toStdString());
    if (!found)
        return {};
    const QByteArray bytes = QByteArray::fromStdString(*found);
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError())
        text = QString::fromLatin1(bytes);
    return cleanFullName(text);
}

} // namespace olm
