"""Builds the customization archives of oem_test.sh into the folder given as argv[1].

Regular archives carry the four members under oem/ (or all but one), some with
harmless members beside oem/ that must stay in the archive; hostile ones try to place
files outside /tmp/oem in the ways unzip implementations have been fooled: "../" and
absolute names, symbolic links, a member hidden from the central directory (seen by a
streaming unzip), a local name that differs from the central one, a Unicode path field,
a repeated name and an encrypted member, inside or outside oem/.
"""
import gzip
import io
import os
import struct
import sys
import warnings
import zipfile
import zlib

warnings.simplefilter("ignore")  # the repeated name is meant
out = sys.argv[1]
os.makedirs(out, exist_ok=True)

MANU = (b"PRODUCT:NVR-8\n"
        b"DEVICE_SERIAL_NUMBER:ARCHIVE-DSN\n"
        b"MAC_ADDRESS:00:00:00:00:00:00\n"
        b"BOARD_SERIAL_NUMBER:ARCHIVE-BSN\n"
        b"VENDOR:ACME\n")
CFG = b"@@\r\nE_CONFIG_VER:1.00\r\nOEM_NAME:ACME\r\n$$\r\n"
LOGO = gzip.compress(b"LOGO" * 1000, mtime=0)
res = io.BytesIO()
with zipfile.ZipFile(res, "w") as z:
    z.writestr("res/strings.txt", "hello")
RES = res.getvalue()
MEMBERS = {"manuinfo.txt": MANU, "cfginfo.txt": CFG, "bootlogo_non.gz": LOGO, "res.zip": RES}
for name, data in MEMBERS.items():
    with open(os.path.join(out, "member." + name), "wb") as f:
        f.write(data)


def info(name, mode=0o100644):
    i = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    i.create_system = 3
    i.external_attr = mode << 16
    return i


def write(name, members):
    with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
        for m in members:
            if isinstance(m[0], zipfile.ZipInfo):
                z.writestr(m[0], m[1])
            else:
                z.writestr(info(m[0]), m[1])


write("full.zip", [("oem/", b"")] + [("oem/" + n, d) for n, d in MEMBERS.items()])
for missing in MEMBERS:
    write("no-" + missing + ".zip", [("oem/" + n, d) for n, d in MEMBERS.items() if n != missing])

# Hostile archives: each also carries a harmless oem/cfginfo.txt, so a refusal is the
# check's doing and not an unusable archive.
cfg = ("oem/cfginfo.txt", CFG)
write("dotdot.zip", [cfg, ("../escape_dotdot", b"x"), ("oem/../../escape_dotdot2", b"x")])
# Under oem/ by its first part: only the ".." rule refuses it.
write("dotdotoem.zip", [cfg, ("oem/../escape_dotdotoem", b"x")])
write("absolute.zip", [cfg, ("/escape_absolute", b"x"), ("/tmp/escape_absolute", b"x")])
write("symlink.zip", [cfg, (info("oem/link", 0o120777), b"/outside"),
                      ("oem/link/escape_link", b"x")])
# Harmless members beside oem/: they stay in the archive, even one named like the tool.
write("rootmember.zip", [cfg, ("busybox", b"#!/bin/sh\necho hijacked\n")])
write("onlyextras.zip", [("README.txt", b"read me"), ("__MACOSX/", b""), ("__MACOSX/._README.txt", b"x")])
# Outside oem/ the same refusals hold: a link, a repeated name.
write("extlink.zip", [cfg, (info("__MACOSX/link", 0o120777), b"/tmp/busybox")])
write("extrepeated.zip", [cfg, ("README.txt", b"one"), ("README.txt", b"two")])
write("dotpart.zip", [cfg, ("oem/./cfginfo.txt", b"x")])
write("repeated.zip", [cfg, ("oem/cfginfo.txt", b"second")])

# A local entry the central directory does not list: busybox unzip reads the local
# headers one after the other and unpacks it.
plain = io.BytesIO()
with zipfile.ZipFile(plain, "w") as z:
    z.writestr(info("oem/cfginfo.txt"), CFG)
extra = io.BytesIO()
with zipfile.ZipFile(extra, "w") as z:
    z.writestr(info("busybox"), b"#!/bin/sh\necho hijacked\n")
