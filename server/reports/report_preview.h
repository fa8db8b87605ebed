#pragma once

// The report preview: the report's pages on screen, maximized at 120 %, laid out as they are
// turned to, so the first page of a long report shows at once. Printing (the platform's
// print dialog, then the queue chosen there) and saving as PDF lay out the rest under the
// status window. It keeps no setting from one report to the next.
//
// GUI thread only; the document must stay alive while the preview is open.

#include "report_output.h"

#include <QDialog>
#include <QProgressDialog>

class QLabel;
class QScrollArea;
class QToolButton;

namespace olm {

class ReportDocument;

// The report's status window: the page being laid out, then the page being printed. Its
// texts, like the preview's, are in the interface language (section "Relatorio" of the
// message file).
class ReportStatus {
public:
    explicit ReportStatus(QWidget* parent);
    ~ReportStatus();
    ReportProgress progress();

private:
    QProgressDialog m_dialog;
};

class ReportPreview : public QDialog {
    Q_OBJECT

public:
    explicit ReportPreview(ReportDocument& document, QWidget* parent = nullptr);

    int currentPage() const { return m_page; } // 0-based
    double zoom() const { return m_zoom; }
    void showPage(int index);
    // What the print button does after its dialog; public for tests and the command line.
    void printTo(QPrinter& printer);
    void saveAs(const QString& path);
    // Where the save button's file dialog opens: a folder the user may write (the window
    // gives it); the current folder when none was given.
    void setSaveFolder(const QString& folder) { m_saveFolder = folder; }
    QString saveFolder() const { return m_saveFolder; }

private:
    void print();
    void save();
    void render();
    void updateButtons();

    ReportDocument& m_document;
    QString m_saveFolder;
    int m_page = 0;
    double m_zoom = 1.2;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_image = nullptr;
    QLabel* m_pageLabel = nullptr;
    QToolButton* m_first = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_last = nullptr;
};

} // namespace olm
