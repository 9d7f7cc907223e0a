#!/usr/bin/env bash
# check_commands.sh SOURCE_DIR BIN_PATH [DOC...]
# (default: README.md and docs/*.md of SOURCE_DIR)
# Runs every command of the two programs that the documents show in their
# fenced sh blocks, in order, each document in a fresh directory seeded with
# the files the examples name, against the programs found on BIN_PATH
# (directories, separated by colons). Each must end with status 0 (a pipe
# into head may end the writer by SIGPIPE) and write nothing to the error
# stream. Setup lines (builds, installs, scripts) are left to the scripts
# that CI runs and are listed as skipped.
set -euo pipefail

source_dir=$1
bin_path=$2
shift 2
[ "$#" -gt 0 ] || set -- "$source_dir/README.md" "$source_dir"/docs/*.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The files the examples start from: a text to map, and mapped text under
# the names the classic face's examples open.
seed() {
  mkdir -p "$1/work"
  cp "$source_dir/examples/hello.txt" "$1/notes.txt"
  for name in REPORT.ASC work/report.asc data.txt changelog.ASC; do
    cp "$source_dir/examples/HELLO.ASC" "$1/$name"
  done
}

ran=0
for doc in "$@"; do
  rel=${doc#"$source_dir"/}
  dir="$work/$(echo "$rel" | tr / _)"
  mkdir -p "$dir"
  seed "$dir"
  # file line command, for each line of a ```sh block.
  awk '/^```/ { inside = ($0 == "```sh"); next } inside { print FNR "\t" $0 }' "$doc" >"$work/lines"
  while IFS=$'\t' read -r line text; do
    # The comment after the command goes; a # inside quotes is not used.
    command=$(printf '%s' "$text" | sed -E 's/[[:space:]]+#.*$//')
    if ! printf '%s' "$command" | grep -Eq '(^|[|;&][[:space:]]*)(zarple|dezarple)([[:space:]]|$)'; then
      [ -n "$command" ] && echo "skipped $rel:$line: $command"
      continue
    fi
    status=0
    (cd "$dir" && PATH="$bin_path:$PATH" bash -o pipefail -c "$command" </dev/null >"$work/out" 2>"$work/err") ||
      status=$?
    if [ "$status" -eq 141 ] && printf '%s' "$command" | grep -q '| *head'; then status=0; fi
    [ "$status" -eq 0 ] || fail "$rel:$line: '$command' ended with status $status: $(cat "$work/err")"
    [ ! -s "$work/err" ] || fail "$rel:$line: '$command' wrote to the error stream: $(cat "$work/err")"
    echo "ran $rel:$line: $command"
    ran=$((ran + 1))
  done <"$work/lines"
done
[ "$ran" -gt 0 ] || fail "no command of the programs found in $*"
echo "$ran commands ran"
