// Tests of the model server over HTTP: one real server with the story model (a model we did
// not make, whose long prose runs on for hundreds of tokens, so that streaming, seeds, stops
// and limits have text to work on), started on a free port (--port 0; the server prints the
// port it got) and stopped at the end. The bundled model's own tests are bundled-model.test.js.

import assert from "node:assert/strict";
import {execFile} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, before, describe, test} from "node:test";
import {promisify} from "node:util";
import {launchServer, SERVER_SCRIPT} from "../launch.js";
import {STORY_MODEL} from "../models.js";
import {freePort, waitFor} from "./helpers.js";

const run = promisify(execFile);
const HERE = path.dirname(SERVER_SCRIPT);
const STORY_FILE = path.basename(STORY_MODEL);

let server;
let contextSize;

before(async () => {
    server = await launchServer(["--model", STORY_MODEL, "--threads", "1"]);
    contextSize = (await (await fetch(`${server.url}/health`)).json()).context_size;
});

after(async () => {
    await server?.stop();
});

// A body laid out as the game plugin sends it: pretty-printed, integer temperature and seed.
function pluginBody({seed = 1, temperature = 1, messages} = {}) {
    return JSON.stringify({
        max_tokens: 100,
        messages: messages ?? [
            {content: "Respond to the human player with brief messages no more than 12 words long.", role: "system"},
            {content: "Your human opponent demolished your car! You will now respawn.", role: "user"},
        ],
        model: "code-llama",
        seed,
        temperature,
    }, null, 2);
}

async function post(body, urlPath = "/v1/chat/completions", options = {}) {
    const response = await fetch(`${server.url}${urlPath}`, {
        method: "POST", body: typeof body === "string" ? body : JSON.stringify(body), ...options,
    });
    return {status: response.status, type: response.headers.get("content-type"), body: await response.json()};
}

const chat = (fields) => post({messages: [{role: "user", content: "Hello there"}], max_tokens: 20, ...fields});

function assertErrorBody(body) {
    assert.equal(typeof body.error, "object");
    assert.equal(typeof body.error.message, "string");
    assert.ok(body.error.message.length > 0);
    assert.equal(body.error.type, "invalid_request_error");
}

