#include "db_error.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "language_context.h"
#include "modal.h"
#include "olm_application.h"
#include "qt_dialogs.h"
#include "qt_print.h"
#include "standard_texts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace olm {
namespace {

using test::FakeDialogs;
using test::Prompt;

struct ConversionError : GeneralError {
    using GeneralError::GeneralError;
};

// Every translated error: the kind of the box and its text.
struct HandledCase {
    const char* what;
    std::function<void()> raise;
    std::optional<DialogKind> kind; // nullopt: no box
    QString text;
};

class ErrorHandlerTest : public ::testing::Test {
protected:
    ErrorHandlerTest()
    {
        handler.setLogSink([this](const QString& line) { logged << line; });
        app()->setErrorHandler(&handler);
    }
    ~ErrorHandlerTest() override { app()->setErrorHandler(nullptr); }

    static OlmApplication* app() { return static_cast<OlmApplication*>(QCoreApplication::instance()); }

    FakeDialogs dialogs;
    ErrorHandler handler { dialogs };
    QStringList logged;
};

TEST_F(ErrorHandlerTest, EachKindOfErrorGivesItsBoxOrNone)
{
    const HandledCase cases[] = {
        { "silent abort", [] { throw SilentAbort(); }, std::nullopt, {} },
        { "database error without an engine code",
            [] { throw DbError(QStringLiteral("Violation of PRIMARY KEY 'Setor'")); }, DialogKind::Warning,
            QStringLiteral("Registro com chave duplicada. Campo 'Setor'.") },
        { "general error", [] { throw GeneralError(QStringLiteral("O arquivo não pôde ser lido.")); },
            DialogKind::Warning, QStringLiteral("ATENÇÃO \r\rO arquivo não pôde ser lido.") },
        { "a kind derived from the general one is shown raw, even with a pattern",
            [] { throw ConversionError(QStringLiteral("'abc' is not a valid PRIMARY value")); }, DialogKind::Error,
            QStringLiteral("ATENÇÃO \r\r'abc' is not a valid PRIMARY value") },
        { "any other exception", [] { throw std::runtime_error("disk full"); }, DialogKind::Error,
            QStringLiteral("ATENÇÃO \r\rdisk full") },
        { "an exception that is no std::exception", [] { throw 42; }, DialogKind::Error,
            QStringLiteral("ATENÇÃO \r\rErro desconhecido (a exceção não traz texto).") },
    };
    for (const HandledCase& c : cases) {
        dialogs.prompts.clear();
        try {
            c.raise();
        } catch (...) {
            handler.handleCurrentException();
        }
        if (!c.kind) {
            EXPECT_TRUE(dialogs.prompts.isEmpty()) << c.what;
            continue;
        }
        ASSERT_EQ(dialogs.prompts.size(), 1) << c.what;
        EXPECT_EQ(dialogs.prompts[0].kind, *c.kind) << c.what;
        EXPECT_EQ(dialogs.prompts[0].text, c.text) << c.what;
        EXPECT_EQ(dialogs.prompts[0].buttons, QList<DialogButton> { DialogButton::Ok }) << c.what;
    }
    EXPECT_TRUE(logged.isEmpty());
}

// An object whose event handler fails the way a slot that hits the database does.
class Failing : public QObject {
public:
    int handled = 0;
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        if (handled == 1)
            throw DbError(QStringLiteral("SQL_Controle: no such table: Impressao"));
        return true;
    }
};

TEST_F(ErrorHandlerTest, AnErrorOutOfAnEventHandlerIsShownAndTheProgramGoesOn)
{
    Failing failing;
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&failing, QEvent::User);

    EXPECT_EQ(failing.handled, 2);
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].text, QStringLiteral("ATENÇÃO \r\rSQL_Controle: no such table: Impressao"));
}

TEST_F(ErrorHandlerTest, AClickWhoseSlotFailsShowsOneBox)
{
    QPushButton button(QStringLiteral("Excluir"));
    QObject::connect(&button, &QPushButton::clicked, [] { throw SilentAbort(); });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(dialogs.prompts.isEmpty()); // a silent abort: its handler has told the user already

    QObject::disconnect(&button, &QPushButton::clicked, nullptr, nullptr);
    QObject::connect(&button, &QPushButton::clicked, [] { throw std::runtime_error("no printer"); });
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].text, QStringLiteral("ATENÇÃO \r\rno printer"));
}

