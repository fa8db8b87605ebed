#include "form_language.h"

#include "funcoes.h"
#include "language_context.h"
#include "query_fields.h"
#include "text_lookup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <algorithm>
#include <iterator>
#include <vector>

Q_LOGGING_CATEGORY(lcForms, "olm.i18n.forms")

namespace olm {

namespace {

using Setter = void (*)(QObject*, const QString&);
using Getter = QString (*)(const QObject*);

// One kind: how a component is recognised and what its Caption and Hint keys set. A null
// matcher means no Qt class stands for the kind alone: only "olmKind" selects it. A null
// setter means the kind has no such key.
struct KindRow {
    ComponentKind kind;
    const char* name;
    const char* qtClass;
    bool (*matches)(const QObject*);
    Setter caption;
    Setter hint;
    // What a template writes for the keys: the text the component shows now.
    Getter captionText;
    Getter hintText;
    // Panels and group boxes without a caption stay out of templates.
    bool captionRequired;
};

template <typename T> bool is(const QObject* o)
{
    return qobject_cast<const T*>(o) != nullptr;
}

// A frame of our own (or QFrame itself), not one of the toolkit's many framed widgets
// (labels, grids, lists), which are kinds of their own or none.
bool isPlainFrame(const QObject* o)
{
    for (const QMetaObject* meta = o->metaObject(); meta; meta = meta->superClass()) {
        const char* name = meta->className();
        if (name[0] == 'Q')
            return meta == &QFrame::staticMetaObject;
    }
    return false;
}

// A page of a QTabWidget or QToolBox: its nearest container of that type and its index there.
template <typename Container> std::pair<Container*, int> pageOf(const QObject* o)
{
    const auto* page = qobject_cast<const QWidget*>(o);
    if (!page)
        return { nullptr, -1 };
    for (QObject* parent = page->parent(); parent; parent = parent->parent()) {
        if (auto* container = qobject_cast<Container*>(parent)) {
            const int index = container->indexOf(const_cast<QWidget*>(page));
            return { index >= 0 ? container : nullptr, index };
        }
    }
    return { nullptr, -1 };
}

bool isTabPage(const QObject* o)
{
    return pageOf<QTabWidget>(o).first != nullptr;
}

bool isToolBoxPage(const QObject* o)
{
    return pageOf<QToolBox>(o).first != nullptr;
}

bool isMenuItem(const QObject* o)
{
    return is<QAction>(o) || is<QMenu>(o);
}

void setToolTip(QObject* o, const QString& text)
{
    static_cast<QWidget*>(o)->setToolTip(text);
}

void setLabelText(QObject* o, const QString& text)
{
    static_cast<QLabel*>(o)->setText(text);
}

void setButtonText(QObject* o, const QString& text)
{
    static_cast<QAbstractButton*>(o)->setText(text);
}

// A frame draws no caption: a panel that shows one is a framed QLabel (a label here). The
// caption of a plain frame names it for screen readers.
void setPanelCaption(QObject* o, const QString& text)
{
    static_cast<QWidget*>(o)->setAccessibleName(text);
}

void setGroupTitle(QObject* o, const QString& text)
{
    static_cast<QGroupBox*>(o)->setTitle(text);
}

void setTabText(QObject* o, const QString& text)
{
    const auto [tabs, index] = pageOf<QTabWidget>(o);
    if (tabs)
        tabs->setTabText(index, text);
}

void setTabHint(QObject* o, const QString& text)
{
    const auto [tabs, index] = pageOf<QTabWidget>(o);
    if (tabs)
        tabs->setTabToolTip(index, text);
}

void setToolBoxText(QObject* o, const QString& text)
{
    const auto [box, index] = pageOf<QToolBox>(o);
    if (box)
        box->setItemText(index, text);
}

void setToolBoxHint(QObject* o, const QString& text)
{
    const auto [box, index] = pageOf<QToolBox>(o);
    if (box)
        box->setItemToolTip(index, text);
}

QAction* actionOf(QObject* o)
{
    if (auto* menu = qobject_cast<QMenu*>(o))
        return menu->menuAction();
    return qobject_cast<QAction*>(o);
}

// "&" marks stay accelerators; "-" makes (or keeps) the item a separator.
void setMenuCaption(QObject* o, const QString& text)
{
    QAction* action = actionOf(o);
    if (!action)
        return;
    if (text == QLatin1String("-")) {
        action->setSeparator(true);
        return;
    }
    action->setSeparator(false);
    if (auto* menu = qobject_cast<QMenu*>(o))
        menu->setTitle(text);
    else
        action->setText(text);
}

// A menu item's hint shows in the status bar while the item is highlighted.
void setMenuHint(QObject* o, const QString& text)
{
    if (QAction* action = actionOf(o)) {
        action->setStatusTip(text);
        action->setToolTip(text);
    }
}

QString toolTipOf(const QObject* o)
{
    return static_cast<const QWidget*>(o)->toolTip();
}

QString labelTextOf(const QObject* o)
{
    return static_cast<const QLabel*>(o)->text();
}

QString buttonTextOf(const QObject* o)
{
    return static_cast<const QAbstractButton*>(o)->text();
}

QString panelCaptionOf(const QObject* o)
{
    return static_cast<const QWidget*>(o)->accessibleName();
}

QString groupTitleOf(const QObject* o)
{
    return static_cast<const QGroupBox*>(o)->title();
}

QString tabTextOf(const QObject* o)
{
    const auto [tabs, index] = pageOf<QTabWidget>(o);
    return tabs ? tabs->tabText(index) : QString();
}

QString tabHintOf(const QObject* o)
{
    const auto [tabs, index] = pageOf<QTabWidget>(o);
    return tabs ? tabs->tabToolTip(index) : QString();
}

QString toolBoxTextOf(const QObject* o)
{
    const auto [box, index] = pageOf<QToolBox>(o);
    return box ? box->itemText(index) : QString();
}

QString toolBoxHintOf(const QObject* o)
{
    const auto [box, index] = pageOf<QToolBox>(o);
    return box ? box->itemToolTip(index) : QString();
}

QString menuCaptionOf(const QObject* o)
{
    QAction* action = actionOf(const_cast<QObject*>(o));
    if (!action)
        return {};
    if (action->isSeparator())
        return QStringLiteral("-");
    if (const auto* menu = qobject_cast<const QMenu*>(o))
        return menu->title();
    return action->text();
}

// The hint that setMenuHint sets: the status-bar text (the tool tip follows the caption
// until a hint is set).
QString menuHintOf(const QObject* o)
{
    QAction* action = actionOf(const_cast<QObject*>(o));
    return action ? action->statusTip() : QString();
}

// The order is the order of matching: a QToolButton is a speed button before it is a
// tool-bar button, as a descendant of a row's class follows the first row it matches.
const KindRow kRows[] = {
    { ComponentKind::Label, "Label", "QLabel", is<QLabel>, setLabelText, setToolTip, labelTextOf, toolTipOf, false },
    { ComponentKind::Field, "Field", "olm::QueryFields (one per query; a field per entry)", is<QueryFields>, nullptr,
        nullptr, nullptr, nullptr, false },
    { ComponentKind::Panel, "Panel", "QFrame itself or a frame class of ours", isPlainFrame, setPanelCaption,
        setToolTip, panelCaptionOf, toolTipOf, true },
    { ComponentKind::GroupBox, "GroupBox", "QGroupBox", is<QGroupBox>, setGroupTitle, setToolTip, groupTitleOf,
        toolTipOf, true },
    { ComponentKind::Button, "Button", "QPushButton", is<QPushButton>, setButtonText, setToolTip, buttonTextOf,
        toolTipOf, false },
    { ComponentKind::BitButton, "BitButton", "QPushButton with an icon (olmKind)", nullptr, setButtonText, setToolTip,
        buttonTextOf, toolTipOf, false },
    { ComponentKind::SpeedButton, "SpeedButton", "QToolButton", is<QToolButton>, setButtonText, setToolTip,
        buttonTextOf, toolTipOf, false },
    { ComponentKind::ToolButton, "ToolButton", "QToolButton of a QToolBar (olmKind)", nullptr, setButtonText,
        setToolTip, buttonTextOf, toolTipOf, false },
    { ComponentKind::CheckBox, "CheckBox", "QCheckBox", is<QCheckBox>, setButtonText, setToolTip, buttonTextOf,
        toolTipOf, false },
    { ComponentKind::DataCheckBox, "DataCheckBox", "QCheckBox bound to a field (olmKind)", nullptr, setButtonText,
        setToolTip, buttonTextOf, toolTipOf, false },
    { ComponentKind::GridCheckBox, "GridCheckBox", "QCheckBox of a grid (olmKind)", nullptr, setButtonText, setToolTip,
        buttonTextOf, toolTipOf, false },
    { ComponentKind::TabSheet, "TabSheet", "page of a QTabWidget", isTabPage, setTabText, setTabHint, tabTextOf,
        tabHintOf, false },
    { ComponentKind::CategoryPanel, "CategoryPanel", "page of a QToolBox", isToolBoxPage, setToolBoxText,
        setToolBoxHint, toolBoxTextOf, toolBoxHintOf, false },
    { ComponentKind::ToggleSwitch, "ToggleSwitch", "QCheckBox drawn as a switch (olmKind)", nullptr, nullptr,
        setToolTip, nullptr, toolTipOf, false },
    { ComponentKind::Edit, "Edit", "QLineEdit", is<QLineEdit>, nullptr, setToolTip, nullptr, toolTipOf, false },
    { ComponentKind::ListBox, "ListBox", "QListView, QListWidget", is<QListView>, nullptr, setToolTip, nullptr,
        toolTipOf, false },
    { ComponentKind::DatePicker, "DatePicker", "QDateTimeEdit, QDateEdit", is<QDateTimeEdit>, nullptr, setToolTip,
        nullptr, toolTipOf, false },
    { ComponentKind::MenuItem, "MenuItem", "QAction, QMenu", isMenuItem, setMenuCaption, setMenuHint, menuCaptionOf,
        menuHintOf, false },
};

// Kinds that Qt draws with the class of a translated row but that the language files leave
// alone; a form names them in "olmKind" so that the class does not decide.
const char* const kUntranslatedKinds[] = {
    kDataEditKind, // a QLineEdit bound to a column: it shows the row's value, not a text of the form
    kChartKind, // a QFrame that draws a chart: its titles and hint are its own page's business
};

const KindRow* rowOf(const QObject* component)
{
    const QVariant named = component->property("olmKind");
    if (named.isValid()) {
        const QString name = named.toString();
        for (const KindRow& row : kRows) {
            if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0)
                return &row;
        }
        const bool known = std::any_of(std::begin(kUntranslatedKinds), std::end(kUntranslatedKinds),
            [&name](const char* kind) { return name.compare(QLatin1String(kind), Qt::CaseInsensitive) == 0; });
        if (!known)
            qCWarning(lcForms, "%s: olmKind \"%s\" names no kind; the language files leave it alone",
                qPrintable(component->objectName()), qPrintable(name));
        return nullptr;
    }
    for (const KindRow& row : kRows) {
        if (row.matches && row.matches(component))
            return &row;
    }
    return nullptr;
}

// Objects the toolkit makes inside its widgets (a spin box's line edit, a tab widget's
// stack) carry names of this prefix and belong to no form.
bool isToolkitPart(const QString& name)
{
    return name.startsWith(QLatin1String("qt_"));
}

// Another window that a form holds (a dialog opened on it) is a form of its own, with its
// own file; a menu is a window to Qt but a part of the form.
bool isOtherForm(const QObject* o)
{
    const auto* widget = qobject_cast<const QWidget*>(o);
    return widget && widget->isWindow() && !qobject_cast<const QMenu*>(o);
}

// A status bar is no kind of the table, and its panels are parts of it rather than
// components of the form: the window fills them itself (program name, release, record
// count), so a language file never overwrites them and a template never writes them,
// though Qt draws each panel as a label.
bool holdsItsOwnTexts(const QObject* o)
{
    return qobject_cast<const QStatusBar*>(o) != nullptr;
}

void collectComponents(QObject* parent, QList<QObject*>& out)
{
    for (QObject* child : parent->children()) {
        if (isOtherForm(child))
            continue;
        const QString name = child->objectName();
        if (!name.isEmpty() && !isToolkitPart(name))
            out.append(child);
        if (!holdsItsOwnTexts(child))
            collectComponents(child, out);
    }
}

// The components a form translates, in the form's order: named by the form, not made by the
// toolkit inside its widgets, and not parts of another window.
QList<QObject*> formComponents(QWidget* form)
{
    QList<QObject*> out;
    collectComponents(form, out);
    return out;
}

void translate(QWidget* form, const QString& file)
{
    const QString section = form->objectName();
    const auto read = [&](const QString& key) { return ReadIniValue(file, section, key); };

    form->setWindowTitle(read(section + QStringLiteral(".Caption")));

    const QList<QObject*> components = formComponents(form);
    for (QObject* component : components) {
        const QString name = component->objectName();
        const KindRow* row = rowOf(component);
        if (!row)
            continue;
        if (row->kind == ComponentKind::Field) {
            if (auto* fields = qobject_cast<QueryFields*>(component)) {
                for (const QString& field : fields->fields()) {
                    const QString label = read(name + field + QStringLiteral(".DisplayLabel"));
                    if (!label.isEmpty())
                        fields->setDisplayLabel(field, label);
                }
            }
            continue;
        }
        if (row->caption) {
            const QString caption = read(name + QStringLiteral(".Caption"));
            if (!caption.isEmpty())
                row->caption(component, caption);
        }
        if (row->hint) {
            const QString hint = read(name + QStringLiteral(".Hint"));
            if (!hint.isEmpty())
                row->hint(component, hint);
        }
    }
}

} // namespace

