// The project's GGUF writer (tools/model/gguf_writer.py), read back by node-llama-cpp: a tiny
// llama written by it loads and answers, its metadata reads back as written, and every tensor's
// bytes at the offset the file gives hold the values written, F16 and F32 alike.

import assert from "node:assert/strict";
import {execFile} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {after, before, test} from "node:test";
import {promisify} from "node:util";
import {readGgufFileInfo} from "node-llama-cpp";
import {ChatModel} from "../chat-model.js";

const FIXTURE_WRITER = path.resolve(import.meta.dirname, "../../model/test/writer_fixture.py");
// Debian's python, which has numpy.
const PYTHON = "/usr/bin/python3";

let folder, modelPath, written, info;

before(async () => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), "gguf-writer-"));
    modelPath = path.join(folder, "fixture.gguf");
    const valuesPath = path.join(folder, "fixture.json");
    await promisify(execFile)(PYTHON, [FIXTURE_WRITER, modelPath, valuesPath]);
    written = JSON.parse(fs.readFileSync(valuesPath, "utf8"));
    info = await readGgufFileInfo(modelPath, {readTensorInfo: true});
});

after(() => fs.rmSync(folder, {recursive: true, force: true}));

// IEEE half precision to a number.
function fromHalf(bits) {
    const sign = bits & 0x8000 ? -1 : 1;
    const exponent = (bits >> 10) & 0x1f;
    const fraction = bits & 0x3ff;
    if (exponent === 0)
        return sign * 2 ** -14 * (fraction / 1024);
    if (exponent === 31)
        return fraction ? NaN : sign * Infinity;
    return sign * 2 ** (exponent - 15) * (1 + fraction / 1024);
}

test("the metadata reads back as written", () => {
    assert.equal(info.version, 3);
    const {general, llama, tokenizer} = info.metadata;
    assert.equal(general.architecture, "llama");
    assert.equal(general.name, written.metadata["general.name"]);
    assert.equal(llama.context_length, written.metadata["llama.context_length"]);
    assert.equal(llama.embedding_length, written.metadata["llama.embedding_length"]);
    assert.equal(llama.attention.head_count, written.metadata["llama.attention.head_count"]);
    assert.ok(Math.abs(llama.attention.layer_norm_rms_epsilon - 1e-5) < 1e-10);
    assert.deepEqual(tokenizer.ggml.tokens, written.tokens);
    assert.equal(tokenizer.ggml.eos_token_id, 4);
    assert.equal(tokenizer.ggml.add_space_prefix, false);
    assert.equal(tokenizer.chat_template, written.metadata["tokenizer.chat_template"]);
    assert.equal(info.metadata.fixture.negative, -7);
    assert.equal(info.metadata.fixture.flag, true);
});

test("every tensor reads back equal, at its offset, with its shape and type", () => {
    const bytes = fs.readFileSync(modelPath);
    assert.deepEqual(info.fullTensorInfo.map((tensor) => tensor.name), Object.keys(written.tensors));
    for (const tensor of info.fullTensorInfo) {
        const expected = written.tensors[tensor.name];
        assert.deepEqual(tensor.dimensions.map(Number), [...expected.shape].reverse(), tensor.name);
        assert.equal(tensor.ggmlType, expected.type === "F16" ? 1 : 0, tensor.name);
        const start = Number(tensor.fileOffset);
        assert.equal(start % 32, 0, `${tensor.name} is aligned`);
        const values = expected.values.map((_, i) => expected.type === "F16"
            ? fromHalf(bytes.readUInt16LE(start + 2 * i)) : bytes.readFloatLE(start + 4 * i));
        assert.deepEqual(values, expected.values, tensor.name);
    }
});

test("node-llama-cpp loads the file and generates from it", async () => {
    const model = await ChatModel.load({modelPath, threads: 1});
    try {
        const reply = await model.complete({history: [{type: "user", text: "nice shot"}], maxTokens: 4,
            temperature: 0, seed: 1, stop: []});
        // Random weights say nothing sensible; the generation ran and ended.
        assert.ok(reply.promptTokens > 0 && reply.completionTokens <= 4, JSON.stringify(reply));
        assert.ok(["stop", "length"].includes(reply.finishReason), JSON.stringify(reply));
        assert.equal(model.model.tokens.eos, 4);
    } finally {
        await model.dispose();
    }
});
