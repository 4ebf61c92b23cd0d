#!/usr/bin/env bash
# tools/demo.sh - the client side of ./run demo, run beside hotspot-sim on
# the demo scenario with the simulator's client environment exported
# (./run sim demo -- tools/demo.sh). A fresh device joins CafeNet, whose
# portal the directory knows: the service's login cache brings the
# credential, fvconnect login --hold signs on, the device is shown online,
# and after a few seconds it logs out. FVCONNECT names another fvconnect,
# FV_VALGRIND a wrapper it runs under (./run memcheck),
# FV_DEMO_HOLD_SECONDS (default 3) how long it stays online.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fvc=(${FV_VALGRIND:+"$FV_VALGRIND"} "${FVCONNECT:-$top/build/tools/fvconnect/fvconnect}")
hold_seconds=${FV_DEMO_HOLD_SECONDS:-3}
# The whole demo's time counts from ./run demo's start when it says.
start_ns=${FV_DEMO_T0:-$(date +%s%N)}

work=$(mktemp -d "${TMPDIR:-/tmp}/fvconnect-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/temp"
# The device's own registry and temp root, so nothing of this machine's
# fvconnect is touched; its identity is the one the simulated directory
# knows.
export FV_REGISTRY=$work/registry.db FV_TEMP=$work/temp
"${fvc[@]}" registry set 'Software\Ferravel\fvconnect' DeviceUUID \
  --string 6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0 >/dev/null
"${fvc[@]}" registry set 'Software\Ferravel\fvconnect' DeviceKey \
  --binary 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f >/dev/null

say() { printf '%s\n' "$*"; }

# counts - "HTTP exchanges and DNS queries" as the simulator counted them.
counts() {
  local url=${FV_SIM_CONTROL_URL#http://} body
  url=${url%/}
  exec 3<>"/dev/tcp/${url%:*}/${url#*:}"
  printf 'GET /counts HTTP/1.0\r\nHost: control\r\n\r\n' >&3
  body=$(cat <&3 | tail -n 1)
  exec 3>&-
  local http https dns
  http=$(sed 's/.*"http":\([0-9]*\).*/\1/' <<<"$body")
  https=$(sed 's/.*"https":\([0-9]*\).*/\1/' <<<"$body")
  dns=$(sed 's/.*"dns":\([0-9]*\).*/\1/' <<<"$body")
  printf '%d HTTP exchanges (%d over HTTPS) and %d DNS queries' "$((http + https))" "$https" "$dns"
}

say "demo: a new device (its registry in $work) joins the Wi-Fi network CafeNet,"
say "demo: where a captive portal holds up every page until one signs on."
say ""
say "\$ fvconnect login-cache demo-login-cache.xml    # the service's login cache: credential 7"
"${fvc[@]}" login-cache "$top/tools/hotspot-sim/scenarios/demo-login-cache.xml"
say ""
say "\$ fvconnect login --ssid CafeNet --bssid 00:11:22:33:44:55 --hold"
mkfifo "$work/in" "$work/out"
"${fvc[@]}" login --ssid CafeNet --bssid 00:11:22:33:44:55 --hold <"$work/in" >"$work/out" &
pid=$!
exec 4>"$work/in" 5<"$work/out"

result=""
while IFS= read -r line <&5; do
  say "$line"
  if [[ $line =~ ^[0-9]+\ [A-Z_]+: ]]; then
    result=${line%%:*}
    break
  fi
done
# The hold line.
if [[ $result == "50 LOGIN_LIVE" || $result == "51 LOGIN_LIVE_NOTICE" ]]; then
  IFS= read -r line <&5 && say "$line"
  say ""
  say "\$ fvconnect alive                 # from another program: is the device online?"
  "${fvc[@]}" alive --ssid CafeNet --bssid 0011223344ff || true
  say ""
  say "demo: staying online for $hold_seconds seconds, then typing logout"
  sleep "$hold_seconds"
  say "logout" >&4
fi
exec 4>&-
while IFS= read -r line <&5; do say "$line"; done
status=0
wait "$pid" || status=$?
exec 5<&-

say ""
say "\$ fvconnect alive                 # and after the logout?"
after=$("${fvc[@]}" alive --ssid CafeNet --bssid 0011223344ff || true)
say "$after"
say ""
if [[ $status -eq 0 && $result == "50 LOGIN_LIVE" && $after == *not-alive* ]]; then
  say "demo: signed on to CafeNet ($result), online, logged out after $hold_seconds s; the simulator saw $(counts); $(awk -v a="$start_ns" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }') s in all"
else
  say "demo: FAILED: login result \"${result:-none}\", fvconnect exit status $status, after the logout: $after"
  exit 1
fi