data = plain.getvalue()
cd_size, cd_offset = struct.unpack("<II", data[-22 + 12:-22 + 20])
hidden_local = extra.getvalue()[:struct.unpack("<I", extra.getvalue()[-22 + 16:-22 + 20])[0]]
end = bytearray(data[-22:])
end[16:20] = struct.pack("<I", cd_offset + len(hidden_local))
with open(os.path.join(out, "hidden.zip"), "wb") as f:
    f.write(data[:cd_offset] + hidden_local + data[cd_offset:cd_offset + cd_size] + bytes(end))

# The local header names "../escape_local" while the central directory says oem/...
with zipfile.ZipFile(os.path.join(out, "localname.zip"), "w") as z:
    z.writestr(info("oem/escape_loca"), b"x")
raw = bytearray(open(os.path.join(out, "localname.zip"), "rb").read())
at = raw.index(b"oem/escape_loca")
raw[at:at + 15] = b"../escape_local"
open(os.path.join(out, "localname.zip"), "wb").write(bytes(raw))

# Info-ZIP takes the path of a Unicode path field whose CRC matches the plain name.
name = b"oem/unicode.txt"
upath = b"../escape_unicode"
field = struct.pack("<HHBI", 0x7075, 5 + len(upath), 1, zlib.crc32(name)) + upath
ui = info(name.decode())
ui.extra = field
write("unicode.zip", [cfg, (ui, b"x")])

# The same field in the central directory record only (the local header carries a
# harmless field of the same size there): the local header alone would not show it.
write("unicodecentral.zip", [cfg, (ui, b"x")])
raw = bytearray(open(os.path.join(out, "unicodecentral.zip"), "rb").read())
local = raw.index(b"PK\x03\x04", raw.index(b"PK\x03\x04") + 1)
name_len, extra_len = struct.unpack("<HH", raw[local + 26:local + 30])
assert struct.unpack("<H", raw[local + 30 + name_len:local + 32 + name_len])[0] == 0x7075
raw[local + 30 + name_len:local + 32 + name_len] = struct.pack("<H", 0x5455)
central = raw.index(b"PK\x01\x02", raw.index(b"PK\x01\x02") + 1)
assert raw[central + 46 + name_len:central + 48 + name_len] == struct.pack("<H", 0x7075)
open(os.path.join(out, "unicodecentral.zip"), "wb").write(bytes(raw))

# Archives whose stated sizes are too large for /tmp: 40 MiB of zeros in a few KiB (more
# than customization data may take), and a 3 MiB resource archive (too much for a small
# /tmp, fine for a large one).
def deflated(name):
    i = info(name)
    i.compress_type = zipfile.ZIP_DEFLATED
    return i


write("bomb.zip", [cfg, (deflated("oem/res.zip"), bytes(40 << 20))])
write("large.zip", [cfg, (deflated("oem/res.zip"), bytes(3 << 20))])

# Encryption flagged in both headers: Info-ZIP would ask for a password on the terminal.
with zipfile.ZipFile(os.path.join(out, "encrypted.zip"), "w") as z:
    z.writestr(info("oem/cfginfo.txt"), CFG)
raw = bytearray(open(os.path.join(out, "encrypted.zip"), "rb").read())
for sig, at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
    pos = raw.index(sig) + at
    raw[pos] |= 1
open(os.path.join(out, "encrypted.zip"), "wb").write(bytes(raw))

# The same for a member outside oem/.
with zipfile.ZipFile(os.path.join(out, "extencrypted.zip"), "w") as z:
    z.writestr(info("oem/cfginfo.txt"), CFG)
    z.writestr(info("README.txt"), b"read me")
raw = bytearray(open(os.path.join(out, "extencrypted.zip"), "rb").read())
for sig, at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
    pos = raw.index(sig, raw.index(sig) + 1) + at
    raw[pos] |= 1
open(os.path.join(out, "extencrypted.zip"), "wb").write(bytes(raw))

open(os.path.join(out, "garbage.zip"), "wb").write(b"PK\x03\x04 not really a zip" * 10)
open(os.path.join(out, "empty.zip"), "wb").write(b"")
