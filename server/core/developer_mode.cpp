#include "developer_mode.h"

#include "sysinfo.h"

namespace olm {

namespace {

// Hexadecimal digits only, upper case, without leading zeros; empty when the text holds
// anything else.
QString normalised(QString id)
{
    id = id.trimmed().toUpper();
    if (id.startsWith(QLatin1String("0X")))
        id = id.mid(2);
    id.remove(u'-');
    for (const QChar c : id) {
        if (!c.isDigit() && !(c >= u'A' && c <= u'F'))
            return {};
    }
    while (id.size() > 1 && id.startsWith(u'0'))
        id.remove(0, 1);
    return id;
}

} // namespace

bool developerVolumeMatches(const QString& configured, const std::optional<QString>& volumeId)
{
    if (!volumeId)
        return false;
    const QString wanted = normalised(configured);
    return !wanted.isEmpty() && wanted == normalised(*volumeId);
}

bool developerModeAtStart(const AppConfig& config)
{
    const auto id = systemVolumeId();
    return developerVolumeMatches(
        config.read(developerVolumeKey()), id ? std::optional<QString>(QString::fromStdString(*id)) : std::nullopt);
}

QString developerVolumeKey()
{
    return QStringLiteral("DeveloperVolumeId");
}

} // namespace olm
