#include "engines.h"
#include "form_language.h"
#include "language_context.h"
#include "modal.h"
#include "qt_print.h"
#include "query_fields.h"
#include "query_model.h"
#include "ui_frmteste.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace olm {
namespace {

// A form as the program builds one: the .ui, a few items made in code, its query fields.
class TestForm : public QMainWindow {
public:
    explicit TestForm(const QSqlDatabase& db)
    {
        ui.setupUi(this);
        // Named separators and a tool-bar button are made in code, as Designer gives
        // neither a name.
        auto* n1 = new QAction(this);
        n1->setObjectName(QStringLiteral("N1"));
        n1->setSeparator(true);
        auto* n2 = new QAction(this);
        n2->setObjectName(QStringLiteral("N2"));
        n2->setSeparator(true);
        ui.Arquivo1->insertAction(ui.Fechar1, n1);
        ui.Arquivo1->insertAction(ui.Sair1, n2);
        auto* refresh = new QToolButton(ui.ToolBar1);
        refresh->setObjectName(QStringLiteral("ToolButton1"));
        refresh->setText(QStringLiteral("Atualizar"));
        refresh->setProperty("olmKind", QStringLiteral("ToolButton"));
        ui.ToolBar1->addWidget(refresh);

        model.run(db, QStringLiteral("SQL_Controle"), { QDate::currentDate() });
        ui.wwDBGrid3->setModel(&model);
        fields = new QueryFields(QStringLiteral("SQL_Controle"), model.fieldNames(), this);
        fields->setDisplayLabel(QStringLiteral("Print_Pages"), QStringLiteral("Páginas"));
        fields->showIn(ui.wwDBGrid3);
        fields->showIn(ui.lbDocumento, QStringLiteral("Print_Document"));
    }

    QString header(const char* field) const
    {
        return model.headerData(model.fieldIndex(QLatin1String(field)), Qt::Horizontal).toString();
    }

    Ui::frmTeste ui;
    QueryModel model;
    QueryFields* fields = nullptr;
};

const char* const kEnglish = R"([frmTeste]
frmTeste.Caption=Test form
lbNome.Caption=Name:
lbNome.Hint=User name
PanelCusto.Caption=Cost per page
Panel1.Caption=Cost panel
Panel1.Hint=Panel of the costs
GroupBox1.Caption=Period
GroupBox1.Hint=
btnOk.Caption=&OK
btnOk.Hint=
BitBtn1.Caption=&Print
BitBtn1.Hint=Prints the list
SpeedButton3.Caption=Delete
SpeedButton3.Hint=Deletes the record
ToolButton1.Caption=Refresh
CheckBox1.Caption=Active
DBCheckBox1.Caption=Delivered
wwCheckBox1.Caption=Colour
ToggleSwitch1.Caption=On
ToggleSwitch1.Hint=Turns the monitoring on
tab1.Caption=Control
tab1.Hint=Jobs of the day
tab2.Caption=By user
CategoryPanel1.Caption=Master data
CategoryPanel1.Hint=Users and printers
EditTimer.Caption=60
EditTimer.Hint=Period in seconds
ListBoxPrinters.Hint=Printers
wwdatai.Caption=01/01/2000
wwdatai.Hint=Start date
DBLCUsuario.Hint=User list
wwDBGrid3.Hint=The grid
Arquivo1.Caption=&File
Novo1.Caption=&New
Novo1.Hint=New record
N1.Caption=-
N2.Caption=Extra item
Fechar1.Caption=-
Sair1.Caption=E&xit
SQL_ControlePrint_Document.DisplayLabel=Document
SQL_ControlePrint_Pages.DisplayLabel=
SQL_ControleUsuario_Id.DisplayLabel=User
)";

class FormLanguageTest : public ::testing::Test {
protected:
    FormLanguageTest()
    {
        i18n::setAppFolder(appFolder.path());
        i18n::setLanguage(QStringLiteral("en"));
    }
    ~FormLanguageTest() override
    {
        i18n::setAppFolder(QString());
        i18n::setLanguage(QString());
    }

    void writeLanguageFile(const QString& lang, const QString& form, const QString& text)
    {
        QDir(appFolder.path()).mkpath(QStringLiteral("language/") + lang);
        QFile file(formLanguageFilePath(lang, form));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QString crlf = text;
        crlf.replace(u'\n', QStringLiteral("\r\n"));
        file.write(crlf.toUtf8());
    }

