#include "tdm.h"

#include "connection.h"
#include "db_error.h"
#include "funcoes.h"
#include "language_context.h"
#include "login_password.h"
#include "required_schema.h"
#include "standard_texts.h"
#include "text_lookup.h"

#include <QDir>
#include <QLocale>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcTdm, "olm.core")

namespace olm {

Tdm::Tdm(AppConfig config)
    : m_config(std::move(config))
    , m_connectionName(QStringLiteral("olm-tdm"))
{
}

Tdm::~Tdm()
{
    m_store.reset();
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlDatabase Tdm::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

void Tdm::reloadSettings()
{
    m_settings = readSettingsRow(database());
}

bool Tdm::versionMatches(const QString& databaseVersion, const QString& programVersion)
{
    return databaseVersion.trimmed() == programVersion;
}

QString Tdm::versionMismatchText(const QString& databaseVersion)
{
    return QStringLiteral("A versão do sistema é diferente do banco de dados! Banco: ") + databaseVersion.trimmed();
}

QString Tdm::jobsFolderErrorText(const QString& folder)
{
    return QStringLiteral("Diretório não pode ser criado: ") + folder
        + QStringLiteral(
            ". Consulte o Administrador da rede pois seu usuário não tem permissão para criar esta pasta.");
}

QString Tdm::schemaOutdatedText(const QString& dataBase, const QStringList& missing)
{
    const QString step
        = QDir::toNativeSeparators(QStringLiteral("bin/upgrade-db.sh")) + u' ' + displayDataBase(dataBase);
    const QString parts = missing.join(QStringLiteral(", "));
    const QString pattern = ReadDialogText(QStringLiteral("Login"), QStringLiteral("sMsgEsquemaAntigo"));
    // The program cannot start until the step has run: what is missing and the step are
    // named even when the message file lacks the text or its placeholders.
    if (pattern.count(QStringLiteral("%s")) != 2)
        return (pattern.isEmpty() ? QString() : pattern + u' ') + parts + QStringLiteral(": ") + step;
    return fillPattern(pattern, { parts, step });
}

Tdm::Outcome Tdm::create()
{
    // Day/month/year dates and "," as the decimal separator, whatever the machine's locale.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    i18n::setAppFolder(m_config.appFolder);

    if (!m_config.configExists()) {
        m_message = QStringLiteral("config.ini não encontrado em %1").arg(QDir::toNativeSeparators(m_config.appFolder));
        return Outcome::NoConfig;
    }
    i18n::setLanguage(m_config.language());
    // The boxes of the start itself (a database that fails to open, another version) are
    // already in the language read, before the window assembles the rest of the toolkit.
    translateStandardTexts(i18n::language());

    try {
        QSqlDatabase db = openDatabase(m_config.dataBase(), m_config.dataBasePassword(), m_connectionName);
        for (const char* table : { "Papel", "Usuario", "Configuracao" }) {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("select * from %1").arg(QLatin1String(table))))
                throw DbError(QStringLiteral("select * from %1").arg(QLatin1String(table)), q);
            if (QLatin1String(table) == QLatin1String("Configuracao") && q.next())
                m_dbVersion = q.value(QStringLiteral("Versao_Sistema")).toString();
        }
        m_settings = readSettingsRow(db);
        m_store = std::make_unique<JobStore>(db);
    } catch (const DbError& e) {
        m_message = e.text();
        m_failure = ErrorReport::of(e);
        return Outcome::DatabaseFailed;
    }

    if (!versionMatches(m_dbVersion, FileVersionText())) {
        m_message = versionMismatchText(m_dbVersion);
        return Outcome::VersionMismatch;
    }

    // The design-time values of the program's sender: no success box unless a caller asks.
    m_olmMail1.NoficarMsg = false;
    const QString caFile = m_config.read(TOlmMail::caFileConfigKey());
    if (!caFile.isEmpty())
        m_olmMail1.CertificadoCA = QDir(m_config.appFolder).absoluteFilePath(caFile);
    QSqlDatabase db = database();
    // Checked at start, not at the first query that needs it: a missing table would
    // otherwise let the window open and then fail every import.
    if (const QStringList missing = missingSchemaParts(db); !missing.isEmpty()) {
        m_message = schemaOutdatedText(m_config.dataBase(), missing);
        return Outcome::SchemaOutdated;
    }
    // A login password kept as typed by an earlier version becomes its hash. A failed write
    // keeps the typed one, which the login still accepts; the next start tries again.
    try {
        if (convertClearLoginPassword(db) == LoginConversion::Converted)
            qCInfo(lcTdm) << "the login password is now kept as its hash";
    } catch (const std::exception& e) {
        const QString text
            = QStringLiteral("A senha do login não pôde ser convertida: ") + QString::fromStdString(e.what());
        qCWarning(lcTdm).noquote() << text;
        m_warnings << text;
    }

    const QString jobs = m_config.jobsFolder();
    if (!QDir().mkpath(jobs))
        m_warnings << jobsFolderErrorText(QDir::toNativeSeparators(QDir(jobs).absolutePath()));
    return Outcome::Ready;
}

} // namespace olm
