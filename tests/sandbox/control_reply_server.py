"""A server whose replies carry terminal control bytes, for the escape tests: on FTP
(TCP) it greets each connection with a refusal and closes; on TFTP (UDP) it answers each
read request with an error packet. It serves at most COUNT requests, then exits.
    control_reply_server.py ftp|tftp PORT COUNT READY
READY is made once the server listens."""
import socket
import sys

TEXT = b"\x1b]0;PWNED\x07\x1b[2J\xc2\x9b2J bye"


def main():
    kind, port, count, ready = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    if kind == "ftp":
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        s.listen(4)
        open(ready, "w").close()
        s.settimeout(60)
        for _ in range(count):
            c, _ = s.accept()
            c.sendall(b"421 " + TEXT + b"\r\n")
            c.close()
    else:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", port))
        open(ready, "w").close()
        s.settimeout(60)
        for _ in range(count):
            _, peer = s.recvfrom(2048)
            s.sendto(b"\x00\x05\x00\x01" + TEXT + b"\x00", peer)


main()
