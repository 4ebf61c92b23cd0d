#!/usr/bin/env bash
# tests/mutation/mutate.sh LIST [NUMBER...] - tries the single-line
# mutations of LIST one at a time in a scratch copy of the tree and tells,
# for each, whether the tests it names catch it.
#
# LIST holds records of four kinds of line ('#' lines and blank lines are
# skipped):
#   file PATH          the file the next mutations change (from the top)
#   tests WHICH...     the tests that must catch them: a test program
#                      (unit_html) or a program and the start of a case
#                      name (integration_tests:LogUpload)
#   from TEXT          text that stands exactly once in the file, on one line
#   to TEXT            what it becomes (may be empty); ends the mutation
# A "#" line just before "from" is the mutation's description.
#
# The copy and its build live in build-mutation/ (FV_MUTATION_DIR) and are
# kept between runs: only what a mutation touches is rebuilt. The unchanged
# copy must pass every named test first. Exit status 0 when every mutation
# was caught, 1 when one survived, 2 for a list that does not fit the code.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
jobs=${FV_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=${FV_MUTATION_DIR:-$top/build-mutation}

die() { printf 'mutate: %s\n' "$*" >&2; exit 2; }

[ $# -ge 1 ] || die "usage: tests/mutation/mutate.sh LIST [NUMBER...]"
list=$1; shift
[ -f "$list" ] || list=$top/tests/mutation/$list
[ -f "$list" ] || die "no list $list"
only=" $* "

# ---- The list ----
files=() tests=() froms=() tos=() notes=()
file='' which='' note=''
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    '#'*) note=${line#\#}; note=${note# }; continue ;;
    '') continue ;;
  esac
  key=${line%% *}
  [ "$key" = "$line" ] && rest='' || rest=${line#* }
  case $key in
    file) file=$rest ;;
    tests) which=$rest ;;
    from) from=$rest ;;
    to)
      [ -n "$file" ] && [ -n "$which" ] || die "$list: a mutation before its file and tests lines"
      files+=("$file") tests+=("$which") froms+=("$from") tos+=("$rest") notes+=("$note")
      note='' ;;
    *) die "$list: unknown line: $line" ;;
  esac
done < "$list"
[ ${#files[@]} -gt 0 ] || die "$list holds no mutation"

# targets WHICH... / regex WHICH... - what to build and which cases to run.
targets() {
  local s
  for s in "$@"; do printf '%s ' "${s%%:*}"; done
}
regex() {
  local s out=''
  for s in "$@"; do
    if [[ $s == *:* ]]; then out+="${out:+|}${s%%:*}\\.${s#*:}"; else out+="${out:+|}${s}\\."; fi
  done
  printf '^(%s)' "$out"
}

# count TEXT FILE - lines of FILE that hold TEXT (as it is, no pattern).
count() {
  FROM=$1 awk 'index($0, ENVIRON["FROM"]) { n++ } END { print n + 0 }' "$2"
}

# ---- The scratch copy ----
mkdir -p "$work/src"
# Every file git knows or would add, with its time: unchanged files stay
# built.
(cd "$top" && git ls-files -co --exclude-standard -z | tar -c --null -T - -f -) |
  tar -x -C "$work/src" -f -
shared=()
[ -d "$top/../shared/corpus" ] && shared=(-DFV_SHARED_DIR="$(cd "$top/../shared" && pwd)")
if [ ! -f "$work/build/build.ninja" ]; then
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${shared[@]}" >/dev/null
fi

run_tests() { # WHICH... ; status of the build and the cases
  # shellcheck disable=SC2046
  cmake --build "$work/build" -j "$jobs" --target $(targets "$@") >"$work/build.log" 2>&1 || return 3
  (cd "$work/build" && ctest -j "$jobs" --timeout 120 -R "$(regex "$@")" >"$work/test.log" 2>&1) ||
    return 1
  grep -q 'tests passed' "$work/test.log" || return 1
}

chosen() { [ "$only" = "  " ] || [[ $only == *" $1 "* ]]; }

# ---- The unchanged copy passes ----
declare -A baseline=()
for i in "${!files[@]}"; do
  chosen $((i + 1)) || continue
  f=$work/src/${files[$i]}
  [ -f "$f" ] || die "mutation $((i + 1)): no file ${files[$i]}"
  n=$(count "${froms[$i]}" "$f")
  [ "$n" = 1 ] || die "mutation $((i + 1)): \"${froms[$i]}\" stands $n times in ${files[$i]}"
  which=${tests[$i]}
  [ -n "${baseline[$which]:-}" ] && continue
  # shellcheck disable=SC2086
  run_tests $which || die "the unchanged tree fails $which (see $work/build.log, $work/test.log)"
  baseline[$which]=1
done

# ---- One mutation at a time ----
caught=0 survived=0 broken=0 total=0
for i in "${!files[@]}"; do
  chosen $((i + 1)) || continue
  total=$((total + 1))
  f=$work/src/${files[$i]}
  cp -p "$f" "$work/original"
  lineno=$(FROM=${froms[$i]} awk 'index($0, ENVIRON["FROM"]) { print NR; exit }' "$f")
  FROM=${froms[$i]} TO=${tos[$i]} awk '{
      k = index($0, ENVIRON["FROM"])
      if (k) $0 = substr($0, 1, k - 1) ENVIRON["TO"] substr($0, k + length(ENVIRON["FROM"]))
      print
    }' "$work/original" > "$f"
  status=0
  # shellcheck disable=SC2086
  run_tests ${tests[$i]} || status=$?
  # Back with a new time, so that the next build sees the change.
  cp "$work/original" "$f"
  case $status in
    0) verdict=SURVIVED; survived=$((survived + 1)) ;;
    3) verdict='no build'; broken=$((broken + 1)) ;;
    *) verdict=caught; caught=$((caught + 1)) ;;
  esac
  printf '%3d %-9s %s:%s  %s\n' $((i + 1)) "$verdict" "${files[$i]}" "$lineno" "${notes[$i]}"
done
# Whatever the last mutation left built is built back.
for which in "${!baseline[@]}"; do
  # shellcheck disable=SC2086
  cmake --build "$work/build" -j "$jobs" --target $(targets $which) >/dev/null 2>&1 || true
done

tried=$((caught + survived))
printf 'mutate: %d of %d mutations caught' "$caught" "$tried"
[ $tried -gt 0 ] && printf ' (%d%%)' $((100 * caught / tried))
[ $broken -gt 0 ] && printf '; %d did not build and count for neither' "$broken"
printf '\n'
[ $survived -eq 0 ] || exit 1
