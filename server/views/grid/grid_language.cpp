#include "grid_language.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QStyle>
#include <array>

namespace olm {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

GridLanguageTexts portuguese()
{
    GridLanguageTexts t;
    t.code = QStringLiteral("pt_BR");
    t.navigator = navigatorTexts(t.code);
    t.first = s("Primeiro registro");
    t.prior = s("Registro anterior");
    t.next = s("Próximo registro");
    t.last = s("Último registro");
    t.edit = s("Editar registro");
    t.post = s("Gravar alterações");
    t.cancelEdit = s("Cancelar alterações");
    t.refresh = s("Atualizar dados");
    t.priorPage = s("Página anterior");
    t.nextPage = s("Próxima página");
    // The dialogs are designed with the captions "Record View", "Locate Field Value" and
    // "Localizar Registros"; each language set gives them in its language, so that no
    // caption is the one foreign text of a translated dialog.
    t.recordViewCaption = s("Visualizar Registro");
    t.editing = s("Editando");
    t.discardChanges = s("Desfazer as alterações para esse registro ?");
    t.locateCaption = s("Localizar Valor do Campo");
    t.locateValue = s("&Valor a localizar:");
    t.locateField = s("&Campo:");
    t.locateMatch = s("Tipo de comparação");
    t.locateExact = s("Correspondência &exata");
    t.locateBeginning = s("Parcial no &início do campo");
    t.locateAnywhere = s("Parcial em &qualquer parte do campo");
    t.caseSensitive = s("&Diferenciar maiúsculas e minúsculas");
    t.locateFirst = s("&Primeiro");
    t.locateNext = s("Pró&ximo");
    t.locateNoMatch = s("Nenhum registro encontrado");
    t.filterCaption = s("Localizar Registros");
    t.filterFields = s("Ca&mpos:");
    t.filterMatch = s("Tipo de pesquisa");
    t.filterExact = s("Correspondência &exata");
    t.filterBeginning = s("No &início do campo");
    t.filterAnywhere = s("Em &qualquer parte do campo");
    t.filterCriterion = s("Critério");
    t.filterByValue = s("Por &valor");
    t.filterByRange = s("Por &faixa");
    t.filterValue = s("Valor do campo:");
    t.filterMinimum = s("Mínimo:");
    t.filterMaximum = s("Máximo:");
    t.filterHelp = s("Use \"or\", \"and\", \"null\", \"%\" e <, <=, >, >=, <>. Datas como dd/mm/aaaa.");
    t.filterInUse = s("Critérios em uso:");
    t.filterClearAll = s("&Limpar tudo");
    t.filterInvalid = s("Valor inválido para o campo \"%1\": %2");
    t.ok = s("&OK");
    t.cancel = s("Cancelar");
    t.close = s("&Fechar");
    t.okCancelPictures = true;
    t.calendar = QLocale(QLocale::Portuguese, QLocale::Brazil);
    return t;
}

GridLanguageTexts spanish()
{
    GridLanguageTexts t;
    t.code = QStringLiteral("es");
    t.navigator = navigatorTexts(t.code);
    t.first = s("Primer registro");
    t.prior = s("Registro anterior");
    t.next = s("Registro siguiente");
    t.last = s("Último registro");
    t.edit = s("Editar registro");
    t.post = s("Guardar cambios");
    t.cancelEdit = s("Cancelar cambios");
    t.refresh = s("Actualizar datos");
    t.priorPage = s("Página anterior");
    t.nextPage = s("Página siguiente");
    t.recordViewCaption = s("Ver Registro");
    t.editing = s("Editando");
    t.discardChanges = s("¿Desea descartar los cambios de este registro?");
    t.locateCaption = s("Buscar Valor del Campo");
    t.locateValue = s("&Valor a buscar:");
    t.locateField = s("&Campo:");
    t.locateMatch = s("Tipo de comparación");
    t.locateExact = s("Coincidencia &exacta");
    t.locateBeginning = s("Parcial al &inicio del campo");
    t.locateAnywhere = s("Parcial en &cualquier parte del campo");
    t.caseSensitive = s("&Distinguir mayúsculas y minúsculas");
    t.locateFirst = s("&Primero");
    t.locateNext = s("Si&guiente");
    t.locateNoMatch = s("No se encuentran coincidencias");
    t.filterCaption = s("Filtrar Registros");
    t.filterFields = s("Ca&mpos:");
    t.filterMatch = s("Tipo de búsqueda");
    t.filterExact = s("Coincidencia &exacta");
    t.filterBeginning = s("Al &inicio del campo");
    t.filterAnywhere = s("En &cualquier parte del campo");
    t.filterCriterion = s("Criterio");
    t.filterByValue = s("Por &valor");
    t.filterByRange = s("Por &rango");
    t.filterValue = s("Valor del campo:");
    t.filterMinimum = s("Mínimo:");
    t.filterMaximum = s("Máximo:");
    t.filterHelp = s("Use \"or\", \"and\", \"null\", \"%\" y <, <=, >, >=, <>. Fechas como dd/mm/aaaa.");
    t.filterInUse = s("Criterios en uso:");
    t.filterClearAll = s("&Borrar todo");
    t.filterInvalid = s("Valor no válido para el campo \"%1\": %2");
    t.ok = s("&Aceptar");
    t.cancel = s("Cancelar");
    t.close = s("&Cerrar");
    t.okCancelPictures = false;
    t.calendar = QLocale(QLocale::Spanish, QLocale::Spain);
    return t;
}

GridLanguageTexts english()
{
    GridLanguageTexts t;
    t.code = QStringLiteral("en");
    t.navigator = navigatorTexts(t.code);
    t.first = s("First record");
    t.prior = s("Prior record");
    t.next = s("Next record");
    t.last = s("Last record");
    t.edit = s("Edit record");
    t.post = s("Post changes");
    t.cancelEdit = s("Cancel changes");
    t.refresh = s("Refresh data");
    t.priorPage = s("Prior page");
    t.nextPage = s("Next page");
    t.recordViewCaption = s("Record View");
    t.editing = s("Editing");
    t.discardChanges = s("Discard changes to this record?");
    t.locateCaption = s("Locate Field Value");
    t.locateValue = s("Field &value:");
    t.locateField = s("&Field:");
    t.locateMatch = s("Match type");
    t.locateExact = s("&Exact match");
    t.locateBeginning = s("Partial match at &beginning");
    t.locateAnywhere = s("Partial match &anywhere");
    t.caseSensitive = s("&Case sensitive");
    t.locateFirst = s("&First");
    t.locateNext = s("&Next");
    t.locateNoMatch = s("No matches found");
    t.filterCaption = s("Filter Records");
    t.filterFields = s("Fi&elds:");
    t.filterMatch = s("Match type");
    t.filterExact = s("&Exact match");
    t.filterBeginning = s("At &beginning of field");
    t.filterAnywhere = s("&Anywhere in field");
    t.filterCriterion = s("Criterion");
    t.filterByValue = s("By &value");
    t.filterByRange = s("By &range");
    t.filterValue = s("Field value:");
    t.filterMinimum = s("Minimum:");
    t.filterMaximum = s("Maximum:");
    t.filterHelp = s("Use \"or\", \"and\", \"null\", \"%\" and <, <=, >, >=, <>. Dates as dd/mm/yyyy.");
    t.filterInUse = s("Criteria in use:");
    t.filterClearAll = s("&Clear all");
    t.filterInvalid = s("Invalid value for the field \"%1\": %2");
    t.ok = s("&OK");
    t.cancel = s("Cancel");
    t.close = s("&Close");
    t.okCancelPictures = true;
    t.calendar = QLocale(QLocale::English, QLocale::UnitedStates);
    return t;
}

const std::array<GridLanguageTexts, 3>& sets()
{
    static const std::array<GridLanguageTexts, 3> all { portuguese(), spanish(), english() };
    return all;
}

const GridLanguageTexts* g_connected = nullptr;

// A date picker makes its calendar when the calendar first pops up, and the master-data
// grids make their date editors per edit: catching every calendar as it is shown reaches
// them all, whoever made them.
class CalendarLanguage : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* calendar = qobject_cast<QCalendarWidget*>(watched))
                applyCalendar(calendar);
        }
        return false;
    }
};

