# The services stop before an installation: "killall daemon core boardagent", then up to
# one second for them to end. A service that ignores SIGTERM and still runs then is
# logged; one that ends is not.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"
package plain
mkdir -p /opt/svc
cp /bin/sleep /opt/svc/daemon  # coreutils, not the busybox applet (which goes by its name)
LINE="the services (daemon core boardagent) still run one second after the stop."
# name|how the service treats SIGTERM|whether the line is logged
while IFS='|' read -r name trap logged; do
  fresh
  sh -c "trap '$trap' TERM; exec /opt/svc/daemon 60" &
  svc=$!
  i=0
  while [ $i -lt 100 ] && [ "$(cat /proc/$svc/comm 2>/dev/null)" != daemon ]; do sleep 0.05; i=$((i + 1)); done
  if [ "$(cat /proc/$svc/comm 2>/dev/null)" != daemon ]; then
    sb_fail "$name: precondition not reached (the service does not run)"
  fi
  sb_run "$U" -local /pkg/plain all -wait
  sb_eq "$name: the run succeeds" 0 "$SB_RC"
  if [ "$logged" = yes ]; then
    sb_contains "$name: the service still running is logged" "$LINE" "$(cat /var/log/update.log)"
  else
    sb_lacks "$name: nothing logged" "$LINE" "$(cat /var/log/update.log)"
  fi
  kill -KILL $svc 2>/dev/null; wait $svc 2>/dev/null
  rm -f "$SANDBOX_REBOOT_LOG"
done <<'CASES'
ignores SIGTERM||yes
ends on SIGTERM|-|no
CASES
sb_done
