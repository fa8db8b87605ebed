#pragma once

// An installation's service scripts around a test's application folder, with systemd
// replaced by a temporary unit folder and a systemctl that records its calls, and an
// elevation command of the test; and collectors that record what is done to them.

#include "app_config.h"
#include "collector_control.h"
#include "service_scripts.h"

#include <QStringList>
#include <QTemporaryDir>
#include <mutex>

namespace olm::test {

class ServiceInstallation {
public:
    // Puts the shipped scripts and unit template beside the collector of config, and an
    // executable OlmPrintServer in its folder, as an installation has them.
    explicit ServiceInstallation(const AppConfig& config);

    // What the elevation command does: "run" runs the script, "refuse" ends as a dismissed
    // prompt (126), "deny" as not authorised (127), "claim-refuse" writes a config.ini whose
    // PID another manager claimed and then refuses.
    void setElevation(const QString& mode);
    // The exit code of every systemctl call (its message goes to stderr when not 0).
    void setSystemctlExit(int code);

    // The scripts run through the test's elevation command, with systemd pointed here.
    ServiceScripts::Planner planner() const;

    QString unitFile() const;
    QStringList systemctlCalls() const;
    // Runs a script as the elevation command would (to install before a removal); its exit
    // code.
    int runDirectly(const QString& script) const;
    void clearLog();
    // No unit, no calls, the elevation running the scripts, systemctl succeeding.
    void reset();

private:
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // What the elevation command puts in front of the script: nothing, or (as root) the
    // private systemd of the test.
    QString systemdOfTheTest() const;

    AppConfig m_config;
    QTemporaryDir m_dir;
};

// Collectors as a count shared by every supervision made from it; every call is recorded.
// The window's cycle worker looks at its collectors from its own thread: the mutex guards
// both fields, and calledSoFar() reads the calls under it.
struct CollectorLog {
    int running = 1;
    QStringList calls;
    mutable std::mutex mutex;

    QStringList calledSoFar() const
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class RecordingCollectors : public CollectorControl {
public:
    explicit RecordingCollectors(CollectorLog& log)
        : m_log(log)
    {
    }
    int count() override
    {
        std::lock_guard lock(m_log.mutex);
        m_log.calls << QStringLiteral("count");
        return m_log.running;
    }
    bool killAll() override
    {
        std::lock_guard lock(m_log.mutex);
        m_log.calls << QStringLiteral("kill");
        const bool any = m_log.running > 0;
        m_log.running = 0;
        return any;
    }
    bool start() override
    {
        std::lock_guard lock(m_log.mutex);
        m_log.calls << QStringLiteral("start");
        ++m_log.running;
        return true;
    }

private:
    CollectorLog& m_log;
};

} // namespace olm::test

#include <QObject>
#include <QUrl>

namespace olm::test {

// Receives what the program opens with QDesktopServices for the URL schemes it registers,
// instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    explicit UrlCatcher(const QStringList& schemes = { QStringLiteral("http"), QStringLiteral("https") });
    ~UrlCatcher() override;

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }

private:
    QStringList m_schemes;
};

// The shipped language files in a temporary application folder, in one language, for the
// text lookups and the form translation; the previous folder and language come back at the
// end.
class LanguageFolder {
public:
    explicit LanguageFolder(const QString& language);
    ~LanguageFolder();
    void setLanguage(const QString& language);

private:
    QTemporaryDir m_dir;
    QString m_savedFolder;
    QString m_savedLanguage;
};

} // namespace olm::test