ErrorReport cycleReport(const char* text)
{
    return ErrorReport::of(DbError(QString::fromUtf8(text)));
}

TEST_F(ErrorHandlerTest, WhileASourcesBoxIsOpenItsFurtherErrorsAreLoggedNotStacked)
{
    // Behind the open box of a failed cycle, the next cycles fail too, and the window's own
    // timer fails once.
    dialogs.whileOpen = [this](const Prompt& prompt) {
        if (!prompt.text.contains(QLatin1String("cycle 1")))
            return;
        EXPECT_TRUE(handler.dialogOpen(ErrorSource::Cycle));
        EXPECT_FALSE(handler.dialogOpen(ErrorSource::Application));
        handler.handle(cycleReport("cycle 2: server closed the connection"), ErrorSource::Cycle);
        handler.handle(cycleReport("cycle 3: server closed the connection"), ErrorSource::Cycle);
        handler.handle(std::runtime_error("timer failed"), ErrorSource::Application);
    };
    handler.handle(cycleReport("cycle 1: server closed the connection"), ErrorSource::Cycle);

    EXPECT_EQ(dialogs.texts(),
        (QStringList { QStringLiteral("ATENÇÃO \r\rcycle 1: server closed the connection"),
            QStringLiteral("ATENÇÃO \r\rtimer failed") }));
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].contains(QLatin1String("cycle 2"))) << logged[0].toStdString();
    EXPECT_TRUE(logged[1].contains(QLatin1String("cycle 3"))) << logged[1].toStdString();
    EXPECT_FALSE(handler.dialogOpen(ErrorSource::Cycle));

    // Once the box is closed, the next failure opens one again.
    handler.handle(cycleReport("cycle 4: server closed the connection"), ErrorSource::Cycle);
    EXPECT_EQ(dialogs.prompts.size(), 3);
}

// A one-off failure behind an open box (a report failing while the box of a failed mail is
// open, a second start-up warning) is shown once that box is closed; the same text again is
// merged into the box that shows it.
TEST_F(ErrorHandlerTest, BehindAnOpenBoxOneOffErrorsWaitTheirTurnAndRepeatsAreMerged)
{
    for (const ErrorSource source : { ErrorSource::Application, ErrorSource::Startup }) {
        SCOPED_TRACE(static_cast<int>(source));
        dialogs.prompts.clear();
        logged.clear();
        dialogs.whileOpen = [this, source](const Prompt& prompt) {
            if (prompt.text.endsWith(QLatin1String("mail failed"))) {
                handler.handle(std::runtime_error("report failed"), source);
                handler.handle(std::runtime_error("mail failed"), source);
                handler.handle(std::runtime_error("report failed"), source);
            } else if (prompt.text.endsWith(QLatin1String("report failed"))) {
                // Shown from the same call, once the first box is closed; still this source's.
                EXPECT_TRUE(handler.dialogOpen(source));
                handler.handle(std::runtime_error("export failed"), source);
            }
        };
        handler.handle(std::runtime_error("mail failed"), source);
        EXPECT_EQ(dialogs.texts(),
            (QStringList { QStringLiteral("ATENÇÃO \r\rmail failed"), QStringLiteral("ATENÇÃO \r\rreport failed"),
                QStringLiteral("ATENÇÃO \r\rexport failed") }));
        EXPECT_EQ(logged.size(), 2) << logged.join(u'\n').toStdString();
        EXPECT_FALSE(handler.dialogOpen(source));
    }
}

TEST_F(ErrorHandlerTest, ABoxThatFailsDoesNotLeaveItsSourceMarkedOpen)
{
    dialogs.whileOpen = [](const Prompt&) { throw std::runtime_error("no display"); };
    EXPECT_THROW(handler.handle(cycleReport("cycle 1"), ErrorSource::Cycle), std::runtime_error);
    EXPECT_FALSE(handler.dialogOpen(ErrorSource::Cycle));
}

