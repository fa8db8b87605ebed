#include "navigator_texts.h"

namespace olm {

NavigatorTexts navigatorTexts(const QString& language)
{
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    if (language == QLatin1String("en"))
        return { s("Go to the previous record"), s("Go to the next record"), s("Insert a new record"),
            s("Delete the current record"), s("Edit the current record"), s("Save the changes to the current record"),
            s("Cancel the changes made to the current record"), s("Refresh the data"), s("Delete record?") };
    if (language == QLatin1String("es"))
        return { s("Ir al registro anterior"), s("Ir al registro siguiente"), s("Insertar un registro nuevo"),
            s("Eliminar el registro actual"), s("Editar el registro actual"),
            s("Guardar los cambios del registro actual"), s("Cancelar los cambios hechos en el registro actual"),
            s("Actualizar los datos"), s("¿Eliminar registro?") };
    return { s("Ir para o registro anterior"), s("Ir para o próximo registro"), s("Inserir um novo registro"),
        s("Excluir registro corrente"), s("Editar registro corrente"), s("Gravar alterações no registro corrente"),
        s("Cancelar as alterações feitas no registro corrente"), s("Atualizar o conteúdo do dataset"),
        s("Excluir Registro ?") };
}

} // namespace olm
