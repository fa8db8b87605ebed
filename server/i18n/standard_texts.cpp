#include "standard_texts.h"

#include <array>
#include <iterator>

namespace olm {

namespace {

constexpr std::size_t kSlots = static_cast<std::size_t>(StandardText::Close) + 1;

struct LanguageTexts {
    const char* code;
    std::array<const char*, kSlots> texts; // in the order of StandardText, UTF-8
};

// English is the toolkit's own wording; it is listed so that switching back to it restores
// it during the run.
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

bool hasStandardTexts(const QString& language)
{
    return find(language) != nullptr;
}

QString builtInStandardTextsLanguage()
{
    return QStringLiteral("en");
}

} // namespace olm
