#!/usr/bin/env bash
# tests/memcheck/valgrind.sh PROGRAM [ARGS...] - runs PROGRAM under
# valgrind's memcheck for ./run memcheck: every error, and every byte
# definitely or indirectly lost, makes it exit with status 99. The programs
# it starts are ours too (fvconnect-probe, the installer hooks' application)
# and run under memcheck as well; system programs and scripts run as they
# are (this wrapper too, when a program under it starts it again: what it
# starts then gets a report of its own).
#
# Each process writes its report to $FV_MEMCHECK_LOGS/NAME.PID.log (the
# folder made if missing; default build-memcheck/memcheck-logs), never to
# the standard error a test reads. FV_VALGRIND_ARGS adds valgrind options
# (--track-origins=yes to find where an undefined value came from).
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: valgrind.sh PROGRAM [ARGS...]" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
logs=${FV_MEMCHECK_LOGS:-$here/../../build-memcheck/memcheck-logs}
mkdir -p "$logs"

exec valgrind --tool=memcheck \
  --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --error-exitcode=99 \
  --num-callers=30 ${FV_VALGRIND_ARGS:-} \
  --trace-children=yes --child-silent-after-fork=yes --trace-children-skip='/usr/*,/bin/*,/sbin/*,*.sh,*/run' \
  --suppressions="$here/suppressions.supp" \
  --log-file="$logs/$(basename "$1").%p.log" \
  "$@"
