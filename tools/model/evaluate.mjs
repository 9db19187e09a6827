#!/usr/bin/env node
// How the model answers conversations it was not trained on (a measurement, not a test):
// each reply is judged against the hand-written lines, at each temperature given.
//
//   node evaluate.mjs MODEL.gguf CONVERSATIONS.jsonl [TEMPERATURE...]    (default 1)
//
// CONVERSATIONS.jsonl comes from `python3 conversations.py OUT --with-kinds --seed S` with a
// seed other than the recipe's. A reply counts as "its kind" when it is one of the lines of
// the kind the conversation asks for, "another line" when it is a line of another kind, and
// "new" otherwise (a blend, or the model's own words); the plugin's seed 1 is sent each time.

import fs from "node:fs";
import path from "node:path";
import {ChatModel} from "../model-server/chat-model.js";
import {parseChatRequest} from "../model-server/validate.js";

const [modelPath, conversationsPath, ...temperatures] = process.argv.slice(2);
if (!conversationsPath) {
    process.stderr.write("usage: node evaluate.mjs MODEL.gguf CONVERSATIONS.jsonl [TEMPERATURE...]\n");
    process.exit(2);
}

function readSections(file) {
    const sections = {};
    let kind = null;
    for (const raw of fs.readFileSync(file, "utf8").split("\n")) {
        const line = raw.trim();
        if (!line || line.startsWith("#"))
            continue;
        const heading = /^\[([\w.]+)\]$/.exec(line);
        if (heading)
            sections[kind = heading[1]] = new Set();
        else
            sections[kind].add(line);
    }
    return sections;
}

const replies = readSections(path.join(import.meta.dirname, "corpus/replies.txt"));
const samples = fs.readFileSync(conversationsPath, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line));
const model = await ChatModel.load({modelPath, threads: 1});
for (const temperature of temperatures.length ? temperatures.map(Number) : [1]) {
    const counts = {kind: 0, other: 0, fresh: 0, long: 0, limit: 0, repeated: 0};
    const misses = [];
    for (const {messages, kind} of samples) {
        const {history} = parseChatRequest(JSON.stringify({messages}));
        const reply = await model.complete({history, maxTokens: 100, temperature, seed: 1, stop: []});
        const text = reply.text.trim();
        if (replies[kind].has(text))
            ++counts.kind;
        else if (Object.values(replies).some((lines) => lines.has(text)))
            ++counts.other;
        else
            ++counts.fresh;
        if (!replies[kind].has(text) && misses.length < 12)
            misses.push(`${kind}: ${text}`);
        if (text.split(/\s+/).length > 12)
            ++counts.long;
        if (reply.finishReason === "length")
            ++counts.limit;
        if (messages.some((message) => message.role === "assistant" && message.content === text))
            ++counts.repeated;
    }
    console.log(`temperature ${temperature}: ${samples.length} conversations, ${counts.kind} its kind, ` +
        `${counts.other} another line, ${counts.fresh} new; ${counts.long} over 12 words, ` +
        `${counts.limit} cut by the token limit, ${counts.repeated} repeating a reply of the history`);
    for (const miss of misses)
        console.log(`  ${miss}`);
}
await model.dispose();
