# shellcheck shell=bash
# Sourced by the download benchmarks: a scratch folder $work (removed on exit) whose www/ a local
# nginx serves over TLS, on loopback at full speed ($port), at a 1 Gbit/s line ($line_port,
# limit_rate 119m) and speaking HTTP/2 ($h2_port), with certificates made into $certificates.
# The server certificate names this machine too. nginx gives a strong ETag, a Last-Modified,
# and answers ranges and conditional requests.
work=$(mktemp -d)
stop_nginx() { [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; rm -rf "$work"; }
trap stop_nginx EXIT
mkdir -p "$work/www/downloads" "$work/target"
certificates=$work/certificates
tests/make-certificates.sh "$certificates" "$(hostname)"
port=48443
line_port=48444
h2_port=48445
mkdir -p "$work/temp"
cat > "$work/nginx.conf" <<CONF
daemon on;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  log_format sent '\$server_port \$status \$body_bytes_sent';
  access_log $work/access.log sent;
  log_format protocol '\$server_protocol \$status';
  sendfile on;
  client_body_temp_path $work/temp;
  proxy_temp_path $work/temp;
  fastcgi_temp_path $work/temp;
  uwsgi_temp_path $work/temp;
  scgi_temp_path $work/temp;
  types { application/octet-stream pkg; }
  ssl_certificate $certificates/server.pem;
  ssl_certificate_key $certificates/server.key;
  server {
    listen 127.0.0.1:$port ssl;
    root $work/www;
  }
  server {
    listen 127.0.0.1:$line_port ssl;
    root $work/www;
    limit_rate 119m;
  }
  server {
    listen 127.0.0.1:$h2_port ssl http2;
    access_log $work/h2.log protocol;
    root $work/www;
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

# A stand-in checker that accepts every package.
cat > "$work/checker" <<CHECKER
#!/bin/sh
cat "$PWD/tests/fixtures/accepted-report.txt"
CHECKER
chmod +x "$work/checker"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# random_package FILE MIB: random bytes that begin as a package does, or the program refuses them.
random_package() { { printf 'xar!'; head -c $(($2 * 1024 * 1024 - 4)) /dev/urandom; } > "$1"; }
