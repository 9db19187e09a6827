#!/usr/bin/env bash
# The model recipe's own tests (the plugin's texts read from its sources, the corpus, the
# conversations), with Debian's python. The GGUF writer's tests, which need node-llama-cpp,
# are the model server's (tools/model-server/test/gguf-writer.test.js). Nothing here trains.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
exec /usr/bin/python3 -m unittest discover -s test -t test
