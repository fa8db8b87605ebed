#include "language_switch.h"

#include "grid_language.h"
#include "standard_texts.h"
#include "tray.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcLanguage, "olm.i18n")

namespace olm {

namespace {

QString g_qtLanguage;

// Qt's own texts come from the distribution's translations (qt6-translations-l10n);
// English is Qt's built-in language and needs none.
void loadQtTranslations(const QString& code)
{
    static QTranslator* translator = nullptr;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    g_qtLanguage.clear();
    if (code == QLatin1String("en"))
        return;
    auto* loaded = new QTranslator(qApp);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!loaded->load(QStringLiteral("qtbase_") + code, folder)) {
        qCWarning(lcLanguage, "Qt's translations for %s are not installed in %s; its dialogs stay in English",
            qPrintable(code), qPrintable(folder));
        delete loaded;
        return;
    }
    QCoreApplication::installTranslator(loaded);
    translator = loaded;
    g_qtLanguage = code;
}

} // namespace

std::optional<TrayTexts> trayTexts(const QString& code)
{
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    if (code == QLatin1String("pt_BR"))
        return TrayTexts { s("Aplicativo Minimizado"), s("Restaurar"), s("Finalizar") };
    if (code == QLatin1String("en"))
        return TrayTexts { s("Application Minimized"), s("Restore"), s("Finalize") };
    if (code == QLatin1String("es"))
        return TrayTexts { s("Aplicación minimizada"), s("Restaurar"), s("Finalizar") };
    return std::nullopt;
}

QString restartNotice(const QString& code)
{
    if (code == QLatin1String("pt_BR"))
        return QString::fromUtf8(
            "O OlmPrintServer precisa ser reiniciado para que a alteração do idioma tenha efeito.");
    if (code == QLatin1String("en"))
        return QStringLiteral("The OlmPrintServer needs to be restarted for the change of language to take effect.");
    if (code == QLatin1String("es"))
        return QStringLiteral("El OlmPrintServer necesita ser reiniciado para el cambio de idioma surta efecto.");
    return {};
}

void TranslateStandardDialogs(const QString& code, TrayIcon* tray)
{
    const auto texts = trayTexts(code);
    if (!texts)
        return;
    connectGridLanguage(code);
    if (tray)
        tray->setTexts(texts->balloonTitle, texts->restore, texts->finish);
    translateStandardTexts(code);
    loadQtTranslations(code);
}

QString qtTranslationsLanguage()
{
    return g_qtLanguage;
}

} // namespace olm
