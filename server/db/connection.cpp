#include "connection.h"

#include "db_error.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace olm {

namespace {

const QString kSqliteDriver = QStringLiteral("QSQLITE");
const QString kPostgresDriver = QStringLiteral("QPSQL");

// Several processes of the manager (a desktop one and the service) may share one SQLite
// file; a writer waits this long for another one's lock before the statement fails.
const QString kSqliteOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");
// A server that does not answer must not hold the program for the operating system's
// much longer TCP time-out.
const QString kDefaultConnectTimeout = QStringLiteral("10");

QString quotedOption(const QString& value)
{
    QString quoted = value;
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

// Replaces a connection of the same name so that a reconnect starts clean.
void dropConnection(const QString& connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase old = QSqlDatabase::database(connectionName, false);
        old.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

QSqlDatabase openSqlite(const DataBaseTarget& target, const QString& connectionName)
{
    if (target.filePath.trimmed().isEmpty())
        throw DbError(QStringLiteral("Nenhum banco de dados configurado (chave DataBase vazia)."));
    const QFileInfo file(target.filePath);
    if (!file.exists())
        throw DbError(QStringLiteral("Arquivo do banco de dados não encontrado: ") + target.filePath);
    if (!file.isFile())
        throw DbError(QStringLiteral("O caminho do banco de dados não é um arquivo: ") + target.filePath);
    if (!QSqlDatabase::isDriverAvailable(kSqliteDriver))
        throw DbError(QStringLiteral("O driver SQLite do Qt (QSQLITE) não está instalado."));

    QSqlError error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kSqliteDriver, connectionName);
        db.setDatabaseName(target.filePath);
        db.setConnectOptions(kSqliteOptions);
        if (db.open()) {
            // SQLite reads the file only at the first statement: a file that is no database
            // must fail here, not in the first view.
            {
                QSqlQuery probe(db);
                if (probe.exec(QStringLiteral("select count(*) from sqlite_master")))
                    return db;
                error = probe.lastError();
            }
            db.close();
        } else {
            error = db.lastError();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    throw DbError(QStringLiteral("Não foi possível abrir o banco de dados ") + target.filePath, error);
}

QSqlDatabase openPostgres(const DataBaseTarget& target, const QString& shownName, const QString& connectionName)
{
    if (!QSqlDatabase::isDriverAvailable(kPostgresDriver))
        throw DbError(QStringLiteral("O driver PostgreSQL do Qt (QPSQL) não está instalado."));

    QSqlError error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kPostgresDriver, connectionName);
        db.setHostName(target.host);
        if (target.port > 0)
            db.setPort(target.port);
        db.setUserName(target.user);
        db.setPassword(target.password);
        db.setDatabaseName(target.databaseName);
        db.setConnectOptions(target.options);
        if (db.open())
            return db;
        error = db.lastError();
    }
    QSqlDatabase::removeDatabase(connectionName);
    throw DbError(QStringLiteral("Não foi possível conectar ao banco de dados ") + shownName, error);
}

} // namespace

bool isPostgresUrl(const QString& dataBase)
{
    const QString trimmed = dataBase.trimmed();
    return trimmed.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive)
        || trimmed.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive);
}

QString displayDataBase(const QString& dataBase)
{
    if (!isPostgresUrl(dataBase))
        return dataBase;
    // Done on the text, so that it also works for a URL that does not parse.
    static const QRegularExpression password(QStringLiteral("^(\\s*[A-Za-z]+://[^:@/?#]*):[^@/?#]*@"));
    QString shown = dataBase;
    shown.replace(password, QStringLiteral("\\1:***@"));
    static const QRegularExpression queryPassword(
        QStringLiteral("([?&]password=)[^&#]*"), QRegularExpression::CaseInsensitiveOption);
    shown.replace(queryPassword, QStringLiteral("\\1***"));
    return shown.trimmed();
}

DataBaseTarget parseDataBase(const QString& dataBase, const QString& password)
{
    DataBaseTarget target;
    if (!isPostgresUrl(dataBase)) {
        target.engine = DbEngine::SQLite;
        target.filePath = dataBase;
        return target;
    }

    target.engine = DbEngine::PostgreSQL;
    const QString invalid = QStringLiteral("URL do banco de dados inválida: ") + displayDataBase(dataBase);
    const QUrl url(dataBase.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        throw DbError(invalid);

    target.host = url.host(QUrl::FullyDecoded);
    target.port = url.port(-1);
    target.user = url.userName(QUrl::FullyDecoded);
    target.password = url.password(QUrl::FullyDecoded);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (path.contains(u'/'))
        throw DbError(invalid + QStringLiteral(" (o caminho deve ser só o nome do banco)"));
    target.databaseName = path;

    static const QRegularExpression optionKey(QStringLiteral("^[a-z_]+$"));
    QStringList options;
    bool hasConnectTimeout = false;
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == u"host") {
            target.host = value;
        } else if (key == u"port") {
            bool ok = false;
            const int port = value.toInt(&ok);
            if (!ok || port <= 0 || port > 65535)
                throw DbError(invalid + QStringLiteral(" (porta inválida)"));
            target.port = port;
        } else if (key == u"user") {
            target.user = value;
        } else if (key == u"password") {
            target.password = value;
        } else if (key == u"dbname") {
            target.databaseName = value;
        } else {
            // The driver takes its options separated by ";", so a value cannot hold one.
            if (!optionKey.match(key).hasMatch() || value.contains(u';'))
                throw DbError(invalid + QStringLiteral(" (opção inválida: ") + key + u')');
            hasConnectTimeout = hasConnectTimeout || key == u"connect_timeout";
            options << key + u'=' + quotedOption(value);
        }
    }
    if (!hasConnectTimeout)
        options << QStringLiteral("connect_timeout=") + kDefaultConnectTimeout;
    target.options = options.join(u';');
    if (target.password.isEmpty())
        target.password = password;
    return target;
}

QSqlDatabase openDatabase(const QString& dataBase, const QString& password, const QString& connectionName)
{
    const DataBaseTarget target = parseDataBase(dataBase, password);
    dropConnection(connectionName);
    if (target.engine == DbEngine::PostgreSQL)
        return openPostgres(target, displayDataBase(dataBase), connectionName);
    return openSqlite(target, connectionName);
}

DbEngine engineOf(const QSqlDatabase& db)
{
    return db.driverName() == kPostgresDriver ? DbEngine::PostgreSQL : DbEngine::SQLite;
}

} // namespace olm
