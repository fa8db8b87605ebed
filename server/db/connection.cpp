#include "connection.h"

#include "db_error.h"
#include "shared_folder.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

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
// A server whose network went away must not hold a statement for the operating system's TCP
// retransmission time (a quarter of an hour): unacknowledged data gives up after 30 s, and an
// idle connection is probed.
const QStringList kDefaultTcpOptions { QStringLiteral("tcp_user_timeout=30000"), QStringLiteral("keepalives=1"),
    QStringLiteral("keepalives_idle=30"), QStringLiteral("keepalives_interval=10"),
    QStringLiteral("keepalives_count=3") };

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

// The database folder is the group's, and config.ini, which names the file, is the group's
// too: what stands under the file's name and under the names SQLite keeps beside it is
// checked before SQLite opens them (SQLite itself does not follow a link at a journal's
// name, but resolves one at the database's name and writes through a hard link). A journal
// that a member made is accepted: the group may change the accounting. The file must exist:
// the program never makes a database afresh, so a name that points nowhere is an error.
void checkSqliteFiles(const QString& filePath)
{
    const std::filesystem::path file(filePath.toStdU16String());
    std::string why;
    if (!checkSharedName(file, false, why))
        throw DbError(QStringLiteral("O arquivo do banco de dados %1 foi recusado: %2")
                          .arg(filePath, QString::fromStdString(why)));
    for (const char* suffix : { "-journal", "-wal", "-shm" }) {
        const std::filesystem::path beside(file.native() + std::filesystem::path(suffix).native());
        if (!checkSharedName(beside, true, why))
            throw DbError(QStringLiteral("O arquivo do banco de dados %1 foi recusado: %2")
                              .arg(QString::fromStdU16String(beside.u16string()), QString::fromStdString(why)));
    }
    // The check above looks at names; against a hard link swapped in after it, the kernel's
    // own guard keeps a member from linking a file that the member may not write.
    static const bool warned = [] {
        if (!hardLinksProtected())
            qWarning("fs.protected_hardlinks is off: a member of the database folder's group can make SQLite "
                     "write through a hard link to another file; turn it on (sysctl fs.protected_hardlinks=1)");
        return true;
    }();
    (void)warned;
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
    checkSqliteFiles(target.filePath);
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
    for (const QString& option : kDefaultTcpOptions) {
        const QString key = option.left(option.indexOf(u'=') + 1);
        if (std::none_of(options.begin(), options.end(), [&](const QString& o) { return o.startsWith(key); }))
            options << option;
    }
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

bool connectionAnswers(const QSqlDatabase& db, QString* why)
{
    if (!db.isValid() || !db.isOpen()) {
        if (why)
            *why = QStringLiteral("a conexão com o banco de dados está fechada");
        return false;
    }
    QSqlQuery probe(db);
    const QString statement = engineOf(db) == DbEngine::PostgreSQL
        ? QStringLiteral("select 1")
        : QStringLiteral("select count(*) from sqlite_master");
    if (probe.exec(statement) && probe.next())
        return true;
    if (why)
        *why = probe.lastError().text();
    return false;
}

void reopenDatabase(QSqlDatabase& db)
{
    const QString what = QStringLiteral("Não foi possível abrir de novo o banco de dados ");
    if (!db.isValid())
        throw DbError(what + QStringLiteral("(conexão desconhecida)"));
    const QString shown = engineOf(db) == DbEngine::PostgreSQL
        ? QStringLiteral("%1@%2:%3").arg(db.databaseName(), db.hostName()).arg(db.port())
        : db.databaseName();
    db.close();
    if (engineOf(db) == DbEngine::SQLite && !QFileInfo(db.databaseName()).isFile())
        throw DbError(QStringLiteral("Arquivo do banco de dados não encontrado: ") + db.databaseName());
    if (engineOf(db) == DbEngine::SQLite)
        checkSqliteFiles(db.databaseName());
    if (!db.open())
        throw DbError(what + shown, db.lastError());
    QString why;
    if (!connectionAnswers(db, &why)) {
        QSqlError error;
        {
            QSqlQuery probe(db);
            probe.exec(QStringLiteral("select 1"));
            error = probe.lastError();
        }
        db.close();
        throw DbError(what + shown, error.isValid() ? error : QSqlError(why));
    }
}

bool isUnavailableError(const QSqlError& error)
{
    if (error.type() == QSqlError::ConnectionError)
        return true;
    const QString code = error.nativeErrorCode().trimmed();
    // PostgreSQL: connection exceptions (08), operator intervention such as a shutdown (57P),
    // a server out of resources (53) or a system error (58).
    if (code.size() == 5)
        return code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P"))
            || code.startsWith(QLatin1String("53")) || code.startsWith(QLatin1String("58"));
    // SQLite, by its primary result code (the low byte of an extended one): busy, locked,
    // read-only, I/O error, corrupt, cannot open, protocol, not a database, permission.
    bool numeric = false;
    const int sqlite = code.toInt(&numeric) & 0xFF;
    if (numeric)
        return sqlite == 5 || sqlite == 6 || sqlite == 8 || sqlite == 10 || sqlite == 11 || sqlite == 14 || sqlite == 15
            || sqlite == 26 || sqlite == 3;
    // The PostgreSQL driver reports a connection that broke under a statement without a code.
    const QString text = error.databaseText() + u' ' + error.driverText();
    return text.contains(QLatin1String("server closed the connection"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("no connection to the server"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("connection to server"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("terminating connection"), Qt::CaseInsensitive);
}

} // namespace olm
