#!/usr/bin/env node
// Local OpenAI-style chat-completion server for development and tests.
//
//   node server.js [--port PORT] [--model PATH] [--threads N] [--context N] [--log-requests]
//
// Serves POST /v1/chat/completions (plain or streamed), GET /v1/models and GET /health
// from a GGUF model, on 127.0.0.1 only. (The relay to other servers is quiplark-relay,
// relay/ at the repository root.) When the server listens it prints exactly one line on
// stdout, "listening on http://127.0.0.1:PORT", with the real port (so --port 0 picks a
// free one). Everything else goes to stderr.

import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import {randomBytes} from "node:crypto";
import {parseArgs} from "node:util";
import {RequestError, errorBody, logAnswer, logRequest, pathOf, readBody, sendError, sendJson, sendRequestError} from "./http-io.js";
import {BUNDLED_MODEL} from "./models.js";
import {parseChatRequest} from "./validate.js";

const HOST = "127.0.0.1";
const USAGE = "usage: node server.js [--port PORT] [--model PATH] [--threads N] [--context N] [--log-requests]";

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

function parseCommandLine(argv) {
    let values;
    try {
        ({values} = parseArgs({args: argv, options: {
            port: {type: "string"}, model: {type: "string"}, threads: {type: "string"},
            context: {type: "string"}, "log-requests": {type: "boolean"}, help: {type: "boolean"},
        }}));
    } catch (error) {
        fail(`${error.message}\n${USAGE}`);
    }
    if (values.help) {
        process.stdout.write(`${USAGE}\n`);
        process.exit(0);
    }
    return {port: integerOption(values, "port", 5001, 0, 65535), logRequests: values["log-requests"] === true,
        threads: integerOption(values, "threads", 1, 1, 256),
        contextSize: integerOption(values, "context", null, 16, 1 << 20),
        modelPath: path.resolve(values.model ?? process.env.QUIPLARK_MODEL ?? BUNDLED_MODEL)};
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
async function streamCompletion(chatModel, request, res, signal, options) {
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
    if (options.logRequests)
        logAnswer(result);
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
            return await streamCompletion(chatModel, request, res, controller.signal, options);
        const result = await chatModel.complete(request, controller.signal);
        if (options.logRequests)
            logAnswer(result);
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
        // Imported only now: a bad command line never loads the native library.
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
    const chatModel = await loadModel(options);
    const handler = (req, res) => route(chatModel, options, req, res);
    const dispose = () => chatModel.dispose();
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
