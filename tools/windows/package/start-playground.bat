@echo off
rem Opens the Quiplark playground against the chat-completion server on this
rem computer, port 5001. Extra options are passed on, e.g. --match demo-match.json
cd /d "%~dp0"
quiplark-host.exe --gui --server http://127.0.0.1:5001 %*
if errorlevel 1 pause
