#include "frmpropriedadeimpressora.h"

#include "form_language.h"
#include "language_context.h"
#include "plain_text.h"
#include "printer_keywords.h"
#include "printer_properties.h"
#include "spooler.h"
#include "text_lookup.h"
#include "ui_frmpropriedadeimpressora.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace olm {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

QString word(const char* key)
{
    return ReadDialogText(QStringLiteral("Impressora"), QLatin1String(key));
}

// A keyword of list in words of the message file's language; empty for any other keyword
// or when the entry is missing.
template <std::size_t N> QString wordsFor(const char* prefix, const char* const (&list)[N], const QString& keyword)
{
    const bool known
        = std::any_of(std::begin(list), std::end(list), [&](const char* k) { return keyword == QLatin1String(k); });
    return known ? ReadDialogText(QStringLiteral("Impressora"), QLatin1String(prefix) + keyword) : QString();
}

// The same, a keyword without words staying as it is.
template <std::size_t N> QString readable(const char* prefix, const char* const (&list)[N], const QString& keyword)
{
    const QString words = wordsFor(prefix, list, keyword);
    return words.isEmpty() ? keyword : words;
}

// A state reason: its base keyword in words, the severity the suffix gives in brackets
// ("toner-low-warning": "Toner low (warning)"); "-report" is no more than information.
QString reasonText(const QString& reason)
{
    using namespace printer_keywords;
    for (const char* suffix : { "-error", "-warning", "-report" }) {
        if (!reason.endsWith(QLatin1String(suffix)))
            continue;
        const QString words
            = wordsFor(kReasonPrefix, kReasons, reason.chopped(static_cast<qsizetype>(std::strlen(suffix))));
        if (words.isEmpty())
            return reason;
        const QString grade = wordsFor(kSeverityPrefix, kSeverities, QLatin1String(suffix + 1));
        return grade.isEmpty() ? words : words + QStringLiteral(" (") + grade + u')';
    }
    return readable(kReasonPrefix, kReasons, reason);
}

// A paper by the name of its sheet, as the job views name papers: the PWG self-describing
// name "iso_a4_210x297mm" is "A4", "na_number-10_4.125x9.5in" "Number 10", a JIS sheet
// carries its series ("B5 (JIS)"). Custom sizes, trays and other keywords stay as they are.
QString mediaText(const QString& media)
{
    static const QRegularExpression pwg(
        QStringLiteral("^([a-z]+)_([a-z0-9.-]+(?:_[a-z0-9.-]+)*)_[0-9.]+x[0-9.]+(?:mm|in)$"));
    const QRegularExpressionMatch m = pwg.match(media);
    if (!m.hasMatch() || m.captured(1) == QLatin1String("custom"))
        return media;
    QStringList words = m.captured(2).split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    for (QString& w : words) {
        // Sheet series names ("a4", "b5", "c6", "ra2") read in capitals; words get one.
        if (w.size() <= 4 && w.back().isDigit())
            w = w.toUpper();
        else
            w[0] = w[0].toUpper();
    }
    QString name = words.join(u' ');
    if (m.captured(1) == QLatin1String("jis"))
        name += QStringLiteral(" (JIS)");
    return name;
}

struct Shown {
    QString text;
    QString keywords; // what the spooler said, for the hint
};

Shown shown(const std::vector<std::string>& values, QString (*words)(const QString&))
{
    QStringList text;
    QStringList raw;
    for (const auto& v : values) {
        const QString keyword = QString::fromStdString(v);
        raw << keyword;
        text << words(keyword);
    }
    text.removeDuplicates();
    return { text.join(QStringLiteral(", ")), raw.join(QStringLiteral(", ")) };
}

QString sidesText(const QString& keyword)
{
    return readable(printer_keywords::kSidesPrefix, printer_keywords::kSides, keyword);
}

QString colourText(const QString& keyword)
{
    return readable(printer_keywords::kColourPrefix, printer_keywords::kColourModes, keyword);
}

QString stateText(int state)
{
    switch (state) {
    case 3:
        return word("sEstado3");
    case 4:
        return word("sEstado4");
    case 5:
        return word("sEstado5");
    default:
        return state ? QString::number(state) : QString();
    }
}

} // namespace

TfrmPropriedadeImpressora::TfrmPropriedadeImpressora(Dialogs& dialogs, const PrinterDetails& details, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmPropriedadeImpressora>())
    , m_dialogs(dialogs)
{
    m_ui->setupUi(this);
    m_designedTitle = windowTitle();
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    fill(details);
    connect(m_ui->btnPagina, &QPushButton::clicked, this, &TfrmPropriedadeImpressora::btnPaginaClick);
    connect(m_ui->btnFechar, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmPropriedadeImpressora::~TfrmPropriedadeImpressora() = default;

void TfrmPropriedadeImpressora::fill(const PrinterDetails& d)
{
    // hint: the keywords behind a value shown in words, or the value itself (long lists,
    // the papers of a driver, are read in full there).
    // Names, locations and models are what the queue or its device says about itself.
    auto set = [](QLineEdit* edit, const QString& value, const QString& hint = {}) {
        edit->setText(value);
        edit->setCursorPosition(0);
        setPlainToolTip(edit, hint.isEmpty() || hint == value ? value : hint);
    };
    auto setShown = [&set](QLineEdit* edit, const Shown& s) { set(edit, s.text, s.keywords); };
    const QString yes = word("sSim");
    const QString no = word("sNao");
    set(m_ui->edNome, text(d.name));
    set(m_ui->edDescricao, text(d.description));
    set(m_ui->edLocal, text(d.location));
    set(m_ui->edModelo, text(d.makeAndModel));
    set(m_ui->edDispositivo, text(d.deviceUri));
    set(m_ui->edEstado, stateText(d.state));
    setShown(m_ui->edMotivos, shown(d.stateReasons, reasonText));
    set(m_ui->edMensagem, text(d.stateMessage));
    set(m_ui->edAceita, d.accepting ? yes : no);
    set(m_ui->edCompartilhada, d.shared ? yes : no);
    set(m_ui->edFila, QString::number(d.queuedJobs));
    auto one = [](const std::string& v) { return v.empty() ? std::vector<std::string> {} : std::vector { v }; };
    setShown(m_ui->edPapel, shown(one(d.mediaDefault), mediaText));
    setShown(m_ui->edPapeis, shown(d.mediaSupported, mediaText));
    setShown(m_ui->edFrenteVerso, shown(one(d.sidesDefault), sidesText));
    setShown(m_ui->edFrenteVersoAceitos, shown(d.sidesSupported, sidesText));
    setShown(m_ui->edCor, shown(one(d.colorModeDefault), colourText));
    setShown(m_ui->edCores, shown(d.colorModesSupported, colourText));
    m_webPage = text(d.webPage);
    m_ui->btnPagina->setEnabled(!m_webPage.isEmpty());
}

void TfrmPropriedadeImpressora::showEvent(QShowEvent* event)
{
    // The title names the printer, after whatever the language file (or the design) calls
    // the dialog.
    setWindowTitle(m_designedTitle);
    LoadFormLanguage(i18n::language(), this);
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + m_ui->edNome->text());
    QDialog::showEvent(event);
}

void TfrmPropriedadeImpressora::btnPaginaClick()
{
    openPage(m_dialogs, this, m_webPage);
}

} // namespace olm
