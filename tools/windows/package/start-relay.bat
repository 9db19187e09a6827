@echo off
rem Starts quiplark-relay.exe from this folder. The plugin, as the game's mod
rem host loads it, always asks http://127.0.0.1:5001 for the model
rem "code-llama"; the relay listens there and passes each request on to your
rem model server: the one it finds on this computer, or the one set below.
rem Keep its window open while you play; Ctrl+C stops it. Extra options are
rem passed on, e.g. start-relay.bat --log-requests
rem Everything its window shows also goes to quiplark-relay.log in this
rem folder, to attach when you ask for help.
setlocal

rem ==== Your server: nothing to edit when it runs on this computer ====
rem With UPSTREAM empty the relay finds the model server running on this
rem computer by itself: it asks the usual ports of Ollama (11434), LM Studio
rem (1234), llama.cpp's server and LocalAI (8080), text-generation-webui
rem (5000), vLLM (8000) and Jan (1337) on 127.0.0.1, nothing else, and takes
rem the first that answers, with its only model or its first chat model and
rem the temperature range it takes. Its window names what it found.
rem To choose yourself, fill in these lines (right-click this file, Edit):
rem UPSTREAM           the server's address; empty: found by itself
rem MODEL              the server's name for the model (Ollama: "ollama list"
rem                    shows them); empty: the found server's only or first
rem                    chat model, or, with UPSTREAM set, the plugin's
rem                    "code-llama", which only a server with one model,
rem                    llama.cpp's, answers to
rem TEMPERATURE_SCALE  0.02 turns the plugin's temperature, 1 to 100, into
rem                    0.02 to 2, the range these servers take; empty: 0.02
rem                    for a server found by itself, none with UPSTREAM set
rem KEY_VARIABLE       the NAME of the environment variable that holds your
rem                    key, never the key itself; empty: no key
rem TIMEOUT            how long the relay waits for the server, in
rem                    milliseconds; empty: 60000. A model on a CPU can take
rem                    longer at its first request: 180000 waits 3 minutes
set UPSTREAM=
set MODEL=
set TEMPERATURE_SCALE=
set KEY_VARIABLE=
set TIMEOUT=

rem ==== Ready lines: remove "rem " before the set lines of one of these ====
rem They replace the lines above.
rem
rem Ollama on this computer (ollama pull llama3.2 first):
rem set UPSTREAM=http://127.0.0.1:11434
rem set MODEL=llama3.2
rem set TEMPERATURE_SCALE=0.02
rem
rem LM Studio on this computer (its local server started and a model loaded;
rem the model's name as LM Studio shows it):
rem set UPSTREAM=http://127.0.0.1:1234
rem set MODEL=qwen2.5-7b-instruct
rem set TEMPERATURE_SCALE=0.02
rem
rem llama.cpp's server on this computer (it serves the model it was started
rem with, whatever name is asked for):
rem set UPSTREAM=http://127.0.0.1:8080
rem set MODEL=
rem set TEMPERATURE_SCALE=0.02
rem
rem A model on another computer of your network: that computer's address, and
rem its server listening on the network, not only on its own 127.0.0.1 (for
rem Ollama: OLLAMA_HOST=0.0.0.0 there):
rem set UPSTREAM=http://192.168.1.20:11434
rem set MODEL=llama3.2
rem set TEMPERATURE_SCALE=0.02
rem
rem A hosted OpenAI-compatible service, over https, with a key. Put the key in
rem an environment variable once, in a Command Prompt:
rem     setx OPENAI_API_KEY sk-...
rem then start this file anew (setx reaches the programs started after it).
rem set UPSTREAM=https://api.openai.com/v1
rem set MODEL=gpt-4o-mini
rem set TEMPERATURE_SCALE=0.02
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
rem For each request, a line with the model and the temperature it is sent
rem with, and one with the model's reply, to see whether the bot repeats itself:
rem set RELAY_OPTIONS=%RELAY_OPTIONS% --log-requests
rem No line with the time and status of each reply:
rem set RELAY_OPTIONS=%RELAY_OPTIONS% --quiet
rem No chat line from the relay when the server cannot answer (by default the
rem bot says once in the chat what is wrong, until it is mended):
rem set RELAY_OPTIONS=%RELAY_OPTIONS% --no-trouble-lines

rem ==== Nothing to edit below ====
cd /d "%~dp0"
set LOG=%~dp0quiplark-relay.log
rem The relay words its advice as lines of this file.
set QUIPLARK_STARTER=%~nx0
set RELAY_ARGUMENTS=
if defined UPSTREAM set RELAY_ARGUMENTS=--upstream "%UPSTREAM%"
if defined MODEL set RELAY_ARGUMENTS=%RELAY_ARGUMENTS% --model "%MODEL%"
if defined TEMPERATURE_SCALE set RELAY_ARGUMENTS=%RELAY_ARGUMENTS% --temperature-scale %TEMPERATURE_SCALE%
if defined KEY_VARIABLE set RELAY_ARGUMENTS=%RELAY_ARGUMENTS% --api-key-env %KEY_VARIABLE%
if defined TIMEOUT set RELAY_ARGUMENTS=%RELAY_ARGUMENTS% --upstream-timeout %TIMEOUT%
set RELAY_ARGUMENTS=%RELAY_ARGUMENTS% --log-file "%LOG%"
set CHECKING=
for %%A in (%*) do if /i "%%~A"=="--check" set CHECKING=1
set SERVER=%UPSTREAM%
if not defined SERVER set SERVER=the model server it finds on this computer
if defined CHECKING (
    call :say "Checking the setup for %SERVER%; the lines also go to quiplark-relay.log."
) else (
    call :say "Relaying the plugin's requests to %SERVER%; Ctrl+C stops the relay."
    call :say "Its lines also go to quiplark-relay.log in this folder."
)
quiplark-relay.exe %RELAY_ARGUMENTS% %RELAY_OPTIONS% %*
set RELAY_STATUS=%errorlevel%
if "%RELAY_STATUS%"=="0" exit /b 0
rem A check that found a fault has said what to mend; the list below is for a relay that stopped.
if defined CHECKING if "%RELAY_STATUS%"=="1" exit /b 1

echo.
call :say "quiplark-relay.exe stopped; its line above says why. What to try:"
call :say " - ""no model server found"": start your model server and load a model in it,"
call :say "   then start this file again; or put its address in UPSTREAM."
call :say " - ""cannot listen on 127.0.0.1:5001"": another program holds the port, another"
call :say "   relay's window or a model server set to port 5001. Close it, or set that"
call :say "   server back to its own port and put it in UPSTREAM."
call :say " - ""--api-key-env"": the variable KEY_VARIABLE names is not set; see the hosted"
call :say "   service's lines in start-relay.bat."
call :say " - ""--log-file"": this folder cannot be written; move the folder to one of"
call :say "   yours, such as Documents, and start it from there."
call :say " - ""--upstream"", ""--temperature-scale"" or ""--upstream-timeout"": fix UPSTREAM,"
call :say "   TEMPERATURE_SCALE or TIMEOUT at the top of start-relay.bat (right-click it, Edit)."
if not defined CHECKING (
    call :say "To check the whole setup step by step, type in a Command Prompt in this folder:"
    call :say "    .\start-relay.bat --check"
)
pause
exit /b 1

rem A line of this file's own, in its window and in the log.
:say
set LINE=%~1
set LINE=%LINE:""="%
echo %LINE%
>>"%LOG%" echo %LINE%
exit /b 0
