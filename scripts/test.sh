#!/usr/bin/env bash
# Builds Vantorel and runs every test, then the C++ tests once more under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
ctest --test-dir build --output-on-failure -j2
./scripts/check.sh
