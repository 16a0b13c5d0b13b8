#!/usr/bin/env bash
# Runs a command in a private network namespace with only loopback up, so
# tests on the fixed device port cannot clash with anything on the machine.
# Falls back to the shared namespace where unsharing is not permitted.
set -euo pipefail
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' isolated "$@"
fi
echo "isolated: no private network namespace; running in the shared one" >&2
exec "$@"
