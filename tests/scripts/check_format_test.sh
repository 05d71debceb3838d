#!/usr/bin/env bash
# scripts/check-format on a small repository of its own: it passes on
# formatted files and fails on a file out of layout and whenever
# clang-format itself fails, saying what it said.
# Usage: check_format_test.sh SOURCE_ROOT
set -uo pipefail
source_root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A repository holding the script, the layout rules and one formatted file.
fresh_repo() {
    rm -rf "$work/repo" "$work/bin"
    mkdir -p "$work/repo/scripts" "$work/bin"
    cp "$source_root/scripts/check-format" "$work/repo/scripts/"
    cp "$source_root/.clang-format" "$work/repo/"
    printf 'int x;\n' >"$work/repo/good.cpp"
    git -C "$work/repo" init -q
    git -C "$work/repo" add -A
}

misformatted() { printf 'int  y;\n' >"$work/repo/bad.cpp" && git -C "$work/repo" add bad.cpp; }
missing_file() { printf 'int z;\n' >"$work/repo/gone.cpp" && git -C "$work/repo" add gone.cpp && rm "$work/repo/gone.cpp"; }
broken_rules() { printf 'BasedOnStyle: NoSuchStyle\n' >"$work/repo/.clang-format"; }
crashing() {
    printf '#!/bin/sh\nkill -SEGV $$\n' >"$work/bin/clang-format-14"
    chmod +x "$work/bin/clang-format-14"
}
missing_and_misformatted() { misformatted && missing_file; }

# setup | expected exit status | a line the output must hold
cases=(
    ":|0|check-format: 1 files formatted"
    "misformatted|1|  bad.cpp"
    "missing_file|1|No such file or directory"
    "missing_and_misformatted|1|No such file or directory"
    "broken_rules|1|clang-format ended with status 1"
    "crashing|1|clang-format ended with status 139"
)
for case in "${cases[@]}"; do
    IFS='|' read -r setup want_status want_line <<<"$case"
    fresh_repo
    $setup
    output="$(PATH="$work/bin:$PATH" "$work/repo/scripts/check-format" 2>&1)"
    status=$?
    if [ "$status" -ne "$want_status" ] || ! grep -qF -- "$want_line" <<<"$output"; then
        echo "FAILED: $setup: status $status (want $want_status), output:"
        printf '%s\n' "$output" | sed 's/^/    /'
        failures=$((failures + 1))
    else
        echo "ok: $setup"
        printf '%s\n' "$output" | sed 's/^/    /'
    fi
done
[ $failures -eq 0 ]
