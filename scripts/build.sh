#!/usr/bin/env bash
# Configures and builds into ${QUARNS_BUILD_DIR:-build}. Sourced by the other scripts.
set -euo pipefail

quarns_build() {
  local build_dir=$1; shift
  local generator_args=()
  [ -f "$build_dir/CMakeCache.txt" ] || generator_args=(-G Ninja)
  cmake -S . -B "$build_dir" "${generator_args[@]}" \
    -DCMAKE_BUILD_TYPE="${QUARNS_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  cmake --build "$build_dir" --parallel "$(nproc)" "$@"
}
