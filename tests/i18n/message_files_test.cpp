#include "language_context.h"
#include "printer_keywords.h"
#include "standard_texts.h"
#include "text_lookup.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>

// Failure output shows the text itself instead of its UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Checks the shipped message files as data: every language must carry every text the
// program asks for, in a form the lookups return unchanged.

namespace {

using Entries = std::map<std::pair<QString, QString>, QString>; // (section, key) -> value

const char* const kLanguages[] = { "pt_BR", "en", "es" };

QString sourceFile(const char* lang)
{
    return QStringLiteral(OLM_LANGUAGE_SOURCE_DIR "/Default_%1.lpu").arg(QLatin1String(lang));
}

// Strict reading of the shipped layout: UTF-8, CR LF, section lines, "key=value" lines and
// blank lines only, no key twice in a section.
Entries parseMessageFile(const char* lang)
{
    Entries entries;
    QFile file(sourceFile(lang));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << file.fileName().toStdString();
        return entries;
    }
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n")) << lang;
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << lang << ": every line ends in CR LF";
    EXPECT_EQ(bytes.count('\r'), bytes.count("\r\n")) << lang << ": no stray CR";
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << lang << ": no byte-order mark";

    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    EXPECT_FALSE(utf8.hasError()) << lang << ": not valid UTF-8";

    QString section;
    int lineNo = 0;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        ++lineNo;
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || section.isEmpty()) {
            ADD_FAILURE() << lang << " line " << lineNo << " is neither a section nor an entry: " << line.toStdString();
            continue;
        }
        const auto [it, inserted] = entries.emplace(std::pair { section, line.left(eq) }, line.mid(eq + 1));
        EXPECT_TRUE(inserted) << lang << ": [" << section.toStdString() << "] " << it->first.second.toStdString()
                              << " given twice";
    }
    return entries;
}

