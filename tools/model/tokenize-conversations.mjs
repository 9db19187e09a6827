#!/usr/bin/env node
// Tokenizes the training conversations exactly as the model server will: each request is
// read by the server's own request parser and rendered by node-llama-cpp's chat wrapper for
// the model's template, through a GGUF that holds the real vocabulary (its weights do not
// matter here). So the ids trained on are the ids served.
//
//   node tokenize-conversations.mjs VOCAB.gguf CONVERSATIONS.jsonl OUT.jsonl
//
// Each output line is {"ids": [...], "prompt": N}: the prompt's N tokens, then the reply's
// tokens and the end-of-turn token.

import fs from "node:fs";
import {ChatModel} from "../model-server/chat-model.js";
import {parseChatRequest} from "../model-server/validate.js";

const [vocabPath, inPath, outPath] = process.argv.slice(2);
if (!outPath) {
    process.stderr.write("usage: node tokenize-conversations.mjs VOCAB.gguf CONVERSATIONS.jsonl OUT.jsonl\n");
    process.exit(2);
}

const model = await ChatModel.load({modelPath: vocabPath, threads: 1});
const endOfTurn = model.model.tokens.eos;
const lines = fs.readFileSync(inPath, "utf8").split("\n").filter((line) => line.length > 0);
const out = [];
for (const [index, line] of lines.entries()) {
    const {messages, reply} = JSON.parse(line);
    const {history} = parseChatRequest(JSON.stringify({messages}));
    const open = ChatModel.withOpenReply(history);
    const prompt = model.promptTokens(open);
    const answered = model.promptTokens([...open.slice(0, -1), {type: "model", response: [reply]}]);
    if (!prompt.every((id, i) => answered[i] === id))
        throw new Error(`sample ${index + 1}: the prompt's tokens are not a prefix of the answered conversation's`);
    out.push(JSON.stringify({ids: [...answered, endOfTurn], prompt: prompt.length}));
}
fs.writeFileSync(outPath, out.join("\n") + "\n");
await model.dispose();
