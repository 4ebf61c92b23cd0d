#!/bin/sh
# check_exports.sh LIBRARY MAP - the library's defined dynamic symbols are
# exactly the global names of the version script MAP.
set -eu
lib=$1 map=$2
want=$(sed -n '/global:/,/local:/p' "$map" | grep -o '^[[:space:]]*[A-Za-z_][A-Za-z0-9_]*;' |
       tr -d ' \t;' | sort)
have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$want" != "$have" ]; then
  echo "export table of $lib differs from $map:"
  diff -u "$(printf '%s' "$want" > /tmp/fv_want.$$; echo /tmp/fv_want.$$)" \
          "$(printf '%s' "$have" > /tmp/fv_have.$$; echo /tmp/fv_have.$$)" || true
  rm -f /tmp/fv_want.$$ /tmp/fv_have.$$
  exit 1
fi
echo "$(echo "$have" | wc -l) exports match"
