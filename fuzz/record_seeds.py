#!/usr/bin/env python3
"""Records real exchanges between the tools and orbsim through a loopback
relay and writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/);
the seeds of the service-reply targets come from the fuzz build's
seed_writer (orbsim's services in process).

    fuzz/record_seeds.py BUILD_BIN_DIR [CORPUS_DIR]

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


def relay(listen_port_box, upstream_port, log, connections=None):
    """Accepts connections and forwards both ways; log gets (direction, bytes),
    and each connection's own list of them goes to connections."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    listen_port_box.append(server.getsockname()[1])

    def pump(src, dst, direction, own):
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
            own.append((direction, data))
            dst.sendall(data)

    def serve():
        while True:
            try:
                client, _ = server.accept()
            except OSError:
                return
            up = socket.create_connection(("127.0.0.1", upstream_port))
            own = []
            if connections is not None:
                connections.append(own)
            for src, dst, direction in ((client, up, "out"), (up, client, "in")):
                threading.Thread(target=pump, args=(src, dst, direction, own), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    return server


def crc16(data):
    """The file's checksum as the tools compute it (table of polynomial
    0x1021, the byte added behind the table step)."""
    table = []
    for i in range(256):
        crc = i << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
        table.append(crc)
    crc = 0
    for byte in data:
        crc = table[crc >> 8] ^ ((crc << 8) & 0xFFFF) ^ byte
    return crc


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
    folder = Path(sys.argv[2] if len(sys.argv) > 2 else CORPUS) / target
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
        logger_log, link_log, logger_connections = [], [], []
        lp, kp = [], []
        relay(lp, logger_port, logger_log, logger_connections)
        relay(kp, link_port, link_log)
        for args in (["list"], ["download", "--dir", str(tmp / "out"), "--sensor", "S01"],
                     ["restart", "--sensor", "S01"]):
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
    # The framing: a recorded stream start with both prefixes, cut in pieces
    # of 1, 8 and 64 bytes, with and without read-ahead; and the send side
    # framing recorded payloads (each behind a two-byte length).
    raw_long = stream(logger_log, "in")[:1500]
    raw_short = stream(link_log, "in")[:1500]
    for piece, ahead in ((1, 0), (8, 4), (64, 4)):
        save("transport_receive_fuzz", bytes([1 | ahead, 1, piece]) + raw_long)
        save("transport_receive_fuzz", bytes([ahead, 1, piece]) + raw_short)
    for long_prefix, raw in ((1, raw_long), (0, raw_short)):
        payloads = b"".join(struct.pack(">H", len(m)) + m for m in split(raw, long_prefix == 1))
        save("transport_receive_fuzz", bytes([2 | long_prefix | 4, 3, 5, 0, 40]) + payloads)
    # The bus device: the link's replies as they came, into a full-size buffer.
    save("tcp_bus_device_fuzz", bytes([255]) + raw_short[:250])
    # Addresses as typed for the tools: port 21372 by default, then the text.
    for typed in ("127.0.0.1", "127.0.0.1:%d" % lp[0], "[::1]:%d" % kp[0], "localhost", "fe80::1"):
        save("address_fuzz", b"\x53\x7c" + typed.encode())
    # Text conversion: the sensor list's 8-bit texts under each code page.
    for page in range(8):
        save("text_fuzz", bytes([page]) + logger_in[0][:300])

    # A download run: the listed sensors (the first selected), the blocks of
    # the first sensor (its first two and its last), and the restart's
    # reply, each as the scripted port hands it out.
    download = split(stream(logger_connections[1], "in"), True)
    restart = [m for m in split(stream(logger_connections[2], "in"), True) if m[1:2] == b"\x04"]
    blocks = [m for m in download if m[1:2] == b"\x02"]
    seed = bytearray([0x01, 0x00])
    for m in download[:1] + blocks[:2] + blocks[-1:] + restart[:1]:
        seed += bytes([0]) + struct.pack(">H", len(m)) + m
    save("download_fuzz", bytes(seed))

    # What orbsim reads: the tools' link frames, a record, logger requests.
    requests = split(stream(link_log, "out"), False)
    for frame in first_of_each(requests, lambda m: m[:1], per_key=1):
        save("orbsim_wire_fuzz", b"\x00" + frame)
    for request in first_of_each(split(stream(logger_log, "out"), True), lambda m: m[:2], per_key=1):
        save("orbsim_wire_fuzz", b"\x02" + request)

    # Link frames: requests and their replies in order.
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

    # The answers to a configuration read (class 0x20, service 302), as if
    # from object 9 to the node's address 5: the node takes that address and
    # asks object 9 for service 302 first (control 0x15). One seed per
    # transfer (the first, and one answered in two segments), one where the
    # system is busy first, and one with an error answer (FF FD).
    answers = []
    for t in telegrams:
        if len(t) >= 11 and (t[4] & 0xE0) == 0x20 and t[5:7] == b"\x01\x2e":
            answers.append(b"\x00\x05\x00\x09" + t[4:])
    transfers = {}
    for t in answers:
        transfers.setdefault(t[7:9], []).append(t)
    groups = list(transfers.values())
    chosen = groups[:1] + [g for g in groups if len(g) > 1][:1]
    if groups:
        first = groups[0][0]
        busy = first[:4] + bytes([0x20]) + first[5:10] + b"\x00"
        error = first[:4] + bytes([0x28 | (first[4] & 0x10)]) + first[5:10] + b"\x02\xff\xfd"
        chosen += [[busy] + groups[0], [error]]
    for group in chosen:
        seed = bytearray([0x15])
        for t in group:
            seed += bytes([1, len(t)]) + t
        save("bus_node_fuzz", bytes(seed))

    # The image: the hexadecimal text of the saved file, and its first entries.
    raw = (tmp / "c.cfg").read_bytes()
    text = raw.decode("utf-16") if b"\x00" in raw[:16] else raw.decode("latin-1")
    hex_lines = re.findall(r"^[0-9A-F]{2,}$", text.replace("\r", ""), re.M)
    image = bytes.fromhex("".join(hex_lines))
    # The write walk takes the image behind a control byte of 0.
    save("image_write_fuzz", b"\x00" + image[:2000])
    save("config_file_fuzz", "\r\n".join(hex_lines[:40]).encode())
    # Whole small files (UTF-16 and 8-bit, checksums right) with the start
    # of the saved clear text and image, and an old bare image.
    marker = "\r\n\r\n\r\nDon't edit the following section !\r\n\r\n"
    clear = text[:text.find(marker)].lstrip("\ufeff")[:600]
    short_hex = "\r\n".join(hex_lines[:12])
    body = clear + marker + short_hex
    utf16 = body.encode("utf-16-le")
    save("config_file_fuzz", b"\xff\xfe" + utf16 + ("%04X" % crc16(utf16)).encode("utf-16-le"))
    eight = body.encode("latin-1", "replace")
    save("config_file_fuzz", eight + ("%04X" % crc16(eight)).encode())
    old = image[:600]
    save("config_file_fuzz", old if b";463;" in old else old + b";463;")
    record = image[2:2 + (image[0] << 8 | image[1])] if len(image) > 2 else b""
    save("record_decode_fuzz", record)
    save("orbsim_wire_fuzz", b"\x01" + record)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
