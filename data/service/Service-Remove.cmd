@echo off
rem Stops and removes the scheduled task "OlmPrintServer" that Service-Intall.cmd created, so
rem that OlmPrintServer no longer runs with "--service" at boot. A task that runs the program of
rem another application folder is left alone.
rem Needs administrator rights: the manager starts it with the verb "runas".
setlocal
set "TASK=OlmPrintServer"
for %%I in ("%~dp0..\..") do set "APP=%%~fI"

schtasks /Query /TN "%TASK%" >nul 2>&1
if errorlevel 1 (
    echo The OlmPrintServer service is not installed ^(no task "%TASK%"^)
    exit /b 0
)
schtasks /Query /TN "%TASK%" /V /FO LIST | findstr /I /C:"%APP%\OlmPrintServer.exe" >nul
if errorlevel 1 (
    echo Service-Remove.cmd: the task "%TASK%" runs the program of another application folder; run the Service-Remove.cmd of that folder 1>&2
    exit /b 1
)

schtasks /End /TN "%TASK%" >nul 2>&1
schtasks /Delete /F /TN "%TASK%"
if errorlevel 1 (
    echo Service-Remove.cmd: the task "%TASK%" could not be removed: run this script as administrator 1>&2
    exit /b 1
)
echo OlmPrintServer service removed for %APP%
exit /b 0
