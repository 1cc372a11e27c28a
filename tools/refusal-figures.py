#!/usr/bin/env python3
"""Times and peak memory of stampora-cli refusing hostile files (the README's figures).

    python3 tools/refusal-figures.py [build/bin/stampora-cli]

Writes each hostile file into a temporary folder, stamps it alone with `stampora-cli stamp`
(/usr/bin/time gives the wall time and the peak resident memory) and prints a Markdown table.
"""
import os
import struct
import subprocess
import sys
import tempfile


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def frame(marker, width, height):
    # Three components, 4:2:0.
    payload = struct.pack(">BHHB", 8, height, width, 3) + bytes([1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0])
    return segment(marker, payload)


def scan(ss=0, se=63):
    return segment(0xDA, bytes([3, 1, 0, 2, 0, 3, 0, ss, se, 0]))


def noise(size, seed):
    out = bytearray()
    value = seed
    while len(out) < size:
        value = (value * 1103515245 + 12345) & 0x7FFFFFFF
        byte = (value >> 16) & 0xFF
        out.append(byte if byte != 0xFF else 0x7F)
    return bytes(out)


def progressive_stub(path):
    # 19 KB of data for 22360 x 22360 pixels (499.97 megapixels), ending without an end marker.
    with open(path, "wb") as f:
        f.write(b"\xFF\xD8" + frame(0xC2, 22360, 22360) + scan(0, 0) + noise(19 * 1024, 1))


def many_scans(path):
    # 501 scans over 20000 x 20000 pixels.
    body = b"\xFF\xD8" + frame(0xC2, 20000, 20000) + scan(0, 0) + noise(16, 2)
    for _ in range(500):
        body += segment(0xDA, bytes([1, 1, 0, 1, 63, 0])) + noise(16, 3)
    with open(path, "wb") as f:
        f.write(body + b"\xFF\xD9")


def not_jpeg(path):
    # 2 GB, sparse, beginning as a GIF.
    with open(path, "wb") as f:
        f.write(b"GIF89a")
        f.truncate(2 << 30)


def main():
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/bin/stampora-cli"
    cases = [
        ("progressive stub, 19 KB declaring 499.97 MP", progressive_stub),
        ("501 scans over 400 MP", many_scans),
        ("2 GB non-JPEG named .jpg", not_jpeg),
    ]
    print("| File | Refusal | Time | Peak memory |")
    print("|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        settings = os.path.join(folder, "date.ini")
        with open(settings, "w") as f:
            f.write("[options]\nfont=DejaVu Sans\n")
        for name, write in cases:
            path = os.path.join(folder, "hostile.jpg")
            write(path)
            result = subprocess.run(
                ["/usr/bin/time", "-f", "%e %M", cli, "stamp", "--settings", settings,
                 "--out", os.path.join(folder, "out"), path],
                capture_output=True, text=True)
            lines = result.stderr.strip().splitlines()
            seconds, kilobytes = lines[-1].split()
            message = next((line.split(": ", 1)[1] for line in lines if line.startswith(path)), "?")
            print(f"| {name} | {message} | {float(seconds):.2f} s | {int(kilobytes) // 1024} MB |")
            os.remove(path)


if __name__ == "__main__":
    main()
