#pragma once

// Writing a file the user asked for (an export, a chart, a report PDF) into a folder that
// other accounts may write too (the group's report folder): a name there may be a link or a
// hard link that another member planted, so the name is replaced, never followed or
// written through. QSaveFile is not used for these: it writes through a link to its target.

#include <QIODevice>
#include <QString>
#include <functional>
#include <stdexcept>

namespace olm {

// The file could not be made, written or moved into place; reason() is the system's.
class FileAsideError : public std::runtime_error {
public:
    explicit FileAsideError(const QString& reason)
        : std::runtime_error(reason.toStdString())
        , m_reason(reason)
    {
    }
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

// Writes path anew through write(): into a new file of this account only (mode 0600) made
// beside path, which then takes path's name in one step, replacing whatever stood there
// without following it. A failure leaves what was there before and no file of its own.
// Throws FileAsideError; what write() throws passes through.
void replaceFileAside(const QString& path, const std::function<void(QIODevice&)>& write);

} // namespace olm
