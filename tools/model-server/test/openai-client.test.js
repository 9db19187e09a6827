// The official openai client against the model server with its bundled model: plain and
// streamed completions agree, and the model list reads.

import assert from "node:assert/strict";
import {after, before, describe, test} from "node:test";
import OpenAI from "openai";
import path from "node:path";
import {launchServer} from "../launch.js";
import {BUNDLED_MODEL} from "../models.js";

const BUNDLED_FILE = path.basename(BUNDLED_MODEL);

let model;

before(async () => {
    model = await launchServer(["--threads", "1"]);
});

after(async () => {
    await model?.stop();
});

const request = {
    model: "code-llama",
    messages: [
        {role: "system", content: "Respond to the human player with brief messages no more than 12 words long."},
        {role: "user", content: "Your human opponent scored a goal!"},
    ],
    max_tokens: 40,
    temperature: 1,
    seed: 12,
};

for (const [name, url] of [["the model server", () => model.url]]) {
    describe(`openai client with ${name}`, () => {
        const client = () => new OpenAI({baseURL: `${url()}/v1`, apiKey: "not-needed", maxRetries: 0});

        test("chat.completions.create, plain and streamed, gives the same text for one seed", async () => {
            const plain = await client().chat.completions.create(request);
            assert.equal(plain.object, "chat.completion");
            assert.equal(plain.model, "code-llama");
            const text = plain.choices[0].message.content;
            assert.ok(text.length > 0);

            const stream = await client().chat.completions.create({...request, stream: true});
            const chunks = [];
            for await (const chunk of stream)
                chunks.push(chunk);
            assert.ok(chunks.every((chunk) => chunk.object === "chat.completion.chunk" && chunk.model === "code-llama"));
            assert.equal(chunks[0].choices[0].delta.role, "assistant");
            assert.equal(chunks.at(-1).choices[0].finish_reason, plain.choices[0].finish_reason);
            assert.equal(chunks.map((chunk) => chunk.choices[0].delta.content ?? "").join(""), text);
        });

        test("models.list names the loaded model; models.retrieve of another is a NotFoundError", async () => {
            const ids = [];
            for await (const entry of client().models.list())
                ids.push(entry.id);
            assert.deepEqual(ids, [BUNDLED_FILE]);
            assert.equal((await client().models.retrieve(BUNDLED_FILE)).object, "model");
            await assert.rejects(client().models.retrieve("code-llama"), (error) =>
                error instanceof OpenAI.NotFoundError && error.status === 404 && error.code === "model_not_found");
        });

        test("an invalid request is an OpenAI BadRequestError naming the field", async () => {
            await assert.rejects(client().chat.completions.create({...request, temperature: -1}), (error) =>
                error instanceof OpenAI.BadRequestError && error.param === "temperature");
        });
    });
}