std::span<const ComponentKindInfo> componentKinds()
{
    static const std::vector<ComponentKindInfo> kinds = [] {
        std::vector<ComponentKindInfo> list;
        for (const KindRow& row : kRows) {
            QStringList properties;
            if (row.kind == ComponentKind::Field)
                properties << QStringLiteral("DisplayLabel");
            if (row.caption)
                properties << QStringLiteral("Caption");
            if (row.hint)
                properties << QStringLiteral("Hint");
            list.push_back({ row.kind, row.name, row.qtClass, properties });
        }
        return list;
    }();
    return kinds;
}

std::optional<ComponentKind> componentKindOf(const QObject* component)
{
    if (!component)
        return std::nullopt;
    const KindRow* row = rowOf(component);
    if (!row)
        return std::nullopt;
    return row->kind;
}

QString formLanguageFilePath(const QString& lang, const QString& formName)
{
    const QString folder = i18n::languageFolder();
    // The code is one folder under language/, never a path out of it.
    if (folder.isEmpty() || !i18n::isLanguageName(lang))
        return {};
    return QDir(folder).filePath(lang + u'/' + formName + QStringLiteral(".lpu"));
}

void LoadFormLanguage(const QString& lang, const QString& formName)
{
    const QString file = formLanguageFilePath(lang, formName);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->objectName().compare(formName, Qt::CaseInsensitive) == 0) {
            translate(window, file);
            return;
        }
    }
}

