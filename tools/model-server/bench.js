#!/usr/bin/env node
// Benchmark of the model server (a measurement, not a test):
//   - load time: the model alone in this process, and a server process until it listens;
//   - reply time for the plugin's request (a demolition), median of several seeds, with the
//     reply's length in tokens and whether the model ended it or the 100-token limit did;
//   - the main job's demo (tools/matches/demo.json) played by quiplark-host against the
//     server: the median and longest reply as the host measures them, over several plays;
//   - resident memory of the server process after start, and after N more requests.
//
//   node bench.js [--runs 11] [--plays 3] [--requests 200] [--threads 1] [--model PATH] [--host PATH]
//
// --host defaults to build/default/quiplark-host; without it the demo is left out. Talks only
// to the server it starts on a free 127.0.0.1 port, and stops it at the end.

import {spawn} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {parseArgs} from "node:util";
import {ChatModel} from "./chat-model.js";
import {launchServer, SERVER_SCRIPT} from "./launch.js";
import {BUNDLED_MODEL} from "./models.js";

const ROOT = path.resolve(path.dirname(SERVER_SCRIPT), "../..");
const DEMO = path.join(ROOT, "tools/matches/demo.json");
const REPLY_LIMIT = 100;

const {values} = parseArgs({options: {
    runs: {type: "string", default: "11"}, plays: {type: "string", default: "3"},
    requests: {type: "string", default: "200"}, threads: {type: "string", default: "1"},
    model: {type: "string"}, host: {type: "string", default: path.join(ROOT, "build/default/quiplark-host")},
}});
const runs = Number(values.runs);
const plays = Number(values.plays);
const requests = Number(values.requests);
const threads = values.threads;
const modelPath = path.resolve(values.model ?? process.env.QUIPLARK_MODEL ?? BUNDLED_MODEL);

const median = (numbers) => {
    const sorted = [...numbers].sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const residentMiB = (pid) =>
    Number(/VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

// The request the game plugin sends, with a given seed.
const pluginRequest = (seed) => JSON.stringify({
    max_tokens: REPLY_LIMIT,
    messages: [
        {content: "Respond to the human player with brief messages no more than 12 words long.", role: "system"},
        {content: "Your human opponent demolished your car! You will now respawn.", role: "user"},
    ],
    model: "code-llama", seed, temperature: 1,
}, null, 2);

async function complete(url, seed) {
    const response = await fetch(`${url}/v1/chat/completions`, {method: "POST", body: pluginRequest(seed)});
    const body = await response.json();
    if (response.status !== 200)
        throw new Error(`request failed with ${response.status}: ${JSON.stringify(body)}`);
    return body;
}

async function timeModelLoad() {
    const start = performance.now();
    const model = await ChatModel.load({modelPath, threads: Number(threads)});
    const elapsed = performance.now() - start;
    await model.dispose();
    return elapsed;
}

// Times the plugin's request with seeds 1..runs, whatever length each reply has.
async function timeReplies(url) {
    const times = [], tokens = [];
    let limited = 0;
    for (let seed = 1; seed <= runs; ++seed) {
        const start = performance.now();
        const body = await complete(url, seed);
        times.push(performance.now() - start);
        tokens.push(body.usage.completion_tokens);
        if (body.choices[0].finish_reason === "length")
            ++limited;
    }
    console.log(`plugin request: median ${median(times).toFixed(1)} ms over ${runs} seeds (min ` +
        `${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}), median ${median(tokens)} tokens, ` +
        `${runs - limited} ended by the model, ${limited} by the ${REPLY_LIMIT}-token limit`);
}

// Runs quiplark-host with its standard input closed (so it ends with the match); resolves to
// what it wrote on stderr.
function hostStderr(args) {
    return new Promise((resolve, reject) => {
        const host = spawn(values.host, args, {stdio: ["ignore", "ignore", "pipe"]});
        let stderr = "";
        host.stderr.setEncoding("utf8").on("data", (text) => { stderr += text; });
        host.on("error", reject);
        host.on("exit", (code) => code === 0 ? resolve(stderr) : reject(new Error(`quiplark-host failed (${code}):\n${stderr}`)));
    });
}

// Plays the demo against the server `plays` times; the host's figures line of each play
// ("http: N requests, N answered, N failed, answer time median X ms, max Y ms").
async function timeDemo(url) {
    if (!fs.existsSync(values.host)) {
        console.log(`demo: left out, no quiplark-host at ${values.host} (build it, or give --host)`);
        return;
    }
    const medians = [], longest = [];
    let replies = 0;
    for (let play = 0; play < plays; ++play) {
        const stderr = await hostStderr(["--no-config", "--server", url, "--match", DEMO, "--speed", "2"]);
        const figures = /^http: (\d+) requests?.*median (\d+) ms, max (\d+) ms/m.exec(stderr);
        if (!figures)
            throw new Error(`no figures line from quiplark-host:\n${stderr}`);
        replies += Number(figures[1]);
        medians.push(Number(figures[2]));
        longest.push(Number(figures[3]));
    }
    console.log(`demo (${path.basename(DEMO)}, ${plays} plays, ${replies} replies): reply median ` +
        `${median(medians)} ms (plays ${medians.join(", ")}), max ${Math.max(...longest)} ms`);
}

async function main() {
    console.log(`model ${modelPath}, threads ${threads}, cores ${os.availableParallelism()}`);
    console.log(`load, model in this process: ${(await timeModelLoad()).toFixed(0)} ms`);

    const startedAt = performance.now();
    const server = await launchServer(["--model", modelPath, "--threads", threads]);
    console.log(`load, server process until listening: ${(performance.now() - startedAt).toFixed(0)} ms`);
    try {
        const pid = server.child.pid;
        console.log(`resident memory after start: ${residentMiB(pid).toFixed(1)} MiB`);
        await timeReplies(server.url);
        await timeDemo(server.url);

        const memoryStart = performance.now();
        let tokens = 0;
        for (let i = 0; i < requests; ++i)
            tokens += (await complete(server.url, 1000 + i)).usage.completion_tokens;
        const seconds = (performance.now() - memoryStart) / 1000;
        console.log(`resident memory after ${requests} more requests: ${residentMiB(pid).toFixed(1)} MiB ` +
            `(${tokens} tokens in ${seconds.toFixed(1)} s, ${(tokens / seconds).toFixed(0)} tokens/s)`);
    } finally {
        await server.stop();
    }
}

await main();
