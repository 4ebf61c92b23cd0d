#!/bin/sh
# check_exports.sh LIBRARY MAP [HEADER [MACRO [TABLE]]] - the library's
# defined dynamic symbols, the global names of the version script MAP and
# the functions that HEADER declares with its export MACRO (default
# DEZ_EXPORT) are one and the same list. Without a HEADER (an empty one: a
# library that is only loaded by name, its calls declared as pointer
# types), the library and the MAP. With a TABLE (a file of names, one a
# line, "#" comments), the list is that table too.
set -eu
lib=$1 map=$2 header=${3:-} macro=${4:-DEZ_EXPORT} table=${5:-}
[ -n "$macro" ] || macro=DEZ_EXPORT
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fv_exports.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

sed -n '/global:/,/local:/p' "$map" | grep -o '^[[:space:]]*[A-Za-z_][A-Za-z0-9_]*;' |
    tr -d ' \t;' | sort > "$tmp/map"
nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort -u \
    > "$tmp/library"
# The header as one line without its preprocessor lines and comments; then
# each "MACRO ... name(" gives its name.
others=library
if [ -n "$header" ]; then
    others="library header"
    grep -v "^[[:space:]]*#" "$header" | tr '\n' ' ' | sed 's|/\*\([^*]\|\*[^/]\)*\*/||g' |
        grep -o "$macro"'[^(;]*(' | sed 's/[[:space:]]*($//; s/.*[^A-Za-z0-9_]//' | sort \
        > "$tmp/header"
fi

if [ -n "$table" ]; then
    others="$others table"
    grep -v '^[[:space:]]*\(#\|$\)' "$table" | tr -d ' \t' | sort > "$tmp/table"
fi

status=0
for other in $others; do
    if ! cmp -s "$tmp/map" "$tmp/$other"; then
        case $other in
        library) what=$lib ;;
        header) what=$header ;;
        table) what=$table ;;
        esac
        echo "the export table $map and the $other ($what) differ:"
        diff -u "$tmp/map" "$tmp/$other" || true
        status=1
    fi
done
[ $status -eq 0 ] && echo "$(wc -l < "$tmp/map") exports: the version script, $([ -n "$header" ] && echo "the header, ")$([ -n "$table" ] && echo "the table, ")and the library agree"
exit $status
