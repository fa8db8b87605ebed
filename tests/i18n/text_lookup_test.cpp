#include "language_context.h"
#include "text_lookup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Failure output shows the text itself instead of its UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// An application folder in a temp directory holding a copy of the shipped message files.
class TextLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_appFolder.isValid());
        ASSERT_TRUE(QDir(m_appFolder.path()).mkpath(QStringLiteral("language")));
        for (const char* lang : { "pt_BR", "en", "es" }) {
            const QString name = QStringLiteral("Default_%1.lpu").arg(QLatin1String(lang));
            ASSERT_TRUE(QFile::copy(QStringLiteral(OLM_LANGUAGE_SOURCE_DIR "/") + name, languageFile(name)))
                << name.toStdString();
        }
        // The configuration hands the folder over with its trailing separator.
        olm::i18n::setAppFolder(m_appFolder.path() + QLatin1Char('/'));
        olm::i18n::setLanguage(QStringLiteral("pt_BR"));
    }

    void TearDown() override
    {
        olm::i18n::setAppFolder(QString());
        olm::i18n::setLanguage(QString());
    }

    QString languageFile(const QString& name) const { return m_appFolder.filePath(QStringLiteral("language/") + name); }

    void writeLanguageFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(languageFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QTemporaryDir m_appFolder;
};

struct ShippedText {
    const char* language;
    const char* section;
    const char* key;
    const char16_t* expected;
};

TEST_F(TextLookup, ReadsTheMessageFileOfTheCurrentLanguage)
{
    const ShippedText cases[] = {
        { "pt_BR", "Principal", "TreeView1.Items1.Text", u"Controle de Impressão" },
        { "pt_BR", "Consulta", "sMsgNExcluir", u"Este registro não pode ser excluído." },
        { "pt_BR", "Principal", "DBChart1.Title2", u"Período: %s a %s" },
        { "en", "Principal", "TreeView1.Items1.Text", u"Print Control" },
        { "en", "Consulta", "sMsgNExcluir", u"This record cannot be deleted." },
        { "es", "Principal", "TreeView1.Items1.Text", u"Control de Impresión" },
        { "es", "Limpa", "sMsgExcluir1",
            u"¿Desea eliminar todas las impresiones del período seleccionado? Esta operación no se puede deshacer." },
    };
    for (const ShippedText& c : cases) {
        olm::i18n::setLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(olm::ReadDialogText(QString::fromLatin1(c.section), QString::fromLatin1(c.key)),
            QString::fromUtf16(c.expected))
            << c.language << " [" << c.section << "] " << c.key;
    }
}

TEST_F(TextLookup, SectionAndKeyMatchInAnyLetterCase)
{
    EXPECT_EQ(olm::ReadDialogText(QStringLiteral("PRINCIPAL"), QStringLiteral("treeview1.items5.text")),
        QStringLiteral("Gráficos"));
    EXPECT_EQ(olm::ReadDialogText(QStringLiteral("login"), QStringLiteral("SMSGLOGINERRO")),
        QStringLiteral("Usuário ou senha inválidos."));
}

TEST_F(TextLookup, FollowsLanguageChangesAndFileEditsWithoutCaching)
{
    const QString section = QStringLiteral("Consulta");
    const QString key = QStringLiteral("sMsgNEditar");
    EXPECT_EQ(olm::ReadDialogText(section, key), QStringLiteral("Este registro não pode ser alterado."));

    olm::i18n::setLanguage(QStringLiteral("es"));
    EXPECT_EQ(olm::ReadDialogText(section, key), QStringLiteral("Este registro no se puede modificar."));

    writeLanguageFile(QStringLiteral("Default_es.lpu"), "[Consulta]\r\nsMsgNEditar=Texto editado\r\n");
    EXPECT_EQ(olm::ReadDialogText(section, key), QStringLiteral("Texto editado"));

    olm::i18n::setAppFolder(m_appFolder.path()); // no trailing separator: same folder
    EXPECT_EQ(olm::ReadDialogText(section, key), QStringLiteral("Texto editado"));
}

TEST_F(TextLookup, AnythingMissingReadsAsTheEmptyText)
{
    writeLanguageFile(QStringLiteral("Default_pt_BR.lpu"), "[Consulta]\r\nsMsgNExcluir=\r\nsMsgExcluir=Sim\r\n");
    EXPECT_EQ(olm::ReadDialogText(QStringLiteral("Consulta"), QStringLiteral("sMsgExcluir")), QStringLiteral("Sim"));
    EXPECT_TRUE(olm::ReadDialogText(QStringLiteral("Consulta"), QStringLiteral("sMsgNExcluir")).isEmpty())
        << "empty value";
    EXPECT_TRUE(olm::ReadDialogText(QStringLiteral("Consulta"), QStringLiteral("sMsgNEditar")).isEmpty())
        << "missing key";
    EXPECT_TRUE(olm::ReadDialogText(QStringLiteral("Login"), QStringLiteral("sMsgLoginErro")).isEmpty())
        << "missing section";

    // Unknown and empty codes simply name files that do not exist.
    for (const QString& code : { QStringLiteral("fr"), QString() }) {
        olm::i18n::setLanguage(code);
        EXPECT_TRUE(olm::ReadDialogText(QStringLiteral("Consulta"), QStringLiteral("sMsgNExcluir")).isEmpty())
            << code.toStdString();
    }

    olm::i18n::setLanguage(QStringLiteral("en"));
    olm::i18n::setAppFolder(m_appFolder.filePath(QStringLiteral("no-such-folder")));
    EXPECT_TRUE(olm::ReadDialogText(QStringLiteral("Consulta"), QStringLiteral("sMsgNExcluir")).isEmpty())
        << "missing language folder";
}

