#include "sheet_text.h"

namespace olm {

bool startsLikeFormula(QStringView text)
{
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return true;
    default:
        return false;
    }
}

QString inertSheetText(const QString& text)
{
    if (startsLikeFormula(text) || text.startsWith(u'\''))
        return u'\'' + text;
    return text;
}

QByteArray csvTextField(const QString& text)
{
    const QString value = inertSheetText(text);
    bool quoted = value.isEmpty() || value.front().isSpace() || value.back().isSpace();
    for (qsizetype i = 0; !quoted && i < value.size(); ++i) {
        switch (value[i].unicode()) {
        case u',':
        case u';':
        case u'\t':
        case u'|':
        case u'"':
        case u'\r':
        case u'\n':
            quoted = true;
            break;
        default:
            break;
        }
    }
    if (!quoted)
        return value.toUtf8();
    QString escaped = value;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return '"' + escaped.toUtf8() + '"';
}

} // namespace olm
