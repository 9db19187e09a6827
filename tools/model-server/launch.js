// Starts server.js as a child process on a free port (--port 0) and waits for its one
// "listening on" line; used by the tests and the benchmark.

import {spawn} from "node:child_process";
import path from "node:path";
import {fileURLToPath} from "node:url";

export const SERVER_SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), "server.js");
const LISTENING_LINE = /^listening on (http:\/\/127\.0\.0\.1:(\d+))\n/;

// Resolves to {child, url, stdout(), stderr(), stop()}; rejects if the server exits or
// stays silent for timeoutMs. script may name another copy of server.js.
export function launchServer(args = [], {timeoutMs = 30000, env = process.env, script = SERVER_SCRIPT} = {}) {
    const child = spawn(process.execPath, [script, "--port", "0", ...args],
        {env, stdio: ["ignore", "pipe", "pipe"]});
    let stdout = "";
    let stderr = "";
    child.stdout.setEncoding("utf8").on("data", (text) => { stdout += text; });
    child.stderr.setEncoding("utf8").on("data", (text) => { stderr += text; });
    const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({code, signal})));

    const stop = async () => {
        if (child.exitCode === null && child.signalCode === null)
            child.kill("SIGTERM");
        return exited;
    };

    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
            stop();
            reject(new Error(`server did not start within ${timeoutMs} ms; stderr:\n${stderr}`));
        }, timeoutMs);
        child.stdout.on("data", () => {
            const match = LISTENING_LINE.exec(stdout);
            if (!match)
                return;
            clearTimeout(timer);
            resolve({child, url: match[1], port: Number(match[2]), stdout: () => stdout, stderr: () => stderr, stop, exited});
        });
        exited.then(({code, signal}) => {
            clearTimeout(timer);
            reject(new Error(`server exited (code ${code}, signal ${signal}) before listening; stderr:\n${stderr}`));
        });
    });
}
