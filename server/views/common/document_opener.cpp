#include "document_opener.h"

#include "text_lookup.h"

#include <QDesktopServices>
#include <QDir>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcOpener, "olm.views.open")

namespace olm {

DocumentOpener desktopOpener()
{
    return [](const QString& path) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            qCWarning(lcOpener).noquote() << "no program opened" << path;
    };
}

QString fileNotWrittenText(const QString& path, const QString& reason)
{
    QString text = ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgArquivoErro"));
    if (text.contains(QLatin1String("%s")))
        text = fillPattern(text, { path });
    else
        text = path + (text.isEmpty() ? QString() : QStringLiteral(": ") + text);
    return reason.isEmpty() ? text : text + QStringLiteral("\r\r") + reason;
}

QString fileWrittenText(const QString& path)
{
    const QString text = ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgArquivoGravado"));
    if (text.contains(QLatin1String("%s")))
        return fillPattern(text, { QDir::toNativeSeparators(path) });
    return QStringLiteral("Arquivo gravado em %1").arg(QDir::toNativeSeparators(path));
}

} // namespace olm
