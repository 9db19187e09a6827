// The bundled model (tools/model/), served by default, with the conversations the plugin sends:
// its built-in prompt and narration sentences, read from the plugin's sources by the model
// recipe's tools/model/plugin_text.py. Replies are short and ended by the model itself; the
// longest conversation the plugin's history holds fits the context with room for the reply.

import assert from "node:assert/strict";
import {execFile} from "node:child_process";
import path from "node:path";
import {after, before, describe, test} from "node:test";
import {promisify} from "node:util";
import {launchServer} from "../launch.js";
import {BUNDLED_MODEL} from "../models.js";

const PLUGIN_TEXT = path.resolve(import.meta.dirname, "../../model/plugin_text.py");
const REPLY_LIMIT = 100;
// The game's chat line is 120 characters: a long typed line.
const LONG_LINE = "my controller keeps drifting to the left, so tonight every kickoff feels so strange, " +
    "and I blame the weather, honestly!!";

let server, text;

before(async () => {
    server = await launchServer(["--threads", "1"]);
    text = JSON.parse((await promisify(execFile)("/usr/bin/python3", [PLUGIN_TEXT])).stdout);
});

after(async () => {
    await server?.stop();
});

const system = () => ({content: text.system_prompt, role: "system"});
const user = (content) => ({content, role: "user"});
const typed = (line) => user(`${text.typed_prefix} ${line}`);

async function ask(messages, fields = {}) {
    const response = await fetch(`${server.url}/v1/chat/completions`, {method: "POST", body: JSON.stringify(
        {max_tokens: REPLY_LIMIT, messages, model: "code-llama", seed: 1, temperature: 1, ...fields}, null, 2)});
    return {status: response.status, body: await response.json()};
}

function assertShortReply({status, body}, what) {
    assert.equal(status, 200, `${what}: ${JSON.stringify(body)}`);
    const reply = body.choices[0].message.content;
    assert.equal(body.choices[0].finish_reason, "stop", `${what}: ${reply}`);
    assert.ok(reply.trim().split(/\s+/).length <= 12, `${what}: ${reply}`);
    assert.match(reply, /^[A-Za-z][A-Za-z ,.!?']*$/, `${what}: ${reply}`);
    return reply;
}

describe("the bundled model", () => {
    test("is the one served by default, with a context of 1024 tokens", async () => {
        const health = await (await fetch(`${server.url}/health`)).json();
        assert.deepEqual(health, {status: "ok", model: path.basename(BUNDLED_MODEL), context_size: 1024});
    });

    test("answers each narrated event and typed line shortly, ending the reply itself", async () => {
        const {ticker, stat_event: statEvent} = text;
        const cases = [
            ...Object.values(statEvent),
            ...Object.values(ticker).flatMap((row) => row.with_score
                ? [row.by_human + "The score is now: Human 1 - AI 0", row.by_bot + "The score is now: Human 1 - AI 1"]
                : [row.by_human, row.by_bot]),
        ].map((sentence) => [user(sentence)]);
        cases.push([typed("good luck, you will need it")], [typed("lucky bounce")], [typed("gg")]);
        for (const messages of cases)
            assertShortReply(await ask([system(), ...messages]), messages.at(-1).content);
    });

    test("the longest conversation of the plugin's history fits, with room for the reply", async () => {
        const messages = [system(), ...Array.from({length: text.max_messages - 1}, () => typed(LONG_LINE))];
        assert.equal(LONG_LINE.length, 120);
        const answer = await ask(messages);
        assertShortReply(answer, "five long typed lines");
        assert.ok(answer.body.usage.prompt_tokens + REPLY_LIMIT <= 1024, JSON.stringify(answer.body.usage));
        process.stderr.write(`five long typed lines: ${answer.body.usage.prompt_tokens} prompt tokens, ` +
            `reply: ${answer.body.choices[0].message.content}\n`);
    });

    test("a hand-edited history past the context is refused, not cut", async () => {
        const messages = [system(), ...Array.from({length: 40}, () => typed(LONG_LINE))];
        const {status, body} = await ask(messages);
        assert.equal(status, 400);
        assert.equal(body.error.code, "context_length_exceeded");
    });

    test("a temperature past 2 is served as 2", async () => {
        const messages = [system(), user(text.ticker.Save.by_bot)];
        const replies = [];
        for (const temperature of [2, 100, 50])
            replies.push(assertShortReply(await ask(messages, {temperature, seed: 9}), `temperature ${temperature}`));
        assert.deepEqual(replies, [replies[0], replies[0], replies[0]]);
    });
});