TEST_F(TextLookup, ReadsAWindows1252File)
{
    // A file saved by an editor in the Windows ANSI code page, as older installations have them.
    writeLanguageFile(QStringLiteral("Default_pt_BR.lpu"),
        "[Limpa]\r\nsMsgExcluir2=Limpeza conclu\xed"
        "da com sucesso. Aten\xe7\xe3o \x80 \x96 fim\r\n");
    EXPECT_EQ(olm::ReadDialogText(QStringLiteral("Limpa"), QStringLiteral("sMsgExcluir2")),
        QStringLiteral("Limpeza concluída com sucesso. Atenção € – fim"));
}

TEST_F(TextLookup, LongValuesAreCutAt2047Characters)
{
    const QByteArray value(3000, 'x');
    writeLanguageFile(QStringLiteral("Default_pt_BR.lpu"), "[Periodo]\r\nsMsgPDFOpen=" + value + "\r\n");
    EXPECT_EQ(
        olm::ReadDialogText(QStringLiteral("Periodo"), QStringLiteral("sMsgPDFOpen")), QString(2047, QLatin1Char('x')));
}

TEST_F(TextLookup, ReportTextsComeFromTheReportFileOnly)
{
    // The same section and key in both files tell which file each lookup reads.
    writeLanguageFile(QStringLiteral("Report_en.lpu"), "[Relat_ImpressaoUsuario]\r\nlbTitulo=Printing by User\r\n");
    writeLanguageFile(QStringLiteral("Default_en.lpu"), "[Relat_ImpressaoUsuario]\r\nlbTitulo=message file\r\n");
    olm::i18n::setLanguage(QStringLiteral("en"));

    EXPECT_EQ(olm::ReadReportText(QStringLiteral("relat_impressaousuario"), QStringLiteral("LBTITULO")),
        QStringLiteral("Printing by User"));
    EXPECT_EQ(olm::ReadDialogText(QStringLiteral("Relat_ImpressaoUsuario"), QStringLiteral("lbTitulo")),
        QStringLiteral("message file"));
    EXPECT_TRUE(olm::ReadReportText(QStringLiteral("Relat_ImpressaoUsuario"), QStringLiteral("lbRodape")).isEmpty());

    olm::i18n::setLanguage(QStringLiteral("es"));
    EXPECT_TRUE(olm::ReadReportText(QStringLiteral("Relat_ImpressaoUsuario"), QStringLiteral("lbTitulo")).isEmpty())
        << "no Spanish report file";
}

} // namespace

namespace {

// config.ini's Language is the managers' group's to write and the service reads it as root:
// the code becomes part of the paths of the files the program reads, so only a folder of
// its own under language/ is taken. A folder beside language/ with a message file of the
// same shape stands for what a hostile value would reach.
TEST_F(TextLookup, LanguageSettingNamesOnlyALanguageFolderOfTheInstallation)
{
    const QDir app(m_appFolder.path());
    for (const char* folder : { "language/pt_BR", "language/en", "outside" })
        ASSERT_TRUE(app.mkpath(QString::fromLatin1(folder)));
    ASSERT_TRUE(QFile::link(app.filePath(QStringLiteral("outside")), languageFile(QStringLiteral("escape"))));
    writeLanguageFile(QStringLiteral("plainfile"), "[x]\n");

    struct Case {
        const char* code;
        const char* used;
    };
    for (const Case& c : std::initializer_list<Case> { { "en", "en" }, { "pt_BR", "pt_BR" }, { "", "" },
             { "es", "pt_BR" }, // no folder of its own in this installation
             { "de", "pt_BR" }, { "..", "pt_BR" }, { ".", "pt_BR" }, { "../outside", "pt_BR" },
             { "../../../etc", "pt_BR" }, { "/etc", "pt_BR" }, { "en/../../outside", "pt_BR" }, { "en/", "pt_BR" },
             { "escape", "pt_BR" }, // a link out of language/
             { "plainfile", "pt_BR" }, { "en\\..\\..", "pt_BR" }, { "en\n", "pt_BR" }, { "en\x1b[2J", "pt_BR" },
             { "en%2F..", "pt_BR" }, { " en", "pt_BR" } }) {
        EXPECT_EQ(olm::i18n::installedLanguage(olm::i18n::languageFolder(), QString::fromUtf8(c.code)),
            QString::fromUtf8(c.used))
            << c.code;
    }
    const QString tooLong(33, u'a');
    ASSERT_TRUE(app.mkpath(QStringLiteral("language/") + tooLong));
    EXPECT_EQ(olm::i18n::installedLanguage(olm::i18n::languageFolder(), tooLong), QStringLiteral("pt_BR"));
}

// A code set without that check (the language menu sets built-in ones) still never makes the
// message file's path leave language/.
TEST_F(TextLookup, ACodeThatIsNoPlainNameNamesNoMessageFile)
{
    ASSERT_TRUE(QDir(m_appFolder.path()).mkpath(QStringLiteral("language/Default_..")));
    writeLanguageFile(QStringLiteral("Default_../x.lpu"), "[Login]\nsMsgColunaSenha=planted\n");
    olm::i18n::setLanguage(QStringLiteral("../x"));
    EXPECT_TRUE(olm::i18n::messageFilePath().isEmpty()) << olm::i18n::messageFilePath().toStdString();
    EXPECT_EQ(olm::ReadDialogText(QStringLiteral("Login"), QStringLiteral("sMsgColunaSenha")), QString());
}

} // namespace
