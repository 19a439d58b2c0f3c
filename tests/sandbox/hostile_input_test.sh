# Hostile input on the real binary: links, FIFOs, second names and directories at the
# fixed names in /tmp; control characters in values that reach a transfer (against a
# real FTP server); secrets in the start record; lines that select no component; cloud
# URLs longer than their field.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
LOG=/var/log/update.log

# The tool as the device has it, run by name; stand-ins record the services stop.
mkdir -p /opt/bin /opt/stand
cp "$UPDATE_BIN" /opt/bin/update
for tool in killall ubiattach; do
  printf '#!/bin/sh\necho "%s $*" >> /srv/%s.calls\n' "$tool" "$tool" > /opt/stand/$tool
  chmod +x /opt/stand/$tool
done
export PATH=/opt/stand:/opt/bin:$PATH
cd /

# A package with every entry that "all" writes, so verify-only runs of it succeed.
mkdir -p /srv && head -c 20000 /dev/urandom > /srv/payload.bin
head -c 100 /dev/urandom > /srv/small.bin
pkg() {  # DIR
  mkdir -p "$1"
  "$BUILD_DIR/tools/mkpkg" build -o "$1/Program.bin" --inner IB3205P10 --public B3205P10 --board Unknown \
    --image 0:/srv/payload.bin --image 3:/srv/small.bin --image 4:/srv/small.bin --image 5:/srv/small.bin \
    --image 11:/srv/small.bin >/dev/null
}
pkg /pkg
pkg /bad
printf x | dd of=/bad/Program.bin bs=1 seek=4096 conv=notrunc 2>/dev/null
printf 'PUB:B3205P09\nINN:INNB09\n' > /.version
fresh() {
  rm -rf "$LOG" /tmp/* /srv/killall.calls /srv/victim /srv/created
  printf 'victim text' > /srv/victim
}
reboots_before=0
mark() { reboots_before=$(sb_reboots); }
no_reboot() { sb_eq "$1: no reboot" "$reboots_before" "$(sb_reboots)"; }
usage=$(update -help)
mkdir -p /srv/ftp/sub
cp /pkg/Program.bin /srv/ftp/sub/
start_tftpd /pkg
start_vsftpd admin secretpw /srv/ftp

# ---- Links, FIFOs and second names at the fixed names are never written through.
# Each row: the name, what is put there, the run (verify-only), its exit status.
# "link" points at /srv/victim, "dangling" at /srv/created (which must not appear),
# "hardlink" is a second name of /tmp/victim2, "fifo" a named pipe without a reader.
while IFS='|' read -r name kind args status; do
  fresh; mark
  case $kind in
    link) ln -s /srv/victim "$name" ;;
    dangling) ln -s /srv/created "$name" ;;
    hardlink) printf 'victim text' > /tmp/victim2; ln /tmp/victim2 "$name" ;;
    fifo) mkfifo "$name" ;;
  esac
  eval "set -- $args"
  SB_TIMEOUT=40 sb_run update "$@"
  row="$kind at $name ($args)"
  if [ "$status" = any ]; then  # a cloud failure ends with 4, or 255 when the watch sees it first
    sb_eq "$row: the run ends" yes "$([ "$SB_RC" -eq 4 ] || [ "$SB_RC" -eq 255 ] && echo yes)"
  else
    sb_eq "$row: exit status" "$status" "$SB_RC"
  fi
  sb_eq "$row: /srv/victim unchanged" "victim text" "$(cat /srv/victim)"
  sb_eq "$row: nothing created through the link" absent "$([ -e /srv/created ] || echo absent)"
  [ "$kind" = hardlink ] && sb_eq "$row: the other name unchanged" "victim text" "$(cat /tmp/victim2)"
  if [ -e "$name" ] || [ -L "$name" ]; then
    # Empty is fine: under user-mode emulation pidof finds nothing to write to psResult.
    sb_match "$row: the name is a plain file now" '^regular (empty )?file$' "$(stat -c %F "$name")"
  fi
  no_reboot "$row"
done <<'CASES'
/tmp/memupdate|link|-local /pkg all -check|0
/tmp/memupdate|dangling|-local /pkg all -check|0
/tmp/psResult|link|-local /pkg all -check|0
/tmp/psResult|dangling|-local /pkg all -check|0
/tmp/update_rate.log|link|-local /bad all -check|252
/tmp/update_rate.log|dangling|-local /bad all -check|252
/tmp/update_rate.log|hardlink|-local /bad all -check|252
/tmp/update_rate.log|fifo|-local /bad all -check|252
/tmp/download_stat.log|link|-mycloud http://127.0.0.1:1/Program.bin all -check|any
/tmp/download_stat.log|dangling|-mycloud http://127.0.0.1:1/Program.bin all -check|any
/tmp/download_stat.log|fifo|-mycloud http://127.0.0.1:1/Program.bin all -check|any
/tmp/Program.bin|dangling|-mycloud http://127.0.0.1:1/Program.bin all -check|any
/tmp/Program.bin|dangling|-tftp 127.0.0.1 all -check|0
/tmp/Program.bin|link|-tftp 127.0.0.1 all -check|0
CASES
# The RAM copy is the tool itself, in a fresh file.
fresh; ln -s /srv/victim /tmp/memupdate
update -local /pkg all -check >/dev/null
sb_eq "memupdate after a link: the tool" same "$(cmp -s /tmp/memupdate /opt/bin/update && echo same)"

# ---- A package that is not a plain file (a FIFO without a writer, a directory, a
# device node) is refused before it is opened for reading, on every path: a verify-only
# run, an installing run (which then reboots, as any failed one) and the hand-over for
# an unknown word. Nothing stays blocked: the next update runs.
mkdir -p /odd/fifo /odd/dir /odd/dev
mkfifo /odd/fifo/Program.bin
mkdir /odd/dir/Program.bin
mknod /odd/dev/Program.bin c 1 5
# kind|run|reboot requests
while IFS='|' read -r kind args reboots; do
  fresh; mark
  eval "set -- $args"
  SB_TIMEOUT=40 sb_run update -local /odd/$kind "$@"
  row="$kind package ($args)"
  sb_eq "$row: exit status" 255 "$SB_RC"
  sb_contains "$row: refused" "package /odd/$kind/Program.bin is not a regular file." "$SB_OUT"
  sb_eq "$row: reboot requests" "$reboots" "$(( $(sb_reboots) - reboots_before ))"
done <<'CASES'
fifo|all -check|0
fifo|all newword|0
fifo|uImage -wait -loop|3
dir|all -check|0
dir|all newword|0
dev|all -check|0
dev|all newword|0
CASES
fresh
sb_run update -local /pkg all -check
sb_eq "after the refused packages: the next update runs" 0 "$SB_RC"

# ---- Someone else's folder at a name that the run must write is removed with what it
# holds (never followed into a link inside it) and the run goes on: no refusal, no reboot.
echo "victim text" > /srv/victim
for name in /tmp/memupdate /tmp/psResult /tmp/update_rate.log /tmp/download_stat.log; do
  fresh; mark
  mkdir -m 777 "$name"
  ln -s /srv/victim "$name/inside"
  chown -hR 65534:65534 "$name"
  sb_run update -local /pkg all -check
  sb_eq "folder at $name: exit 0" 0 "$SB_RC"
  # A verify-only run writes no rate or download status: only the names it made change.
  case $name in
    /tmp/memupdate|/tmp/psResult) sb_eq "folder at $name: gone" "" "$(find "$name" -maxdepth 0 -type d 2>/dev/null)" ;;
  esac
  sb_eq "folder at $name: nothing followed" "victim text" "$(cat /srv/victim)"
  no_reboot "folder at $name"
done

# ---- Control characters in values that reach a transfer: the usage error before any
# service is stopped, and nothing reaches the FTP server. A clean run shows that the
# server would have received the commands.
fresh
sb_run update -ftp 127.0.0.1 -u admin -password secretpw -path sub all -check
sb_eq "clean FTP run: exit 0" 0 "$SB_RC"
sb_contains "clean FTP run: the server was asked" "RETR sub/Program.bin" "$(cat /srv/vsftpd.log)"
while IFS='|' read -r option value; do
  fresh; : > /srv/vsftpd.log
  value=$(printf '%bX' "$value"); value=${value%X}  # keep a trailing line end
  for tail in "all -check" "all" "all newword"; do
    # shellcheck disable=SC2086
    case $option in
      -username|-password|-path) sb_run update -ftp 127.0.0.1 "$option" "$value" $tail ;;
      -ftp) sb_run update -ftp "$value" $tail ;;
      -mycloud) sb_run update -mycloud "$value" $tail ;;
      -local) sb_run update -local "$value" $tail ;;
    esac
    row="$option $(printf '%q' "$value") $tail"
    sb_eq "$row: usage error" 255 "$SB_RC"
    sb_contains "$row: usage text" "$usage" "$SB_OUT"
    sb_contains "$row: names the value" "value holds a control character." "$SB_OUT"
    sb_eq "$row: nothing stopped" absent "$([ -e /srv/killall.calls ] || echo absent)"
  done
  sb_eq "$option: nothing reached the server" "" "$(cat /srv/vsftpd.log)"
done <<'CASES'
-path|x\r\nDELE /important
-path|sub\n
-username|admin\r\nDELE x
-password|pw\rDELE x
-password|a\tb
-username|a\001b
-path|a\177b
-path|a\033[2Jb
-ftp|127.0.0.1\r\n
-mycloud|http://127.0.0.1/x\r\nX-Injected: 1
-local|/pkg\n
CASES

# ---- The start record masks the password of -password/-p and of the cloud URL's user
# information, pairing options and values as the parser does.
while IFS='|' read -r args shown; do
  fresh
  eval "set -- $args"
  sb_run update "$@"
  log=$(cat $LOG)
  sb_contains "start record of '$args': console" "Start update process: update $shown" "$SB_OUT"
  sb_contains "start record of '$args': log" "]Start update process: update $shown" "$log"
  sb_lacks "start record of '$args': no secret" "Secret" "$log$SB_OUT$SB_ERR"
done <<'CASES'
-local /pkg all -check -u -password -p TopSecret1|-local /pkg all -check -u -password -p ******** 
-local /pkg all -check -password -u -p TopSecret2|-local /pkg all -check -password ******** -p ******** 
-local /pkg all -check -P -p -password TopSecret3|-local /pkg all -check -P -p -password ******** 
-mycloud http://user:TopSecret4@127.0.0.1:1/Program.bin all -check|-mycloud http://********@127.0.0.1:1/Program.bin all -check 
-u -mycloud -mycloud http://u:TopSecret5@127.0.0.1:1/P all -check|-u -mycloud -mycloud http://********@127.0.0.1:1/P all -check 
-mycloud http://u:TopSecret6@127.0.0.1:1/a@b all -check|-mycloud http://********@127.0.0.1:1/a@b all -check 
-mycloud http://TopSecret7@127.0.0.1:1/Program.bin all -check|-mycloud http://********@127.0.0.1:1/Program.bin all -check 
-mycloud 'http://u:Top#Secret8@127.0.0.1:1/P' all -check|-mycloud http://********@127.0.0.1:1/P all -check 
-mycloud 'http://u:Top?Secret9@127.0.0.1:1/P' all -check|-mycloud http://********@127.0.0.1:1/P all -check 
CASES
fresh
sb_run update -mycloud 'http://127.0.0.1:1/Program.bin?mail=a@b' all -check
sb_contains "URL without user information shown as given" \
  "Start update process: update -mycloud http://127.0.0.1:1/Program.bin?mail=a@b all -check" "$SB_OUT"

# ---- Nothing to do is not success: an installing line that selects no component ends
# with the usage error before anything is stopped (a verify-only one checks the package);
# information requests still work, "--help" among them (never handed over to a package's
# tool), and a help word taken as a value asks for nothing.
while IFS='|' read -r args status output; do
  fresh; mark
  eval "set -- $args"
  sb_run update "$@"
  sb_eq "'$args': exit status" "$status" "$SB_RC"
  case $output in
    usage) sb_eq "'$args': usage text" "$usage" "$SB_OUT" ;;
    *) sb_contains "'$args': output" "$output" "$SB_OUT" ;;
  esac
  sb_eq "'$args': nothing stopped" absent "$([ -e /srv/killall.calls ] || echo absent)"
  sb_eq "'$args': no log" absent "$([ -e $LOG ] || echo absent)"
  no_reboot "'$args'"
done <<'CASES'
-local /pkg|255|usage
-local /pkg -w -force|255|usage
-tftp 127.0.0.1 slvaeuboot|255|usage
-local /pkg -loop|255|usage
-local /pkg -loop -u -help|255|usage
-help|0|usage
--help|0|usage
-h|0|usage
-local /pkg -loop -h|0|usage
-local /pkg -loop --help|0|usage
-local /pkg -loop -u --help|255|usage
-tftp 127.0.0.1 all --help|0|usage
-version|0|Current version: B3205P09
-local /pkg -innerversion|0|INNB09
-fix 1|0|
CASES
fresh; mark
sb_run update -local /pkg all -check
sb_eq "a line with a component still runs" "0" "$SB_RC"

# ---- A cloud URL longer than its 255-character field is refused, not cut.
long="http://127.0.0.1:1/$(head -c 300 /dev/zero | tr '\0' 'a')/Program.bin"
fresh; mark
sb_run update -mycloud "$long" all -check
sb_eq "322-character URL: exit 255" 255 "$SB_RC"
sb_contains "322-character URL: message" "cloud url of ${#long} characters refused: at most 255." "$SB_OUT"
sb_eq "322-character URL: nothing fetched" absent "$([ -e /tmp/download_stat.log ] || echo absent)"
sb_eq "322-character URL: nothing stopped" absent "$([ -e /srv/killall.calls ] || echo absent)"
fresh
sb_run update -mycloud "$long" all newword
sb_contains "322-character URL before a hand-over: refused" "characters refused: at most 255." "$SB_OUT"
url255="http://127.0.0.1:1/$(head -c 224 /dev/zero | tr '\0' 'a')/Program.bin"
fresh
sb_run update -mycloud "$url255" all -check
sb_eq "255-character URL: length" 255 "${#url255}"
sb_lacks "255-character URL: not refused" "refused" "$SB_OUT"
sb_contains "255-character URL: the download was tried" "Fail to call curl_easy_perform" "$SB_OUT"

sb_done
