// Tests of relay mode: server.js --upstream in front of a small upstream written for the
// tests (fake-upstream.js), all on 127.0.0.1 and free ports.

import assert from "node:assert/strict";
import {execFile} from "node:child_process";
import {randomBytes} from "node:crypto";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import {after, before, describe, test} from "node:test";
import {promisify} from "node:util";
import {launchServer, SERVER_SCRIPT} from "../launch.js";
import {freePort, waitFor} from "./helpers.js";
import {parseUpstream} from "../relay.js";
import {REPLY_TEXT, STREAM_FIRST, STREAM_REST, startFakeUpstream} from "./fake-upstream.js";

const run = promisify(execFile);
const KEY_VARIABLE = "QUIPLARK_TEST_UPSTREAM_KEY";
const KEY = `sk-test-${randomBytes(16).toString("hex")}`;
const WITH_KEY = {...process.env, [KEY_VARIABLE]: KEY};
const PLUGIN_FLAGS = ["--model", "llama3.2", "--api-key-env", KEY_VARIABLE, "--temperature-scale", "0.02"];

// The body exactly as the plugin lays it out: pretty-printed, model "code-llama", integer
// temperature (1..100) and seed.
const PLUGIN_BODY = JSON.stringify({
    max_tokens: 100,
    messages: [
        {content: "Respond to the human player with brief messages no more than 12 words long.", role: "system"},
        {content: "Your human opponent scored a goal!", role: "user"},
    ],
    model: "code-llama",
    seed: -1,
    temperature: 50,
}, null, 2);

let upstream;
// Everything every relay of this file wrote and every answer body it gave: the key must be in none.
const seen = [];
const relays = [];

before(async () => {
    upstream = await startFakeUpstream({key: KEY});
});

after(async () => {
    await Promise.all(relays.map((relay) => relay.stop()));
    await upstream?.close();
});

async function startRelay(args, {env = WITH_KEY, script} = {}) {
    const relay = await launchServer(args, {env, script});
    relays.push(relay);
    return relay;
}

async function call(relay, urlPath, options = {}) {
    const response = await fetch(`${relay.url}${urlPath}`, options);
    const text = await response.text();
    seen.push(text);
    return {status: response.status, type: response.headers.get("content-type"), text};
}

const postPlugin = (relay) => call(relay, "/v1/chat/completions", {method: "POST", body: PLUGIN_BODY});

function assertRelayError(reply, status, code) {
    assert.equal(reply.status, status, reply.text);
    assert.match(reply.type, /^application\/json/);
    const {error} = JSON.parse(reply.text);
    assert.deepEqual(Object.keys(error).sort(), ["code", "message", "param", "type"]);
    assert.equal(error.code, code);
    return error;
}

