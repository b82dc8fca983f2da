#!/usr/bin/env bash
# Configures and builds into the given folder. Sourced by the other scripts.
#
# The default build is unoptimised and without debug information: a fresh
# build on a two-core machine takes a third of the time of an optimised one,
# and the suite does not need the speed. QUARNS_BUILD_TYPE=RelWithDebInfo (or
# Release) gives an optimised build; scripts/bench always builds optimised.
#
# scripts/run and scripts/test share the folder and these settings, so the
# second of them builds only what the first did not.
#
# QUARNS_JOBS limits the compiler jobs run at once (every core by default),
# so that a build or a benchmark can run beside other work on the machine.
set -euo pipefail

# One short line per build step ("Building core/Log.cpp (12 of 140)"); the
# compiler's own output is kept aside and shown only when the build fails.
quarns_progress() {
  sed -u -n -E \
    -e 's#^\[([0-9]+)/([0-9]+)\] Building [A-Z]+ object (.*/)?CMakeFiles/[^/]*\.dir/(.*)\.o$#Building \3\4 (\1 of \2)#p' \
    -e 's#^\[([0-9]+)/([0-9]+)\] Linking [A-Z]+ [a-z ]+ (.*)$#Linking \3 (\1 of \2)#p' \
    -e 's#^\[([0-9]+)/([0-9]+)\] (Automatic [A-Za-z ]+ for target) (.*)$#Preparing \4 (\1 of \2)#p' \
    -e 's#^\[([0-9]+)/([0-9]+)\] (Generating|Running) (.*)$#\3 \4 (\1 of \2)#p' \
    -e 's#^ninja: no work to do\.$#Up to date.#p'
}

quarns_build() {
  local build_dir=$1; shift
  local jobs=${QUARNS_JOBS:-$(nproc)}
  if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "QUARNS_JOBS must be a positive number of jobs, not \"$jobs\"." >&2
    return 1
  fi
  local configure_args=()
  [ -f "$build_dir/CMakeCache.txt" ] || configure_args+=(-G Ninja)
  local build_type=${QUARNS_BUILD_TYPE:-Debug}
  configure_args+=(-DCMAKE_BUILD_TYPE="$build_type")
  [ "$build_type" = Debug ] && configure_args+=(-DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0")
  cmake -S . -B "$build_dir" "${configure_args[@]}" >/dev/null
  local output
  output=$(mktemp)
  if ! cmake --build "$build_dir" --parallel "$jobs" "$@" 2>&1 | tee "$output" | quarns_progress; then
    echo "The build failed:" >&2
    grep -v -E '^\[[0-9]+/[0-9]+\] ' "$output" | tail -n 80 >&2
    rm -f "$output"
    return 1
  fi
  rm -f "$output"
}
