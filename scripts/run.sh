#!/usr/bin/env bash
# The main job: sets up, builds the add-on and starts it from node.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec node tools/run.js "$@"