    template <typename T> T* find(const char* name) const
    {
        T* found = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QTemporaryDir appFolder;
    test::TestDatabase database { test::Engine::SQLite };
    std::unique_ptr<TestForm> form = std::make_unique<TestForm>(database.db());
};

// One property of one component, read back.
struct Check {
    const char* what;
    std::function<QString(TestForm&)> read;
    QString designed;
    QString translated;
};

std::vector<Check> checks()
{
    auto tabText = [](int i) { return [i](TestForm& f) { return f.ui.PageControl1->tabText(i); }; };
    return {
        { "form title", [](TestForm& f) { return f.windowTitle(); }, QStringLiteral("Formulário de teste"),
            QStringLiteral("Test form") },
        { "label caption", [](TestForm& f) { return f.ui.lbNome->text(); }, QStringLiteral("Nome:"),
            QStringLiteral("Name:") },
        { "label hint", [](TestForm& f) { return f.ui.lbNome->toolTip(); }, QStringLiteral("Nome do usuário"),
            QStringLiteral("User name") },
        { "framed label (a panel with a caption)", [](TestForm& f) { return f.ui.PanelCusto->text(); },
            QStringLiteral("Custo de Impressão por página"), QStringLiteral("Cost per page") },
        { "panel caption names it", [](TestForm& f) { return f.ui.Panel1->accessibleName(); }, QString(),
            QStringLiteral("Cost panel") },
        { "panel hint", [](TestForm& f) { return f.ui.Panel1->toolTip(); }, QStringLiteral("Painel"),
            QStringLiteral("Panel of the costs") },
        { "group box caption", [](TestForm& f) { return f.ui.GroupBox1->title(); }, QStringLiteral("Período"),
            QStringLiteral("Period") },
        { "group box: an empty hint keeps the design", [](TestForm& f) { return f.ui.GroupBox1->toolTip(); },
            QStringLiteral("Período do relatório"), QStringLiteral("Período do relatório") },
        { "button caption with its accelerator", [](TestForm& f) { return f.ui.btnOk->text(); }, QStringLiteral("&OK"),
            QStringLiteral("&OK") },
        { "button: an empty hint keeps the design", [](TestForm& f) { return f.ui.btnOk->toolTip(); },
            QStringLiteral("Confirma"), QStringLiteral("Confirma") },
        { "bitmap button caption", [](TestForm& f) { return f.ui.BitBtn1->text(); }, QStringLiteral("&Imprimir"),
            QStringLiteral("&Print") },
        { "bitmap button hint", [](TestForm& f) { return f.ui.BitBtn1->toolTip(); }, QStringLiteral("Imprime a lista"),
            QStringLiteral("Prints the list") },
        { "speed button caption", [](TestForm& f) { return f.ui.SpeedButton3->text(); }, QStringLiteral("Excluir"),
            QStringLiteral("Delete") },
        { "speed button hint", [](TestForm& f) { return f.ui.SpeedButton3->toolTip(); },
            QStringLiteral("Exclui o registro"), QStringLiteral("Deletes the record") },
        { "tool-bar button caption",
            [](TestForm& f) { return f.findChild<QToolButton*>(QStringLiteral("ToolButton1"))->text(); },
            QStringLiteral("Atualizar"), QStringLiteral("Refresh") },
        { "check box caption", [](TestForm& f) { return f.ui.CheckBox1->text(); }, QStringLiteral("Ativo"),
            QStringLiteral("Active") },
        { "data-aware check box caption", [](TestForm& f) { return f.ui.DBCheckBox1->text(); },
            QStringLiteral("Entregue"), QStringLiteral("Delivered") },
        { "grid check box caption", [](TestForm& f) { return f.ui.wwCheckBox1->text(); }, QStringLiteral("Colorido"),
            QStringLiteral("Colour") },
        { "toggle switch: a hint only, its caption stays", [](TestForm& f) { return f.ui.ToggleSwitch1->text(); },
            QStringLiteral("Ligado"), QStringLiteral("Ligado") },
        { "toggle switch hint", [](TestForm& f) { return f.ui.ToggleSwitch1->toolTip(); },
            QStringLiteral("Liga o monitoramento"), QStringLiteral("Turns the monitoring on") },
        { "tab sheet caption", tabText(0), QStringLiteral("Controle"), QStringLiteral("Control") },
        { "second tab sheet caption", tabText(1), QStringLiteral("Por usuário"), QStringLiteral("By user") },
        { "tab sheet hint", [](TestForm& f) { return f.ui.PageControl1->tabToolTip(0); }, QString(),
            QStringLiteral("Jobs of the day") },
        { "category panel caption", [](TestForm& f) { return f.ui.ToolBox1->itemText(0); }, QStringLiteral("Cadastros"),
            QStringLiteral("Master data") },
        { "category panel hint", [](TestForm& f) { return f.ui.ToolBox1->itemToolTip(0); }, QString(),
            QStringLiteral("Users and printers") },
        { "edit: its text is data, not a caption", [](TestForm& f) { return f.ui.EditTimer->text(); },
            QStringLiteral("50"), QStringLiteral("50") },
        { "edit hint", [](TestForm& f) { return f.ui.EditTimer->toolTip(); }, QStringLiteral("Período"),
            QStringLiteral("Period in seconds") },
        { "list box hint", [](TestForm& f) { return f.ui.ListBoxPrinters->toolTip(); }, QStringLiteral("Impressoras"),
            QStringLiteral("Printers") },
        { "date picker hint", [](TestForm& f) { return f.ui.wwdatai->toolTip(); }, QStringLiteral("Data inicial"),
            QStringLiteral("Start date") },
        { "date picker: no caption", [](TestForm& f) { return f.ui.wwdatai->text(); }, QStringLiteral("01/01/2000"),
            QStringLiteral("01/01/2000") },
        { "combo box: no kind of the table", [](TestForm& f) { return f.ui.DBLCUsuario->toolTip(); },
            QStringLiteral("Usuário"), QStringLiteral("Usuário") },
        { "grid: no kind of the table", [](TestForm& f) { return f.ui.wwDBGrid3->toolTip(); }, QStringLiteral("Grade"),
            QStringLiteral("Grade") },
        { "menu caption", [](TestForm& f) { return f.ui.Arquivo1->title(); }, QStringLiteral("&Arquivo"),
            QStringLiteral("&File") },
        { "menu item caption", [](TestForm& f) { return f.ui.Novo1->text(); }, QStringLiteral("&Novo"),
            QStringLiteral("&New") },
        { "menu item hint", [](TestForm& f) { return f.ui.Novo1->statusTip(); }, QStringLiteral("Novo registro"),
            QStringLiteral("New record") },
        { "menu item: a new caption keeps the shortcut",
            [](TestForm& f) { return f.ui.Sair1->text() + u' ' + f.ui.Sair1->shortcut().toString(); },
            QStringLiteral("&Sair Ctrl+Q"), QStringLiteral("E&xit Ctrl+Q") },
        { "grid column title", [](TestForm& f) { return f.header("Print_Document"); }, QStringLiteral("Print_Document"),
            QStringLiteral("Document") },
        { "grid column: an empty label keeps the designed one", [](TestForm& f) { return f.header("Print_Pages"); },
            QStringLiteral("Páginas"), QStringLiteral("Páginas") },
        { "grid column without a key", [](TestForm& f) { return f.header("Computer_Id"); },
            QStringLiteral("Computer_Id"), QStringLiteral("Computer_Id") },
        { "record view label", [](TestForm& f) { return f.ui.lbDocumento->text(); }, QStringLiteral("Print_Document"),
            QStringLiteral("Document") },
    };
}

TEST_F(FormLanguageTest, EachKindTakesItsKeysAndOthersKeepTheirDesign)
{
    writeLanguageFile(QStringLiteral("en"), QStringLiteral("frmTeste"), QString::fromUtf8(kEnglish));
    const auto list = checks();
    for (const Check& c : list)
        EXPECT_EQ(c.read(*form), c.designed) << "as designed: " << c.what;
    test::saveScreenshot(form.get(), QStringLiteral("form-designed"));

    LoadFormLanguage(QStringLiteral("en"), form.get());

    for (const Check& c : list)
        EXPECT_EQ(c.read(*form), c.translated) << "translated: " << c.what;
    test::saveScreenshot(form.get(), QStringLiteral("form-en"));
}

// A template holds the loader's keys by the same table, with the writer's own conditions.
TEST_F(FormLanguageTest, ATemplateWritesTheLoadersKeysWithTheirConditions)
{
    form->findChild<QFrame*>(QStringLiteral("Panel1"))->setAccessibleName(QString());
    auto* toolBox = form->findChild<QToolBox*>(QStringLiteral("ToolBox1"));
    toolBox->setItemText(0, QString());
    form->findChild<QLabel*>(QStringLiteral("lbNome"))->setProperty(kSkipTemplateProperty, kSkipTemplateTag);
    form->findChild<QLabel*>(QStringLiteral("PanelCusto"))->setText(QStringLiteral("Custo\npor página"));
    form->findChild<QPushButton*>(QStringLiteral("btnOk"))->setText(QStringLiteral(" OK "));
    // A field's editor is a QLineEdit too; only a plain edit is an edit box.
    auto* dataEdit = new QLineEdit(form->centralWidget());
    dataEdit->setObjectName(QStringLiteral("DBEdit1"));
    dataEdit->setProperty("olmKind", QStringLiteral("DBEdit"));

    const QStringList lines = languageTemplateLines(form.get());
    EXPECT_EQ(lines.mid(0, 2),
        (QStringList { QStringLiteral("[frmTeste]"), QStringLiteral("frmTeste.Caption=") + form->windowTitle() }));
    const auto has = [&lines](const QString& line) { return lines.contains(line); };
    const auto hasKey = [&lines](const QString& prefix) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
    };
    EXPECT_FALSE(hasKey(QStringLiteral("Panel1."))) << "a panel without a caption";
    EXPECT_TRUE(has(QStringLiteral("CategoryPanel1.Caption="))) << "a category panel always";
    EXPECT_FALSE(hasKey(QStringLiteral("lbNome."))) << "tag 9";
    EXPECT_TRUE(has(QStringLiteral("PanelCusto.Caption=Custo\npor página"))) << "a line break stays in the value";
    EXPECT_TRUE(has(QStringLiteral("btnOk.Caption=\" OK \""))) << "quoted, so that the blanks read back";
    EXPECT_TRUE(has(QStringLiteral("N1.Caption=-"))) << "a separator";
    EXPECT_TRUE(hasKey(QStringLiteral("EditTimer.Hint=")));
    EXPECT_FALSE(hasKey(QStringLiteral("EditTimer.Caption")));
    EXPECT_FALSE(hasKey(QStringLiteral("DBEdit1."))) << "a field's editor";
    EXPECT_FALSE(hasKey(QStringLiteral("DBLCUsuario."))) << "a combo box";
    EXPECT_TRUE(has(QString::fromUtf8("SQL_ControlePrint_Pages.DisplayLabel=Páginas")));
    EXPECT_TRUE(has(QStringLiteral("SQL_ControlePrint_Document.DisplayLabel=Print_Document"))) << "no label: its name";
    EXPECT_EQ(languageTemplateLines(form.get()), lines) << "twice, the same";
}