describe("the plugin's request through the relay", () => {
    const cases = [
        {name: "without flags the upstream wants a key", flags: [], env: process.env, status: 401, message: /Incorrect API key/},
        {name: "a wrong key", flags: ["--api-key-env", KEY_VARIABLE], env: {...process.env, [KEY_VARIABLE]: "sk-wrong"},
            status: 401, message: /Incorrect API key/},
        {name: "with the key only the model is unknown", flags: ["--api-key-env", KEY_VARIABLE], status: 404,
            message: /^model "code-llama" not found, try pulling it first$/},
        {name: "with key and model the temperature is too high", flags: ["--api-key-env", KEY_VARIABLE, "--model", "llama3.2"],
            status: 400, message: /got 50 instead/},
        {name: "with key, model and scale it is answered", flags: PLUGIN_FLAGS, status: 200},
    ];
    for (const {name, flags, env = WITH_KEY, status, message} of cases) {
        test(`${name}: the upstream's status and body come back unchanged`, async () => {
            const relay = await startRelay(["--upstream", upstream.url, ...flags], {env});
            const count = upstream.requests.length;
            const reply = await postPlugin(relay);
            const received = upstream.requests[count];
            assert.equal(upstream.requests.length, count + 1);
            assert.equal(reply.status, status, reply.text);
            assert.equal(reply.text, received.answered);
            assert.match(reply.type, /^application\/json/);
            const body = JSON.parse(reply.text);
            if (status === 200)
                assert.equal(body.choices[0].message.content, REPLY_TEXT);
            else
                assert.match(body.error.message, message);
        });
    }

    test("without flags the body goes upstream byte for byte, and no key", async () => {
        const relay = await startRelay(["--upstream", upstream.url], {env: process.env});
        const count = upstream.requests.length;
        await postPlugin(relay);
        const received = upstream.requests[count];
        assert.equal(received.text, PLUGIN_BODY);
        assert.equal(received.authorization, null);
    });

    test("the flags rename the model, scale the temperature, add the key and leave the rest", async () => {
        const cases = [
            {temperature: 1, scaled: 0.02},
            {temperature: 35, scaled: 0.7},
            {temperature: 50, scaled: 1},
            {temperature: 100, scaled: 2},
        ];
        const relay = await startRelay(["--upstream", `${upstream.url}/v1/`, ...PLUGIN_FLAGS]);
        for (const {temperature, scaled} of cases) {
            const sent = {...JSON.parse(PLUGIN_BODY), temperature};
            const count = upstream.requests.length;
            const reply = await call(relay, "/v1/chat/completions", {method: "POST", body: JSON.stringify(sent)});
            assert.equal(reply.status, 200, reply.text);
            const received = upstream.requests[count];
            assert.equal(received.path, "/v1/chat/completions");
            assert.equal(received.authorization, `Bearer ${KEY}`);
            assert.deepEqual(received.body, {...sent, model: "llama3.2", temperature: scaled});
        }
    });

    test("a request the relay's own checks refuse never reaches the upstream", async () => {
        const relay = await startRelay(["--upstream", upstream.url, ...PLUGIN_FLAGS]);
        const count = upstream.requests.length;
        const cases = [
            {body: "{\"messages\": [", param: null},
            {body: JSON.stringify({messages: []}), param: "messages"},
            {body: JSON.stringify({messages: [{role: "user", content: "Hi"}], temperature: -1}), param: "temperature"},
        ];
        for (const {body, param} of cases) {
            const reply = await call(relay, "/v1/chat/completions", {method: "POST", body});
            assert.equal(assertRelayError(reply, 400, null).param, param);
        }
        assert.equal(upstream.requests.length, count);
    });
});

describe("relayed streams, model lists and health", () => {
    let relay;
    before(async () => {
        relay = await startRelay(["--upstream", upstream.url, ...PLUGIN_FLAGS]);
    });

    test("a streamed answer is passed on as it arrives", async () => {
        const response = await fetch(`${relay.url}/v1/chat/completions`, {method: "POST",
            body: JSON.stringify({...JSON.parse(PLUGIN_BODY), stream: true})});
        assert.equal(response.status, 200);
        assert.equal(response.headers.get("content-type"), "text/event-stream");
        const reader = response.body.getReader();
        const decoder = new TextDecoder();
        let text = "";
        // The upstream holds back the rest until the first half has come through the relay.
        while (text.length < STREAM_FIRST.length)
            text += decoder.decode((await reader.read()).value, {stream: true});
        assert.equal(text, STREAM_FIRST);
        upstream.releaseStream();
        for (let piece = await reader.read(); !piece.done; piece = await reader.read())
            text += decoder.decode(piece.value, {stream: true});
        assert.equal(text, STREAM_FIRST + STREAM_REST);
    });

    test("the model list is the upstream's", async () => {
        const reply = await call(relay, "/v1/models");
        assert.equal(reply.status, 200);
        assert.deepEqual(JSON.parse(reply.text).data.map(({id}) => id), ["llama3.2", "slow"]);
    });

    test("health names the upstream and the status it answered GET /v1/models with", async () => {
        const cases = [{env: WITH_KEY, upstreamStatus: 200}, {env: process.env, upstreamStatus: 401}];
        for (const {env, upstreamStatus} of cases) {
            const flags = env === WITH_KEY ? ["--api-key-env", KEY_VARIABLE] : [];
            const checked = await startRelay(["--upstream", `${upstream.url}/v1`, ...flags], {env});
            const reply = await call(checked, "/health");
            assert.equal(reply.status, 200);
            assert.deepEqual(JSON.parse(reply.text), {status: "ok", upstream: upstream.url, upstream_status: upstreamStatus});
        }
    });
});

