#pragma once

// The rows of the queue monitor: one per completed job, appended at the bottom, the newest
// MaxRows kept. Unbounded, a monitor left running for months would exhaust memory; the
// oldest rows go in blocks so that a full list does not shift on every job.

#include "printersmonitoru.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <deque>
#include <vector>

namespace olm {

class JobListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 20;
    static constexpr int DefaultMaxRows = 100000;

    explicit JobListModel(QObject* parent = nullptr, int maxRows = DefaultMaxRows);

    // Rows of one batch, all stamped with the same moment (when the main thread took them).
    void appendBatch(const std::vector<TJobInformation>& jobs, const QDateTime& stamp);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The rows dropped to keep the newest MaxRows.
    qint64 droppedRows() const { return m_dropped; }
    qint64 totalRows() const { return m_dropped + static_cast<qint64>(m_rows.size()); }

    static const char* caption(int column);
    static int width(int column);
    static QString statusText(TJobStatus status);
    // "N" for a code that says no, "S" for one that says yes; empty for a code the device
    // mode does not name (0 when it does not carry the value): an unknown is never an "N".
    static QString duplexText(std::uint32_t code);
    static QString colorText(std::uint32_t code);
    // "yyyy/MM/dd" and "HH:mm:ss" with the system's separators.
    static QString dateText(const QDateTime& when);
    static QString timeText(const QDateTime& when);

private:
    struct Row {
        qint64 stamp; // msecs since the epoch
        QString computer, user, printer, document, driver;
        std::uint32_t jobId, bytesPrinted, totalBytes, copies, paperSize, paperLength, paperWidth, duplex, color;
        std::int32_t pages, totalPages;
        quint8 status, orientation;
    };

    QString shared(const std::string& text);

    std::deque<Row> m_rows;
    int m_maxRows;
    qint64 m_dropped = 0;
    // Printer and driver names repeat on every row: one copy each.
    QSet<QString> m_names;
};

} // namespace olm