TEST_F(FormLanguageTest, MenuSeparatorsFollowTheirCaption)
{
    writeLanguageFile(QStringLiteral("en"), QStringLiteral("frmTeste"), QString::fromUtf8(kEnglish));
    auto* n1 = find<QAction>("N1");
    auto* n2 = find<QAction>("N2");
    LoadFormLanguage(QStringLiteral("en"), form.get());

    EXPECT_TRUE(n1->isSeparator()) << "a separator given \"-\" stays one";
    EXPECT_FALSE(n2->isSeparator()) << "a separator given a text becomes an item";
    EXPECT_EQ(n2->text(), "Extra item");
    EXPECT_TRUE(form->ui.Fechar1->isSeparator()) << "an item given \"-\" becomes a separator";
    EXPECT_FALSE(form->ui.Novo1->isSeparator());
}

TEST_F(FormLanguageTest, GridTitlesStayThroughARefresh)
{
    writeLanguageFile(QStringLiteral("en"), QStringLiteral("frmTeste"), QString::fromUtf8(kEnglish));
    LoadFormLanguage(QStringLiteral("en"), form.get());
    form->model.run(database.db(), QStringLiteral("SQL_Controle"), { QDate::currentDate().addDays(-1) });
    EXPECT_EQ(form->header("Print_Document"), "Document");
    EXPECT_EQ(form->header("Usuario_Id"), "User");
    EXPECT_EQ(form->fields->displayLabel(QStringLiteral("usuario_id")), "User");
}