describe("upstream failures", () => {
    test("an upstream that refuses connections gives 502 naming it, for completions and health", async () => {
        const closed = `http://127.0.0.1:${await freePort()}`;
        const relay = await startRelay(["--upstream", closed, ...PLUGIN_FLAGS]);
        for (const reply of [await postPlugin(relay), await call(relay, "/health")]) {
            const error = assertRelayError(reply, 502, "upstream_unreachable");
            assert.match(error.message, new RegExp(`^The upstream ${closed} cannot be reached: ECONNREFUSED$`));
        }
    });

    test("an upstream that does not answer in time gives 504 and its request is aborted", async () => {
        const relay = await startRelay(["--upstream", upstream.url, ...PLUGIN_FLAGS, "--model", "slow",
            "--upstream-timeout", "300"]);
        const count = upstream.requests.length;
        const error = assertRelayError(await postPlugin(relay), 504, "upstream_timeout");
        assert.equal(error.message, `The upstream ${upstream.url} did not answer within 300 ms`);
        await upstream.waitFor((requests) => requests[count]?.aborted);
    });

    test("a caller that disconnects aborts the upstream request; the relay serves on", async () => {
        const relay = await startRelay(["--upstream", upstream.url, ...PLUGIN_FLAGS, "--model", "slow"]);
        const count = upstream.requests.length;
        const controller = new AbortController();
        const abandoned = fetch(`${relay.url}/v1/chat/completions`, {method: "POST", body: PLUGIN_BODY,
            signal: controller.signal});
        await upstream.waitFor((requests) => requests.length > count);
        assert.equal(upstream.requests[count].aborted, false);
        controller.abort();
        await assert.rejects(abandoned, {name: "AbortError"});
        await upstream.waitFor((requests) => requests[count].aborted);
        assert.equal((await call(relay, "/v1/models")).status, 200);
        await waitFor(() => relay.stderr().includes(`caller disconnected, its request to ${upstream.url} was aborted`));
    });
});

