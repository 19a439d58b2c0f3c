# Progress on a terminal. The line that rewrites itself ("\r", text, "\033[K") during an
# erase, a flashcp copy, a download, a write and a read-back appears only when standard
# output is a terminal, and is erased before each console line; through a pipe every run
# prints byte for byte what the tool printed before the line existed (the files in
# progress_line_pipe/, recorded from that build). Put in a neutral form: the path of the
# binary, and the watch's "Begin to start watch!", which the main thread prints while the
# worker already runs, so that it lands before or after the worker's first lines.
# The flash applets run in sandbox_fake_mtd_probe, the executable with plain files
# answering as MTD devices; the update runs use the stand-ins of install_setup.sh (with
# that probe as /tmp/busybox, so the erases are the real applet's) and lighttpd.
#   PROGRESS_RECORD=1  writes each pipe output to $SANDBOX_OUT instead of comparing it,
#                      to record the files anew after a deliberate change of console text.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
mkdir -p /srv/www
start_lighttpd /srv/www || echo "lighttpd did not start"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"
F=$PROBE_DIR/sandbox_fake_mtd_probe
PTY=$PROBE_DIR/sandbox_session_probe
EXPECTED=$SOURCE_DIR/tests/sandbox/progress_line_pipe
RECORD=${PROGRESS_RECORD:-}
ESC=$'\033'

# Images of known bytes, so that every size, offset and checksum on the console is fixed.
for i in 0 2 3 4 5 11; do seq $((i * 1000)) 99999 | head -c $((4096 + i * 100)) > /pkg/img$i; done
package plain
cp /pkg/plain/Program.bin /srv/www/Program.bin
seq 1 30000 | head -c 100000 > /tmp/image

