@echo off
rem Installs OlmPrintServer for the application folder this script stands in (it lives in
rem bin\x64 or bin\x86 of that folder) as the scheduled task "OlmPrintServer", run by the
rem SYSTEM account at every boot with "--service", and starts it now. The program is a console
rem program, not a service control handler, so a task at start-up rather than "sc create"
rem keeps it running without a window. Installing again replaces the task.
rem Needs administrator rights: the manager starts it with the verb "runas".
setlocal
set "TASK=OlmPrintServer"
for %%I in ("%~dp0..\..") do set "APP=%%~fI"

if not exist "%APP%\OlmPrintServer.exe" (
    echo Service-Intall.cmd: "%APP%\OlmPrintServer.exe" is missing: this script must stay in bin\x64 or bin\x86 of the application folder 1>&2
    exit /b 1
)
if not exist "%APP%\config.ini" (
    echo Service-Intall.cmd: "%APP%\config.ini" is missing 1>&2
    exit /b 1
)

schtasks /Create /F /TN "%TASK%" /SC ONSTART /RU SYSTEM /RL HIGHEST /TR "\"%APP%\OlmPrintServer.exe\" --service"
if errorlevel 1 (
    echo Service-Intall.cmd: the task "%TASK%" could not be created: run this script as administrator 1>&2
    exit /b 1
)
rem A task of an earlier installation may still run; the new one starts in its place.
schtasks /End /TN "%TASK%" >nul 2>&1
schtasks /Run /TN "%TASK%"
if errorlevel 1 exit /b 1
echo OlmPrintServer service installed and started for %APP%
exit /b 0
