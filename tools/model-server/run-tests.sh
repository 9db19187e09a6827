#!/usr/bin/env bash
# Installs the model server's packages if needed, then runs its tests with Node's test runner.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
bash ./install.sh
exec node --test test/*.test.js
