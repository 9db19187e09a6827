// A small OpenAI-compatible server for the relay tests, answering as the real ones do:
// 401 without the right bearer key (when it has one), 404 "model ... not found, try
// pulling it first" for a model it does not have, 400 for a temperature above 2, and an
// answer that never comes for the model "slow". It records every request it gets, the
// exact text it answered, and whether the caller went away before the answer ended.

import {EventEmitter} from "node:events";
import http from "node:http";

export const MODELS = ["llama3.2", "slow"];
export const REPLY_TEXT = "Nice shot, Ada!";

const json = (status, body) => ({status, type: "application/json", text: JSON.stringify(body)});
const apiError = (status, message, {type = "invalid_request_error", param = null, code = null} = {}) =>
    json(status, {error: {message, type, param, code}});

function completion(body) {
    return json(200, {
        id: "chatcmpl-upstream", object: "chat.completion", created: 1700000000, model: body.model,
        choices: [{index: 0, message: {role: "assistant", content: REPLY_TEXT}, finish_reason: "stop"}],
        usage: {prompt_tokens: 30, completion_tokens: 5, total_tokens: 35},
    });
}

const chunk = (delta, finishReason = null) => `data: ${JSON.stringify({id: "chatcmpl-upstream",
    object: "chat.completion.chunk", created: 1700000000, model: "llama3.2",
    choices: [{index: 0, delta, finish_reason: finishReason}]})}\n\n`;

// The two halves of a streamed answer: the second goes out only when the test releases it.
export const STREAM_FIRST = chunk({role: "assistant", content: ""}) + chunk({content: "Nice "});
export const STREAM_REST = chunk({content: "shot!"}) + chunk({}, "stop") + "data: [DONE]\n\n";

// Resolves to {url, requests, releaseStream(), waitFor(predicate), close()}. key: the bearer key it
// wants, or null for none.
export async function startFakeUpstream({key = null} = {}) {
    const requests = [];
    const events = new EventEmitter();
    let release;
    const releasedStream = new Promise((resolve) => { release = resolve; });

    const answer = (req, text) => {
        if (key !== null && req.headers.authorization !== `Bearer ${key}`)
            return apiError(401, "Incorrect API key provided.", {code: "invalid_api_key"});
        if (req.method === "GET" && req.url === "/v1/models")
            return json(200, {object: "list", data: MODELS.map((id) => ({id, object: "model", created: 1700000000, owned_by: "library"}))});
        if (req.method !== "POST" || req.url !== "/v1/chat/completions")
            return apiError(404, `404 page not found`);
        const body = JSON.parse(text);
        if (!MODELS.includes(body.model))
            return apiError(404, `model "${body.model}" not found, try pulling it first`, {type: "api_error"});
        if (typeof body.temperature === "number" && body.temperature > 2)
            return apiError(400, `Invalid 'temperature': decimal above maximum value. Expected a value <= 2, ` +
                `but got ${body.temperature} instead.`, {param: "temperature", code: "decimal_above_max_value"});
        if (body.model === "slow")
            return null;
        if (body.stream === true)
            return {status: 200, type: "text/event-stream", stream: true};
        return completion(body);
    };

    const server = http.createServer((req, res) => {
        const chunks = [];
        req.on("data", (piece) => chunks.push(piece));
        req.on("end", async () => {
            const record = {method: req.method, path: req.url, authorization: req.headers.authorization ?? null,
                text: Buffer.concat(chunks).toString("utf8"), answered: null, aborted: false};
            record.body = record.text === "" ? null : JSON.parse(record.text);
            requests.push(record);
            res.on("close", () => {
                record.aborted = !res.writableFinished;
                events.emit("change");
            });
            events.emit("change");
            const reply = answer(req, record.text);
            if (reply === null)
                return;  // the slow model: no answer until the caller gives up
            res.writeHead(reply.status, {"content-type": reply.type});
            if (reply.stream) {
                res.write(STREAM_FIRST);
                await releasedStream;
                res.end(STREAM_REST);
                return;
            }
            record.answered = reply.text;
            res.end(reply.text);
        });
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));

    return {
        url: `http://127.0.0.1:${server.address().port}`,
        requests,
        releaseStream: () => release(),
        // Resolves once predicate(requests) holds; checked on every request and every closed
        // answer. Rejects after limitMs, a bound against a hang only.
        waitFor: (predicate, limitMs = 10000) => new Promise((resolve, reject) => {
            const timer = setTimeout(() => {
                events.off("change", check);
                reject(new Error("the upstream did not see what was awaited"));
            }, limitMs);
            const check = () => {
                if (!predicate(requests))
                    return;
                clearTimeout(timer);
                events.off("change", check);
                resolve();
            };
            events.on("change", check);
            check();
        }),
        close: () => new Promise((resolve) => {
            server.closeAllConnections();
            server.close(resolve);
        }),
    };
}
