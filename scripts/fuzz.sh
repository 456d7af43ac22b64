#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) and runs each for
# FUZZ_SECONDS (default 60), all at once. A finding (a crash, a sanitizer
# report, a broken rule, a hang of 10 s) fails the script; its input is
# copied into tests/fuzz/regressions/TARGET/, where the normal tests replay
# it: commit it with the fix. FUZZ_BUILD_DIR (default build-fuzz) keeps the
# build and the grown corpora between runs; FUZZ_TARGETS names some targets.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(${FUZZ_TARGETS:-driver module archive pictures options font})

# clang and libFuzzer's runtime, when missing.
missing=()
command -v clang++ > /dev/null || missing+=(clang)
compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" > /dev/null ||
    missing+=(libclang-rt-14-dev)
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}"
fi
scripts/deps.sh

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRA_FUZZ=ON > /dev/null
cmake --build "$build" -j"$(nproc)" --target veldra_fuzz

fuzz_dir="$build/tests/fuzz"
work="$build/fuzz-run"
mkdir -p "$work"
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$work/corpus-$t" "$work/findings-$t"
    rm -f "$work/findings-$t"/*
    # New inputs go into the first directory; the seeds and the kept
    # findings are read as they are.
    corpora=("$work/corpus-$t" "$fuzz_dir/seeds/$t")
    [ -d "tests/fuzz/regressions/$t" ] && corpora+=("tests/fuzz/regressions/$t")
    "$fuzz_dir/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$work/findings-$t/" -print_final_stats=1 "${corpora[@]}" \
        > "$work/$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
        echo "fuzz $t: no finding in ${seconds} s (${runs:-?} runs)"
        continue
    fi
    status=1
    echo "fuzz $t: FINDING"
    grep -E "ERROR|runtime error|fuzz:|SUMMARY|Test unit written" "$work/$t.log" | head -20 || tail -40 "$work/$t.log"
    mkdir -p "tests/fuzz/regressions/$t"
    for f in "$work/findings-$t"/*; do
        [ -f "$f" ] || continue
        cp "$f" "tests/fuzz/regressions/$t/"
        echo "  kept as tests/fuzz/regressions/$t/$(basename "$f")"
    done
done
exit $status
