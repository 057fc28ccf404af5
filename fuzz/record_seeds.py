#!/usr/bin/env python3
"""Records real exchanges between the tools and orbsim through a loopback
relay and writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/).

    fuzz/record_seeds.py BUILD_BIN_DIR

Tracepull lists and downloads (four-byte prefix), Setkeep reads the
configuration (one-byte prefix, link frames carrying telegrams). Only a few
small messages of each kind are kept, so the corpora stay small."""
import hashlib
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

ROOT = Path(__file__).resolve().parent
CORPUS = ROOT / "corpus"
FUZZ_SERIAL = 99012345  # the serial number bus_node_fuzz gives its node


def relay(listen_port_box, upstream_port, log):
    """Accepts connections and forwards both ways; log gets (direction, bytes)."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    listen_port_box.append(server.getsockname()[1])

    def pump(src, dst, direction):
        while True:
            try:
                data = src.recv(65536)
            except OSError:
                data = b""
            if not data:
                try:
                    dst.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            log.append((direction, data))
            dst.sendall(data)

    def serve():
        while True:
            try:
                client, _ = server.accept()
            except OSError:
                return
            up = socket.create_connection(("127.0.0.1", upstream_port))
            threading.Thread(target=pump, args=(client, up, "out"), daemon=True).start()
            threading.Thread(target=pump, args=(up, client, "in"), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    return server


def stream(log, direction):
    return b"".join(d for dirn, d in log if dirn == direction)


def split(data, long_prefix):
    messages, at = [], 0
    h = 4 if long_prefix else 1
    while at + h <= len(data):
        n = struct.unpack(">I", data[at:at + 4])[0] if long_prefix else data[at]
        if at + h + n > len(data):
            break
        messages.append(data[at + h:at + h + n])
        at += h + n
    return messages


def save(target, blob):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(blob).hexdigest()[:16]).write_bytes(blob)


def first_of_each(messages, key, per_key=2, limit=None):
    seen, out = {}, []
    for m in messages:
        k = key(m)
        if seen.get(k, 0) < per_key and (limit is None or len(m) <= limit):
            seen[k] = seen.get(k, 0) + 1
            out.append(m)
    return out


def main(bin_dir):
    bin_dir = Path(bin_dir)
    tmp = Path(tempfile.mkdtemp())
    sim = subprocess.Popen([str(bin_dir / "orbsim"), "--link-port", "0", "--logger-port", "0"],
                           stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline()
    link_port = int(re.search(r"link-port=(\d+)", line).group(1))
    logger_port = int(re.search(r"logger-port=(\d+)", line).group(1))
    env = dict(os.environ, XDG_CONFIG_HOME=str(tmp / "cfg"), HOME=str(tmp))
    try:
        logger_log, link_log = [], []
        lp, kp = [], []
        relay(lp, logger_port, logger_log)
        relay(kp, link_port, link_log)
        for args in (["list"], ["download", "--dir", str(tmp / "out")]):
            subprocess.run([str(bin_dir / "tracepull-cli"), *args, "--host", "127.0.0.1", "--port", str(lp[0])],
                           env=env, check=True, stdout=subprocess.DEVNULL)
        subprocess.run([str(bin_dir / "setkeep-cli"), "read", "--host", "127.0.0.1", "--port", str(kp[0]),
                        "--out", str(tmp / "c.cfg")], env=env, check=True, stdout=subprocess.DEVNULL)
    finally:
        sim.terminate()
        sim.wait()

    # Logger replies, one file per message kind (status, command).
    logger_in = split(stream(logger_log, "in"), True)
    for m in first_of_each(logger_in, lambda m: m[:2], per_key=2, limit=1200):
        save("logger_reply_fuzz", m)
    # The transport: a recorded stream start with both prefixes, in pieces.
    raw_long = stream(logger_log, "in")[:1500]
    raw_short = stream(link_log, "in")[:1500]
    for piece in (0, 7, 63):
        save("transport_receive_fuzz", bytes([1 | piece << 1]) + raw_long)
        save("transport_receive_fuzz", bytes([piece << 1]) + raw_short)

    # Link frames: requests and their replies in order.
    requests = split(stream(link_log, "out"), False)
    replies = split(stream(link_log, "in"), False)
    seed, telegrams, kept, carries = bytearray(), [], 0, False
    for request, reply in zip(requests, replies):
        command = request[0]
        if command == 2:     # write: op, length byte, data
            seed += bytes([2, (len(request) - 4) % 160]) + request[3:]
        elif command == 3:   # read: op, capacity byte
            seed += bytes([3, (request[3] - 1) % 160])
        else:
            seed += bytes([command % 5])
        seed += bytes([0, 1, len(reply)]) + reply
        if command == 3 and len(reply) > 3 and reply[2] > 0:
            telegrams.append(bytes(reply[3:3 + reply[2]]))
            carries = True
        if len(seed) > 1500:
            # Keep stretches that carry telegrams, not the idle polling.
            if carries and kept < 4:
                save("link_channel_fuzz", bytes(seed))
                kept += 1
            seed, carries = bytearray(), False
    if seed and kept == 0:
        save("link_channel_fuzz", bytes(seed))

    # Telegrams to the node: the addressing telegram is given the fuzz
    # node's serial number so that the node takes its address.
    patched = []
    for t in telegrams:
        t = bytearray(t)
        if len(t) >= 15 and (t[4] & 0xE0) == 0x80:
            t[9:13] = struct.pack(">I", FUZZ_SERIAL)
        patched.append(bytes(t))
    for n, control in enumerate((0, 1, 7, 4)):
        seed = bytearray([control])
        # Each seed starts with the addressing telegram, then a stretch of the rest.
        for t in patched[:1] + patched[1 + 40 * n:41 + 40 * n]:
            seed += bytes([1, len(t)]) + t
        save("bus_node_fuzz", bytes(seed))

    # The image: the hexadecimal text of the saved file, and its first entries.
    raw = (tmp / "c.cfg").read_bytes()
    text = raw.decode("utf-16") if b"\x00" in raw[:16] else raw.decode("latin-1")
    hex_lines = re.findall(r"^[0-9A-F]{2,}$", text.replace("\r", ""), re.M)
    image = bytes.fromhex("".join(hex_lines))
    save("image_write_fuzz", image[:2000])
    save("image_write_fuzz", "\r\n".join(hex_lines[:40]).encode())
    save("config_file_fuzz", raw[:8000])
    save("record_decode_fuzz", image[2:2 + (image[0] << 8 | image[1])] if len(image) > 2 else b"")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