// Every text the program reads, with the number of "%s" of its format pattern.
const std::map<std::pair<QString, QString>, int>& requiredTexts()
{
    static const std::map<std::pair<QString, QString>, int> texts = [] {
        std::map<std::pair<QString, QString>, int> t;
        const auto add = [&t](const char* section, const char* key, int placeholders = 0) {
            t[{ QString::fromLatin1(section), QString::fromLatin1(key) }] = placeholders;
        };
        add("Principal", "StatusBar1.Panels2.Text", 1);
        for (int n = 1; n <= 5; ++n)
            add("Principal", QStringLiteral("TreeView1.Items%1.Text").arg(n).toLatin1().constData());
        add("Principal", "sMsgSair");
        add("Principal", "sMsgIniciaServico");
        add("Principal", "sMsgRemoveServico");
        add("Principal", "PanelCusto.Caption", 1);
        add("Principal", "DBChart1.Title1");
        add("Principal", "DBChart1.Title2", 2);
        add("Principal", "DBChart2.Title1");
        add("Principal", "DBChart2.Title2", 2);
        add("Principal", "sMsgAjudaAusente", 1);
        add("Principal", "sMsgAjudaNaoAbre", 1);
        add("Principal", "sMsgArquivoErro", 1);
        add("Principal", "sMsgArquivoGravado", 1);
        add("Principal", "sMsgBancoPerdido", 1);
        add("Principal", "sMsgBancoVoltou", 1);
        add("Principal", "sMsgCicloInexato", 6);
        add("Principal", "sMsgCicloInexatoOnde", 2);
        add("Principal", "sMsgCupsdSemArquivos");
        add("Principal", "sMsgCupsdSemAutenticacao");
        add("Principal", "sMsgEscalonador", 2);
        add("Principal", "sMsgEscalonadorMudo", 1);
        add("Relatorio", "sCaption");
        add("Relatorio", "sStatusCaption");
        add("Relatorio", "sGerandoPagina", 1);
        add("Relatorio", "sImprimindoPagina", 1);
        add("Relatorio", "btnFirst.Hint");
        add("Relatorio", "btnPrevious.Hint");
        add("Relatorio", "btnNext.Hint");
        add("Relatorio", "btnLast.Hint");
        add("Relatorio", "btnZoomOut.Hint");
        add("Relatorio", "btnZoomIn.Hint");
        add("Relatorio", "btnPrint.Caption");
        add("Relatorio", "btnSave.Caption");
        add("Relatorio", "btnClose.Caption");
        add("Relatorio", "sSalvarPdfCaption");
        add("Relatorio", "sFiltroPdf");
        add("Consulta", "sMsgNExcluir");
        add("Consulta", "sMsgNEditar");
        add("Consulta", "sMsgExcluir");
        add("Consulta", "sMsgConfirmaInputPrompt");
        add("Consulta", "sMsgRegistroRemovido");
        for (const char* key : { "sMsgPrecoInvalido", "sMsgPrecoMuitoAlto", "sMsgTextoLongo", "sMsgCampoObrigatorio",
                 "sMsgDataInvalida", "sMsgNumeroInvalido", "sMsgPapelRepetido", "sMsgRegistroAlterado" })
            add("Consulta", key, 1);
        add("Config", "sMsgSalvar");
        add("Config", "sMsgConfirmaInputCaption");
        add("Config", "sMsgSenhaNaoConfere");
        add("Config", "sMsgPortaInvalida");
        add("Config", "sMsgEnviarPara");
        add("Config", "sSim");
        add("Config", "sNao");
        add("Config", "sDicaSenha");
        add("Limpa", "sMsgExcluir1");
        add("Limpa", "sMsgExcluir2");
        add("Limpa", "sMsgPeriodo", 4);
        add("Limpa", "sMsgArquivar", 1);
        add("Limpa", "sMsgNenhuma", 2);
        add("Limpa", "sMsgDataVazia");
        add("Limpa", "sMsgDataInvertida", 2);
        add("Limpa", "sMsgCiclo");
        add("Limpa", "sMsgExcluidas", 2);
        add("Limpa", "sMsgArquivado", 1);
        add("Limpa", "sMsgArquivoErro", 2);
        add("Limpa", "sMsgCompactar", 1);
        add("Periodo", "sMsgPDFOpen");
        // Reports run from the command line.
        add("Periodo", "sMsgRelatorioGravado", 2);
        add("Periodo", "sMsgRelatorioEnviado", 2);
        add("Periodo", "sMsgRelatorioDesconhecido", 2);
        add("Periodo", "sMsgDataInvalida", 2);
        add("Periodo", "sMsgDestinoVazio");
        add("Login", "sMsgLoginErro");
        add("Login", "sMsgLoginBanco", 1);
        add("Login", "sMsgAguarde", 1);
        add("Login", "sMsgEsquemaAntigo", 2);
        // Service scripts, queue monitor and printer properties.
        add("Principal", "sMsgServicoRecusado");
        add("Principal", "sMsgServicoFalhou", 3);
        add("Principal", "sMsgScriptAusente", 1);
        add("Principal", "sMsgSemElevacao", 1);
        add("Principal", "sMsgMonitorAusente", 1);
        // Language templates and the language switch.
        add("Principal", "sMsgSubstituirModelo", 1);
        add("Principal", "sMsgModeloNaoGravado", 2);
        add("Principal", "sMsgIdiomaNaoGravado", 1);
        add("Impressora", "sMsgImpressoraInexistente", 1);
        add("Impressora", "sMsgImpressoraSemResposta", 1);
        add("Impressora", "sMsgPaginaNaoAbre", 1);
        const auto addAll = [&add](const char* prefix, const auto& keywords) {
            for (const char* keyword : keywords)
                add("Impressora", (QLatin1String(prefix) + QLatin1String(keyword)).toLatin1().constData());
        };
        addAll(olm::printer_keywords::kSidesPrefix, olm::printer_keywords::kSides);
        addAll(olm::printer_keywords::kColourPrefix, olm::printer_keywords::kColourModes);
        addAll(olm::printer_keywords::kReasonPrefix, olm::printer_keywords::kReasons);
        addAll(olm::printer_keywords::kSeverityPrefix, olm::printer_keywords::kSeverities);
        for (const char* word : { "sEstado3", "sEstado4", "sEstado5", "sSim", "sNao" })
            add("Impressora", word);
        // The captions and buttons of every message box.
        for (int i = 0; i < olm::kStandardTextCount; ++i)
            add(olm::standardTextSection().toLatin1().constData(),
                olm::standardTextKey(static_cast<olm::StandardText>(i)).toLatin1().constData());
        return t;
    }();
    return texts;
}

std::set<std::pair<QString, QString>> keysOf(const Entries& entries)
{
    std::set<std::pair<QString, QString>> keys;
    for (const auto& [sectionKey, value] : entries)
        keys.insert(sectionKey);
    return keys;
}

std::string describe(const std::set<std::pair<QString, QString>>& keys)
{
    std::string out;
    for (const auto& [section, key] : keys)
        out += "[" + section.toStdString() + "] " + key.toStdString() + "; ";
    return out;
}