void watchCalendars()
{
    static CalendarLanguage* watcher = nullptr;
    if (watcher || !qApp)
        return;
    watcher = new CalendarLanguage;
    watcher->setParent(qApp);
    qApp->installEventFilter(watcher);
}

} // namespace

void applyCalendar(QCalendarWidget* calendar)
{
    const QLocale& wanted = connectedGridTexts().calendar;
    if (calendar->locale() != wanted)
        calendar->setLocale(wanted);
}

const GridLanguageTexts* gridLanguageTexts(const QString& code)
{
    for (const GridLanguageTexts& set : sets()) {
        if (set.code == code)
            return &set;
    }
    return nullptr;
}

void connectGridLanguage(const QString& code)
{
    const GridLanguageTexts* set = gridLanguageTexts(code);
    if (!set)
        return;
    g_connected = set;
    watchCalendars();
    // Calendars made already (a date picker whose calendar popped up before) follow too.
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        if (auto* calendar = qobject_cast<QCalendarWidget*>(widget))
            applyCalendar(calendar);
    }
}

const GridLanguageTexts& connectedGridTexts()
{
    return g_connected ? *g_connected : sets().front();
}

void applyOkButton(QAbstractButton* button)
{
    const GridLanguageTexts& t = connectedGridTexts();
    button->setText(t.ok);
    button->setIcon(t.okCancelPictures ? QApplication::style()->standardIcon(QStyle::SP_DialogOkButton) : QIcon());
}

void applyCancelButton(QAbstractButton* button)
{
    const GridLanguageTexts& t = connectedGridTexts();
    button->setText(t.cancel);
    button->setIcon(t.okCancelPictures ? QApplication::style()->standardIcon(QStyle::SP_DialogCancelButton) : QIcon());
}

} // namespace olm
