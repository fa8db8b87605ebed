#include "file_aside.h"

#include "shared_folder.h"

#include <QDir>
#include <filesystem>
#include <string>
#include <string_view>

namespace olm {

namespace {

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

// What the writer writes goes to the new file, which has no name until it is whole.
class NewFileDevice : public QIODevice {
public:
    explicit NewFileDevice(NewSharedFile& file)
        : m_file(file)
    {
    }

    QString failure; // why a write failed, empty while none did

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        std::string error;
        if (m_file.write(std::string_view(data, static_cast<std::size_t>(size)), error))
            return size;
        failure = QString::fromStdString(error);
        return -1;
    }

private:
    NewSharedFile& m_file;
};

} // namespace

void replaceFileAside(const QString& path, const std::function<void(QIODevice&)>& write)
{
    // The file is made for this account alone, without a name (or under a hidden one of its
    // own) and given path's name in one step when whole: what stood there, a link too, is
    // replaced, never followed, and a file hard-linked to it elsewhere keeps its content.
    NewSharedFile file;
    std::string error;
    if (!file.open(fsPath(path), error, NewSharedFile::Existing::Replace, 0600))
        throw FileAsideError(QString::fromStdString(error));
    NewFileDevice device(file);
    device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    write(device);
    device.close();
    if (!device.failure.isEmpty())
        throw FileAsideError(device.failure);
    if (!file.commit(error))
        throw FileAsideError(QString::fromStdString(error));
}

} // namespace olm
