#!/usr/bin/env bash
# Installs the model server's npm packages exactly as package-lock.json pins them, leanly
# (--omit=optional leaves out the GPU builds), and only when node_modules is missing or was
# installed from another lock file. Install scripts are skipped: the server loads the
# prebuilt CPU binary and must never build or download anything. The development packages
# (the openai client the tests use) are installed too.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

stamp=node_modules/.installed-from-lock.sha256
wanted=$(sha256sum package-lock.json | cut -d' ' -f1)

if [[ -f $stamp && $(<"$stamp") == "$wanted" && -d node_modules/node-llama-cpp && -d node_modules/@node-llama-cpp/linux-x64 && -d node_modules/openai ]]; then
    exit 0
fi

echo "model-server: installing npm packages from package-lock.json" >&2
npm ci --omit=optional --ignore-scripts --no-audit --no-fund >&2
echo "$wanted" >"$stamp"
