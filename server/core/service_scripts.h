#pragma once

// Installing and removing the manager as a system service with the installation's scripts
// (bin/x64 or bin/x86, the collector's folder: Service-Intall and Service-Remove), run with
// administrator rights as the session allows (see the platform's elevation). The script
// runs as a child process that is awaited without blocking the caller's thread; its exit
// status decides what happens to config.ini and to the monitoring:
//
// - before the run, Service becomes "start" or "stop" and PID is emptied, so that the
//   service, once started, claims the monitoring;
// - a refusal or a failure puts Service and PID back as they were (PID only while nobody
//   claimed it meanwhile): this manager keeps monitoring with its collector;
// - after a removal this manager takes the monitoring over at once (its own PID, and a
//   collector when none runs), as the removed service stopped its own;
// - after an installation it leaves the service's collector alone.
//
// Lives on the thread that created it (the GUI thread); the collector supervision it is
// given must be usable there.

#include "app_config.h"
#include "collector_control.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QStringList>
#include <functional>

namespace olm {

enum class ServiceAction { Install, Remove };

// How a script is run with administrator rights.
struct ElevatedCommand {
    QStringList argv; // empty: nothing on this machine can ask for the rights
    QList<QPair<QString, QString>> environment; // added to the launch's environment
    QList<int> refusalCodes; // exit codes that mean the rights were refused
    QString manualCommand; // what an administrator types instead
};

struct ServiceScriptResult {
    enum class Outcome { Succeeded, Refused, Failed };

    ServiceAction action = ServiceAction::Install;
    Outcome outcome = Outcome::Failed;
    int exitCode = -1; // -1 when it could not start or crashed
    QString script;
    QString output; // what the script and the elevation program wrote, its end only
};

class ServiceScripts : public QObject {
    Q_OBJECT

public:
    using Planner = std::function<ElevatedCommand(const QString& script)>;

    enum class Start {
        Started, // finished() follows
        ScriptMissing, // the installation lacks the script; nothing changed
        NoElevation, // nothing can ask for the rights; nothing changed
        Busy, // a script still runs
    };

    ServiceScripts(AppConfig config, qint64 ownProcessId, CollectorControl& collectors, QObject* parent = nullptr);
    // A script that still runs is awaited (killing it could leave half a service behind),
    // and config.ini set as its end says.
    ~ServiceScripts() override;

    // The machine's own way of asking for the rights unless a caller (a test) gives another.
    void setPlanner(Planner planner) { m_planner = std::move(planner); }

    QString scriptPath(ServiceAction action) const;
    // The command of the last NoElevation, for the administrator to type.
    QString manualCommand() const { return m_manualCommand; }

    Start start(ServiceAction action);
    bool running() const { return m_process != nullptr; }

signals:
    void finished(const olm::ServiceScriptResult& result);

private:
    void done(ServiceScriptResult::Outcome outcome, int exitCode, const QString& extra = {});

    AppConfig m_config;
    qint64 m_pid;
    CollectorControl& m_collectors;
    Planner m_planner;
    QProcess* m_process = nullptr;
    ServiceAction m_action = ServiceAction::Install;
    QString m_script;
    QList<int> m_refusalCodes;
    QString m_savedService;
    QString m_savedPid;
    QString m_manualCommand;
    bool m_ending = false;
};

// The platform's plan for running script with administrator rights.
ElevatedCommand systemElevatedCommand(const QString& script);

} // namespace olm

Q_DECLARE_METATYPE(olm::ServiceScriptResult)
