@echo off
rem A station's batch file: the quelvix tool run several times in a row,
rem each run a process of its own with its own recording under
rem `quelvix run`.
rem   tool_session.cmd TOOL FILE   TOOL quelvix.exe, FILE the bytes to send
"%~1" list
if errorlevel 1 exit /b 1
"%~1" read 0 1 64
if errorlevel 1 exit /b 1
"%~1" write 1 2 "%~2"
if errorlevel 1 exit /b 1
"%~1" vendor read 1
if errorlevel 1 exit /b 1
"%~1" read 1 3 16
if errorlevel 1 exit /b 1
exit /b 0
