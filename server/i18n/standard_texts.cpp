#include "standard_texts.h"

#include "funcoes.h"
#include "text_lookup.h"

#include <array>

namespace olm {

namespace {

struct LanguageTexts {
    const char* code;
    std::array<const char*, kStandardTextCount> texts; // in the order of StandardText, UTF-8
};

constexpr LanguageTexts kLanguages[] = {
    { "pt_BR",
        { "Atenção", "Erro", "Informação", "Confirmar", "&Sim", "&Não", "OK", "Cancelar", "&Ajuda",
            "Ajuda não disponível", "Ajuda", "&Abortar", "&Repetir", "&Ignorar", "&Todos", "Nã&o a Todos",
            "Sim a &Todos", "&Fechar" } },
    { "es",
        { "Advertencia", "Error", "Información", "Confirmar", "&Sí", "&No", "OK", "Cancelar", "&Ayuda",
            "No hay ayuda disponible", "Ayuda", "&Abortar", "&Rever", "&Ignorar", "&Todas", "N&o a todo", "Sí a &todo",
            "&Cerrar" } },
    { "en",
        { "Warning", "Error", "Information", "Confirm", "&Yes", "&No", "OK", "Cancel", "&Help", "No help available",
            "Help", "&Abort", "&Retry", "&Ignore", "&All", "N&o to All", "Yes to &All", "&Close" } },
};

// Message file keys, in the order of StandardText.
constexpr std::array<const char*, kStandardTextCount> kKeys { "sAvisoCaption", "sErroCaption", "sInformacaoCaption",
    "sConfirmacaoCaption", "sSim", "sNao", "sOk", "sCancelar", "sAjuda", "sMsgSemAjuda", "sAjudaCaption", "sAbortar",
    "sRepetir", "sIgnorar", "sTodos", "sNaoATodos", "sSimATodos", "sFechar" };

const LanguageTexts* find(const QString& language)
{
    for (const LanguageTexts& row : kLanguages) {
        if (language == QLatin1String(row.code))
            return &row;
    }
    return nullptr;
}

} // namespace

std::optional<QString> standardText(StandardText slot, const QString& language)
{
    const LanguageTexts* row = find(language);
    if (!row)
        return std::nullopt;
    return QString::fromUtf8(row->texts[static_cast<std::size_t>(slot)]);
}

QString standardTextSection()
{
    return QStringLiteral("Dialogos");
}

QString standardTextKey(StandardText slot)
{
    return QLatin1String(kKeys[static_cast<std::size_t>(slot)]);
}

bool translateStandardTexts(const QString& language)
{
    const LanguageTexts* row = find(language);
    if (!row)
        return false;
    for (int i = 0; i < kStandardTextCount; ++i) {
        const auto slot = static_cast<StandardText>(i);
        QString text = ReadDialogText(standardTextSection(), standardTextKey(slot));
        if (text.isEmpty())
            text = QString::fromUtf8(row->texts[static_cast<std::size_t>(i)]);
        ChangeResourceString(resourceText(slot), &text);
    }
    return true;
}

} // namespace olm
