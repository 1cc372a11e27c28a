#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times and peak memory of stampora-cli refusing hostile files (the README's figures).

    python3 tools/refusal-figures.py [build/bin/stampora-cli]

Writes each hostile file into a temporary folder, stamps it alone with `stampora-cli stamp` in
each mode (default, --lossless, --keep-exif; /usr/bin/time gives the wall time and the peak
resident memory) and prints a Markdown table: the outcome (the refusal's message, "written", or
the signal that ended the run), the time and the peak per mode.
"""
import hashlib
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


def quantisation():
    # Table 0, every step 16: enough for libjpeg to start decoding.
    return segment(0xDB, bytes([0]) + bytes([16] * 64))


def huffman():
    # DC table 0 (the 12 size classes) and AC table 0 (14 end-of-band runs and size 1), every code
    # 4 bits long: libjpeg has no default tables for progressive files.
    dc = bytes([0x00]) + bytes([0, 0, 0, 12] + [0] * 12) + bytes(range(12))
    ac = bytes([0x10]) + bytes([0, 0, 0, 15] + [0] * 12) + bytes([r << 4 for r in range(14)] + [1])
    return segment(0xC4, dc + ac)


def restart_interval(mcus):
    return segment(0xDD, struct.pack(">H", mcus))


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
        f.write(b"\xFF\xD8" + quantisation() + huffman() + frame(0xC2, 22360, 22360) + scan(0, 0)
                + noise(19 * 1024, 1))


def baseline_stub(path):
    # 19 KB of baseline data for 499.97 megapixels.
    with open(path, "wb") as f:
        f.write(b"\xFF\xD8" + quantisation() + frame(0xC0, 22360, 22360) + scan() + noise(19 * 1024, 4))


def restart_stub(path):
    # 19 KB of baseline data with a restart marker every 64 bytes, for 499.97 megapixels.
    data = bytearray()
    chunk = noise(19 * 1024, 5)
    for i in range(0, len(chunk), 64):
        data += chunk[i:i + 64] + bytes([0xFF, 0xD0 + (i // 64) % 8])
    with open(path, "wb") as f:
        f.write(b"\xFF\xD8" + quantisation() + restart_interval(1) + frame(0xC0, 22360, 22360) + scan()
                + bytes(data))


def arithmetic_stub(path):
    # 427 bytes: an arithmetic-coded sequential frame of 499.97 megapixels and 320 bytes of data.
    head = b"\xFF\xD8" + quantisation() + frame(0xC9, 22360, 22360) + scan()
    with open(path, "wb") as f:
        f.write(head + noise(427 - len(head) - 2, 6) + b"\xFF\xD9")


def scans_of_16_bytes(path):
    # 20000 x 20000 pixels: a DC scan of 118 KB of data (a tenth of what its blocks need at the
    # least, which the first scan alone passes) and 497 scans of 16 bytes each, 131 KB in all.
    body = b"\xFF\xD8" + quantisation() + huffman() + frame(0xC2, 20000, 20000) + scan(0, 0)
    body += noise(118 * 1024, 7)
    for i in range(497):
        body += segment(0xDA, bytes([1, 1, 0, 1, 63, 0])) + noise(16, 8 + i)
    with open(path, "wb") as f:
        f.write(body + b"\xFF\xD9")


def many_scans(path):
    # 501 scans over 20000 x 20000 pixels.
    body = b"\xFF\xD8" + quantisation() + huffman() + frame(0xC2, 20000, 20000) + scan(0, 0) + noise(16, 2)
    for _ in range(500):
        body += segment(0xDA, bytes([1, 1, 0, 1, 63, 0])) + noise(16, 3)
    with open(path, "wb") as f:
        f.write(body + b"\xFF\xD9")


def not_jpeg(path):
    # 2 GB, sparse, beginning as a GIF.
    with open(path, "wb") as f:
        f.write(b"GIF89a")
        f.truncate(2 << 30)


def small_photo():
    # A real 64 x 48 JPEG from ImageMagick, to carry the metadata below.
    result = subprocess.run(["convert", "-size", "64x48", "xc:gray", "jpg:-"], capture_output=True, check=True)
    return result.stdout


def with_extended_xmp(path, extended, claimed):
    # The photo with a main XMP block pointing at `extended`, sent in chunks of at most 65000
    # bytes, each saying the whole is `claimed` bytes long.
    guid = hashlib.md5(extended).hexdigest().upper().encode()
    main = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            b'<rdf:Description xmlns:xmpNote="http://ns.adobe.com/xmp/note/" xmpNote:HasExtendedXMP="' + guid
            + b'"/></rdf:RDF></x:xmpmeta>')
    segments = segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + main)
    for offset in range(0, len(extended), 65000):
        segments += segment(0xE1, b"http://ns.adobe.com/xmp/extension/\0" + guid
                            + struct.pack(">II", claimed, offset) + extended[offset:offset + 65000])
    photo = small_photo()
    with open(path, "wb") as f:
        f.write(photo[:2] + segments + photo[2:])


def extended_xmp_claiming_4_gb(path):
    # 15 KB of extended XMP in one chunk that says the whole is 4 GB.
    with_extended_xmp(path, noise(15 * 1024, 9), 0xFFFFFFFF)


def extended_xmp_of_many_prefixes(path):
    # 40 consistent chunks: 2.6 MB of namespace declarations on one description.
    text = bytearray(b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
                     b'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description')
    n = 0
    while len(text) < 40 * 65000 - 64:
        text += b' xmlns:p%d="http://e.example/%d/"' % (n, n)
        n += 1
    text += b' tiff:Orientation="6" xmlns:tiff="http://ns.adobe.com/tiff/1.0/"/></rdf:RDF></x:xmpmeta>'
    with_extended_xmp(path, bytes(text), len(text))


MODES = [("default", []), ("--lossless", ["--lossless"]), ("--keep-exif", ["--keep-exif"])]


def stamp(cli, settings, folder, path, flags):
    out = os.path.join(folder, "out")
    result = subprocess.run(
        ["/usr/bin/time", "-f", "%e %M", cli, "stamp", "--settings", settings, "--overwrite", "--out", out]
        + flags + [path], capture_output=True, text=True)
    lines = result.stderr.strip().splitlines()
    seconds, kilobytes = lines[-1].split()[-2:]
    signal = next((line for line in lines if line.startswith("Command terminated by signal")), None)
    warnings = [line.split(": warning: ", 1)[1] for line in lines if line.startswith(path + ": warning: ")]
    if result.returncode == 0:
        outcome = "written" + "".join("; " + warning for warning in warnings)
    elif signal:
        outcome = signal
    else:
        outcome = next((line.split(": ", 1)[1] for line in lines if line.startswith(path)),
                       "exit %d" % result.returncode)
    if outcome.startswith("Damaged JPEG file"):
        outcome = "Damaged JPEG file: ..."
    for name in os.listdir(out) if os.path.isdir(out) else []:
        os.remove(os.path.join(out, name))
    return outcome, float(seconds), int(kilobytes) // 1024


def main():
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/bin/stampora-cli"
    cases = [
        ("progressive stub, 19 KB declaring 499.97 MP", progressive_stub),
        ("baseline stub, 19 KB declaring 499.97 MP", baseline_stub),
        ("baseline stub with restart markers, 19 KB declaring 499.97 MP", restart_stub),
        ("arithmetic-coded stub, 427 bytes declaring 499.97 MP", arithmetic_stub),
        ("501 scans over 400 MP", many_scans),
        ("498 scans over 400 MP, 497 of them of 16 bytes, 131 KB", scans_of_16_bytes),
        ("2 GB non-JPEG named .jpg", not_jpeg),
        ("extended XMP claiming 4 GB, 15 KB file", extended_xmp_claiming_4_gb),
        ("40 extended-XMP chunks, 2.6 MB of namespace prefixes", extended_xmp_of_many_prefixes),
    ]
    print("| File | Mode | Outcome | Time | Peak memory |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        settings = os.path.join(folder, "date.ini")
        with open(settings, "w") as f:
            f.write("[options]\nfont=DejaVu Sans\n")
        for name, write in cases:
            path = os.path.join(folder, "hostile.jpg")
            write(path)
            for mode, flags in MODES:
                outcome, seconds, megabytes = stamp(cli, settings, folder, path, flags)
                print(f"| {name} | {mode} | {outcome} | {seconds:.2f} s | {megabytes} MB |", flush=True)
            os.remove(path)


if __name__ == "__main__":
    main()