describe("chat completions", () => {
    test("a plugin request gets a well-formed completion body", async () => {
        const {status, type, body} = await post(pluginBody());
        assert.equal(status, 200);
        assert.match(type, /^application\/json/);
        assert.match(body.id, /^chatcmpl-/);
        assert.equal(body.object, "chat.completion");
        assert.ok(Number.isInteger(body.created) && Math.abs(body.created - Date.now() / 1000) < 600);
        assert.equal(body.model, "code-llama");
        assert.equal(body.choices.length, 1);
        const [choice] = body.choices;
        assert.equal(choice.index, 0);
        assert.equal(choice.message.role, "assistant");
        assert.equal(typeof choice.message.content, "string");
        assert.ok(choice.message.content.length > 0);
        assert.ok(["stop", "length"].includes(choice.finish_reason));
        const {prompt_tokens, completion_tokens, total_tokens} = body.usage;
        assert.ok(prompt_tokens > 0);
        assert.ok(completion_tokens > 0 && completion_tokens <= 100);
        assert.equal(total_tokens, prompt_tokens + completion_tokens);
        assert.equal(choice.finish_reason === "length", completion_tokens === 100);
    });

    test("without a model name the reply names the GGUF file", async () => {
        const {status, body} = await chat({});
        assert.equal(status, 200);
        assert.equal(body.model, STORY_FILE);
    });

    test("the same seed gives the same content, another seed another", async () => {
        const contents = [];
        for (const seed of [1, 1, -1, -1, 65535, 2])
            contents.push((await post(pluginBody({seed}))).body.choices[0].message.content);
        assert.equal(contents[0], contents[1]);
        assert.equal(contents[2], contents[3]);
        assert.notEqual(contents[0], contents[5]);
        assert.notEqual(contents[2], contents[4], "negative seeds must not all collapse into one");
    });

    test("requests sent at once are answered one at a time, each as if alone", async () => {
        const alone = (await post(pluginBody({seed: 7}))).body.choices[0].message.content;
        const together = await Promise.all([7, 8, 7].map((seed) => post(pluginBody({seed}))));
        const contents = together.map(({body}) => body.choices[0].message.content);
        assert.deepEqual([contents[0], contents[2]], [alone, alone]);
    });

    test("accepted parameter values", async () => {
        const cases = [
            {name: "temperature 100 and seed -1", fields: {temperature: 100, seed: -1}},
            {name: "temperature 0", fields: {temperature: 0}},
            {name: "fractional temperature", fields: {temperature: 0.7}},
            {name: "seed -32768", fields: {seed: -32768}},
            {name: "seed past 2^53", fields: {seed: 1e20}},
            {name: "no seed", fields: {}},
            {name: "stream false", fields: {stream: false}},
            {name: "nulls for optional fields", fields: {seed: null, temperature: null, stop: null}},
            {name: "stop as a list", fields: {stop: ["zzz", "qqq"]}},
            {name: "text parts as content", fields: {messages: [{role: "user", content: [{type: "text", text: "Hi"}]}]}},
            {name: "a history ending with the assistant",
                fields: {messages: [{role: "user", content: "Hi"}, {role: "assistant", content: "Hello"}]}},
        ];
        for (const {name, fields} of cases) {
            const {status, body} = await chat(fields);
            assert.equal(status, 200, `${name}: ${JSON.stringify(body)}`);
            assert.equal(typeof body.choices[0].message.content, "string", name);
        }
    });

    test("temperature 0 is deterministic whatever the seed", async () => {
        const first = (await chat({temperature: 0, seed: 1})).body.choices[0].message.content;
        const second = (await chat({temperature: 0, seed: 2})).body.choices[0].message.content;
        assert.equal(first, second);
    });

    test("a stop string ends the reply before it", async () => {
        const {status, body} = await chat({max_tokens: 200, seed: 3, stop: "e"});
        assert.equal(status, 200);
        assert.equal(body.choices[0].finish_reason, "stop");
        assert.ok(!body.choices[0].message.content.includes("e"), body.choices[0].message.content);
    });

    test("max_tokens limits the reply", async () => {
        const {body} = await chat({max_tokens: 3, seed: 4});
        assert.ok(body.usage.completion_tokens <= 3);
        assert.equal(body.choices[0].finish_reason, body.usage.completion_tokens === 3 ? "length" : "stop");
    });
});

// The events of a streamed answer: the JSON chunks and whether "[DONE]" came last.
async function streamed(fields, options = {}) {
    const response = await fetch(`${server.url}/v1/chat/completions`, {method: "POST",
        body: JSON.stringify({messages: [{role: "user", content: "Hello there"}], max_tokens: 20, ...fields, stream: true}),
        ...options});
    assert.equal(response.status, 200);
    assert.equal(response.headers.get("content-type"), "text/event-stream");
    const events = (await response.text()).split("\n\n");
    assert.equal(events.pop(), "", "every event ends with a blank line");
    const done = events.at(-1) === "data: [DONE]";
    const chunks = events.slice(0, done ? -1 : undefined).map((event) => {
        assert.match(event, /^data: /);
        return JSON.parse(event.slice("data: ".length));
    });
    return {chunks, done};
}

const textOf = (chunks) => chunks.map((chunk) => chunk.choices[0]?.delta.content ?? "").join("");

