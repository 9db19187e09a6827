@echo off
rem Plays a recorded match in the Quiplark playground's window, against the
rem chat-completion server on this computer, port 5001: drop the game's .replay
rem file onto this file. The match plays SPEED times faster than the game's
rem pace (a recorded match lasts five to ten minutes as it was played): edit
rem the number on the next line, 1 to play it as it happened, up to 100.
set SPEED=4
rem Extra options after the file are passed on, e.g.
rem   narrate-replay.bat my-match.replay --speed 2 --bot Scout
cd /d "%~dp0"
if "%~1"=="" (
    echo Drop a recorded match, a .replay file from the game's Demos folder
    echo ^(Documents\My Games\Rocket League\TAGame\Demos\^), onto narrate-replay.bat.
    pause
    exit /b 2
)
quiplark-host.exe --gui --server http://127.0.0.1:5001 --match "%~f1" --speed %SPEED% %2 %3 %4 %5 %6 %7 %8 %9
if errorlevel 1 pause
