# TFTP with no server: three runs of the client one second apart, then -1. Kept apart
# from the other TFTP cases because the busybox client waits about 13 s per run before
# it gives up.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"

fresh
start=$(/usr/bin/date +%s)
SB_TIMEOUT=120 sb_run "$T" head 0 127.0.0.1 "" "" Program.bin ""
elapsed=$(( $(/usr/bin/date +%s) - start ))
sb_eq "no server: -1" "head=-1" "$(printf '%s' "$SB_ERR" | head -1)"
sb_eq "no server: three client runs" 3 "$(count 'tftp: timeout' $LOG)"
sb_eq "no server: console" "loading Program.bin....
load bin file failed! please try again!
Get remote bin file failed.
" "$SB_OUT
"
sb_match "no server: a pause after each run (${elapsed} s)" '^([3-9]|[1-9][0-9]+)$' "$elapsed"
sb_eq "no server: no package" missing "$(content /tmp/Program.bin)"

sb_done
