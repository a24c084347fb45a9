#!/usr/bin/env bash
# Builds the library several ways (natively g++ and clang++, each at -O0,
# -O2 and, on x86-64, -O3 -march=x86-64-v3; with a toolchain file, that
# toolchain's compilers at -O0 and -O2, for its target) and has the driver,
# built for the same target, compare their scores with each other and with
# its plain evaluation bit for bit. The library's own flags (-ffp-contract=off
# among them) apply to every variant; only the compiler and the optimisation
# flags change.
#
# usage: reproducibility.sh SOURCE_DIR WORK_DIR DRIVER [TOOLCHAIN_FILE]
# The driver runs under TARNLOW_EMULATOR (a command and its options) when
# that is set. Exits 77 (skipped) when no variant can be built here.
set -euo pipefail
source_dir=${1:?} work_dir=${2:?} driver=${3:?} toolchain=${4:-}
read -ra emulator <<<"${TARNLOW_EMULATOR:-}"
if [ -n "$toolchain" ] && [[ $toolchain != /* ]]; then
  toolchain=$source_dir/$toolchain
fi

compilers=()
if [ -n "$toolchain" ]; then
  # The toolchain file names the compilers.
  name=$(basename "$toolchain" .cmake)
  compilers+=("$name:$name")
fi
for pair in gcc:g++ clang:clang++; do
  [ -z "$toolchain" ] || break
  if command -v "${pair#*:}" >/dev/null && command -v "${pair%%:*}" >/dev/null; then
    compilers+=("$pair")
  else
    echo "note: ${pair#*:} not found, its variants are left out"
  fi
done

levels=(O0:-O0 O2:-O2)
# x86-64-v3 code faults on a CPU without these features, and is built only
# for the build machine.
v3_features=(avx avx2 bmi1 bmi2 f16c fma abm movbe xsave)
cpu_flags=" $(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null | cut -d: -f2) "
missing=()
for feature in "${v3_features[@]}"; do
  [[ $cpu_flags == *" $feature "* ]] || missing+=("$feature")
done
if [ -n "$toolchain" ] || [ "$(uname -m)" != x86_64 ]; then
  :
elif [ ${#missing[@]} -eq 0 ]; then
  levels+=("O3-v3:-O3 -march=x86-64-v3")
else
  echo "note: the CPU lacks ${missing[*]}: the -O3 -march=x86-64-v3 variants are left out"
fi

mkdir -p "$work_dir"
variants=()
pids=()
for pair in "${compilers[@]}"; do
  for level in "${levels[@]}"; do
    name="${pair#*:}-${level%%:*}"
    dir="$work_dir/$name"
    if [ -n "$toolchain" ]; then
      compiler=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
    else
      compiler=(-DCMAKE_C_COMPILER="${pair%%:*}" -DCMAKE_CXX_COMPILER="${pair#*:}")
    fi
    (
      cmake -S "$source_dir" -B "$dir" -DBUILD_TESTING=OFF -DTARNLOW_BUILD_EXAMPLES=OFF \
        -DTARNLOW_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release "${compiler[@]}" \
        -DCMAKE_C_FLAGS_RELEASE="${level#*:}" -DCMAKE_CXX_FLAGS_RELEASE="${level#*:}" \
        -DCMAKE_C_FLAGS= -DCMAKE_CXX_FLAGS= >"$dir.log" 2>&1 &&
        cmake --build "$dir" -j2 >>"$dir.log" 2>&1
    ) &
    pids+=($!)
    variants+=("$name=$dir/libtarnlow.so")
  done
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "FAIL: building ${variants[$i]%%=*}; its log:"
    cat "$work_dir/${variants[$i]%%=*}.log"
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1
if [ ${#variants[@]} -lt 1 ]; then
  echo "no variant can be built here: skipped"
  exit 77
fi
"${emulator[@]}" "$driver" "${variants[@]}"
