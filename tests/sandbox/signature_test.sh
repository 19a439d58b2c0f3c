# Signed packages with the real binary and the product's key folder "/etc/update/keys",
# made writable inside this sandbox only (an overlay over the read-only /etc): no key
# (no check), good signatures, every reason for a refusal before anything is written,
# -force, the hand-over, rotation and a package signed with the openssl command line.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"

KEYS=/etc/update/keys
mkdir -p /sandbox/etc-upper /sandbox/etc-work
mount -t overlay sandbox-etc -o lowerdir=/etc,upperdir=/sandbox/etc-upper,workdir=/sandbox/etc-work /etc
mkdir -p /keys
"$MKPKG" keygen /keys/a.pem /keys/a.pub >/dev/null
"$MKPKG" keygen /keys/b.pem /keys/b.pub >/dev/null
"$MKPKG" keygen /keys/other.pem /keys/other.pub >/dev/null
no_keys() { rm -rf "$KEYS"; }
keys() { rm -rf "$KEYS"; mkdir -p "$KEYS"; for k in "$@"; do cp "/keys/$k" "$KEYS/"; done; }

printf '#!/bin/sh\necho "tool $*" >> /tmp/tool.calls\nexit 0\n' > /pkg/tool
package unsigned
package signed --sign /keys/a.pem
package signed_b --sign /keys/b.pem
package signed_other --sign /keys/other.pem
package tool_unsigned --image 8:/pkg/tool
package tool_signed --image 8:/pkg/tool --sign /keys/a.pem
package table13 --image 12:/pkg/img2 --sign /keys/a.pem
package table14 --image 13:/pkg/img2
# Changes after signing: a compatibility-list byte (the checksum covers only the
# payload, so it still holds), a payload byte, the file's last 1000 bytes.
mkdir -p /pkg/compat /pkg/payload /pkg/truncated
cp /pkg/signed/Program.bin /pkg/compat/; sb_flip_byte /pkg/compat/Program.bin 300
cp /pkg/signed/Program.bin /pkg/payload/; sb_flip_byte /pkg/payload/Program.bin 6000
head -c $(($(stat -c %s /pkg/signed/Program.bin) - 1000)) /pkg/signed/Program.bin > /pkg/truncated/Program.bin
# A reserved byte of the block (3968 + 104 .. 4095) that is not zero: outside the digest,
# so the signature itself still verifies.
mkdir -p /pkg/reserved
cp /pkg/signed/Program.bin /pkg/reserved/; printf '\001' | dd of=/pkg/reserved/Program.bin bs=1 seek=4090 conv=notrunc 2>/dev/null
sb_eq "fixture: compatibility-list change keeps the checksum" 0 "$("$MKPKG" verify /pkg/compat/Program.bin >/dev/null 2>&1; echo $?)"

ID_A=$("$MKPKG" inspect /pkg/signed/Program.bin | sed -n 's/^signature: key id \([0-9a-f]*\):.*/\1/p')
ID_OTHER=$("$MKPKG" inspect /pkg/signed_other/Program.bin | sed -n 's/^signature: key id \([0-9a-f]*\):.*/\1/p')
sb_match "fixture: key id is 64 hex digits" '^[0-9a-f]{64}$' "$ID_A"

# No key: nothing changes; one record says so.
no_keys; fresh
sb_run "$U" -local /pkg/unsigned all -wait
sb_eq "no key, unsigned: installs" 0 "$SB_RC"
sb_contains "no key, unsigned: kernel written" "nandwrite" "$(calls)"
sb_eq "no key: one record that signatures are not checked" 1 "$(grep -c "no key in /etc/update/keys, package signatures are not checked." /var/log/update.log)"
keys; fresh
sb_run "$U" -local /pkg/signed all -wait
sb_eq "empty key folder, signed: installs" 0 "$SB_RC"

# A key: a good signature installs.
keys a.pub; fresh
sb_run "$U" -local /pkg/signed all -wait
sb_eq "key, good signature: installs" 0 "$SB_RC"
sb_contains "key, good signature: kernel written" "nandwrite" "$(calls)"
sb_contains "key, good signature: logged with the key id" "package signature good, key $ID_A." "$(cat /var/log/update.log)"
sb_eq "key, good signature: flash holds the kernel" ok "$(cmp -s /tmp/flash/mtd4 /pkg/img3 && echo ok)"

