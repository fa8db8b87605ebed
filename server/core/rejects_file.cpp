#include "rejects_file.h"

#include "shared_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace olm {

namespace {

const QString kPendingInfix = QStringLiteral(".pending-");
const QString kPendingSuffix = QStringLiteral(".spq");
constexpr int kPendingDigits = 6;

QByteArray openingLine(const QString& batchKey)
{
    return QStringLiteral("# início do lote %1").arg(batchKey).toUtf8();
}

const QByteArray kClosing = QByteArrayLiteral("# fim do lote ");

QByteArray closingLine(const QString& batchKey)
{
    return kClosing + batchKey.toUtf8() + "\r\n";
}

// Where text stands at the start of a line, from a position on; -1 when nowhere.
qsizetype atLineStart(const QByteArray& bytes, const QByteArray& text, qsizetype from = 0)
{
    for (qsizetype at = bytes.indexOf(text, from); at >= 0; at = bytes.indexOf(text, at + 1)) {
        if (at == 0 || bytes[at - 1] == '\n')
            return at;
    }
    return -1;
}

// Whether a block closes, whole closing line and all, from a position on.
bool closesAfter(const QByteArray& bytes, qsizetype from)
{
    for (qsizetype at = atLineStart(bytes, kClosing, from); at >= 0; at = atLineStart(bytes, kClosing, at + 1)) {
        if (bytes.indexOf('\n', at) >= 0)
            return true;
    }
    return false;
}

} // namespace

RejectsFile::RejectsFile(QString path, std::function<QDateTime()> clock)
    : m_path(std::move(path))
    , m_clock(std::move(clock))
{
}

bool RejectsFile::append(const QString& batchKey, const QList<RejectedLine>& lines, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("não foi possível gravar as linhas rejeitadas em %1: %2")
                         .arg(QDir::toNativeSeparators(m_path), why);
        return false;
    };
    // The jobs folder is the group's: a link or a hard link under the file's name is refused,
    // never followed, and the lines wait in a pending copy instead.
    SharedOpenResult openResult = SharedOpenResult::Ok;
    std::string why;
    auto out
        = SharedFile::open(std::filesystem::path(m_path.toStdU16String()), SharedOpen::ReadAppend, openResult, why);
    auto reason = [&] { return QString::fromStdString(why); };
    if (!out)
        return fail(reason());
    std::string held;
    if (!out->readAll(held, why))
        return fail(reason());
    const QByteArray existing = QByteArray::fromStdString(held);
    if (atLineStart(existing, closingLine(batchKey)) >= 0)
        return true;

    // A block of this copy without its closing line at the end of the file was cut short while
    // it was written: it is written anew in its place.
    qsizetype keep = existing.size();
    const qsizetype opened = atLineStart(existing, openingLine(batchKey));
    if (opened >= 0 && !closesAfter(existing, opened))
        keep = opened;

    QByteArray block;
    if (keep > 0 && existing[keep - 1] != '\n')
        block += "\r\n"; // a last line without its line end does not swallow the block's first
    block += openingLine(batchKey)
        + QStringLiteral(" (%1, %2 linhas)\r\n")
              .arg(m_clock().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
              .arg(lines.size())
              .toUtf8();
    for (const auto& rejected : lines) {
        block += QStringLiteral("# %1\r\n").arg(rejected.reason).toUtf8();
        block += rejected.line.toUtf8() + "\r\n";
    }
    block += closingLine(batchKey);

    if (keep < existing.size() && !out->resize(static_cast<std::uint64_t>(keep), why))
        return fail(reason());
    if (out->append(std::string_view(block.constData(), static_cast<std::size_t>(block.size())), why))
        return true;
    const QString failure = reason();
    // A half block is taken back: the file stays as it was, and the block is written whole later.
    if (!out->resize(static_cast<std::uint64_t>(keep), why))
        return fail(failure + QStringLiteral("; o trecho gravado não pôde ser desfeito: ") + reason());
    return fail(failure);
}

QStringList RejectsFile::pendingCopies() const
{
    const QFileInfo info(m_path);
    const QDir folder = info.dir();
    QStringList copies;
    // QDir::System: a link to nowhere under a pending name is listed too, so that it is refused
    // by name rather than passed over.
    for (const QString& name : folder.entryList({ info.fileName() + kPendingInfix + QLatin1Char('*') + kPendingSuffix },
             QDir::Files | QDir::System, QDir::Name))
        copies << folder.filePath(name);
    return copies;
}

bool RejectsFile::keepPending(const QString& copyPath, QString* pendingPath, QString* error)
{
    const QString prefix = QFileInfo(m_path).fileName() + kPendingInfix;
    int last = 0;
    for (const QString& copy : pendingCopies()) {
        const QString name = QFileInfo(copy).fileName();
        last = std::max(last, name.mid(prefix.size(), name.size() - prefix.size() - kPendingSuffix.size()).toInt());
    }
    const QString target = m_path + kPendingInfix
        + QString::number(last + 1).rightJustified(kPendingDigits, QLatin1Char('0')) + kPendingSuffix;
    QFile copy(copyPath);
    if (!copy.rename(target)) {
        if (error)
            *error = QStringLiteral("não foi possível mover %1 para %2: %3")
                         .arg(QDir::toNativeSeparators(copyPath), QDir::toNativeSeparators(target), copy.errorString());
        return false;
    }
    if (pendingPath)
        *pendingPath = target;
    return true;
}

} // namespace olm
