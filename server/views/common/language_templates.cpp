#include "language_templates.h"

#include "dialogs.h"
#include "error_handler.h"
#include "form_language.h"
#include "text_lookup.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSaveFile>
#include <QWindow>
#include <stdexcept>

namespace olm {

namespace {

std::optional<QString> askWithFileDialog(QWidget* parent, const QString& proposedPath)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("lpu"));
    dialog.setNameFilter(QStringLiteral("Arquivos de Linguagem (.lpu) (*.lpu)"));
    dialog.setDirectory(QFileInfo(proposedPath).absolutePath());
    dialog.selectFile(QFileInfo(proposedPath).fileName());
    // The question about an existing file is ours: in the interface language, and answered
    // through the dialog service.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

bool isTemplateChord(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::AltModifier;
    return key->key() == Qt::Key_G && (key->modifiers() & both) == both;
}

} // namespace

LanguageTemplates::LanguageTemplates(Dialogs& dialogs, ErrorHandler& errors, QString appFolder, QObject* parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_errors(errors)
    , m_appFolder(std::move(appFolder))
    , m_chooser(askWithFileDialog)
{
}

LanguageTemplates::~LanguageTemplates() = default;

void LanguageTemplates::watchApplication()
{
    qApp->installEventFilter(this);
}

QString LanguageTemplates::proposedPath(const QString& formName) const
{
    return QDir(m_appFolder).filePath(QStringLiteral("language/pt_BR/") + formName + QStringLiteral(".lpu"));
}

bool LanguageTemplates::writeTemplate(const QString& path, const QStringList& lines, QString* error)
{
    QSaveFile file(path);
    QString content;
    for (const QString& line : lines)
        content += line + QStringLiteral("\r\n");
    const QByteArray bytes = content.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool LanguageTemplates::GenerateLanguageTemplate(QWidget* form)
{
    if (!form || form->objectName().isEmpty())
        return false;
    const QStringList lines = languageTemplateLines(form);
    const auto chosen = m_chooser(form, proposedPath(form->objectName()));
    if (!chosen || chosen->isEmpty())
        return false;
    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".lpu");
    if (QFileInfo::exists(path)) {
        const QString question
            = fillPattern(ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgSubstituirModelo")),
                { QDir::toNativeSeparators(path) });
        if (m_dialogs.message(
                form, DialogKind::Confirmation, question, { DialogButton::Yes, DialogButton::No }, DialogButton::No)
            != DialogButton::Yes)
            return false;
    }
    QString reason;
    if (!writeTemplate(path, lines, &reason)) {
        m_errors.handle(std::runtime_error(
            fillPattern(ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgModeloNaoGravado")),
                { QDir::toNativeSeparators(path), reason })
                .toStdString()));
        return false;
    }
    return true;
}

QWidget* LanguageTemplates::formOf(QObject* receiver) const
{
    if (auto* widget = qobject_cast<QWidget*>(receiver))
        return widget->window();
    // A key reaches the window system's window first, before the widget it is for.
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        const QWidgetList tops = QApplication::topLevelWidgets();
        for (QWidget* top : tops) {
            if (top->windowHandle() == window)
                return top;
        }
    }
    return QApplication::activeWindow();
}

bool LanguageTemplates::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_developerMode)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isTemplateChord(key))
        return QObject::eventFilter(watched, event);
    // One template per press: a held key repeats, and the save dialog's own loop would see
    // the chord again.
    if (key->isAutoRepeat() || m_generating)
        return true;
    m_generating = true;
    GenerateLanguageTemplate(formOf(watched));
    m_generating = false;
    return true;
}

} // namespace olm
