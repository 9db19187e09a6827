// Relay mode: the same HTTP face as the model server, with every chat completion checked
// as in model mode and then sent on to another OpenAI-compatible server (the upstream).
// Only Node's own modules are used here, so a relay runs with plain Node 20 from a
// checkout without npm packages, on any platform.
//
// The upstream's answer (status, content-type, body) comes back as it arrives; a streamed
// answer is passed on piece by piece. The relay may rename the model, scale the
// temperature and add a bearer key; the key is never logged and never put in an error.

import {RequestError, logRequest, pathOf, readBody, sendError, sendJson, sendRequestError} from "./http-io.js";
import {parseChatRequest} from "./validate.js";

export const DEFAULT_UPSTREAM_TIMEOUT_MS = 60000;

// The base URL of --upstream: http(s)://HOST[:PORT][/PREFIX], with a trailing "/v1" or
// slash dropped so that BASE/v1/chat/completions is the completion endpoint. Throws an
// Error whose message never repeats the text (it could hold a password).
export function parseUpstream(text) {
    let url;
    try {
        url = new URL(text);
    } catch {
        throw new Error("--upstream must be an http:// or https:// URL, such as http://127.0.0.1:11434");
    }
    if (url.protocol !== "http:" && url.protocol !== "https:")
        throw new Error("--upstream must be an http:// or https:// URL, such as http://127.0.0.1:11434");
    if (url.username || url.password)
        throw new Error("--upstream must not hold a user name or password: put the key in an environment " +
            "variable and name it with --api-key-env VAR");
    if (url.search || url.hash)
        throw new Error("--upstream must not hold a query or fragment");
    const prefix = url.pathname.replace(/\/+$/, "").replace(/\/v1$/, "");
    return {origin: url.origin, base: `${url.origin}${prefix}`};
}

// A temperature scaled and rounded to 12 significant digits, so 0.02 * 35 reads 0.7, not 0.7000000000000001.
const scaled = (temperature, scale) => Number((temperature * scale).toPrecision(12));

const TIMED_OUT = new Error("upstream timed out");
const CALLER_GONE = new Error("caller disconnected");

export class Relay {
    // upstream: parseUpstream's result; model: a name or null; apiKey: the key or null;
    // temperatureScale: a factor or null; timeoutMs: the longest wait for the upstream's
    // answer to begin and between two of its pieces; logRequests: one stderr line per completion.
    constructor({upstream, model = null, apiKey = null, temperatureScale = null,
        timeoutMs = DEFAULT_UPSTREAM_TIMEOUT_MS, logRequests = false}) {
        this.upstream = upstream;
        this.model = model;
        this.apiKey = apiKey;
        this.temperatureScale = temperatureScale;
        this.timeoutMs = timeoutMs;
        this.logRequests = logRequests;
    }

    route(req, res) {
        const pathname = pathOf(req);
        const readOnly = req.method === "GET" || req.method === "HEAD";
        if (pathname === "/health" && readOnly)
            return this.health(res);
        if (pathname === "/v1/chat/completions" && req.method === "POST")
            return this.completion(req, res);
        if ((pathname === "/v1/models" || pathname.startsWith("/v1/models/")) && req.method === "GET")
            return this.forward(res, "GET", pathname, null);
        if (pathname === "/v1/chat/completions" || pathname === "/health" || pathname === "/v1/models")
            return sendError(res, 405, `Method ${req.method} is not allowed on ${pathname}`);
        return sendError(res, 404, `Invalid URL (${req.method} ${pathname})`, {code: "unknown_url"});
    }

    async completion(req, res) {
        let text;
        let request;
        try {
            text = await readBody(req);
            request = parseChatRequest(text);
        } catch (error) {
            if (error instanceof RequestError)
                return sendRequestError(res, error);
            // The caller broke off its request while sending it: nobody is left to answer.
            process.stderr.write(`model-server: the request could not be read: ${error.message}\n`);
            return res.destroy();
        }
        const body = this.upstreamBody(text, request.body);
        if (this.logRequests)
            logRequest("relayed", JSON.parse(body), this.apiKey !== null);
        return this.forward(res, "POST", "/v1/chat/completions", body);
    }

