#!/usr/bin/env node
// Benchmark of the model server (a measurement, not a test):
//   - load time: the model alone in this process, and a server process until it listens;
//   - reply time for a 100-token reply, median of several runs;
//   - resident memory of the server process after N requests.
//
//   node bench.js [--runs 11] [--requests 200] [--threads 1] [--model PATH]
//
// Talks only to the server it starts on a free 127.0.0.1 port, and stops it at the end.

import fs from "node:fs";
import path from "node:path";
import {parseArgs} from "node:util";
import {ChatModel} from "./chat-model.js";
import {launchServer, SERVER_SCRIPT} from "./launch.js";

const DEFAULT_MODEL = path.resolve(path.dirname(SERVER_SCRIPT), "../../../shared/models/stories260K.gguf");

const {values} = parseArgs({options: {
    runs: {type: "string", default: "11"}, requests: {type: "string", default: "200"},
    threads: {type: "string", default: "1"}, model: {type: "string"},
}});
const runs = Number(values.runs);
const requests = Number(values.requests);
const threads = values.threads;
const modelPath = path.resolve(values.model ?? process.env.QUIPLARK_MODEL ?? DEFAULT_MODEL);

const median = (numbers) => {
    const sorted = [...numbers].sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const residentMiB = (pid) =>
    Number(/VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

// The request the game plugin sends, with a given seed.
const pluginRequest = (seed) => JSON.stringify({
    max_tokens: 100,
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

// Times replies that ran to the full 100 tokens (a reply may end early on a start token).
async function timeFullReplies(url) {
    const times = [];
    for (let seed = 1; times.length < runs && seed <= runs * 20; ++seed) {
        const start = performance.now();
        const body = await complete(url, seed);
        const elapsed = performance.now() - start;
        if (body.usage.completion_tokens === 100)
            times.push(elapsed);
    }
    return times;
}

async function main() {
    console.log(`model ${modelPath}, threads ${threads}, cores ${(await import("node:os")).availableParallelism()}`);
    console.log(`load, model in this process: ${(await timeModelLoad()).toFixed(0)} ms`);

    const startedAt = performance.now();
    const server = await launchServer(["--model", modelPath, "--threads", threads]);
    console.log(`load, server process until listening: ${(performance.now() - startedAt).toFixed(0)} ms`);
    try {
        const pid = server.child.pid;
        console.log(`resident memory after start: ${residentMiB(pid).toFixed(1)} MiB`);
        const times = await timeFullReplies(server.url);
        console.log(`100-token reply: median ${median(times).toFixed(1)} ms over ${times.length} runs ` +
            `(min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)})`);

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