void LoadFormLanguage(const QString& lang, QWidget* form)
{
    if (!form)
        return;
    const QString file = formLanguageFilePath(lang, form->objectName());
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    translate(form, file);
}

namespace {

// The reader trims blanks around a value and strips one pair of quotes around it; a value
// that would lose either is written inside double quotes, so that it reads back whole.
QString fileValue(const QString& value)
{
    if (value.isEmpty())
        return value;
    const QChar first = value.front();
    const QChar last = value.back();
    const bool edgeBlank = first.isSpace() || last.isSpace();
    const bool quoted = value.size() >= 2 && first == last && (first == u'"' || first == u'\'');
    return edgeBlank || quoted ? u'"' + value + u'"' : value;
}

} // namespace

QStringList languageTemplateLines(QWidget* form)
{
    QStringList lines;
    if (!form)
        return lines;
    const QString section = form->objectName();
    lines << u'[' + section + u']';
    lines << section + QStringLiteral(".Caption=") + form->windowTitle();
    const auto line = [&lines](const QString& key, const QString& value) { lines << key + u'=' + fileValue(value); };
    for (QObject* component : formComponents(form)) {
        if (component->property(kSkipTemplateProperty).toInt() == kSkipTemplateTag)
            continue;
        const KindRow* row = rowOf(component);
        if (!row)
            continue;
        const QString name = component->objectName();
        if (row->kind == ComponentKind::Field) {
            if (auto* fields = qobject_cast<QueryFields*>(component)) {
                for (const QString& field : fields->fields())
                    line(name + field + QStringLiteral(".DisplayLabel"), fields->displayLabel(field));
            }
            continue;
        }
        const QString caption = row->captionText ? row->captionText(component) : QString();
        if (row->captionRequired && caption.isEmpty())
            continue;
        if (row->captionText)
            line(name + QStringLiteral(".Caption"), caption);
        if (row->hintText)
            line(name + QStringLiteral(".Hint"), row->hintText(component));
    }
    return lines;
}

} // namespace olm
