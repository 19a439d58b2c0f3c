# Helpers for the transport tests: packages to serve and the real servers, started on
# 127.0.0.1 inside the sandbox's own network namespace and stopped when the script ends.
T=$PROBE_DIR/sandbox_transport_probe
LOG=/var/log/update.log
SERVER_PIDS=()
trap 'for p in "${SERVER_PIDS[@]}"; do kill "$p" 2>/dev/null; done' EXIT

# mkpkg FILE TAG SIZE: a package whose head text is "TAG$0$V1.0.0$0", the rest of the
# 4096-byte header area zero, then random bytes up to SIZE (at least 4096) bytes.
mkpkg() {
  mkdir -p "$(dirname "$1")"
  { printf '%s$0$V1.0.0$0' "$2"; head -c $((4096 - ${#2} - 11)) /dev/zero
    head -c $(($3 - 4096)) /dev/urandom; } > "$1"
}

# The probe's results without the line of a successful initialisation.
res() { printf '%s' "$SB_ERR" | grep -v '^init=0$'; }
content() { if [ -e "$1" ]; then printf '[%s]' "$(cat "$1")"; else echo missing; fi; }
# count TEXT FILE: how many lines of FILE contain TEXT.
count() { grep -cF -- "$1" "$2" 2>/dev/null || true; }
fresh() { rm -rf /tmp/Program.bin /tmp/download_stat.log /tmp/update_rate.log "$LOG"; }

# A syslog daemon, so that the servers' records (the names they were asked for) can be
# read in /srv/syslog.
start_syslog() {
  busybox syslogd -n -O /srv/syslog >/dev/null 2>&1 &
  SERVER_PIDS+=($!)
  for _ in $(seq 50); do [ -S /dev/log ] && return 0; sleep 0.1; done
  return 1
}

# start_tftpd ROOT: tftpd-hpa in the foreground on port 69. It binds the wildcard
# address: its resolver refuses 127.0.0.1 as a bind address when the namespace has no
# other address, and lo is the only interface here anyway.
start_tftpd() {
  /usr/sbin/in.tftpd -L -l -v -4 -s "$1" &
  SERVER_PIDS+=($!)
  sleep 0.3
}

# start_vsftpd USER PASSWORD HOME: vsftpd on 127.0.0.1:21 with its own configuration and
# a local user, added to copies of passwd/shadow bound over the sandbox's /etc.
start_vsftpd() {
  mkdir -p /srv/etc /var/run/vsftpd/empty "$3"
  local hash
  hash=$(/usr/bin/python3 -W ignore -c \
    'import crypt, sys; print(crypt.crypt(sys.argv[1], crypt.mksalt(crypt.METHOD_SHA512)))' "$2")
  cp /etc/passwd /etc/shadow /srv/etc/
  echo "$1:x:2001:2001::$3:/bin/sh" >> /srv/etc/passwd
  echo "$1:$hash:19000:0:99999:7:::" >> /srv/etc/shadow
  mount --bind /srv/etc/passwd /etc/passwd
  mount --bind /srv/etc/shadow /etc/shadow
  cat > /srv/vsftpd.conf <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
anonymous_enable=NO
local_enable=YES
write_enable=NO
pam_service_name=vsftpd
secure_chroot_dir=/var/run/vsftpd/empty
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
background=NO
xferlog_enable=YES
log_ftp_protocol=YES
delay_failed_login=0
vsftpd_log_file=/srv/vsftpd.log
CONF
  /usr/sbin/vsftpd /srv/vsftpd.conf &
  SERVER_PIDS+=($!)
  sleep 0.3
}

# start_lighttpd ROOT: lighttpd on 127.0.0.1:80 serving ROOT; /old/X redirects to /X,
# /loop/X redirects to itself, and *.cgi runs as a shell script whose output (no length
# stated) is streamed.
start_lighttpd() {
  mkdir -p /var/tmp
  cat > /srv/lighttpd.conf <<CONF
server.document-root = "$1"
server.bind = "127.0.0.1"
server.port = 80
server.modules = ("mod_redirect", "mod_cgi", "mod_accesslog")
server.errorlog = "/srv/lighttpd-error.log"
accesslog.filename = "/srv/lighttpd-access.log"
server.stream-response-body = 2
mimetype.assign = (".bin" => "application/octet-stream", "" => "application/octet-stream")
url.redirect = ("^/old/(.*)\$" => "/\$1", "^/loop/(.*)\$" => "/loop/\$1")
cgi.assign = (".cgi" => "/bin/sh")
CONF
  /usr/sbin/lighttpd -D -f /srv/lighttpd.conf &
  SERVER_PIDS+=($!)
  for _ in $(seq 50); do
    if /usr/bin/curl -s -o /dev/null http://127.0.0.1/; then return 0; fi
    sleep 0.1
  done
  return 1
}

# start_stall_server PORT FILE [HOLD]: the scripted server for stalls and endless headers
# (HOLD: seconds a stalled connection is held, 20 unless given).
start_stall_server() {
  /usr/bin/python3 "$SOURCE_DIR/tests/sandbox/stall_server.py" "$1" "$2" ${3:+"$3"} 2>>/srv/stall.log &
  SERVER_PIDS+=($!)
  for _ in $(seq 50); do
    if /usr/bin/curl -s -o /dev/null "http://127.0.0.1:$1/"; then return 0; fi
    sleep 0.1
  done
  return 1
}
