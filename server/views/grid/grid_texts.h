#pragma once

// The texts of the grid dialogs (record view, locate, filter) and of the record view's
// navigator, in Portuguese. One place, so that the other interface languages can be added
// beside them.

#include <QString>

namespace olm::gridtexts {

inline QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Navigator hints, in button order.
inline QString navFirst()
{
    return s("Primeiro registro");
}
inline QString navPrior()
{
    return s("Registro anterior");
}
inline QString navNext()
{
    return s("Próximo registro");
}
inline QString navLast()
{
    return s("Último registro");
}
inline QString navEdit()
{
    return s("Editar registro");
}
inline QString navPost()
{
    return s("Gravar alterações");
}
inline QString navCancel()
{
    return s("Cancelar alterações");
}
inline QString navRefresh()
{
    return s("Atualizar dados");
}
inline QString navPriorPage()
{
    return s("Página anterior");
}
inline QString navNextPage()
{
    return s("Próxima página");
}

inline QString ok()
{
    return s("&OK");
}
inline QString cancel()
{
    return s("Cancelar");
}
inline QString close()
{
    return s("&Fechar");
}

// Locate.
inline QString locateNoMatch()
{
    return s("Nenhum registro encontrado");
}

// A row that is no longer in the database when the view writes it.
inline QString rowGoneFallback()
{
    return s("Esta impressão não existe mais: foi excluída por outro servidor. A consulta será atualizada.");
}

} // namespace olm::gridtexts
