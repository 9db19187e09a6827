#!/usr/bin/env node
// Local OpenAI-style chat-completion server for development and tests.
//
//   node server.js [--port PORT] [--model PATH] [--threads N] [--context N]
//
// Serves POST /v1/chat/completions (non-streaming) and GET /health on 127.0.0.1 only.
// When it listens it prints exactly one line on stdout, "listening on http://127.0.0.1:PORT",
// with the real port (so --port 0 picks a free one). Everything else goes to stderr.

import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import {randomBytes} from "node:crypto";
import {fileURLToPath} from "node:url";
import {parseArgs} from "node:util";
import {RequestError, parseChatRequest} from "./validate.js";

const HOST = "127.0.0.1";
const MAX_BODY_BYTES = 1024 * 1024;
const SCRIPT_DIR = path.dirname(fileURLToPath(import.meta.url));
// The shared folder sits beside the repository checkout: <repo>/../shared/models/.
const DEFAULT_MODEL = path.resolve(SCRIPT_DIR, "../../../shared/models/stories260K.gguf");
const USAGE = "usage: node server.js [--port PORT] [--model PATH] [--threads N] [--context N]";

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
            context: {type: "string"}, help: {type: "boolean"},
        }}));
    } catch (error) {
        fail(`${error.message}\n${USAGE}`);
    }
    if (values.help) {
        process.stdout.write(`${USAGE}\n`);
        process.exit(0);
    }
    return {
        port: integerOption(values, "port", 5001, 0, 65535),
        threads: integerOption(values, "threads", 1, 1, 256),
        contextSize: integerOption(values, "context", null, 16, 1 << 20),
        modelPath: path.resolve(values.model ?? process.env.QUIPLARK_MODEL ?? DEFAULT_MODEL),
    };
}

function sendJson(res, status, body) {
    const text = JSON.stringify(body);
    res.writeHead(status, {"content-type": "application/json", "content-length": Buffer.byteLength(text)});
    res.end(text);
}

function sendError(res, status, message, {type = "invalid_request_error", param = null, code = null} = {}) {
    sendJson(res, status, {error: {message, type, param, code}});
}

function readBody(req) {
    return new Promise((resolve, reject) => {
        const chunks = [];
        let size = 0;
        const collect = (chunk) => {
            size += chunk.length;
            if (size <= MAX_BODY_BYTES) {
                chunks.push(chunk);
                return;
            }
            // Answer at once and let the rest of the body drain unread.
            req.off("data", collect);
            req.resume();
            reject(new RequestError(`The request body exceeds ${MAX_BODY_BYTES} bytes`, {status: 413}));
        };
        req.on("data", collect);
        req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
        req.on("error", reject);
    });
}

function completionBody(result, modelName) {
    return {
        id: `chatcmpl-${randomBytes(12).toString("hex")}`,
        object: "chat.completion",
        created: Math.floor(Date.now() / 1000),
        model: modelName,
        choices: [{
            index: 0,
            message: {role: "assistant", content: result.text},
            finish_reason: result.finishReason,
        }],
        usage: {
            prompt_tokens: result.promptTokens,
            completion_tokens: result.completionTokens,
            total_tokens: result.promptTokens + result.completionTokens,
        },
    };
}

async function handleCompletion(chatModel, req, res) {
    const controller = new AbortController();
    // A client that goes away before its answer stops its generation (or its place in the queue).
    res.on("close", () => {
        if (!res.writableFinished)
            controller.abort(new Error("client disconnected"));
    });
    try {
        const request = parseChatRequest(await readBody(req));
        const result = await chatModel.complete(request, controller.signal);
        sendJson(res, 200, completionBody(result, request.model ?? chatModel.fileName));
    } catch (error) {
        if (controller.signal.aborted) {
            process.stderr.write("model-server: client disconnected, its completion was dropped\n");
            return;
        }
        if (error instanceof RequestError) {
            sendError(res, error.status, error.message, {param: error.param, code: error.code});
            return;
        }
        process.stderr.write(`model-server: completion failed: ${error.stack ?? error}\n`);
        sendError(res, 500, `The completion failed: ${error.message}`, {type: "server_error"});
    }
}

function route(chatModel, req, res) {
    const pathname = req.url.split("?")[0];
    if (pathname === "/health" && (req.method === "GET" || req.method === "HEAD"))
        return sendJson(res, 200, {status: "ok", model: chatModel.fileName, context_size: chatModel.contextSize});
    if (pathname === "/v1/chat/completions" && req.method === "POST")
        return handleCompletion(chatModel, req, res);
    if (pathname === "/v1/chat/completions" || pathname === "/health")
        return sendError(res, 405, `Method ${req.method} is not allowed on ${pathname}`);
    return sendError(res, 404, `Invalid URL (${req.method} ${pathname})`, {code: "unknown_url"});
}

async function main() {
    const options = parseCommandLine(process.argv.slice(2));
    if (!fs.existsSync(options.modelPath))
        fail(`model file not found: ${options.modelPath} (name one with --model PATH or QUIPLARK_MODEL)`);
    let chatModel;
    try {
        // Imported only now, so a bad command line fails without loading the native library.
        const {ChatModel} = await import("./chat-model.js");
        chatModel = await ChatModel.load(options);
    } catch (error) {
        fail(`cannot load ${options.modelPath}: ${error.message}`, 1);
    }
    const server = http.createServer((req, res) => route(chatModel, req, res));
    server.on("error", (error) => fail(`cannot listen on ${HOST}:${options.port}: ${error.message}`, 1));
    server.listen(options.port, HOST, () => {
        process.stdout.write(`listening on http://${HOST}:${server.address().port}\n`);
    });
    const shutdown = async () => {
        server.close();
        server.closeAllConnections();
        await chatModel.dispose();
        process.exit(0);
    };
    process.once("SIGTERM", shutdown);
    process.once("SIGINT", shutdown);
}

main();
