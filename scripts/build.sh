#!/usr/bin/env bash
# Configures and builds into the given folder. Sourced by the other scripts.
#
# The default build is unoptimised and without debug information: a fresh
# build on a two-core machine takes a third of the time of an optimised one,
# and the suite does not need the speed. QUARNS_BUILD_TYPE=RelWithDebInfo (or
# Release) gives an optimised build; scripts/bench always builds optimised.
set -euo pipefail

quarns_build() {
  local build_dir=$1; shift
  local configure_args=()
  [ -f "$build_dir/CMakeCache.txt" ] || configure_args+=(-G Ninja)
  local build_type=${QUARNS_BUILD_TYPE:-Debug}
  configure_args+=(-DCMAKE_BUILD_TYPE="$build_type")
  [ "$build_type" = Debug ] && configure_args+=(-DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0")
  cmake -S . -B "$build_dir" "${configure_args[@]}" >/dev/null
  cmake --build "$build_dir" --parallel "$(nproc)" "$@"
}
