#!/bin/sh
# check_exports.sh LIBRARY MAP HEADER [MACRO] - the library's defined
# dynamic symbols, the global names of the version script MAP and the
# functions that HEADER declares with its export MACRO (default DEZ_EXPORT)
# are one and the same list.
set -eu
lib=$1 map=$2 header=$3 macro=${4:-DEZ_EXPORT}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fv_exports.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

sed -n '/global:/,/local:/p' "$map" | grep -o '^[[:space:]]*[A-Za-z_][A-Za-z0-9_]*;' |
    tr -d ' \t;' | sort > "$tmp/map"
nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort -u \
    > "$tmp/library"
# The header as one line without its comments; then each "MACRO ...
# name(" gives its name.
grep -v "^[[:space:]]*#" "$header" | tr '\n' ' ' | sed 's|/\*\([^*]\|\*[^/]\)*\*/||g' |
    grep -o "$macro"'[^(;]*(' | sed 's/[[:space:]]*($//; s/.*[^A-Za-z0-9_]//' | sort > "$tmp/header"

status=0
for other in library header; do
    if ! cmp -s "$tmp/map" "$tmp/$other"; then
        echo "the export table $map and the $other ($([ $other = library ] && echo "$lib" || echo "$header")) differ:"
        diff -u "$tmp/map" "$tmp/$other" || true
        status=1
    fi
done
[ $status -eq 0 ] && echo "$(wc -l < "$tmp/map") exports: the table, the header and the library agree"
exit $status
