@echo off
rem Starts quiplark-relay.exe from this folder. The plugin, as the game's mod
rem host loads it, always asks http://127.0.0.1:5001 for the model
rem "code-llama"; the relay listens there and passes each request on to the
rem model server set below. Keep its window open while you play; Ctrl+C
rem stops it. Extra options are passed on, e.g. start-relay.bat --log-requests
rem Everything the relay says also goes to quiplark-relay.log in this folder,
rem to attach when you ask for help.
setlocal

rem ==== Your server: edit these four lines (right-click this file, Edit) ====
rem UPSTREAM           the server's address
rem MODEL              the server's name for the model. Ollama, LM Studio and
rem                    hosted services need it (Ollama: "ollama list" shows
rem                    them); empty sends the plugin's "code-llama", which only
rem                    a server with one model, llama.cpp's, answers to
rem TEMPERATURE_SCALE  0.02 turns the plugin's temperature, 1 to 100, into
rem                    0.02 to 2, the range these servers take
rem KEY_VARIABLE       the NAME of the environment variable that holds your
rem                    key, never the key itself; empty: no key
set UPSTREAM=http://127.0.0.1:11434
set MODEL=llama3.2
set TEMPERATURE_SCALE=0.02
set KEY_VARIABLE=

rem ==== Ready lines: remove "rem " before the set lines of one of these ====
rem They replace the lines above.
rem
rem Ollama on this computer (ollama pull llama3.2 first):
rem set UPSTREAM=http://127.0.0.1:11434
rem set MODEL=llama3.2
rem
rem LM Studio on this computer (its local server started and a model loaded;
rem the model's name as LM Studio shows it):
rem set UPSTREAM=http://127.0.0.1:1234
rem set MODEL=qwen2.5-7b-instruct
rem
rem llama.cpp's server on this computer (it serves the model it was started
rem with, whatever name is asked for):
rem set UPSTREAM=http://127.0.0.1:8080
rem set MODEL=
rem
rem A model on another computer of your network: that computer's address, and
rem its server listening on the network, not only on its own 127.0.0.1 (for
rem Ollama: OLLAMA_HOST=0.0.0.0 there):
rem set UPSTREAM=http://192.168.1.20:11434
rem set MODEL=llama3.2
rem
rem A hosted OpenAI-compatible service, over https, with a key. Put the key in
rem an environment variable once, in a Command Prompt:
rem     setx OPENAI_API_KEY sk-...
rem then start this file anew (setx reaches the programs started after it).
rem set UPSTREAM=https://api.openai.com/v1
rem set MODEL=gpt-4o-mini
rem set KEY_VARIABLE=OPENAI_API_KEY

rem ==== More: remove "rem " before a set line to use it ====
set RELAY_OPTIONS=
rem With a slow model, only the newest request waits for its reply, so the
rem chat answers what just happened:
rem set RELAY_OPTIONS=%RELAY_OPTIONS% --latest-only
rem The bot's persona from persona.txt in this folder (write it first, in
rem Notepad: how the bot should talk), read again each time you save it. It
rem replaces the prompt edited in the plugin's settings panel:
rem set RELAY_OPTIONS=%RELAY_OPTIONS% --system-prompt persona.txt
rem No line for each reply:
rem set RELAY_OPTIONS=%RELAY_OPTIONS% --quiet
rem No chat line from the relay when the server cannot answer (by default the
rem bot says once in the chat what is wrong, until it is mended):
rem set RELAY_OPTIONS=%RELAY_OPTIONS% --no-trouble-lines

rem ==== Nothing to edit below ====
cd /d "%~dp0"
set RELAY_ARGUMENTS=--upstream "%UPSTREAM%"
if defined MODEL set RELAY_ARGUMENTS=%RELAY_ARGUMENTS% --model "%MODEL%"
if defined TEMPERATURE_SCALE set RELAY_ARGUMENTS=%RELAY_ARGUMENTS% --temperature-scale %TEMPERATURE_SCALE%
if defined KEY_VARIABLE set RELAY_ARGUMENTS=%RELAY_ARGUMENTS% --api-key-env %KEY_VARIABLE%
set RELAY_ARGUMENTS=%RELAY_ARGUMENTS% --log-file "%~dp0quiplark-relay.log"
set CHECKING=
for %%A in (%*) do if /i "%%~A"=="--check" set CHECKING=1
if defined CHECKING (
    echo Checking the setup for %UPSTREAM%; the lines also go to quiplark-relay.log.
) else (
    echo Relaying the plugin's requests to %UPSTREAM%; Ctrl+C stops the relay.
    echo Its lines also go to quiplark-relay.log in this folder.
)
quiplark-relay.exe %RELAY_ARGUMENTS% %RELAY_OPTIONS% %*
set RELAY_STATUS=%errorlevel%
if "%RELAY_STATUS%"=="0" exit /b 0
rem A check that found a fault has said what to mend; the list below is for a relay that stopped.
if defined CHECKING if "%RELAY_STATUS%"=="1" exit /b 1

echo.
echo quiplark-relay.exe stopped; its line above says why. What to try:
echo  - "cannot listen on 127.0.0.1:5001": another program holds the port, another
echo    relay's window or a model server set to port 5001. Close it, or set that
echo    server back to its own port and put it in UPSTREAM.
echo  - "--api-key-env": the key's variable is not set; see the hosted service's
echo    lines in start-relay.bat.
echo  - "--log-file": this folder cannot be written; move the folder to one of
echo    yours, such as Documents, and start it from there.
echo  - "--upstream" or "--temperature-scale": fix the lines at the top of
echo    start-relay.bat (right-click it, Edit).
echo To check the whole setup step by step, type in a Command Prompt in this folder:
echo     .\start-relay.bat --check
pause
exit /b 1