TEST_F(FormLanguageTest, ModelsWithTitlesOfTheirOwnGetTheLabelsSetOnTheirFields)
{
    writeLanguageFile(QStringLiteral("en"), QStringLiteral("frmTeste"), QString::fromUtf8(kEnglish));
    QMap<QString, QString> handed;
    QObject model;
    form->fields->forwardTo(&model, [&](const QString& field, const QString& label) { handed[field] = label; });
    EXPECT_EQ(handed, (QMap<QString, QString> { { QStringLiteral("Print_Pages"), QStringLiteral("Páginas") } }));

    LoadFormLanguage(QStringLiteral("en"), form.get());
    EXPECT_EQ(handed,
        (QMap<QString, QString> { { QStringLiteral("Print_Pages"), QStringLiteral("Páginas") },
            { QStringLiteral("Print_Document"), QStringLiteral("Document") },
            { QStringLiteral("Usuario_Id"), QStringLiteral("User") } }));
}

TEST_F(FormLanguageTest, WithoutATitleKeyTheTitleIsEmpty)
{
    writeLanguageFile(
        QStringLiteral("en"), QStringLiteral("frmTeste"), QStringLiteral("[frmTeste]\nlbNome.Caption=Name:\n"));
    LoadFormLanguage(QStringLiteral("en"), form.get());
    EXPECT_EQ(form->windowTitle(), "");
    EXPECT_EQ(form->ui.lbNome->text(), "Name:");
}

