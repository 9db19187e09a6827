// HTTP helpers of the model server: JSON answers, OpenAI-style error
// bodies and a size-limited request body reader.

export const MAX_BODY_BYTES = 1024 * 1024;

// A request the server refuses, sent back as {"error": {...}} with its status.
export class RequestError extends Error {
    constructor(message, {status = 400, type = "invalid_request_error", param = null, code = null} = {}) {
        super(message);
        this.status = status;
        this.type = type;
        this.param = param;
        this.code = code;
    }
}

export function sendJson(res, status, body) {
    const text = JSON.stringify(body);
    res.writeHead(status, {"content-type": "application/json", "content-length": Buffer.byteLength(text)});
    res.end(text);
}

export const errorBody = (message, {type = "invalid_request_error", param = null, code = null} = {}) =>
    ({error: {message, type, param, code}});

export function sendError(res, status, message, details = {}) {
    sendJson(res, status, errorBody(message, details));
}

export function sendRequestError(res, error) {
    sendError(res, error.status, error.message, error);
}

export function readBody(req) {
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

export const pathOf = (req) => req.url.split("?")[0];

// One stderr line with a completion's model and temperature and whether a key came with it
// (never the key itself).
export function logRequest(what, body, authorized) {
    process.stderr.write(`model-server: ${what} model ${JSON.stringify(body.model ?? null)}, temperature ` +
        `${JSON.stringify(body.temperature ?? null)}, authorization ${authorized ? "present" : "absent"}\n`);
}

// One stderr line with a completion's length and how it ended ("stop": the model ended it;
// "length": the token limit did).
export function logAnswer(result) {
    process.stderr.write(`model-server: answered ${result.completionTokens} tokens, finish_reason ${result.finishReason}\n`);
}