TEST(MessageFiles, EachLanguageHasExactlyTheTextsTheProgramReads)
{
    std::set<std::pair<QString, QString>> required;
    for (const auto& [sectionKey, placeholders] : requiredTexts())
        required.insert(sectionKey);

    for (const char* lang : kLanguages) {
        const auto keys = keysOf(parseMessageFile(lang));
        std::set<std::pair<QString, QString>> missing, extra;
        std::set_difference(
            required.begin(), required.end(), keys.begin(), keys.end(), std::inserter(missing, missing.end()));
        std::set_difference(
            keys.begin(), keys.end(), required.begin(), required.end(), std::inserter(extra, extra.end()));
        EXPECT_TRUE(missing.empty()) << lang << " misses " << describe(missing);
        EXPECT_TRUE(extra.empty()) << lang << " has unknown " << describe(extra);
    }
}

TEST(MessageFiles, ValuesAreFilledAndKeepTheirPlaceholders)
{
    static const QRegularExpression placeholder(QStringLiteral("%s"));
    for (const char* lang : kLanguages) {
        for (const auto& [sectionKey, value] : parseMessageFile(lang)) {
            const std::string where
                = std::string(lang) + " [" + sectionKey.first.toStdString() + "] " + sectionKey.second.toStdString();
            EXPECT_FALSE(value.trimmed().isEmpty()) << where;
            const auto required = requiredTexts().find(sectionKey);
            if (required == requiredTexts().end())
                continue; // reported by the key test
            // A stray "%" would be taken for a placeholder when the pattern is formatted.
            EXPECT_EQ(value.count(placeholder), required->second) << where << ": " << value.toStdString();
            EXPECT_EQ(value.count(u'%'), required->second) << where << ": " << value.toStdString();
        }
    }
}

// The message boxes' captions and buttons as the program's languages word them; an
// accelerator mark moved or lost makes two buttons of one box share a key.
TEST(MessageFiles, BoxCaptionsAndButtonsAreTheLanguagesOwn)
{
    struct Row {
        olm::StandardText slot;
        const char* ptBR;
        const char* es;
        const char* en;
    };
    using olm::StandardText;
    const Row rows[] = {
        { StandardText::WarningCaption, "Atenção", "Advertencia", "Warning" },
        { StandardText::ConfirmationCaption, "Confirmar", "Confirmar", "Confirm" },
        { StandardText::Yes, "&Sim", "&Sí", "&Yes" },
        { StandardText::No, "&Não", "&No", "&No" },
        { StandardText::Retry, "&Repetir", "&Rever", "&Retry" },
        { StandardText::NoToAll, "Nã&o a Todos", "N&o a todo", "N&o to All" },
        { StandardText::YesToAll, "Sim a &Todos", "Sí a &todo", "Yes to &All" },
        { StandardText::NoHelpText, "Ajuda não disponível", "No hay ayuda disponible", "No help available" },
        { StandardText::Close, "&Fechar", "&Cerrar", "&Close" },
    };
    std::map<std::string, Entries> files;
    for (const char* lang : kLanguages)
        files[lang] = parseMessageFile(lang);
    for (const Row& row : rows) {
        const std::pair key { olm::standardTextSection(), olm::standardTextKey(row.slot) };
        EXPECT_EQ(files["pt_BR"][key], QString::fromUtf8(row.ptBR));
        EXPECT_EQ(files["es"][key], QString::fromUtf8(row.es));
        EXPECT_EQ(files["en"][key], QString::fromUtf8(row.en));
    }
    // The rest as the program's own fallback has them.
    for (const char* lang : kLanguages) {
        for (int i = 0; i < olm::kStandardTextCount; ++i) {
            const auto slot = static_cast<olm::StandardText>(i);
            const std::pair key { olm::standardTextSection(), olm::standardTextKey(slot) };
            EXPECT_EQ(files[lang][key], olm::standardText(slot, QString::fromLatin1(lang))) << lang << " slot " << i;
        }
    }
}

// The lookups trim blanks and strip surrounding quotes; a shipped value must come back
// exactly as written, with its accents.
TEST(MessageFiles, LookupsReturnEveryShippedValueUnchanged)
{
    olm::i18n::setAppFolder(QStringLiteral(OLM_LANGUAGE_SOURCE_DIR "/.."));
    for (const char* lang : kLanguages) {
        olm::i18n::setLanguage(QString::fromLatin1(lang));
        for (const auto& [sectionKey, value] : parseMessageFile(lang))
            EXPECT_EQ(olm::ReadDialogText(sectionKey.first, sectionKey.second), value)
                << lang << " [" << sectionKey.first.toStdString() << "] " << sectionKey.second.toStdString();
    }
    olm::i18n::setAppFolder(QString());
    olm::i18n::setLanguage(QString());
}

} // namespace
