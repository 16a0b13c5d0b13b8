#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine:
# the Debian packages that are missing and the npm packages of the lock file.
# Quiet and quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ clang cmake ninja-build pkg-config git
  libgoogle-glog-dev libgflags-dev libevent-dev libfmt-dev zlib1g-dev libdouble-conversion-dev
  libboost-dev libboost-filesystem-dev libboost-thread-dev libboost-system-dev libboost-context-dev
  libgtest-dev libgmock-dev libbenchmark-dev liblz4-dev liblzma-dev libbrotli-dev
  libavcodec-dev libavutil-dev libswscale-dev ffmpeg
  libprotobuf-dev protobuf-compiler libgrpc++-dev
  libclang-rt-14-dev rapidjson-dev nlohmann-json3-dev
  nodejs npm util-linux iproute2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js may come from outside Debian's packages; a working node and npm are enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}")
  missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json .setup-lock 2>/dev/null; then
  npm ci --silent --no-audit --no-fund
  cp package-lock.json .setup-lock
fi
tools/simulated-headset/bin/make-sample  # sample video of the simulated headset, cached in build/simulated-headset
