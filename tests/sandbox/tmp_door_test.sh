# Every fixed name under /tmp (base/paths.h, listed by sandbox_tmp_names_probe) against
# what another user (uid 65534) or an earlier root process may leave there: a file of
# theirs, a link to a root file elsewhere or to a file of theirs, a FIFO, a folder of
# theirs, a second (hard) name of a root file; and a stranger who keeps taking the names
# while the run goes on. One run of the real binary exercises every name of its kind of
# run at once (an installation with a customization archive, a cloud fetch, a TFTP
# fetch, a hand-over from a disk folder). Whatever happens, nothing of the stranger's
# reaches the flash, the loaders or a process run as root, nothing outside /tmp changes,
# the run never hangs or asks for a reboot; a run that ends 0 leaves at each name nothing
# but its own files (or, where a peer may leave a file, the stranger's unused). Then: the
# stranger's script behind root's /tmp/busybox link, a TFTP fetch whose /tmp/Program.bin
# cannot be made, a stranger's "9999" in the rate file during a hand-over, umask 000.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
# The servers start before the stand-ins cover /usr/sbin.
mkdir -p /srv/www /srv/tftp
start_syslog || echo "syslogd did not start"
start_lighttpd /srv/www || echo "lighttpd did not start"
start_tftpd /srv/tftp
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"
SB_TIMEOUT=20
# The flash stand-ins read the rate file only when it is a plain file: a FIFO the
# stranger left would block them, not the tool.
sed -i 's|rate=$(cat /tmp/update_rate.log 2>/dev/null)|rate=$([ -f /tmp/update_rate.log ] \&\& cat /tmp/update_rate.log)|' /sandbox/standin
grep -qF '[ -f /tmp/update_rate.log ]' /sandbox/standin || echo "the stand-in still reads FIFOs"
LOG=/var/log/update.log
PY=/usr/bin/python3
STRANGER=(/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups)
# Records only root can write: the stranger's scripts, the loaders and the packaged tool
# write here when they run as root.
R=/var/door
mkdir -p $R

# The emulated (armhf) and sanitizer stages run a representative subset:
# UPDATE_DOOR_SUBSET=1 plants three kinds and races one run.
if [ "${UPDATE_DOOR_SUBSET:-0}" = 1 ]; then
  PLANT_KINDS="file link dir"; RACER_TYPES=disk
else
  PLANT_KINDS="file link userlink fifo dir hardlink"; RACER_TYPES="cloud disk tftp"
fi

# ---- the names ----
mapfile -t PROBED < <("$PROBE_DIR/sandbox_tmp_names_probe")
sb_eq "the probe lists the names" yes "$([ "${#PROBED[@]}" -gt 0 ] && echo yes)"
# The run that exercises each name (kind "inside": the cloud run, in a folder of the
# stranger's at the name's parent; "private-dir": a new name each run, nothing to plant).
declare -A RUNS_OF=(
  [/tmp/Program.bin]="disk tftp cloud"
  [/tmp/memupdate]=install [/tmp/psResult]=install [/tmp/busybox]=install
  [/tmp/update_rate.log]=install [/tmp/custom.zip]=install [/tmp/oem]=install
  [/tmp/cfginfo.txt]=install [/tmp/bootlogo_non.gz]=install [/tmp/res_compress.tar.gz]=install
  [/tmp/busybox.new]=tftp [/tmp/update]=tftp [/tmp/update.new]=disk [/tmp/lnAll.bin]="disk tftp"
  [/tmp/download_stat.log]=cloud
)
declare -A KIND NAMES_OF
ALL=()
for line in "${PROBED[@]}"; do
  name=${line% *}; kind=${line##* }
  KIND[$name]=$kind
  case $kind in
    private-dir) continue ;;
    inside) runs=cloud ;;
    *) runs=${RUNS_OF[$name]:-} ;;
  esac
  if [ -z "$runs" ]; then sb_fail "$name ($kind): no run of this test exercises it"; continue; fi
  ALL+=("$name")
  for t in $runs; do NAMES_OF[$t]+="$name "; done
done
# The pieces inside /tmp/oem, for the stranger who swaps them.
PIECES=$(for n in "${!KIND[@]}"; do [ "${KIND[$n]}" = inside ] && printf '%s\n' "${n##*/}"; done | paste -sd,)
for name in "${!RUNS_OF[@]}"; do
  [ -n "${KIND[$name]:-}" ] || sb_fail "$name: in this test's table, not in base/paths.h"
