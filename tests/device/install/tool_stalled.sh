#!/bin/sh
# Packaged tool (entry 8) of the stalled hand-over scenario: it reports once, then hangs
# and ignores SIGTERM, as a tool stuck in a write would.
echo 30 > /tmp/update_rate.log
echo $$ > /tmp/tool.pid
trap '' TERM
exec sleep 300
