#!/usr/bin/env bash
# Peak memory when the disk is slower than the network: 256 MiB from a local nginx speaking
# HTTP/2 over TLS, stored into a folder whose writes a preloaded shim (bench/slow_disk.cpp) holds
# to 40 MiB/s, direct and through squid's tunnel (the system's proxy as Qt reads it:
# https_proxy). The transfer has to wait for the disk, the server for the transfer (flow
# control), and the body must not gather in memory. Target: peak resident memory at most
# 64 MiB both ways.
#   bench/slow_disk.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-1}
bench/build.sh bench_download_run bench_slow_disk

# shellcheck source=bench/nginx.sh
. bench/nginx.sh
random_package "$work/www/downloads/256m.pkg" 256

# squid without a login; run as root it becomes its own user, who must write its logs.
squid_port=48446
mkdir -p "$work/squid"
cat > "$work/squid/squid.conf" <<CONF
http_port 127.0.0.1:$squid_port
pid_filename $work/squid/squid.pid
cache deny all
access_log stdio:$work/squid/access.log
cache_log $work/squid/cache.log
cache_store_log none
coredump_dir $work/squid
shutdown_lifetime 0 seconds
acl SSL_ports port $h2_port
acl CONNECT method CONNECT
http_access deny CONNECT !SSL_ports
http_access allow localhost
http_access deny all
CONF
if [ "$(id -u)" = 0 ] && getent passwd proxy > /dev/null; then
  chmod 755 "$work"
  chown -R proxy:proxy "$work/squid"
fi
squid -N -f "$work/squid/squid.conf" &
squid_pid=$!
trap 'kill "$squid_pid" 2>/dev/null || true; stop_nginx' EXIT
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$squid_port") 2>/dev/null && break; sleep 0.1; done

# This machine's name: a loopback address never goes through a proxy.
url="https://$(hostname):$h2_port/downloads/256m.pkg"
bytes=$(stat -c %s "$work/www/downloads/256m.pkg")
for way in direct proxy; do
  for round in $(seq "$rounds"); do
    rm -f "$work/target/"* "$work/target/".[!.]*
    proxy=()
    [ "$way" = proxy ] && proxy=(https_proxy="http://127.0.0.1:$squid_port" no_proxy=)
    read -r seconds got rss < <(env "${proxy[@]}" LD_PRELOAD="$PWD/build-bench/bench/libbench_slow_disk.so" \
                                  SLOW_DISK_DIR="$work/target" SLOW_DISK_MIB_PER_S=40 \
                                  build-bench/bench/bench_download_run "$url" "$certificates/ca.pem" "$work/target" \
                                  "$work/checker" ABCDE12345)
    [ "$got" = "$bytes" ] || { echo "the program stored $got of $bytes bytes ($way)" >&2; exit 1; }
    echo "$way round $round: $(awk -v b="$bytes" -v s="$seconds" 'BEGIN { printf "%.1f", b / s / 1048576 }') MiB/s," \
         "peak RSS $((rss / 1024)) MiB"
  done
done
kill "$squid_pid"; wait "$squid_pid" || true # squid logs a tunnel when it closes
tunnels=$(grep -c 'TCP_TUNNEL/200' "$work/squid/access.log" || true)
echo "squid opened $tunnels tunnel(s)"
[ "$tunnels" -ge "$rounds" ] || { echo "the proxied runs did not go through squid" >&2; exit 1; }
h2=$(grep -c '^HTTP/2.0 200' "$work/h2.log" || true)
echo "nginx answered $h2 request(s) with HTTP/2"
[ "$h2" -ge $((2 * rounds)) ] || { echo "not every run spoke HTTP/2" >&2; exit 1; }
