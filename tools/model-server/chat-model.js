// The language model behind the server: loads a GGUF file with node-llama-cpp's prebuilt
// CPU binary and runs one chat completion at a time on a single context sequence.
//
// Each completion starts from an empty sequence, so a reply depends only on its own
// request (and the same seed gives the same text). Prompts are counted here: the library
// would silently drop the oldest messages of a prompt that does not fit.

import path from "node:path";
import {randomInt} from "node:crypto";
import {getLlama, LlamaChat, LlamaLogLevel} from "node-llama-cpp";
import {RequestError} from "./validate.js";

const DEFAULT_TEMPERATURE = 1;
// The plugin sends its slider's 1 to 100 as it is. OpenAI's range ends at 2, and past 2 the few
// candidates node-llama-cpp's samplers keep (top-k 40, top-p 0.95, before the temperature) are
// about equally likely anyway: a temperature above 2 is served as 2.
export const MAX_TEMPERATURE = 2;
const MAX_DEFAULT_CONTEXT = 4096;
// llama.cpp reads a seed of 0xFFFFFFFF as "pick one at random", so seeds fold into [0, 2^32 - 2].
const SEED_MODULUS = 2 ** 32 - 1;

const toSamplerSeed = (seed) => ((seed % SEED_MODULUS) + SEED_MODULUS) % SEED_MODULUS;

function logToStderr(level, message) {
    process.stderr.write(`[llama ${level}] ${message.trimEnd()}\n`);
}

export class ChatModel {
    static async load({modelPath, threads, contextSize = null}) {
        const llama = await getLlama({
            gpu: false, build: "never", maxThreads: threads, progressLogs: false,
            logLevel: LlamaLogLevel.error, logger: logToStderr,
        });
        const model = await llama.loadModel({modelPath});
        const context = await model.createContext({
            threads, contextSize: contextSize ?? Math.min(model.trainContextSize, MAX_DEFAULT_CONTEXT),
        });
        return new ChatModel(llama, model, context, path.basename(modelPath));
    }

    constructor(llama, model, context, fileName) {
        this.llama = llama;
        this.model = model;
        this.context = context;
        this.fileName = fileName;
        this.sequence = context.getSequence();
        this.chat = new LlamaChat({contextSequence: this.sequence});
        this.queueTail = Promise.resolve();
    }

    get contextSize() {
        return this.context.contextSize;
    }

    // The history as the model sees it: the chat messages followed by an empty reply to fill.
    static withOpenReply(history) {
        return [...history.map((item) => item.type === "model" ? {type: "model", response: [item.text]} : item),
            {type: "model", response: []}];
    }

    // The tokens the model reads for a chat history, rendered by the model's chat wrapper.
    promptTokens(chatHistory) {
        const {contextText} = this.chat.chatWrapper.generateContextState({chatHistory});
        return contextText.tokenize(this.model.tokenizer);
    }

    countPromptTokens(chatHistory) {
        return this.promptTokens(chatHistory).length;
    }

    // Checks that prompt and reply fit the context; returns the prompt size and the reply limit.
    plan(chatHistory, requestedMaxTokens) {
        const promptTokens = this.countPromptTokens(chatHistory);
        const room = this.contextSize - promptTokens;
        if (room < 1)
            throw new RequestError(`This model's maximum context length is ${this.contextSize} tokens, ` +
                `but the messages take ${promptTokens} tokens`, {param: "messages", code: "context_length_exceeded"});
        if (requestedMaxTokens !== null && requestedMaxTokens > room)
            throw new RequestError(`This model's maximum context length is ${this.contextSize} tokens, but ` +
                `${promptTokens + requestedMaxTokens} were requested (${promptTokens} in the messages, ` +
                `${requestedMaxTokens} for the reply)`, {param: "max_tokens", code: "context_length_exceeded"});
        return {promptTokens, maxTokens: requestedMaxTokens ?? room};
    }

    // Validates the size synchronously, then queues the generation behind any running one.
    // Resolves to {text, finishReason, promptTokens, completionTokens}; rejects with the
    // signal's reason when the caller aborts, also while the request still waits its turn.
    // onText, if given, receives the reply's text piece by piece as it is generated.
    complete({history, maxTokens, temperature, seed, stop}, signal, onText = undefined) {
        const chatHistory = ChatModel.withOpenReply(history);
        const budget = this.plan(chatHistory, maxTokens);
        const job = () => {
            signal?.throwIfAborted();
            return this.generate(chatHistory, budget, {temperature, seed, stop}, signal, onText);
        };
        const result = this.queueTail.then(job, job);
        this.queueTail = result.catch(() => {});
        return result;
    }

    async generate(chatHistory, {promptTokens, maxTokens}, {temperature, seed, stop}, signal, onText) {
        await this.sequence.clearHistory();
        let completionTokens = 0;
        const {response, metadata} = await this.chat.generateResponse(chatHistory, {
            maxTokens,
            temperature: Math.min(temperature ?? DEFAULT_TEMPERATURE, MAX_TEMPERATURE),
            seed: toSamplerSeed(seed ?? randomInt(SEED_MODULUS)),
            // Small story models end a text by starting the next one rather than with an EOS.
            customStopTriggers: [...this.startTokenTrigger(), ...stop],
            signal,
            onToken: (tokens) => { completionTokens += tokens.length; },
            onTextChunk: onText,
        });
        const finishReason = metadata.stopReason === "maxTokens" ? "length" : "stop";
        return {text: response, finishReason, promptTokens, completionTokens};
    }

    startTokenTrigger() {
        const start = this.model.tokens.bos;
        return start === null ? [] : [[start]];
    }

    async dispose() {
        await this.llama.dispose();
    }
}
