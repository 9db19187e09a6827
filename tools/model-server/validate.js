// Request validation for POST /v1/chat/completions.
//
// Turns a parsed JSON body into the plain options the generator needs, or throws a
// RequestError that the HTTP layer sends back as an OpenAI-style error body. Fields the
// server does not use (top_p, user, ...) are ignored, as OpenAI-compatible servers do.

import {RequestError} from "./http-io.js";

export {RequestError};

const ROLE_TO_HISTORY_TYPE = {system: "system", developer: "system", user: "user", assistant: "model"};

const isPlainObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const isAbsent = (value) => value === undefined || value === null;

// Message content is a string or an array of {type: "text", text} parts; an assistant
// message may carry null content.
function messageText(message, index) {
    const param = `messages[${index}].content`;
    const {content} = message;
    if (typeof content === "string")
        return content;
    if (content === null && message.role === "assistant")
        return "";
    if (Array.isArray(content)) {
        return content.map((part, partIndex) => {
            if (!isPlainObject(part) || part.type !== "text" || typeof part.text !== "string")
                throw new RequestError(`${param}[${partIndex}] must be a text part {"type": "text", "text": string}`, {param});
            return part.text;
        }).join("");
    }
    throw new RequestError(`${param} must be a string or an array of text parts`, {param});
}

function parseMessages(messages) {
    if (!Array.isArray(messages))
        throw new RequestError("'messages' must be an array of chat messages", {param: "messages"});
    if (messages.length === 0)
        throw new RequestError("'messages' must hold at least one message", {param: "messages"});
    return messages.map((message, index) => {
        if (!isPlainObject(message))
            throw new RequestError(`messages[${index}] must be an object`, {param: `messages[${index}]`});
        const type = ROLE_TO_HISTORY_TYPE[message.role];
        if (type === undefined)
            throw new RequestError(`messages[${index}].role must be one of "system", "developer", "user", "assistant"`,
                {param: `messages[${index}].role`});
        return {type, text: messageText(message, index)};
    });
}

function parseMaxTokens(body) {
    const name = isAbsent(body.max_tokens) ? "max_completion_tokens" : "max_tokens";
    const value = body[name];
    if (isAbsent(value))
        return null;
    if (!Number.isInteger(value) || value < 1)
        throw new RequestError(`'${name}' must be an integer of at least 1`, {param: name});
    return value;
}

function parseTemperature(value) {
    if (isAbsent(value))
        return null;
    if (typeof value !== "number" || !Number.isFinite(value) || value < 0)
        throw new RequestError("'temperature' must be a number of at least 0", {param: "temperature"});
    return value;
}

function parseSeed(value) {
    if (isAbsent(value))
        return null;
    if (!Number.isInteger(value))
        throw new RequestError("'seed' must be an integer", {param: "seed"});
    return value;
}

function parseStop(value) {
    if (isAbsent(value))
        return [];
    const stops = typeof value === "string" ? [value] : value;
    if (!Array.isArray(stops) || !stops.every((stop) => typeof stop === "string"))
        throw new RequestError("'stop' must be a string or an array of strings", {param: "stop"});
    return stops.filter((stop) => stop.length > 0);
}

function rejectUnsupported(body) {
    if (!isAbsent(body.stream) && typeof body.stream !== "boolean")
        throw new RequestError("'stream' must be a boolean", {param: "stream"});
    if (!isAbsent(body.n) && body.n !== 1)
        throw new RequestError("Only one choice per request is supported ('n' must be 1)", {param: "n"});
    if (!isAbsent(body.model) && typeof body.model !== "string")
        throw new RequestError("'model' must be a string", {param: "model"});
}

// How deep arrays and objects may nest in a request body, as quiplark-relay bounds it: far
// above any real request; what works on a body nested tens of thousands deep may recurse
// once per level.
export const MAX_JSON_NESTING = 256;

// True when some "[" or "{" outside a string lies more than `bound` levels deep: a scan of
// the text, before it is parsed.
function nestsDeeperThan(text, bound) {
    let depth = 0;
    let inString = false;
    for (let i = 0; i < text.length; i++) {
        const c = text[i];
        if (inString) {
            if (c === "\\") i++;
            else if (c === '"') inString = false;
        } else if (c === '"') {
            inString = true;
        } else if (c === "[" || c === "{") {
            if (++depth > bound) return true;
        } else if ((c === "]" || c === "}") && depth > 0) {
            depth--;
        }
    }
    return false;
}

// Parses the raw request text. Returns {history, maxTokens, temperature, seed, stop, model,
// stream, body}; absent optional fields come back as null so the caller applies its own
// defaults, and body is the parsed JSON object as it came.
export function parseChatRequest(text) {
    if (nestsDeeperThan(text, MAX_JSON_NESTING))
        throw new RequestError(`The request body nests arrays and objects deeper than ${MAX_JSON_NESTING} levels`);
    let body;
    try {
        body = JSON.parse(text);
    } catch (error) {
        throw new RequestError(`The request body is not valid JSON: ${error.message}`);
    }
    if (!isPlainObject(body))
        throw new RequestError("The request body must be a JSON object");
    rejectUnsupported(body);
    return {
        history: parseMessages(body.messages),
        maxTokens: parseMaxTokens(body),
        temperature: parseTemperature(body.temperature),
        seed: parseSeed(body.seed),
        stop: parseStop(body.stop),
        model: isAbsent(body.model) || body.model === "" ? null : body.model,
        stream: body.stream === true,
        body,
    };
}