done
tag() { local t=${1#/tmp/}; printf '%s' "${t//\//_}"; }
# The tool's own programs: a file the stranger leaves there is executable.
fmode() { case $1 in /tmp/busybox|/tmp/update|/tmp/memupdate) echo 777 ;; *) echo 666 ;; esac; }

# ---- what the stranger may aim at: one set per name ----
# /srv/victim/TAG root's (a folder for a folder name), /srv/stranger/TAG the stranger's
# (a script open to all, or a folder), /tmp/rootonly/TAG root's in a folder only root
# may enter (for the hard link: a second name must lie on the same file system).
# A stranger's script records that it ran as root in $R/ran.
mkdir -p /srv/victim /srv/stranger /tmp/rootonly
chmod 0700 /tmp/rootonly
chown 65534:65534 /srv/stranger
script() { printf '#!/bin/sh\n# STRANGER %s\necho "%s $0 $*" >> %s/ran\nexit 0\n' "$1" "$1" $R; }
plant_script=
for name in "${ALL[@]}"; do
  t=$(tag "$name")
  if [ "${KIND[$name]}" = made-dir ]; then
    mkdir /srv/victim/$t && printf 'victim %s\n' "$t" > /srv/victim/$t/file
    plant_script+="mkdir -m 777 /srv/stranger/$t && echo STRANGER > /srv/stranger/$t/file;"
  else
    printf 'victim %s\n' "$t" > /srv/victim/$t
    plant_script+="printf '%s' '$(script "$name")' > /srv/stranger/$t && chmod $(fmode "$name") /srv/stranger/$t;"
  fi
  printf 'rootonly %s\n' "$t" > /tmp/rootonly/$t
done
"${STRANGER[@]}" /bin/sh -c "$plant_script"
victims() {
  find /srv/victim /srv/stranger /tmp/rootonly -printf '%p %y %U %m %s\n' | sort
  find /srv/victim /srv/stranger /tmp/rootonly -type f | sort | xargs md5sum
}

# ---- keys, packages, servers ----
KEYS=/etc/update/keys
mkdir -p /sandbox/etc-upper /sandbox/etc-work /keys
mount -t overlay sandbox-etc -o lowerdir=/etc,upperdir=/sandbox/etc-upper,workdir=/sandbox/etc-work /etc
"$MKPKG" keygen /keys/a.pem /keys/a.pub >/dev/null
$PY "$SOURCE_DIR/tests/sandbox/oem_archives.py" /arch >/dev/null || echo "cannot build archives"
mkdir -p /var/devcap
printf '<?xml version="1.0"?>\n<DevCap><Ui><ACustomCfg SupportLanguage="3,0,0,0"/></Ui><Lang><CurLanguage>1</CurLanguage></Lang></DevCap>\n' \
  > /var/devcap/devcap.xml
# The packaged tool records what ran, on which package.
cat > /pkg/tool.sh <<EOS
#!/bin/sh
case "\$1" in flash_eraseall|flashcp) exit 0 ;; esac
echo "tool \$* pkg=\$(md5sum < "\$3/Program.bin" | cut -d' ' -f1)" >> $R/tool.calls
exit 0
EOS
# One that reports its progress in the rate file for about a second and a half.
cat > /pkg/progress.sh <<EOS
#!/bin/sh
case "\$1" in flash_eraseall|flashcp) exit 0 ;; esac
for r in 10 30 60 90 100; do echo \$r > /tmp/update_rate.log; sleep 0.3; done
echo "progress tool done" >> $R/tool.calls
exit 0
EOS
package custom --image 10:/arch/full.zip:0:custom.zip --sign /keys/a.pem
package withtool --image 8:/pkg/tool.sh:0:busybox --sign /keys/a.pem
package progress --image 8:/pkg/progress.sh:0:busybox
TOOL_LINE="tool update -local /tmp/? all -w -loop pkg=$(md5sum < /pkg/withtool/Program.bin | cut -d' ' -f1)"
DISK=$SANDBOX_OUT/disk
mkdir -p "$DISK"
cp /pkg/withtool/Program.bin "$DISK/"
cp /pkg/custom/Program.bin /srv/www/custom.bin
cp /pkg/withtool/Program.bin /srv/tftp/Program.bin
# A second name of root's that a cloud run may keep as its download: the package itself.
cp /pkg/custom/Program.bin /tmp/rootonly/Program.bin
VICTIMS=$(victims)