# The most entries a signed package can have, 13 (positions 0 to 12): verified and
# installed.
sb_eq "13 entries: mkpkg verify" "0" "$("$MKPKG" verify /pkg/table13/Program.bin --key /keys/a.pub >/dev/null 2>&1; echo $?)"
fresh
sb_run "$U" -local /pkg/table13 all -wait
sb_eq "13 entries: installs" 0 "$SB_RC"
sb_contains "13 entries: signature good" "package signature good, key $ID_A." "$(cat /var/log/update.log)"
sb_eq "13 entries: flash holds the kernel" ok "$(cmp -s /tmp/flash/mtd4 /pkg/img3 && echo ok)"
# mkpkg refuses the reserved bytes too, with or without a key to check the signature.
for key in "--key /keys/a.pub" ""; do
  sb_run "$MKPKG" verify /pkg/reserved/Program.bin $key
  sb_eq "reserved byte, mkpkg verify ${key:-without key}: refused" 1 "$SB_RC"
  sb_contains "reserved byte, mkpkg verify ${key:-without key}: why" \
    "signature: malformed signature block (reserved bytes not zero) (key id $ID_A)" "$SB_ERR"
done

# Each refusal: its message, result -8 (exit 248), rate 101, nothing written: no flash
# utility ran, the tool path was not touched, no boot environment refresh.
refused() {  # NAME PACKAGE_DIR MESSAGE [extra words]
  local name=$1 dir=$2 message=$3; shift 3
  fresh; local tool_before; tool_before=$(md5sum < /tmp/busybox)
  sb_run "$U" -local "$dir" all "$@"
  sb_eq "$name: exit status 248" 248 "$SB_RC"
  sb_contains "$name: message" "$message" "$SB_OUT"
  sb_contains "$name: logged" "$message" "$(cat /var/log/update.log)"
  sb_eq "$name: rate file 101" 101 "$(cat /tmp/update_rate.log 2>/dev/null)"
  sb_eq "$name: no flash utility ran" "" "$(calls)"
  sb_eq "$name: tool path untouched" "$tool_before" "$(md5sum < /tmp/busybox)"
  sb_lacks "$name: no boot environment step" "envcrc" "$(cat /var/log/update.log)"
  sb_lacks "$name: no checksum test reached" "count file crc" "$(cat /var/log/update.log)"
}
keys a.pub
refused "unsigned" /pkg/unsigned "signature check failed: package is not signed." -wait
refused "unknown key" /pkg/signed_other "signature check failed: signed by an unknown key (key $ID_OTHER)." -wait
refused "compatibility byte" /pkg/compat "signature check failed: bad signature (key $ID_A)." -wait
refused "payload byte" /pkg/payload "signature check failed: bad signature (key $ID_A)." -wait
refused "truncated" /pkg/truncated "signature check failed: bad signature (key $ID_A)." -wait
refused "14 entries" /pkg/table14 "signature check failed: table too long for a signature block (14 entries, at most 13)." -wait
refused "reserved byte" /pkg/reserved "signature check failed: malformed signature block (reserved bytes not zero)." -wait
sb_eq "refusals reboot like other failures" 21 "$(sb_reboots)"
rm -f "$SANDBOX_REBOOT_LOG"
# -force skips version and checksum tests, not the signature; the boot loader run would
# refresh the boot environment next.
refused "forced, boot loader" /pkg/unsigned "signature check failed: package is not signed." u-boot -force -wait
rm -f "$SANDBOX_REBOOT_LOG"

# Verify-only runs check too, and do not reboot.
fresh
sb_run "$U" -local /pkg/compat all -check
sb_eq "verify-only, bad signature: 248" 248 "$SB_RC"
sb_contains "verify-only, bad signature: failure with its code" "load or update failed!err:-8" "$SB_OUT"
fresh
sb_run "$U" -local /pkg/signed all -check
sb_eq "verify-only, good signature: 0" 0 "$SB_RC"
sb_eq "verify-only: no reboot" 0 "$(sb_reboots)"

# Hand-over: the first stage (tool at entry 8) and the entry's hand-over (an unknown
# word) refuse an unsigned package before its tool is extracted or run.
fresh; rm -f /tmp/tool.calls
sb_run "$U" -local /pkg/tool_unsigned all -wait
sb_eq "first stage, unsigned: 248" 248 "$SB_RC"
sb_eq "first stage, unsigned: tool not extracted" no "$(cmp -s /tmp/busybox /pkg/tool && echo yes || echo no)"
sb_eq "first stage, unsigned: tool never ran" "" "$(cat /tmp/tool.calls 2>/dev/null)"
rm -f "$SANDBOX_REBOOT_LOG"
fresh; rm -f /tmp/tool.calls
sb_run "$U" -local /pkg/tool_unsigned all -wait newopt
sb_eq "entry hand-over, unsigned: 248" 248 "$SB_RC"
sb_contains "entry hand-over, unsigned: message" "signature check failed: package is not signed." "$SB_OUT"
sb_eq "entry hand-over, unsigned: tool not extracted" no "$(cmp -s /tmp/busybox /pkg/tool && echo yes || echo no)"
sb_eq "entry hand-over, unsigned: tool never ran" "" "$(cat /tmp/tool.calls 2>/dev/null)"
fresh; rm -f /tmp/tool.calls
sb_run "$U" -local /pkg/tool_signed all -wait newopt
sb_eq "entry hand-over, signed: exit 0" 0 "$SB_RC"
sb_eq "entry hand-over, signed: tool ran" "tool update -local /pkg/tool_signed/ all -w newopt -loop" "$(cat /tmp/tool.calls 2>/dev/null)"
rm -f "$SANDBOX_REBOOT_LOG"

