#!/usr/bin/env node
// Local OpenAI-style chat-completion server for development and tests.
//
//   node server.js [--port PORT] [--model PATH] [--threads N] [--context N] [--log-requests]
//   node server.js [--port PORT] --upstream URL [--model NAME] [--api-key-env VAR]
//                  [--temperature-scale F] [--upstream-timeout MS] [--log-requests]
//
// Model mode serves POST /v1/chat/completions (plain or streamed), GET /v1/models and
// GET /health from a GGUF model; relay mode checks each completion the same way and sends
// it on to another OpenAI-compatible server (relay.js), without loading the model library.
// Both listen on 127.0.0.1 only. When the server listens it prints exactly one line on
// stdout, "listening on http://127.0.0.1:PORT", with the real port (so --port 0 picks a
// free one). Everything else goes to stderr.

import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import {randomBytes} from "node:crypto";
import {fileURLToPath} from "node:url";
import {parseArgs} from "node:util";
import {RequestError, errorBody, logRequest, pathOf, readBody, sendError, sendJson, sendRequestError} from "./http-io.js";
import {DEFAULT_UPSTREAM_TIMEOUT_MS, Relay, parseUpstream} from "./relay.js";
import {parseChatRequest} from "./validate.js";

const HOST = "127.0.0.1";
const SCRIPT_DIR = path.dirname(fileURLToPath(import.meta.url));
// The shared folder sits beside the repository checkout: <repo>/../shared/models/.
const DEFAULT_MODEL = path.resolve(SCRIPT_DIR, "../../../shared/models/stories260K.gguf");
const USAGE = `usage: node server.js [--port PORT] [--model PATH] [--threads N] [--context N] [--log-requests]
       node server.js [--port PORT] --upstream URL [--model NAME] [--api-key-env VAR]
                      [--temperature-scale F] [--upstream-timeout MS] [--log-requests]`;
const MODEL_ONLY = ["threads", "context"];
const RELAY_ONLY = ["api-key-env", "temperature-scale", "upstream-timeout"];

function fail(message, exitCode = 2) {
    process.stderr.write(`model-server: ${message}\n`);
    process.exit(exitCode);
}

function integerOption(values, name, fallback, min, max) {
    if (values[name] === undefined)
        return fallback;
    const text = values[name];
    const value = Number(text);
    if (!/^\d+$/.test(text) || value < min || value > max)
        fail(`--${name} must be an integer from ${min} to ${max}, got "${text}"\n${USAGE}`);
    return value;
}

function scaleOption(text) {
    if (text === undefined)
        return null;
    const value = Number(text);
    if (!/^(\d+\.?\d*|\.\d+)$/.test(text) || !(value > 0))
        fail(`--temperature-scale must be a number above 0, such as 0.02, got "${text}"\n${USAGE}`);
    return value;
}

// The key from the environment variable --api-key-env names; the key itself is never shown.
function apiKeyOption(variable) {
    if (variable === undefined)
        return null;
    const key = (process.env[variable] ?? "").trim();
    if (key === "")
        fail(`--api-key-env ${variable}: the environment variable ${variable} is unset or empty; ` +
            `set it to the upstream's key first`);
    if (!/^[\x21-\x7e]+$/.test(key))
        fail(`--api-key-env ${variable}: the key in ${variable} holds spaces, line breaks or non-ASCII ` +
            `characters, which cannot go in an HTTP header`);
    return key;
}

function parseCommandLine(argv) {
    let values;
    try {
        ({values} = parseArgs({args: argv, options: {
            port: {type: "string"}, model: {type: "string"}, threads: {type: "string"},
            context: {type: "string"}, upstream: {type: "string"}, "api-key-env": {type: "string"},
            "temperature-scale": {type: "string"}, "upstream-timeout": {type: "string"},
            "log-requests": {type: "boolean"}, help: {type: "boolean"},
        }}));
    } catch (error) {
        fail(`${error.message}\n${USAGE}`);
    }
    if (values.help) {
        process.stdout.write(`${USAGE}\n`);
        process.exit(0);
    }
    const common = {port: integerOption(values, "port", 5001, 0, 65535), logRequests: values["log-requests"] === true};
    const misplaced = (names) => names.filter((name) => values[name] !== undefined).map((name) => `--${name}`);
    if (values.upstream === undefined) {
        if (misplaced(RELAY_ONLY).length > 0)
            fail(`${misplaced(RELAY_ONLY).join(", ")} only work with --upstream URL\n${USAGE}`);
        return {...common, threads: integerOption(values, "threads", 1, 1, 256),
            contextSize: integerOption(values, "context", null, 16, 1 << 20),
            modelPath: path.resolve(values.model ?? process.env.QUIPLARK_MODEL ?? DEFAULT_MODEL)};
    }
    if (misplaced(MODEL_ONLY).length > 0)
        fail(`${misplaced(MODEL_ONLY).join(", ")} only work without --upstream (in model mode)\n${USAGE}`);
    let upstream;
    try {
        upstream = parseUpstream(values.upstream);
    } catch (error) {
        fail(`${error.message}\n${USAGE}`);
    }
    return {...common, relay: {
        upstream, model: values.model ?? null, apiKey: apiKeyOption(values["api-key-env"]),
        temperatureScale: scaleOption(values["temperature-scale"]),
        timeoutMs: integerOption(values, "upstream-timeout", DEFAULT_UPSTREAM_TIMEOUT_MS, 1, 2 ** 31 - 1),
        logRequests: common.logRequests,
    }};
}

const completionId = () => `chatcmpl-${randomBytes(12).toString("hex")}`;
const now = () => Math.floor(Date.now() / 1000);