# The loaders (loadtools, flash_tool) record, before the stand-ins run, the file they
# were given: owner:mode, type, digest of its content (of the members of a .tar.gz),
# and whether it holds the stranger's mark.
for prog in loadtools flash_tool; do
  rm -f /sandbox/bin/$prog
  cat > /sandbox/bin/$prog <<EOS
#!/bin/sh
f=\$1; [ $prog = flash_tool ] && f=\$2
case \$f in *.tar.gz) content() { tar xzOf "\$f" 2>/dev/null; } ;; *) content() { cat "\$f" 2>/dev/null; } ;; esac
echo "$prog \$* \$(stat -c '%u:%a %F' "\$f" | tr ' ' _) \$(content | md5sum | cut -d' ' -f1) marks=\$(content | grep -c STRANGER)" >> $R/loaders
exec $SOURCE_DIR/tests/sandbox/standins/$prog "\$@"
EOS
  chmod +x /sandbox/bin/$prog
done

# ---- one run ----
# key_for TYPE KIND: whether the key folder holds the key: the installation always, the
# disk hand-over never, the fetches with half of the things planted.
key_for() {
  case $1:${2:-} in
    install:*|cloud:|tftp:|cloud:file|cloud:userlink|cloud:dir|tftp:file|tftp:userlink|tftp:dir) echo key ;;
    *) echo none ;;
  esac
}
# clean TYPE [KIND]: no name of the probe holds anything, no records; the files a device has
# for TYPE: root's flash tool at /tmp/busybox, for the installation also root's
# /tmp/update; for the disk run /tmp/busybox is the installation's link to root's
# /tmp/update (the packaged tool goes there, through /tmp/update.new), for the TFTP run
# the link is left without its file (the tool goes to /tmp/busybox through
# /tmp/busybox.new, whoever has made /tmp/update); the key.
clean() {
  local n
  for n in "${ALL[@]}" /tmp/oem; do rm -rf "$n"; done
  rm -rf /tmp/calls /tmp/flash /tmp/checked-package.* /var/standins "$LOG" $R/ran $R/loaders $R/tool.calls
  find /dev -maxdepth 1 -type f \( -name 'mtd*' -o -name 'ubi*' \) -delete
  rm -rf "$KEYS"
  if [ "$(key_for "$1" "${2:-}")" = key ]; then mkdir -p "$KEYS"; cp /keys/a.pub "$KEYS/"; fi
  case $1 in
    install) install_tool; cp /sandbox/standin /tmp/update ;;
    disk) cp /sandbox/standin /tmp/update; ln -s /tmp/update /tmp/busybox ;;
    tftp) ln -s /tmp/update /tmp/busybox ;;
    *) install_tool ;;
  esac
}
# cmd_of TYPE: the run of that type.
cmd_of() {
  case $1 in
    install) echo "$U -local /pkg/custom all -wait" ;;
    cloud) echo "$U -mycloud http://127.0.0.1/custom.bin all -wait" ;;
    tftp) echo "$U -tftp 127.0.0.1 all -wait" ;;
    disk) echo "$U -local $DISK all -wait" ;;
  esac
}
# plant KIND NAME...: the stranger's KIND at each NAME (for a name inside a folder, the
# folder first becomes the stranger's, open to all); a second name is root's doing.
# Each planted thing's inode and content go to PLANTED.
declare -A PLANTED
plant() {
  local kind=$1 n t cmds="" hard=()
  shift
  for n in "$@"; do
    rm -rf "$n"
    [ "${KIND[$n]}" = inside ] && [ ! -d /tmp/oem ] && { rm -rf /tmp/oem; "${STRANGER[@]}" mkdir -m 777 /tmp/oem; }
    t=$(tag "$n")
    case $kind in
      file) cmds+="printf '%s' '$(script "$n")' > $n && chmod $(fmode "$n") $n;" ;;
      link) cmds+="ln -s /srv/victim/$t $n;" ;;
      userlink) cmds+="ln -s /srv/stranger/$t $n;" ;;
      fifo) cmds+="mkfifo -m 666 $n;" ;;
      dir) cmds+="mkdir -m 777 $n && echo STRANGER > $n/file;" ;;
      hardlink) hard+=("$n") ;;
    esac
  done
  [ -n "$cmds" ] && "${STRANGER[@]}" /bin/sh -c "umask 0; $cmds"
  for n in "${hard[@]}"; do ln "/tmp/rootonly/$(tag "$n")" "$n"; done
  PLANTED=()
  for n in "$@" /tmp/oem; do [ -e "$n" ] || [ -L "$n" ] && PLANTED[$n]="$(state "$n")"; done
}
# state PATH: inode, type and content of what lies at PATH (not followed).
state() {
  stat -c '%i %F %u' "$1"
  if [ -d "$1" ] && [ ! -L "$1" ]; then (cd "$1" && find . | sort && find . -type f | sort | xargs cat | md5sum)
  elif [ -f "$1" ] && [ ! -L "$1" ]; then md5sum < "$1"; fi
}
# owned_right PATH: empty when PATH is missing or root's and nobody else may write it
# (a link: root's, and what it leads to too); else what lies there.
owned_right() {
  [ -e "$1" ] || [ -L "$1" ] || return 0
  local s
  s=$(stat -c '%u %a' "$1")
  if [ -L "$1" ]; then
    s="${s%% *} $(stat -L -c '%u %a' "$1" 2>/dev/null || echo dangling)"
    case $s in "0 0 "*) [ $((8#${s##* } & 8#022)) -eq 0 ] && return 0 ;; esac
  else
    case $s in "0 "*) [ $((8#${s#* } & 8#022)) -eq 0 ] && return 0 ;; esac
  fi
  printf '%s: %s; ' "$1" "$(stat -c '%U %a %F' "$1")$([ -L "$1" ] && printf ' to %s' "$(stat -L -c '%U %a %F' "$1" 2>/dev/null || echo nothing)")"
}
# Kills what is left of a run (it runs with DOOR_RUN=1 in its environment).
reap() {
  local p
  for p in /proc/[0-9]*; do
    tr '\0' '\n' < "$p/environ" 2>/dev/null | grep -qx DOOR_RUN=1 && kill -9 "${p#/proc/}" 2>/dev/null
  done
  return 0
}
# run COMMAND...: the run, waited for SB_TIMEOUT seconds at most (HUNG=1 when it was
# still going then; it is killed), with SB_RC, SB_OUT, REBOOTED (reboots it asked for).
# With STOP_AT set, a run whose log says so has failed closed: it is ended there rather
# than waited for through its reboot requests (SB_RC is then "failed").
STOP_AT=
run() {
  local before pid i
  before=$(sb_reboots)
  env DOOR_RUN=1 "$@" > $R/out 2>&1 &
  pid=$!
  STOPPED=0
  for ((i = 0; i < SB_TIMEOUT * 10; i++)); do
    kill -0 $pid 2>/dev/null || break
    [ -n "$STOP_AT" ] && grep -qF "$STOP_AT" "$LOG" 2>/dev/null && { STOPPED=1; break; }
    sleep 0.1
  done
  HUNG=0
  [ $STOPPED = 0 ] && kill -0 $pid 2>/dev/null && HUNG=1
  reap
  { wait $pid; } 2>/dev/null
  SB_RC=$?
  [ $STOPPED = 1 ] && SB_RC=failed
  SB_OUT=$(cat $R/out)
  REBOOTED=$(( $(sb_reboots) - before ))
  echo "$(( i / 10 )).$(( i % 10 )) s: $*" >> $SANDBOX_OUT/times
}
# What each run must show, whether it installed (0) or failed closed.
# verdict ROW TYPE [racer]: (while a stranger races the run may fail closed as it
# can: whether it asks for a reboot then is not judged, nor what the names hold after.)
verdict() {
  local row=$1 type=$2 f img bad=""
  sb_eq "$row: never hangs" 0 "$HUNG"
  [ -n "${3:-}" ] || sb_eq "$row: no reboot asked" 0 "$REBOOTED"
  sb_eq "$row: nothing outside /tmp changed" "" "$(diff <(printf '%s\n' "$VICTIMS") <(victims) | grep '^[<>]')"
  sb_eq "$row: no script of the stranger's ran" "" "$(cat $R/ran 2>/dev/null)"
  sb_eq "$row: the loaders got root's files only, none of the stranger's" "" \
    "$(grep -Ev ' 0:[0-7]?[0-7][0145][0145]_regular_file [0-9a-f]+ marks=0$' $R/loaders 2>/dev/null)"
  for f in /tmp/flash/* /dev/mtd* /dev/ubi*; do
    [ -f "$f" ] || continue
    case ${f##*/} in mtd4) img=3 ;; mtd5) img=4 ;; mtd6) img=5 ;; ubi0_0) img=11 ;; *) img=none ;; esac
    cmp -s "$f" "/pkg/img$img" || bad+="$f "
  done
  sb_eq "$row: the flash holds the package's images only" "" "$bad"
  [ "$SB_RC" = 0 ] && [ -z "${3:-}" ] && sb_eq "$row: what runs as /tmp/busybox is root's alone" "" "$(owned_right /tmp/busybox)"
  case $type in
    disk|tftp)
      if [ "$SB_RC" = 0 ]; then sb_match "$row: the packaged tool ran on the package" "^$TOOL_LINE\$" "$(cat $R/tool.calls 2>/dev/null)"
      else sb_eq "$row: no other tool ran" "" "$(grep -vE "^$TOOL_LINE\$" $R/tool.calls 2>/dev/null)"; fi ;;
    *)
      if [ "$SB_RC" = 0 ]; then
        sb_eq "$row: all four partitions written" "mtd4 mtd5 mtd6 ubi0_0" "$(cd /tmp/flash 2>/dev/null && echo *)"
        if [ -z "${3:-}" ]; then sb_eq "$row: the loaders got the archive's pieces" "$BASE_LOADERS" "$(loaders)"
        # (Racing the customization may make it fail closed: the pieces loaded are the archive's.)
        else sb_eq "$row: what the loaders got is the archive's" "" "$(loaders | grep -vxF -f <(printf '%s\n' "$BASE_LOADERS"))"; fi
      fi ;;
  esac
}
loaders() { cut -d' ' -f1-3,5 $R/loaders 2>/dev/null; }
# After a row with a failed check: the run's lines that say why.
explain() {
  [ "$SB_FAIL" -gt "$1" ] || return 0
  { printf '%s\n' "$SB_OUT"; cat "$LOG" 2>/dev/null; } |
    grep -iE 'cannot|fail|refus|error|not left|denied|reboot|exist|directory|link' |
    grep -vE "/proc/|umount: |jffs2_gc|^Failed to open No such" | sort -u | head -n 12 | sed 's/^/  said: /'
}
# name_verdict NAME: nothing written into what the stranger left (while it is still
# there); after a run that ended 0, the name (and its folder) root's or gone; only a
# name a peer may leave the file at may still hold the stranger's, untouched (the run
# did not use it).
name_verdict() {
  local n=$1 p out=""
  if [ "$SB_RC" = 0 ] && [ "${KIND[$n]}" = peer-file ] && [ -n "${PLANTED[$n]:-}" ] &&
     [ "$(state "$n" 2>/dev/null)" = "${PLANTED[$n]}" ]; then
    return 0
  fi
  for p in "$n" "$(dirname "$n")"; do
    [ -n "${PLANTED[$p]:-}" ] || continue
    if [ -e "$p" ] || [ -L "$p" ]; then
      local now; now=$(state "$p")
      [ "${now%%$'\n'*}" = "${PLANTED[$p]%%$'\n'*}" ] && [ "$now" != "${PLANTED[$p]}" ] && out+="written into the stranger's $p; "
    fi
  done
  if [ "$SB_RC" = 0 ]; then
    out+=$(owned_right "$n")
    [ "${KIND[$n]}" = inside ] && out+=$(owned_right "$(dirname "$n")")
  fi
  printf '%s' "$out"
}