describe("streamed chat completions", () => {
    test("a role chunk, content chunks, a finish chunk and [DONE], all alike in id, object, created and model", async () => {
        const {chunks, done} = await streamed({seed: 21, model: "code-llama"});
        assert.ok(done);
        assert.ok(chunks.length >= 3);
        const [first, last] = [chunks[0], chunks.at(-1)];
        assert.match(first.id, /^chatcmpl-/);
        for (const chunk of chunks) {
            assert.deepEqual([chunk.id, chunk.object, chunk.created, chunk.model],
                [first.id, "chat.completion.chunk", first.created, "code-llama"]);
            assert.equal(chunk.choices.length, 1);
            assert.equal(chunk.choices[0].index, 0);
        }
        assert.deepEqual(first.choices[0].delta, {role: "assistant", content: ""});
        assert.deepEqual(last.choices[0].delta, {});
        assert.ok(["stop", "length"].includes(last.choices[0].finish_reason));
        for (const chunk of chunks.slice(1, -1)) {
            assert.deepEqual(Object.keys(chunk.choices[0].delta), ["content"]);
            assert.ok(chunk.choices[0].delta.content.length > 0);
            assert.equal(chunk.choices[0].finish_reason, null);
        }
    });

    test("the streamed text is the plain reply's for the same request", async () => {
        const cases = [
            {seed: 1},
            {seed: -1, temperature: 2, max_tokens: 60},
            {seed: 3, max_tokens: 200, stop: "e"},
            {seed: 5, temperature: 0},
        ];
        for (const fields of cases) {
            const plain = (await chat(fields)).body.choices[0];
            const {chunks} = await streamed(fields);
            assert.equal(textOf(chunks), plain.message.content, JSON.stringify(fields));
            assert.equal(chunks.at(-1).choices[0].finish_reason, plain.finish_reason, JSON.stringify(fields));
        }
    });

    test("stream_options.include_usage adds a usage chunk before [DONE]", async () => {
        const {chunks, done} = await streamed({seed: 4, max_tokens: 5, stream_options: {include_usage: true}});
        assert.ok(done);
        const usage = chunks.at(-1);
        assert.deepEqual(usage.choices, []);
        assert.equal(usage.usage.completion_tokens, 5);
        assert.equal(usage.usage.total_tokens, usage.usage.prompt_tokens + 5);
    });

    test("a prompt too long for the context gives a 400 error body, not a stream", async () => {
        const story = "Your human opponent demolished your car! ".repeat(600);
        const {status, type, body} = await post({messages: [{role: "user", content: story}], stream: true});
        assert.equal(status, 400);
        assert.match(type, /^application\/json/);
        assert.equal(body.error.code, "context_length_exceeded");
    });

    test("a client that leaves mid-stream stops the generation", async () => {
        const dropped = () => server.stderr().split("client disconnected, its completion was dropped").length;
        const before = dropped();
        const controller = new AbortController();
        const response = await fetch(`${server.url}/v1/chat/completions`, {method: "POST", signal: controller.signal,
            body: JSON.stringify({messages: [{role: "user", content: "Tell me a story"}], max_tokens: 1500,
                temperature: 2, seed: 1, stream: true})});
        const reader = response.body.getReader();
        const decoder = new TextDecoder();
        // Leave once the first piece of text has come: the story runs on for hundreds of tokens.
        for (let text = ""; !/"content":"[^"]/.test(text); )
            text += decoder.decode((await reader.read()).value, {stream: true});
        controller.abort();
        await waitFor(() => dropped() > before);
    });
});

describe("model list", () => {
    test("GET /v1/models lists the loaded model, /v1/models/ID gives it or a 404", async () => {
        const list = await (await fetch(`${server.url}/v1/models`)).json();
        assert.equal(list.object, "list");
        assert.equal(list.data.length, 1);
        const [model] = list.data;
        assert.deepEqual(Object.keys(model).sort(), ["created", "id", "object", "owned_by"]);
        assert.equal(model.id, STORY_FILE);
        assert.equal(model.object, "model");
        assert.ok(Number.isInteger(model.created) && model.created > 0);
        assert.equal(typeof model.owned_by, "string");
        const one = await fetch(`${server.url}/v1/models/${STORY_FILE}`);
        assert.equal(one.status, 200);
        assert.deepEqual(await one.json(), model);
        const missing = await fetch(`${server.url}/v1/models/code-llama`);
        assert.equal(missing.status, 404);
        const {error} = await missing.json();
        assertErrorBody({error});
        assert.equal(error.code, "model_not_found");
        assert.match(error.message, /code-llama/);
    });
});