describe("the relay process", () => {
    test("a caller that breaks off while sending its body is dropped; the relay serves on", async () => {
        const relay = await startRelay(["--upstream", upstream.url, ...PLUGIN_FLAGS]);
        const count = upstream.requests.length;
        const socket = net.connect(relay.port, "127.0.0.1");
        await new Promise((resolve) => socket.once("connect", resolve));
        // "100 Continue" tells that the relay took up the request; then a piece of the body, then gone.
        socket.write("POST /v1/chat/completions HTTP/1.1\r\nHost: relay\r\nContent-Length: 1000\r\n" +
            "Expect: 100-continue\r\n\r\n");
        await new Promise((resolve) => socket.once("data", resolve));
        socket.write("{\"messages\"", () => socket.destroy());
        await waitFor(() => relay.stderr().includes("the request could not be read"));
        assert.equal((await postPlugin(relay)).status, 200);
        assert.equal(upstream.requests.length, count + 1);
    });


    test("relays from a copy without the npm packages, where model mode cannot load its library", async () => {
        const bare = fs.mkdtempSync(path.join(os.tmpdir(), "quiplark-relay-bare-"));
        try {
            for (const file of fs.readdirSync(path.dirname(SERVER_SCRIPT)).filter((name) => name.endsWith(".js")))
                fs.copyFileSync(path.join(path.dirname(SERVER_SCRIPT), file), path.join(bare, file));
            const script = path.join(bare, "server.js");
            const relay = await startRelay(["--upstream", upstream.url, ...PLUGIN_FLAGS], {script});
            const reply = await postPlugin(relay);
            assert.equal(reply.status, 200, reply.text);
            assert.equal(JSON.parse(reply.text).choices[0].message.content, REPLY_TEXT);
            const model = path.resolve(path.dirname(SERVER_SCRIPT), "../../../shared/models/stories260K.gguf");
            const failure = await run(process.execPath, [script, "--port", "0", "--model", model])
                .then(() => null, (error) => error);
            assert.ok(failure, "model mode must fail without node-llama-cpp");
            assert.match(failure.stderr, /Cannot find package 'node-llama-cpp'/);
        } finally {
            fs.rmSync(bare, {recursive: true, force: true});
        }
    });

    test("a command line it cannot use stops it with a message and no output", async () => {
        const up = ["--upstream", "http://127.0.0.1:9"];
        const cases = [
            {args: [...up, "--api-key-env", KEY_VARIABLE], env: process.env, error: `environment variable ${KEY_VARIABLE} is unset or empty`},
            {args: [...up, "--api-key-env", KEY_VARIABLE], env: {...process.env, [KEY_VARIABLE]: ""}, error: "is unset or empty"},
            {args: [...up, "--api-key-env", KEY_VARIABLE], env: {...process.env, [KEY_VARIABLE]: `${KEY}\nX-Other: 1`},
                error: "cannot go in an HTTP header"},
            {args: ["--upstream", `http://user:${KEY}@127.0.0.1:9`], error: "must not hold a user name or password"},
            {args: ["--upstream", `ftp://127.0.0.1:9`], error: "must be an http:// or https:// URL"},
            {args: ["--upstream", `127.0.0.1:9?key=${KEY}`], error: "must be an http:// or https:// URL"},
            {args: [...up, "--temperature-scale", "0"], error: "--temperature-scale must be a number above 0"},
            {args: [...up, "--temperature-scale=-1"], error: "--temperature-scale must be a number above 0"},
            {args: [...up, "--upstream-timeout", "0"], error: "--upstream-timeout must be an integer"},
            {args: [...up, "--threads", "2"], error: "--threads only work without --upstream"},
            {args: ["--api-key-env", KEY_VARIABLE], env: WITH_KEY, error: "--api-key-env only work with --upstream"},
        ];
        for (const {args, env = process.env, error} of cases) {
            const failure = await run(process.execPath, [SERVER_SCRIPT, "--port", "0", ...args], {env})
                .then(() => null, (failed) => failed);
            assert.ok(failure, `${args.join(" ")} must exit non-zero`);
            assert.equal(failure.stdout, "");
            assert.ok(failure.stderr.includes(error), `${args.join(" ")}: ${failure.stderr}`);
            seen.push(failure.stderr);
        }
    });

    test("the key is in no line any relay wrote and in no answer it gave", () => {
        assert.ok(relays.length >= 10 && seen.length >= 20, "the other tests of this file ran first");
        for (const text of [...seen, ...relays.flatMap((relay) => [relay.stdout(), relay.stderr()])])
            assert.ok(!text.includes(KEY), `the key leaked: ${text}`);
    });
});

describe("parseUpstream", () => {
    test("takes a base URL with or without /v1 and trailing slashes", () => {
        const cases = [
            ["http://127.0.0.1:11434", "http://127.0.0.1:11434"],
            ["http://127.0.0.1:11434/", "http://127.0.0.1:11434"],
            ["http://127.0.0.1:1234/v1", "http://127.0.0.1:1234"],
            ["http://192.168.1.20:8080/v1/", "http://192.168.1.20:8080"],
            ["https://api.example.com/v1", "https://api.example.com"],
            ["https://example.com/openai/v1", "https://example.com/openai"],
            ["HTTP://LOCALHOST:80/", "http://localhost"],
        ];
        for (const [given, base] of cases)
            assert.equal(parseUpstream(given).base, base, given);
        assert.equal(parseUpstream("https://example.com/openai/v1").origin, "https://example.com");
    });
});

