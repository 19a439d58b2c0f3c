# Without libcurl: the executable starts without it, verifies a local package, reports
# its versions and runs the flash tools; a cloud download fails cleanly, naming the
# library and the loader's error. libcurl is hidden by mounting an empty file over it
# in the sandbox's private mount namespace (the loader then refuses it as too short).
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
cd /
mkdir -p /opt/bin && cp "$UPDATE_BIN" /opt/bin/update
export PATH=/opt/bin:$PATH

# A package with every entry that "all" writes, so a verify-only run of it succeeds.
mkdir -p /srv && head -c 20000 /dev/urandom > /srv/payload.bin
head -c 100 /dev/urandom > /srv/small.bin
mkdir -p /pkg /srv/www
"$BUILD_DIR/tools/mkpkg" build -o /pkg/Program.bin --inner IB3205P10 --public B3205P10 --board Unknown \
  --image 0:/srv/payload.bin --image 3:/srv/small.bin --image 4:/srv/small.bin --image 5:/srv/small.bin \
  --image 11:/srv/small.bin >/dev/null
cp /pkg/Program.bin /srv/www/
printf 'PUB:B3205P09\nINN:INNB09\n' > /.version
start_lighttpd /srv/www || { echo "lighttpd did not start"; exit 1; }

: > /srv/empty
hidden=0
for lib in /usr/lib/*/libcurl.so.4 /usr/lib/libcurl.so.4 /usr/local/lib/libcurl.so.4; do
  [ -e "$lib" ] || continue
  mount --bind /srv/empty "$lib" && hidden=$((hidden + 1))
done
sb_match "libcurl hidden" '^[1-9]' "$hidden"
fresh() { rm -f "$LOG" /tmp/Program.bin /tmp/update_rate.log /tmp/download_stat.log /tmp/memupdate; }

sb_run update -local /pkg all -check -loop
sb_eq "local verify: exit 0" 0 "$SB_RC"
sb_match "local verify: success line last" 'update all success!$' "$SB_OUT"

sb_run update -version
sb_eq "version report: exit 0" 0 "$SB_RC"
sb_contains "version report: the installed version" "B3205P09" "$SB_OUT"

sb_run update flash_eraseall
sb_eq "flash_eraseall runs: its usage error" 1 "$SB_RC"

# The cloud download fails through the transport's failure path: 4, status 4 in the
# status record, the package and the status file removed, rate 101.
fresh
sb_run "$T" head 5 "" "" "" /tmp/Program.bin http://127.0.0.1/Program.bin show
sb_eq "probe: result" "head=4" "$(res | sed -n 1p)"
sb_match "probe: ErrorCode, Stat" '^err=-1 pct=[0-9]+ done=0 stat=4 ' "$(res | tail -1)"
sb_match "probe: message names the library and the loader's error" \
  '\]Cloud download unavailable, cannot load libcurl\.so\.4: [^ ].*libcurl\.so\.4.*too short' "$(cat $LOG)"
sb_eq "probe: files removed, rate 101" "missing missing [101]" \
  "$(content /tmp/Program.bin) $(content /tmp/download_stat.log) $(content /tmp/update_rate.log)"

# The same through the whole tool: a verify-only cloud run ends with the failure.
fresh
sb_run update -mycloud http://127.0.0.1/Program.bin all -check -loop
sb_eq "cloud verify: exit status of the failed download" 4 "$SB_RC"
sb_contains "cloud verify: message on the console" "Cloud download unavailable, cannot load libcurl.so.4: " "$SB_OUT"
sb_contains "cloud verify: the callers' records" "download version failed." "$(cat $LOG)"
sb_eq "cloud verify: nothing downloaded" missing "$(content /tmp/Program.bin)"

sb_done