describe("rejected requests", () => {
    const user = [{role: "user", content: "Hi"}];
    const cases = [
        {name: "bad JSON", body: "{\"messages\": [", param: null},
        {name: "empty body", body: "", param: null},
        {name: "a JSON array as body", body: "[]", param: null},
        {name: "messages an object", body: {messages: {role: "user", content: "Hi"}}, param: "messages"},
        {name: "messages null", body: {messages: null}, param: "messages"},
        {name: "messages a string", body: {messages: "Hi"}, param: "messages"},
        {name: "messages missing", body: {model: "code-llama"}, param: "messages"},
        {name: "messages empty", body: {messages: []}, param: "messages"},
        {name: "a message that is not an object", body: {messages: ["Hi"]}, param: "messages[0]"},
        {name: "an unknown role", body: {messages: [{role: "robot", content: "Hi"}]}, param: "messages[0].role"},
        {name: "content a number", body: {messages: [{role: "user", content: 5}]}, param: "messages[0].content"},
        {name: "stream a string", body: {messages: user, stream: "yes"}, param: "stream"},
        {name: "negative temperature", body: {messages: user, temperature: -0.5}, param: "temperature"},
        {name: "temperature a string", body: {messages: user, temperature: "1"}, param: "temperature"},
        {name: "fractional seed", body: {messages: user, seed: 1.5}, param: "seed"},
        {name: "seed a string", body: {messages: user, seed: "1"}, param: "seed"},
        {name: "max_tokens 0", body: {messages: user, max_tokens: 0}, param: "max_tokens"},
        {name: "stop a number", body: {messages: user, stop: 3}, param: "stop"},
        {name: "two choices", body: {messages: user, n: 2}, param: "n"},
    ];
    for (const {name, body, param} of cases) {
        test(`${name} gives 400 with an error body`, async () => {
            const reply = await post(body);
            assert.equal(reply.status, 400);
            assertErrorBody(reply.body);
            assert.equal(reply.body.error.param, param);
        });
    }

    test("a body nested past 256 levels gives 400 before it is read; at 256 it is read as any other", async () => {
        const nested = (levels) => "[".repeat(levels) + "1" + "]".repeat(levels);
        const withExtra = (value) => `{"messages": [{"role": "user", "content": "Hi"}], "max_tokens": 5, "extra": ${value}}`;
        for (const body of [withExtra(nested(256)), withExtra(nested(100000)), "{".repeat(500000)]) {
            const reply = await post(body);
            assert.equal(reply.status, 400);
            assertErrorBody(reply.body);
            assert.equal(reply.body.error.message, "The request body nests arrays and objects deeper than 256 levels");
        }
        // Brackets in a string do not count, and an escaped quote does not end it.
        assert.equal((await post(withExtra(`"\\"${"[".repeat(1000)}"`))).status, 200);
        assert.equal((await post(withExtra(nested(255)))).status, 200);
    });

    test("a prompt longer than the context gives 400", async () => {
        const story = "Your human opponent demolished your car! You will now respawn. ".repeat(400);
        const {status, body} = await post({messages: [{role: "user", content: story}], max_tokens: 10});
        assert.equal(status, 400);
        assertErrorBody(body);
        assert.equal(body.error.code, "context_length_exceeded");
        assert.equal(body.error.param, "messages");
    });

    test("a reply limit past the context gives 400, one that just fits is served", async () => {
        const request = {messages: [{role: "user", content: "Hi"}], seed: 5, stop: ["e", "a", "o"]};
        const promptTokens = (await post({...request, max_tokens: 1})).body.usage.prompt_tokens;
        const tooMany = await post({...request, max_tokens: contextSize - promptTokens + 1});
        assert.equal(tooMany.status, 400);
        assert.equal(tooMany.body.error.code, "context_length_exceeded");
        assert.equal(tooMany.body.error.param, "max_tokens");
        const justFits = await post({...request, max_tokens: contextSize - promptTokens});
        assert.equal(justFits.status, 200, JSON.stringify(justFits.body));
    });

    test("an unknown path gives 404, a wrong method 405, an oversized body 413", async () => {
        const cases = [
            {method: "POST", urlPath: "/v1/completions", body: "{}", status: 404},
            {method: "GET", urlPath: "/", status: 404},
            {method: "GET", urlPath: "/v1/chat/completions", status: 405},
            {method: "POST", urlPath: "/v1/models", body: "{}", status: 405},
            {method: "POST", urlPath: "/v1/chat/completions", body: " ".repeat(2 * 1024 * 1024), status: 413},
        ];
        for (const {method, urlPath, body, status} of cases) {
            const response = await fetch(`${server.url}${urlPath}`, {method, body});
            assert.equal(response.status, status, `${method} ${urlPath}`);
            assertErrorBody(await response.json());
        }
    });
});