TEST_F(FormLanguageTest, WithoutAFileNothingChanges)
{
    writeLanguageFile(QStringLiteral("en"), QStringLiteral("frmTeste"), QString::fromUtf8(kEnglish));
    LoadFormLanguage(QStringLiteral("es"), form.get());
    for (const Check& c : checks())
        EXPECT_EQ(c.read(*form), c.designed) << c.what;
}

TEST_F(FormLanguageTest, SectionAndKeysMatchInAnyLetterCase)
{
    writeLanguageFile(QStringLiteral("en"), QStringLiteral("frmTeste"),
        QStringLiteral("[FRMTESTE]\nfrmteste.caption=Test form\nLBNOME.CAPTION=Name:\n"
                       "sql_controleprint_document.displaylabel=Document\n"));
    LoadFormLanguage(QStringLiteral("en"), form.get());
    EXPECT_EQ(form->windowTitle(), "Test form");
    EXPECT_EQ(form->ui.lbNome->text(), "Name:");
    EXPECT_EQ(form->header("Print_Document"), "Document");
}

TEST_F(FormLanguageTest, TopLevelFormsAreFoundByName)
{
    writeLanguageFile(QStringLiteral("en"), QStringLiteral("frmTeste"), QString::fromUtf8(kEnglish));
    LoadFormLanguage(QStringLiteral("en"), QStringLiteral("frmOutro"));
    EXPECT_EQ(form->windowTitle(), "Formulário de teste");
    LoadFormLanguage(QStringLiteral("en"), QStringLiteral("frmTeste"));
    EXPECT_EQ(form->windowTitle(), "Test form");
    EXPECT_EQ(form->ui.lbNome->text(), "Name:");
}

TEST_F(FormLanguageTest, TheKindTableCoversEighteenKindsWithTheirKeys)
{
    struct Expected {
        const char* component;
        std::optional<ComponentKind> kind;
    };
    const Expected expected[] = {
        { "lbNome", ComponentKind::Label },
        { "PanelCusto", ComponentKind::Label },
        { "SQL_Controle", ComponentKind::Field },
        { "Panel1", ComponentKind::Panel },
        { "GroupBox1", ComponentKind::GroupBox },
        { "btnOk", ComponentKind::Button },
        { "BitBtn1", ComponentKind::BitButton },
        { "SpeedButton3", ComponentKind::SpeedButton },
        { "ToolButton1", ComponentKind::ToolButton },
        { "CheckBox1", ComponentKind::CheckBox },
        { "DBCheckBox1", ComponentKind::DataCheckBox },
        { "wwCheckBox1", ComponentKind::GridCheckBox },
        { "tab1", ComponentKind::TabSheet },
        { "CategoryPanel1", ComponentKind::CategoryPanel },
        { "ToggleSwitch1", ComponentKind::ToggleSwitch },
        { "EditTimer", ComponentKind::Edit },
        { "ListBoxPrinters", ComponentKind::ListBox },
        { "wwdatai", ComponentKind::DatePicker },
        { "Arquivo1", ComponentKind::MenuItem },
        { "Novo1", ComponentKind::MenuItem },
        { "DBLCUsuario", std::nullopt },
        { "wwDBGrid3", std::nullopt },
        { "PageControl1", std::nullopt },
        { "MainMenu1", std::nullopt },
        { "centralwidget", std::nullopt },
    };
    for (const Expected& e : expected) {
        const QObject* component = form->findChild<QObject*>(QLatin1String(e.component));
        ASSERT_NE(component, nullptr) << e.component;
        EXPECT_EQ(componentKindOf(component), e.kind) << e.component;
    }
    EXPECT_EQ(componentKinds().size(), 18u);
    for (const ComponentKindInfo& info : componentKinds()) {
        const bool hintOnly = info.kind == ComponentKind::ToggleSwitch || info.kind == ComponentKind::Edit
            || info.kind == ComponentKind::ListBox || info.kind == ComponentKind::DatePicker;
        const QStringList keys = info.kind == ComponentKind::Field ? QStringList { QStringLiteral("DisplayLabel") }
            : hintOnly                                             ? QStringList { QStringLiteral("Hint") }
                       : QStringList { QStringLiteral("Caption"), QStringLiteral("Hint") };
        EXPECT_EQ(info.properties, keys) << info.name;
    }
}

} // namespace
} // namespace olm