# on_pipe NAME COMMAND...: runs COMMAND with standard output a pipe, leaving the bytes in
# /tmp/NAME.pipe and the exit status in $RC; compares them with the recorded file.
# on_pipe_as NAME RECORDED COMMAND...: the same against another run's recorded file.
on_pipe() { local name=$1; shift; on_pipe_as "$name" "$name" "$@"; }
on_pipe_as() {
  local name=$1 recorded=$2; shift 2
  { timeout 120 "$@" 2>/tmp/$name.err; echo $? > /tmp/rc; } | cat > /tmp/$name.raw
  RC=$(cat /tmp/rc)
  /usr/bin/sed "s|$U|UPDATE|g" /tmp/$name.raw > /tmp/$name.pipe
  if [ -n "$RECORD" ]; then
    cp /tmp/$name.pipe "$SANDBOX_OUT/$name"
  elif cmp -s <(settled /tmp/$name.pipe) <(settled "$EXPECTED/$recorded"); then
    sb_pass "$name: the pipe gets exactly the recorded output"
  else
    sb_fail "$name: the pipe gets exactly the recorded output"
    diff <(settled "$EXPECTED/$recorded" | od -c) <(settled /tmp/$name.pipe | od -c) | head -20
  fi
  sb_lacks "$name: nothing of the line on the pipe" "$ESC[K" "$(cat /tmp/$name.pipe)"
}
settled() { perl -0777 -pe 's/Begin to start watch!//' "$1"; }
# on_pty NAME COMMAND...: runs COMMAND with standard input and output on a pseudo-terminal
# (standard error, as for the pipe, to a file); the screen's bytes, with the terminal's
# "\r\n" for a line end turned back into "\n", in /tmp/NAME.tty, the exit status in $RC.
on_pty() {
  local name=$1; shift
  local result
  result=$("$PTY" pty /tmp/$name.screen -- sh -c 'exec "$@" 2>"$0"' /tmp/$name.tty_err "$@")
  RC=$(printf '%s' "$result" | sed -n 's/^exit=//p')
  perl -0777 -pe 's/\r\n/\n/g' /tmp/$name.screen | /usr/bin/sed "s|$U|UPDATE|g" > /tmp/$name.tty
}
# sb_regex NAME PERL_REGEX FILE: the whole file matches (\r, \e and \n as in Perl).
sb_regex() {
  if perl -0777 -e 'my $t = <STDIN>; exit($t =~ /\A(?:$ARGV[0])\z/s ? 0 : 1)' "$2" < "$3"; then sb_pass "$1"; else
    sb_fail "$1"; printf '  pattern: %s\n  text:    %q\n' "$2" "$(cat "$3")"; fi
}
# Draws (a "\r", text, "\033[K") that something other than a draw, an erasure or the end
# of a finished step's line follows: console text that would stand on the line.
glued() { perl -0777 -ne 'while (/\r([^\r\n\e]+)\e\[K(?=[^\r\n])/g) { print "$1\n" }' "$1"; }
# Draws that start over console text (not after a line end, a draw or an erasure).
overdrawn() {
  perl -0777 -ne 'while (/\r([^\r\n\e]+)\e\[K/g) { my $s = $-[0];
    next if $s == 0 || substr($_, $s - 1, 1) eq "\n" || ($s >= 3 && substr($_, $s - 3, 3) eq "\e[K");
    print "$1\n" }' "$1"
}
# same_text SCREEN PIPE: "same" when the screen without the line's draws and erasures is
# the pipe's output without the applets' records, but for the line end a draw puts after
# console text that left its line open.
same_text() {
  perl -0777 -e 'local $/; open my $t, "<", $ARGV[0] or die; my $tty = <$t>;
    open my $p, "<", $ARGV[1] or die; my $pipe = <$p>;
    s/Begin to start watch!// for $tty, $pipe;
    $pipe =~ s/\r[^\r\n]*//g;
    $tty =~ s/\n(?=\r[^\r\n\e]*\e\[K)/\x00/g;
    $tty =~ s/\r[^\r\n\e]*\e\[K//g;
    my $re = join "\n?", map { quotemeta } split /\x00/, $tty, -1;
    print $pipe =~ /\A$re\z/ ? "same" : "differs"' "$1" "$2"
}
draws() { perl -0777 -ne '$n = () = /\r[^\r\n\e]+\e\[K/g; print $n' "$1"; }
ff_only() { [ "$(tr -d '\377' < "$1" | wc -c)" = 0 ] && echo erased; }
region_is() { cmp -s <(tail -c +$(($2 + 1)) /tmp/image | head -c "$3") <(tail -c +$(($4 + 1)) "$1" | head -c "$3") && echo same; }

# ---- The flash applets ------------------------------------------------------------------
# flash_eraseall on a NOR device of 16 blocks.
export FAKE_MTD=/tmp/mtd FAKE_MTD_TYPE=nor FAKE_MTD_ERASESIZE=16384
head -c 262144 /dev/zero > /tmp/mtd
on_pipe erase_nor "$F" flash_eraseall /tmp/mtd
sb_eq "erase_nor: pipe run erases" "0 erased" "$RC $(ff_only /tmp/mtd)"
if [ -z "$RECORD" ]; then
  head -c 262144 /dev/zero > /tmp/mtd
  on_pty erase_nor "$F" flash_eraseall /tmp/mtd
  sb_eq "erase_nor: terminal run erases" "0 erased" "$RC $(ff_only /tmp/mtd)"
  sb_regex "erase_nor: one line of the device's share, kept at 100% when done" \
    '(\rErasing /tmp/mtd: [0-9]{1,2}%\e\[K)*\rErasing /tmp/mtd: 100%\e\[K\n' /tmp/erase_nor.tty
fi

# 1024 blocks: a record per block on the pipe as before; on the terminal a draw only when
# the text changes (at most one per percent).
export FAKE_MTD_ERASESIZE=512
head -c 524288 /dev/zero > /tmp/mtd
{ "$F" flash_eraseall /tmp/mtd; } | cat > /tmp/many.pipe
sb_eq "1024 blocks: one record each and the last on the pipe" 1025 "$(grep -o $'\rErasing' /tmp/many.pipe | wc -l)"
if [ -z "$RECORD" ]; then
  on_pty many "$F" flash_eraseall /tmp/mtd
  sb_eq "1024 blocks: terminal run erases" "0 erased" "$RC $(ff_only /tmp/mtd)"
  sb_eq "1024 blocks: at most one draw per percent" yes "$([ "$(draws /tmp/many.tty)" -le 101 ] && echo yes)"
fi

# NAND with bad blocks at the first and the third offset: the notices stand on lines of
# their own on the terminal (the line is erased before them).
export FAKE_MTD_TYPE=nand FAKE_MTD_ERASESIZE=16384 FAKE_MTD_BAD="0 0x8000"
head -c 262144 /dev/zero > /tmp/mtd
on_pipe erase_bad "$F" flash_eraseall /tmp/mtd
sb_eq "erase_bad: pipe run status" 0 "$RC"
if [ -z "$RECORD" ]; then
  on_pty erase_bad "$F" flash_eraseall /tmp/mtd
  sb_eq "erase_bad: terminal run status" 0 "$RC"
  sb_regex "erase_bad: the notices on lines of their own, the line erased before them" \
    'update: \nSkipping bad block at 0x00000000\n\rErasing /tmp/mtd: 6%\e\[K\r\e\[Kupdate: \nSkipping bad block at 0x00008000\n(\rErasing /tmp/mtd: [0-9]{1,2}%\e\[K)*\rErasing /tmp/mtd: 100%\e\[K\n' \
    /tmp/erase_bad.tty
  sb_eq "erase_bad: no text on a drawn line" "" "$(glued /tmp/erase_bad.tty)"
  sb_eq "erase_bad: no draw over console text" "" "$(overdrawn /tmp/erase_bad.tty)"
fi
unset FAKE_MTD_BAD

# flashcp of a region of 50000 bytes at 0x8000 of a NOR device; -v changes nothing.
export FAKE_MTD_TYPE=nor
for v in "" -v; do
  name=flashcp${v:+_v}
  [ -n "$RECORD" ] && [ -n "$v" ] && continue
  head -c 262144 /dev/zero > /tmp/mtd
  on_pipe_as "$name" flashcp "$F" flashcp $v -g 100 -l 50000 -o 0x8000 /tmp/image /tmp/mtd
  sb_eq "$name: pipe run copies" "0 same" "$RC $(region_is /tmp/mtd 100 50000 0x8000)"
  [ -n "$RECORD" ] && continue
  head -c 262144 /dev/zero > /tmp/mtd
  on_pty "$name" "$F" flashcp $v -g 100 -l 50000 -o 0x8000 /tmp/image /tmp/mtd
  sb_eq "$name: terminal run copies" "0 same" "$RC $(region_is /tmp/mtd 100 50000 0x8000)"
  sb_regex "$name: a line per step, each kept at 100% when done" \
    '(\rErasing /tmp/mtd: [0-9]{1,3}%\e\[K)*\rErasing /tmp/mtd: 100%\e\[K\n(\rWriting /tmp/mtd: [0-9]{1,2}%\e\[K)*\rWriting /tmp/mtd: 100%\e\[K\n(\rVerifying /tmp/mtd: [0-9]{1,2}%\e\[K)*\rVerifying /tmp/mtd: 100%\e\[K\n' \
    /tmp/$name.tty
done
unset FAKE_MTD FAKE_MTD_TYPE FAKE_MTD_ERASESIZE

# ---- Update runs ------------------------------------------------------------------------
# name | arguments | exit status. Between runs the package, the flash copies and the
# partitions' files go; /tmp/busybox is the probe, erasing the partitions' files.
while IFS='|' read -r name args status; do
  for mode in pipe pty; do
    [ -n "$RECORD" ] && [ $mode = pty ] && continue
    fresh
    cp "$F" /tmp/busybox
    for d in mtd4 mtd5 mtd6; do head -c 65536 /dev/zero > /dev/$d; done
    export FAKE_MTD="/dev/mtd4 /dev/mtd5 /dev/mtd6" FAKE_MTD_ERASESIZE=16384
    # shellcheck disable=SC2086
    on_$mode "$name" "$U" $args
    unset FAKE_MTD FAKE_MTD_ERASESIZE
    sb_eq "$name ($mode): exit status" "$status" "$RC"
  done
  [ -n "$RECORD" ] && continue
  tty=/tmp/$name.tty
  sb_eq "$name: the terminal gets the same console text" same "$(same_text $tty /tmp/$name.pipe)"
  sb_eq "$name: no text on a drawn line" "" "$(glued $tty)"
  sb_eq "$name: no draw over console text" "" "$(overdrawn $tty)"
  sb_eq "$name: the watch's start once on each" "1 1" \
    "$(grep -c 'Begin to start watch!' /tmp/$name.pipe) $(grep -c 'Begin to start watch!' $tty)"
  sb_lacks "$name: no progress records on the terminal" "Kibyte @" "$(cat $tty)"
  case $name in
    verify_local)
      sb_eq "$name: nothing to draw, the screen is the pipe's" "$(settled /tmp/$name.pipe | od -c)" \
        "$(settled $tty | od -c)" ;;
    verify_cloud|install_cloud)
      sb_regex "$name: the download's end drawn, then erased for the next console line" \
        '.*\rdownloading: [0-9.]+ KiB of [0-9.]+ KiB \(100%\), [0-9.]+ [KM]iB/s\e\[K\r\e\[K.*' $tty ;;&
    install_cloud)
      for d in mtd4 mtd5 mtd6; do
        sb_regex "$name: /dev/$d erased on a line of its own, written, read back" \
          ".*\n/tmp/busybox flash_eraseall /dev/$d\n(\rErasing /dev/$d: [0-9]{1,2}%\e\[K)*\rErasing /dev/$d: 100%\e\[K\n/usr/sbin/nandwrite -p /dev/$d [^\n]*\n\rwriting /dev/$d \.\.\. \e\[K\rwriting /dev/$d \.\.\. done\e\[K(\rreading back /dev/$d: [0-9]+%\e\[K)*\r\e\[Kread back /dev/$d: .*" \
          $tty
      done
      sb_regex "$name: the volume written" '.*\rwriting /dev/mtd9 \.\.\. done\e\[K.*' $tty ;;
  esac
done <<'EOT'
verify_local|-local /pkg/plain all -check|0
verify_cloud|-mycloud http://127.0.0.1/Program.bin all -check|0
install_cloud|-mycloud http://127.0.0.1/Program.bin all -wait -loop|0
EOT

# The screens and pipe outputs, for a look when a check fails.
cp /tmp/*.screen /tmp/*.pipe "$SANDBOX_OUT/" 2>/dev/null
sb_done