    // The body as it came, unless a flag asks to rename the model or scale the temperature.
    upstreamBody(text, body) {
        if (this.model === null && this.temperatureScale === null)
            return text;
        const rewritten = {...body};
        if (this.model !== null)
            rewritten.model = this.model;
        if (this.temperatureScale !== null && typeof body.temperature === "number")
            rewritten.temperature = scaled(body.temperature, this.temperatureScale);
        return JSON.stringify(rewritten);
    }

    headers(body) {
        const headers = {accept: "application/json, text/event-stream"};
        if (body !== null)
            headers["content-type"] = "application/json";
        if (this.apiKey !== null)
            headers.authorization = `Bearer ${this.apiKey}`;
        return headers;
    }

    // Sends one request upstream and passes its answer back. The caller leaving aborts the
    // upstream request; a silent upstream gives 504, an unreachable one 502.
    async forward(res, method, urlPath, body) {
        const controller = new AbortController();
        res.on("close", () => {
            if (!res.writableFinished)
                controller.abort(CALLER_GONE);
        });
        let timer;
        const arm = () => {
            clearTimeout(timer);
            timer = setTimeout(() => controller.abort(TIMED_OUT), this.timeoutMs);
        };
        arm();
        try {
            const response = await fetch(`${this.upstream.base}${urlPath}`,
                {method, headers: this.headers(body), body, signal: controller.signal});
            arm();
            res.writeHead(response.status, {"content-type": response.headers.get("content-type") ?? "application/json"});
            res.flushHeaders();
            if (response.body !== null) {
                for await (const piece of response.body) {
                    arm();
                    if (!res.write(piece))
                        await new Promise((resolve) => { res.once("drain", resolve); res.once("close", resolve); });
                }
            }
            res.end();
        } catch (error) {
            this.failed(res, controller.signal, error);
        } finally {
            clearTimeout(timer);
        }
    }

    failed(res, signal, error) {
        const {origin} = this.upstream;
        if (signal.reason === CALLER_GONE) {
            process.stderr.write(`model-server: caller disconnected, its request to ${origin} was aborted\n`);
            return;
        }
        const timedOut = signal.reason === TIMED_OUT;
        if (res.headersSent) {
            // The answer had begun: all that can be done is to cut it off.
            process.stderr.write(`model-server: the answer from ${origin} broke off: ` +
                `${timedOut ? `nothing for ${this.timeoutMs} ms` : this.redact(reasonOf(error))}\n`);
            res.destroy();
            return;
        }
        if (timedOut) {
            const message = `The upstream ${origin} did not answer within ${this.timeoutMs} ms`;
            process.stderr.write(`model-server: ${message}\n`);
            return sendError(res, 504, message, {type: "server_error", code: "upstream_timeout"});
        }
        const message = `The upstream ${origin} cannot be reached: ${this.redact(reasonOf(error))}`;
        process.stderr.write(`model-server: ${message}\n`);
        return sendError(res, 502, message, {type: "server_error", code: "upstream_unreachable"});
    }

    // GET BASE/v1/models tells whether the upstream answers; any HTTP status counts as an
    // answer and is reported, since a server that wants a key still answers.
    async health(res) {
        const {base, origin} = this.upstream;
        try {
            const response = await fetch(`${base}/v1/models`,
                {headers: this.headers(null), signal: AbortSignal.timeout(this.timeoutMs)});
            await response.body?.cancel();
            sendJson(res, 200, {status: "ok", upstream: base, upstream_status: response.status});
        } catch (error) {
            const timedOut = error?.name === "TimeoutError";
            const message = timedOut ? `The upstream ${origin} did not answer within ${this.timeoutMs} ms`
                : `The upstream ${origin} cannot be reached: ${this.redact(reasonOf(error))}`;
            sendError(res, timedOut ? 504 : 502, message,
                {type: "server_error", code: timedOut ? "upstream_timeout" : "upstream_unreachable"});
        }
    }

    // Error texts come from the network library; the key must never travel in one.
    redact(text) {
        return this.apiKey === null ? text : text.split(this.apiKey).join("[key]");
    }
}

// The lowest-level reason of a failed fetch: "ECONNREFUSED", "ENOTFOUND", a TLS error, ...
function reasonOf(error) {
    const cause = error?.cause;
    return String(cause?.code ?? cause?.message ?? error?.message ?? error);
}