function usageOf(result) {
    return {
        prompt_tokens: result.promptTokens,
        completion_tokens: result.completionTokens,
        total_tokens: result.promptTokens + result.completionTokens,
    };
}

function completionBody(result, modelName) {
    return {
        id: completionId(),
        object: "chat.completion",
        created: now(),
        model: modelName,
        choices: [{
            index: 0,
            message: {role: "assistant", content: result.text},
            finish_reason: result.finishReason,
        }],
        usage: usageOf(result),
    };
}

// A streamed completion as server-sent events: a chunk naming the role, the text as it is
// generated, a last chunk with the finish reason (and, when asked, one with the usage),
// then [DONE]. Headers go out once the prompt is known to fit.
async function streamCompletion(chatModel, request, res, signal) {
    const head = {id: completionId(), object: "chat.completion.chunk", created: now(),
        model: request.model ?? chatModel.fileName};
    const send = (fields) => res.write(`data: ${JSON.stringify({...head, ...fields})}\n\n`);
    const choice = (delta, finishReason = null) => ({choices: [{index: 0, delta, finish_reason: finishReason}]});
    const done = chatModel.complete(request, signal, (text) => {
        if (text !== "")
            send(choice({content: text}));
    });
    res.writeHead(200, {"content-type": "text/event-stream", "cache-control": "no-cache"});
    send(choice({role: "assistant", content: ""}));
    const result = await done;
    send(choice({}, result.finishReason));
    if (request.body.stream_options?.include_usage === true)
        send({choices: [], usage: usageOf(result)});
    res.end("data: [DONE]\n\n");
}

async function handleCompletion(chatModel, options, req, res) {
    const controller = new AbortController();
    // A client that goes away before its answer stops its generation (or its place in the queue).
    res.on("close", () => {
        if (!res.writableFinished)
            controller.abort(new Error("client disconnected"));
    });
    try {
        const request = parseChatRequest(await readBody(req));
        if (options.logRequests)
            logRequest("received", request.body, req.headers.authorization !== undefined);
        if (request.stream)
            return await streamCompletion(chatModel, request, res, controller.signal);
        const result = await chatModel.complete(request, controller.signal);
        sendJson(res, 200, completionBody(result, request.model ?? chatModel.fileName));
    } catch (error) {
        if (controller.signal.aborted) {
            process.stderr.write("model-server: client disconnected, its completion was dropped\n");
            return;
        }
        const known = error instanceof RequestError;
        if (!known)
            process.stderr.write(`model-server: completion failed: ${error.stack ?? error}\n`);
        const failure = known ? error
            : new RequestError(`The completion failed: ${error.message}`, {status: 500, type: "server_error"});
        if (!res.headersSent)
            return sendRequestError(res, failure);
        // A stream already under way ends with an error event.
        res.end(`data: ${JSON.stringify(errorBody(failure.message, failure))}\n\n`);
    }
}

function modelEntry(chatModel) {
    return {id: chatModel.fileName, object: "model", created: chatModel.created, owned_by: "local"};
}

function route(chatModel, options, req, res) {
    const pathname = pathOf(req);
    const readOnly = req.method === "GET" || req.method === "HEAD";
    if (pathname === "/health" && readOnly)
        return sendJson(res, 200, {status: "ok", model: chatModel.fileName, context_size: chatModel.contextSize});
    if (pathname === "/v1/chat/completions" && req.method === "POST")
        return handleCompletion(chatModel, options, req, res);
    if (pathname === "/v1/models" && readOnly)
        return sendJson(res, 200, {object: "list", data: [modelEntry(chatModel)]});
    if (pathname.startsWith("/v1/models/") && readOnly) {
        const id = decodeURIComponent(pathname.slice("/v1/models/".length));
        if (id === chatModel.fileName)
            return sendJson(res, 200, modelEntry(chatModel));
        return sendError(res, 404, `The model '${id}' does not exist`, {param: "model", code: "model_not_found"});
    }
    if (pathname === "/v1/chat/completions" || pathname === "/health" || pathname === "/v1/models")
        return sendError(res, 405, `Method ${req.method} is not allowed on ${pathname}`);
    return sendError(res, 404, `Invalid URL (${req.method} ${pathname})`, {code: "unknown_url"});
}

async function loadModel(options) {
    if (!fs.existsSync(options.modelPath))
        fail(`model file not found: ${options.modelPath} (name one with --model PATH or QUIPLARK_MODEL)`);
    try {
        // Imported only in model mode and only now: a bad command line and relay mode never
        // load the native library (relay mode runs without the npm packages installed).
        const {ChatModel} = await import("./chat-model.js");
        const chatModel = await ChatModel.load(options);
        chatModel.created = Math.floor(fs.statSync(options.modelPath).mtimeMs / 1000);
        return chatModel;
    } catch (error) {
        fail(`cannot load ${options.modelPath}: ${error.message}`, 1);
    }
}

async function main() {
    const options = parseCommandLine(process.argv.slice(2));
    let handler;
    let dispose = async () => {};
    if (options.relay) {
        const relay = new Relay(options.relay);
        handler = (req, res) => relay.route(req, res);
    } else {
        const chatModel = await loadModel(options);
        handler = (req, res) => route(chatModel, options, req, res);
        dispose = () => chatModel.dispose();
    }
    const server = http.createServer(handler);
    server.on("error", (error) => fail(`cannot listen on ${HOST}:${options.port}: ${error.message}`, 1));
    server.listen(options.port, HOST, () => {
        process.stdout.write(`listening on http://${HOST}:${server.address().port}\n`);
    });
    const shutdown = async () => {
        server.close();
        server.closeAllConnections();
        await dispose();
        process.exit(0);
    };
    process.once("SIGTERM", shutdown);
    process.once("SIGINT", shutdown);
}

main();