// A worker reports its failure as a value through a queued signal.
class Worker : public QObject {
    Q_OBJECT
public:
    void run()
    {
        try {
            throw DbError(QStringLiteral("Importação"),
                QSqlError(QStringLiteral("Unable to fetch row"), QStringLiteral("database is locked"),
                    QSqlError::StatementError, QStringLiteral("5")));
        } catch (...) {
            emit failed(ErrorReport::ofCurrentException());
        }
    }
signals:
    void failed(const olm::ErrorReport& report);
};

TEST_F(ErrorHandlerTest, AWorkersReportReachesTheBoxOnTheGuiThread)
{
    QThread thread;
    auto* worker = new Worker;
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject guiSide;
    bool received = false;
    QObject::connect(worker, &Worker::failed, &guiSide, [&](const ErrorReport& report) {
        EXPECT_EQ(QThread::currentThread(), guiSide.thread());
        handler.handle(report, ErrorSource::Cycle);
        received = true;
    });
    thread.start();
    QMetaObject::invokeMethod(worker, &Worker::run, Qt::QueuedConnection);
    while (!received)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    thread.quit();
    thread.wait();

    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Warning);
    EXPECT_EQ(dialogs.prompts[0].text,
        QStringLiteral(
            "Você está tentando utilizar um registro que está bloqueado por outro usuário. Tente novamente."));
}

// The program's real boxes: what the user sees of an error out of a click.
TEST(ErrorDialog, TheRealBoxShowsTheTranslationUnderTheLanguagesCaption)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        QString caption;
        QMessageBox::Icon icon;
        QString text;
    };
    const Case cases[] = {
        { "error-required",
            [] {
                throw DbError(QStringLiteral("SQL_Usuario"),
                    QSqlError(QStringLiteral("Unable to fetch row"),
                        QStringLiteral("NOT NULL constraint failed: Usuario.Setor_id"), QSqlError::StatementError,
                        QStringLiteral("1299")));
            },
            QStringLiteral("Atenção"), QMessageBox::Warning,
            QStringLiteral("O campo \"Usuario.Setor_id\" é de preenchimento obrigatório!") },
        { "error-raw", [] { throw std::runtime_error("could not open /var/spool/olm/jobs/spoolcap.spq"); },
            QStringLiteral("Erro"), QMessageBox::Critical,
            QStringLiteral("ATENÇÃO \n\ncould not open /var/spool/olm/jobs/spoolcap.spq") },
        // The start's warning of a jobs folder that cannot be created, with a long path.
        { "error-jobs-folder",
            [] {
                throw std::runtime_error("Diretório não pode ser criado: /opt/olmprint/instalacao-do-servidor/jobs. "
                                         "Consulte o Administrador da rede pois seu usuário não tem permissão para "
                                         "criar esta pasta.");
            },
            QStringLiteral("Erro"), QMessageBox::Critical,
            QStringLiteral("ATENÇÃO \n\nDiretório não pode ser criado: /opt/olmprint/instalacao-do-servidor/jobs. "
                           "Consulte o Administrador da rede pois seu usuário não tem permissão para criar esta "
                           "pasta.") },
    };
    i18n::setLanguage(QStringLiteral("pt_BR"));
    translateStandardTexts(QStringLiteral("pt_BR")); // as the start does
    QtDialogs dialogs;
    ErrorHandler handler(dialogs);
    auto* app = static_cast<OlmApplication*>(QCoreApplication::instance());
    app->setErrorHandler(&handler);
    QWidget window;
    window.resize(400, 300);
    window.show();
    for (const Case& c : cases) {
        QPushButton button(QStringLiteral("Gravar"), &window);
        QObject::connect(&button, &QPushButton::clicked, c.raise);
        button.show();
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        test::whenModalOpens([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            test::saveScreenshot(box, QString::fromUtf8(c.name));
            QTest::keyClick(box, Qt::Key_Return);
        });
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(caption, c.caption) << c.name;
        EXPECT_EQ(icon, c.icon) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_FALSE(handler.dialogOpen(ErrorSource::Application));
    }
    app->setErrorHandler(nullptr);
    translateStandardTexts(QStringLiteral("en"));
    i18n::setLanguage(QString());
}

} // namespace
} // namespace olm

#include "error_handler_test.moc"