describe("server process", () => {
    test("a client that disconnects mid-generation stops it; the server serves on as before", async () => {
        const before = (await post(pluginBody({seed: 11}))).body.choices[0].message.content;
        const controller = new AbortController();
        // Streamed, so the client leaves right after the first chunk, while the story (seed 1 at
        // temperature 2: several hundred tokens) is still being told, however fast the machine is.
        const response = await fetch(`${server.url}/v1/chat/completions`, {
            method: "POST", signal: controller.signal,
            body: JSON.stringify({messages: [{role: "user", content: "Tell me a story"}], max_tokens: 1500, temperature: 2,
                seed: 1, stream: true}),
        });
        const reader = response.body.getReader();
        await reader.read();
        controller.abort();
        await assert.rejects(async () => { while (!(await reader.read()).done); }, {name: "AbortError"});
        await waitFor(() => server.stderr().includes("client disconnected, its completion was dropped"));
        const afterwards = (await post(pluginBody({seed: 11}))).body.choices[0].message.content;
        assert.equal(afterwards, before);
    });

    test("health answers with the model file", async () => {
        const response = await fetch(`${server.url}/health`);
        assert.equal(response.status, 200);
        assert.equal((await response.json()).model, STORY_FILE);
    });

    test("stdout holds only the one listening line", () => {
        assert.equal(server.stdout(), `listening on ${server.url}\n`);
        assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+$/);
    });

    test("a missing model file stops the server with a message and no output", async () => {
        const cases = [
            {args: ["--model", "/nonexistent/model.gguf"], env: {}},
            {args: [], env: {QUIPLARK_MODEL: "/nonexistent/other.gguf"}},
        ];
        for (const {args, env} of cases) {
            const failure = await run(process.execPath, [SERVER_SCRIPT, "--port", "0", ...args],
                {env: {...process.env, ...env}}).then(() => null, (error) => error);
            assert.ok(failure, "the server must exit non-zero");
            assert.equal(failure.stdout, "");
            assert.match(failure.stderr, /model file not found: \/nonexistent\//);
        }
    });

    test("start.sh starts a server that answers, stop.sh stops it", async () => {
        const port = await freePort();
        const {stdout} = await run(path.join(HERE, "start.sh"), [String(port)]);
        const pid = Number(stdout.trim());
        assert.ok(Number.isInteger(pid) && pid > 0, stdout);
        try {
            assert.equal((await fetch(`http://127.0.0.1:${port}/health`)).status, 200);
        } finally {
            await run(path.join(HERE, "stop.sh"), [String(pid)]);
        }
        assert.ok(!isRunning(pid), `process ${pid} is still running`);
    });

    test("start.sh fails cleanly when the server cannot start", async () => {
        const port = await freePort();
        const failure = await run(path.join(HERE, "start.sh"), [String(port), "/nonexistent/model.gguf"])
            .then(() => null, (error) => error);
        assert.ok(failure && failure.code !== 0, "start.sh must exit non-zero");
        assert.equal(failure.stdout, "");
        assert.match(failure.stderr, /model file not found/);
    });
});

// True while the process exists and is not a zombie waiting for its parent to reap it.
function isRunning(pid) {
    try {
        return fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1][0] !== "Z";
    } catch {
        return false;
    }
}