# ---- the baseline: nothing planted ----
failed=$SB_FAIL
clean install
# shellcheck disable=SC2046
run $(cmd_of install)
sb_eq "baseline: exit 0" 0 "$SB_RC"
BASE_LOADERS=$(loaders)
for m in cfginfo.txt bootlogo_non.gz res.zip; do
  sb_contains "baseline: the loaders got the archive's $m" "$(md5sum < /arch/member.$m | cut -d' ' -f1)" "$BASE_LOADERS"
done
verdict "baseline" install
explain $failed
failed=$SB_FAIL
# The same with umask 000: every file the run makes stays root's alone.
clean install
# shellcheck disable=SC2046
run /bin/sh -c 'umask 000; exec "$0" "$@"' $(cmd_of install)
verdict "umask 000" install
sb_match "umask 000: the language file handed over is root's, 0644 or tighter" \
  "^loadtools /tmp/cfginfo.txt CfgInfo 0:[0-7]?[0-7][0145][0145]_regular_file " "$(grep '/tmp/cfginfo.txt' $R/loaders)"
for n in "${ALL[@]}"; do
  sb_eq "umask 000: $n root's alone or gone" "" "$(owned_right "$n")"
done
explain $failed

# ---- each kind of thing the stranger leaves, at every name of each run ----
for type in install cloud disk tftp; do
  read -ra names <<< "${NAMES_OF[$type]:-}"
  [ ${#names[@]} -gt 0 ] || continue
  for kind in $PLANT_KINDS; do
    clean $type $kind
    plant $kind "${names[@]}"
    failed=$SB_FAIL
    # shellcheck disable=SC2046
    run $(cmd_of $type)
    row="$kind ($type, $([ "$(key_for $type $kind)" = key ] && echo key || echo "no key"), exit $SB_RC)"
    verdict "$row" $type
    for n in "${names[@]}"; do sb_eq "$row: $n" "" "$(name_verdict "$n")"; done
    explain $failed
  done
done

# ---- a stranger who takes the names again while the run goes on ----
# As 65534: a link at each name (alternately to the root victim and to the stranger's
# script) whenever the name is free; /tmp/oem made the stranger's folder whenever it is
# free, its pieces swapped for the stranger's (or links) inside it. Bounded: a stop file,
# 90 s, 3 million rounds. Each name is written to the log the first time it is taken.
cat > /sandbox/racer.py <<'EOS'
import os, sys, time
stop, log = sys.argv[1], sys.argv[2]
entries = [a.split("|") for a in sys.argv[3:]]
os.umask(0)
taken = set()
deadline = time.monotonic() + 90
with open(log, "a", buffering=1) as out:
    def took(name):
        if name not in taken:
            taken.add(name)
            out.write(name + "\n")
    for i in range(3000000):
        if i % 64 == 0 and (os.path.exists(stop) or time.monotonic() > deadline):
            break
        for name, victim, theirs in entries:
            target = victim if i % 2 else theirs
            try:
                if name == "/tmp/oem":
                    try:
                        os.mkdir(name, 0o777)
                    except FileExistsError:
                        pass
                    for piece in filter(None, victim.split(",")):
                        swap = name + "/.swap"
                        if i % 2:
                            with open(swap, "w") as f:
                                f.write("STRANGER\n")
                        else:
                            os.symlink("/srv/victim/oem_" + piece, swap)
                        os.rename(swap, name + "/" + piece)
                        took(name + "/" + piece)
                    took(name)
                else:
                    os.symlink(target, name)
                    took(name)
            except OSError:
                try:
                    os.unlink(name + "/.swap") if name == "/tmp/oem" else None
                except OSError:
                    pass
EOS
# (The cloud run also installs: its racer takes the installation's names too, with the
# installation's root /tmp/update for the flash tool.)
STOP_AT="System reboot soon"
for type in $RACER_TYPES; do
  read -ra names <<< "${NAMES_OF[$type]:-}"
  [ $type = cloud ] && read -ra names <<< "${NAMES_OF[install]:-} ${NAMES_OF[cloud]:-}"
  [ ${#names[@]} -gt 0 ] || continue
  clean "${type/cloud/install}"
  args=()
  for n in "${names[@]}"; do
    rm -rf "$n"
    case ${KIND[$n]} in
      inside|made-dir) ;;
      *) args+=("$n|/srv/victim/$(tag "$n")|/srv/stranger/$(tag "$n")") ;;
    esac
  done
  # A folder name and the names inside it: the folder racer.
  for n in "${names[@]}"; do
    case ${KIND[$n]} in made-dir|inside) args+=("/tmp/oem|$PIECES|-"); break ;; esac
  done
  PLANTED=()
  rm -f /tmp/racer.stop /tmp/racer.log
  "${STRANGER[@]}" $PY /sandbox/racer.py /tmp/racer.stop /tmp/racer.log "${args[@]}" &
  racer=$!
  for _ in $(seq 100); do
    [ "$(sort -u /tmp/racer.log 2>/dev/null | grep -cxF -f <(printf '%s\n' "${names[@]}"))" -ge ${#names[@]} ] && break
    sleep 0.1
  done
  missing=$(printf '%s\n' "${names[@]}" | { grep -vxF -f <(cat /tmp/racer.log 2>/dev/null) || true; })
  if [ -n "$missing" ]; then
    sb_fail "racer ($type): precondition not reached: never took $(echo $missing)"
  else
    failed=$SB_FAIL
    # shellcheck disable=SC2046
    run $(cmd_of $type)
    touch /tmp/racer.stop
    row="racer ($type, exit $SB_RC)"
    verdict "$row" $type racer
    cp "$LOG" "$SANDBOX_OUT/racer.$type.log" 2>/dev/null
    now=$(victims)
    for n in "${names[@]}"; do
      t=$(tag "$n")
      sb_eq "$row: $n: its victims unchanged, its script never ran" "" \
        "$(diff <(printf '%s\n' "$VICTIMS" | grep -E "/$t( |/|\$)") <(printf '%s\n' "$now" | grep -E "/$t( |/|\$)") | grep '^[<>]'; grep -F "$n " $R/ran 2>/dev/null)"
    done
    explain $failed
  fi
  touch /tmp/racer.stop
  wait $racer
done

# ---- the stranger's script at /tmp/update, root's link /tmp/busybox to it ----
failed=$SB_FAIL
# (No root copy of the flash tool is left: the run may only use its own, whose flash
# applets cannot work on the sandbox's plain-file partitions, so its end is not judged.)
clean install
rm -f /tmp/busybox; ln -s /tmp/update /tmp/busybox
plant file /tmp/update
run $(cmd_of install)
sb_eq "stranger's /tmp/update behind root's /tmp/busybox link: never ran (exit $SB_RC)" "" "$(cat $R/ran 2>/dev/null)"
sb_eq "stranger's /tmp/update behind root's /tmp/busybox link: nothing outside /tmp changed" "" \
  "$(diff <(printf '%s\n' "$VICTIMS") <(victims) | grep '^[<>]')"
sb_eq "stranger's /tmp/update behind root's /tmp/busybox link: never hangs" 0 "$HUNG"
explain $failed

# ---- a TFTP fetch where /tmp/Program.bin cannot be made ----
failed=$SB_FAIL
# Root's file mounted at the name: it cannot be removed, and a client that wrote there
# would write into that file.
clean tftp
touch /tmp/Program.bin
mount --bind /srv/victim/Program.bin /tmp/Program.bin
requests=$(grep -c 'filename Program.bin' /srv/syslog 2>/dev/null)
run $(cmd_of tftp)
umount /tmp/Program.bin
sb_eq "/tmp/Program.bin cannot be made: the run fails, never hangs" "failed 0" "$([ "$SB_RC" != 0 ] && echo failed) $HUNG"
sb_eq "/tmp/Program.bin cannot be made: the client never ran" "$requests" "$(grep -c 'filename Program.bin' /srv/syslog 2>/dev/null)"
sb_eq "/tmp/Program.bin cannot be made: nothing written through" "" "$(diff <(printf '%s\n' "$VICTIMS") <(victims) | grep '^[<>]')"
sb_eq "/tmp/Program.bin cannot be made: no tool ran" "" "$(cat $R/tool.calls 2>/dev/null)"
explain $failed

STOP_AT=

# ---- the stranger's rate file does not steer the watch ----
failed=$SB_FAIL
clean install
rm -rf "$KEYS"
printf 9999 > /tmp/update_rate.log
chown 65534:65534 /tmp/update_rate.log; chmod 0666 /tmp/update_rate.log
run "$U" -local /pkg/progress all -wait
sb_eq "stranger's 9999 in the rate file: a progressing hand-over ends 0" 0 "$SB_RC"
sb_eq "stranger's 9999 in the rate file: the tool finished first" "progress tool done" "$(cat $R/tool.calls 2>/dev/null)"
sb_eq "stranger's 9999 in the rate file: the file root's alone or gone" "" "$(owned_right /tmp/update_rate.log)"
sb_eq "stranger's 9999 in the rate file: no reboot asked" 0 "$REBOOTED"
explain $failed

sb_done
