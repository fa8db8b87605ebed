#pragma once

// Texts of the job grids that are neither the toolkit's (grid_language.h) nor a language
// file's: what is shown when the language file has none.

#include <QString>

namespace olm::gridtexts {

inline QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A row that is no longer in the database when the view writes it.
inline QString rowGoneFallback()
{
    return s("Esta impressão não existe mais: foi excluída por outro servidor. A consulta será atualizada.");
}

} // namespace olm::gridtexts