# Rotation: with both keys, packages by either install; without a usable key (a private
# key by mistake) the check stays on and refuses.
keys a.pub b.pub; fresh
sb_run "$U" -local /pkg/signed_b all -check
sb_eq "rotation: second key accepted" 0 "$SB_RC"
fresh
sb_run "$U" -local /pkg/signed all -check
sb_eq "rotation: first key accepted" 0 "$SB_RC"
keys a.pem; fresh
sb_run "$U" -local /pkg/signed all -check
sb_eq "private key only: refused" 248 "$SB_RC"
sb_contains "private key only: the file is named" "key /etc/update/keys/a.pem is not an Ed25519 public key (PEM), ignored" "$SB_OUT"

# The key folder fails closed: only a missing folder, or one holding nothing but hidden
# names, turns the check off. Any other entry that is not a usable key is logged by name
# and keeps the check on, so an unsigned package is refused; a FIFO is never opened (the
# run ends on its own) and a device node is not touched.
mkdir -p /keys/sub && cp /keys/a.pub /keys/sub/
# name|how the entry "k" is made in the key folder
while IFS='|' read -r name make; do
  rm -rf "$KEYS"; mkdir -p "$KEYS"
  (cd "$KEYS" && eval "$make")
  fresh
  sb_run "$U" -local /pkg/unsigned all -wait
  sb_eq "key folder with a $name: unsigned refused" 248 "$SB_RC"
  sb_contains "key folder with a $name: entry named" "key /etc/update/keys/k " "$(cat /var/log/update.log)"
  sb_contains "key folder with a $name: why" "signature check failed: package is not signed." "$SB_OUT"
  sb_lacks "key folder with a $name: check not off" "package signatures are not checked" "$(cat /var/log/update.log)"
  sb_eq "key folder with a $name: nothing written" "" "$(calls)"
  rm -f "$SANDBOX_REBOOT_LOG"
done <<'CASES'
dangling link|ln -s /keys/none k
link loop|ln -s k k
link to a folder|ln -s /keys/sub k
FIFO|mkfifo k
device node|mknod k c 1 3
subfolder holding the key|mkdir k && cp /keys/a.pub k/
CASES
# A dangling link in place of the folder keeps the check on too.
rm -rf "$KEYS"; ln -s /keys/none "$KEYS"; fresh
sb_run "$U" -local /pkg/unsigned all -check
sb_eq "dangling link as the key folder: unsigned refused" 248 "$SB_RC"
sb_contains "dangling link as the key folder: logged" "cannot read key folder /etc/update/keys" "$SB_OUT"
# Hidden names only: no key, the unsigned package installs.
rm -rf "$KEYS"; mkdir -p "$KEYS/.old"; cp /keys/a.pub "$KEYS/.a.pub"; ln -s /keys/none "$KEYS/.link"; fresh
sb_run "$U" -local /pkg/unsigned all -wait
sb_eq "hidden names only: unsigned installs" 0 "$SB_RC"
sb_contains "hidden names only: check off" "no key in /etc/update/keys, package signatures are not checked." "$(cat /var/log/update.log)"
rm -f "$SANDBOX_REBOOT_LOG"

# Signed with the openssl command line, not mkpkg: digest of bytes 0..3967 and 4096..end,
# pure Ed25519 over it, the block put in by hand.
openssl genpkey -algorithm ed25519 -out /keys/cli.pem 2>/dev/null
openssl pkey -in /keys/cli.pem -pubout -out /keys/cli.pub
package cli
p=/pkg/cli/Program.bin
{ head -c 3968 "$p"; tail -c +4097 "$p"; } | openssl dgst -sha256 -binary > /tmp/digest
openssl pkeyutl -sign -rawin -inkey /keys/cli.pem -in /tmp/digest -out /tmp/sig
openssl pkey -pubin -in /keys/cli.pub -outform DER | tail -c 32 | openssl dgst -sha256 -binary > /tmp/keyid
{ printf PKGSIG01; cat /tmp/keyid /tmp/sig; head -c 24 /dev/zero; } > /tmp/block
dd if=/tmp/block of="$p" bs=1 seek=3968 conv=notrunc 2>/dev/null
sb_eq "openssl-signed: mkpkg verify" 0 "$("$MKPKG" verify "$p" --key /keys/cli.pub >/dev/null 2>&1; echo $?)"
keys cli.pub; fresh
sb_run "$U" -local /pkg/cli all -wait
sb_eq "openssl-signed: installs" 0 "$SB_RC"
sb_contains "openssl-signed: kernel written" "nandwrite" "$(calls)"

sb_done
