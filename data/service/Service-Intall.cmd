@echo off
rem Installs OlmPrintServer for the application folder this script stands in (it lives in
rem bin\x64 or bin\x86 of that folder) as the scheduled task "OlmPrintServer", run by the
rem SYSTEM account at every boot with "--service", and starts it now. The program is a console
rem program, not a service control handler, so a task at start-up rather than "sc create"
rem keeps it running without a window. Installing again replaces the task.
rem The task comes from OlmPrintServer-task.xml beside this script, not from schtasks'
rem defaults, which would stop the program after 72 hours, keep it from starting on battery
rem and stop it when the power goes, and never start it again after a failure: there it has
rem no time limit, runs on battery as on mains, and starts again a minute after a failure.
rem The definition holds no "!", which the copy below could not carry.
rem Needs administrator rights: the manager starts it with the verb "runas".
setlocal EnableExtensions DisableDelayedExpansion
set "TASK=OlmPrintServer"
set "TEMPLATE=%~dp0OlmPrintServer-task.xml"
for %%I in ("%~dp0..\..") do set "APP=%%~fI"

if not exist "%APP%\OlmPrintServer.exe" (
    echo Service-Intall.cmd: "%APP%\OlmPrintServer.exe" is missing: this script must stay in bin\x64 or bin\x86 of the application folder 1>&2
    exit /b 1
)
if not exist "%APP%\config.ini" (
    echo Service-Intall.cmd: "%APP%\config.ini" is missing 1>&2
    exit /b 1
)
if not "%APP:!=%"=="%APP%" (
    echo Service-Intall.cmd: the application folder name holds a "!", which this script cannot carry into the task: "%APP%" 1>&2
    exit /b 1
)
if not exist "%TEMPLATE%" (
    echo Service-Intall.cmd: the task definition "%TEMPLATE%" is missing 1>&2
    exit /b 1
)

rem The definition with this folder filled in, "&" written as XML wants it. It is written in
rem UTF-8, as its first line declares, whatever the console's code page: a folder name with
rem accents reaches the task as it is.
set "XML=%TEMP%\OlmPrintServer-task-%RANDOM%%RANDOM%.xml"
set "CODEPAGE="
for /f "tokens=2 delims=:" %%C in ('chcp') do set "CODEPAGE=%%C"
if defined CODEPAGE set "CODEPAGE=%CODEPAGE: =%"
if defined CODEPAGE set "CODEPAGE=%CODEPAGE:.=%"
chcp 65001 >nul
setlocal EnableDelayedExpansion
set "FOLDER=!APP:&=&amp;!"
rem The folder comes into each line as a loop variable, after the line was parsed: an "&"
rem in it separates no commands.
(for /f "usebackq delims=" %%L in ("%TEMPLATE%") do (
    set "LINE=%%L"
    for /f "delims=" %%F in ("!FOLDER!") do echo(!LINE:@APP_FOLDER@=%%F!
)) >"%XML%"
endlocal
if defined CODEPAGE chcp %CODEPAGE% >nul

schtasks /Create /F /TN "%TASK%" /XML "%XML%"
set "CREATED=%ERRORLEVEL%"
del /q "%XML%" >nul 2>&1
if not "%CREATED%"=="0" (
    echo Service-Intall.cmd: the task "%TASK%" could not be created: run this script as administrator 1>&2
    exit /b 1
)
rem A task of an earlier installation may still run; the new one starts in its place.
schtasks /End /TN "%TASK%" >nul 2>&1
schtasks /Run /TN "%TASK%"
if errorlevel 1 exit /b 1
echo OlmPrintServer service installed and started for "%APP%"
exit /b 0
