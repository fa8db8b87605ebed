#pragma once

// Form translation: a form's captions, hints and field titles in the interface language,
// from the form language file language/<lang>/<formName>.lpu below the application folder.
// The file holds one section named after the form; its keys are a component's objectName, a
// dot and a property: "Caption", "Hint" or "DisplayLabel" (for a field, the component name
// is the query's name followed by the field's, "SQL_ControlePrint_Document"). Forms call it
// each time they are shown, so an edited file takes effect at the next showing.
//
// What each key sets depends on the component's kind, decided by one table
// (componentKinds()): the first kind whose Qt class the component is (or derives from) wins,
// and components of other classes are left alone. Where one Qt class stands for several
// kinds (a toggle switch drawn as a QCheckBox, a bitmap button that is a QPushButton), the
// widget names its kind in the dynamic property "olmKind" ("ToggleSwitch"), which overrides
// the class. The same property keeps apart what the files leave alone though its class is a
// translated one: a "DBEdit" (kDataEditKind) is a QLineEdit bound to a column, neither read
// nor written, while a plain QLineEdit is an edit box whose hint is translated; a "Chart"
// (kChartKind) is a QFrame left alone. A status bar's panels are parts of the status bar,
// not components of the form.
//
// GUI thread only. Every lookup reads the file anew.

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

class QObject;
class QWidget;

namespace olm {

enum class ComponentKind {
    Label,
    Field,
    Panel,
    GroupBox,
    Button,
    BitButton,
    SpeedButton,
    ToolButton,
    CheckBox,
    DataCheckBox,
    GridCheckBox,
    TabSheet,
    CategoryPanel,
    ToggleSwitch,
    Edit,
    ListBox,
    DatePicker,
    MenuItem,
};

// One row of the table: a kind, the Qt class that stands for it, the properties a language
// file sets on it.
struct ComponentKindInfo {
    ComponentKind kind;
    const char* name; // as "olmKind" names it
    const char* qtClass; // a description when the kind is a role rather than a class
    QStringList properties; // read in this order
};

std::span<const ComponentKindInfo> componentKinds();

// The "olmKind" of an edit bound to a column (a data-aware edit): no kind of the table.
inline constexpr const char* kDataEditKind = "DBEdit";

// The "olmKind" of a chart: a frame to Qt, but no kind of the table, so its hint stays
// the one it was designed with in every language.
inline constexpr const char* kChartKind = "Chart";

// The kind a component is translated as; nullopt when the language file leaves it alone.
std::optional<ComponentKind> componentKindOf(const QObject* component);

// The form language file of a form in a language.
QString formLanguageFilePath(const QString& lang, const QString& formName);

// Translates the top-level widget named formName. Without a file for it nothing changes;
// with one, the form's title is its "<formName>.Caption" (empty when the key is missing),
// and every other key with a non-empty value replaces its property. A name that no
// top-level widget bears does nothing.
void LoadFormLanguage(const QString& lang, const QString& formName);

// The same for a form at hand; the section and the file are named after its objectName.
void LoadFormLanguage(const QString& lang, QWidget* form);

// A component whose dynamic property "tag" holds 9 stays out of language templates: texts a
// form fills itself at run time (a clock, a chart's titles). The loader ignores the mark.
inline constexpr const char* kSkipTemplateProperty = "tag";
inline constexpr int kSkipTemplateTag = 9;

// The lines of a form language file for a form as it stands: "[<form>]", "<form>.Caption="
// and its title, then, in the loader's order and by the same table, every key the loader
// reads with the text the component shows now. Panels and group boxes without a caption
// write nothing; values are written as they are (a line break in a caption stays in it),
// except that one with blanks at an end, or already in a pair of quotes, is put in double
// quotes, which the reader strips again.
// So a template read back with LoadFormLanguage changes nothing.
QStringList languageTemplateLines(QWidget* form);

} // namespace olm
