#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the main job need.
# Safe to run again; does nothing when everything is present.
#
#   tools/install-deps.sh [--model-recipe]
set -euo pipefail

packages=(
    cmake ninja-build g++ clang-14 libclang-rt-14-dev
    libfmt-dev nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libboost-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libstb-dev libglfw3-dev libx11-dev libgl1-mesa-dev libgl1-mesa-dri xvfb xauth
    nodejs npm curl
    # The SDK's interface checks are made from the host's facts at build time; the GGUF
    # writer's tests write their model with numpy.
    python3 python3-numpy
)
# tools/model/make-model.sh, which trains the bundled model, asks for its packages too:
# torch links the generic BLAS, which OpenBLAS makes about five times faster.
if [ "${1:-}" = --model-recipe ]; then
    packages+=(python3-torch python3-sentencepiece libopenblas0-pthread)
fi
# The Windows build's packages (clang-cl, wine, ...) are installed by its own
# script, tools/windows/build-and-test.sh, not for every build.

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
# Node 20 may come from outside Debian's packages; any working node and npm will do.
if command -v node >/dev/null && command -v npm >/dev/null; then
    missing=("${missing[@]/nodejs}")
    missing=("${missing[@]/npm}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
