// The model files the server knows by name: the bundled model, made in this repository
// (tools/model/, its recipe beside it), which the server serves unless told otherwise, and
// the story model from the shared folder beside the checkout, a model we did not make,
// for the tests that need one.

import path from "node:path";
import {fileURLToPath} from "node:url";

const HERE = path.dirname(fileURLToPath(import.meta.url));

export const BUNDLED_MODEL = path.resolve(HERE, "../model/quiplark-banter.gguf");
export const STORY_MODEL = path.resolve(HERE, "../../../shared/models/stories260K.gguf");
