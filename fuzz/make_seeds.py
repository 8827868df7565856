#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/<target>/: small valid inputs and the malformed cases
that once broke a parser. Run from anywhere; files are overwritten, others are kept."""
import os
import plistlib
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# --- telemetry: MP4 boxes, NAL units, the cars' SEI framing, protobuf -------------------------
def varint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        out.append(b | (0x80 if v else 0))
        if not v:
            return bytes(out)


def f32(field, value):
    return varint(field << 3 | 5) + struct.pack("<f", value)


def f64(field, value):
    return varint(field << 3 | 1) + struct.pack("<d", value)


def vint(field, value):
    return varint(field << 3) + varint(value)


def escape(rbsp):
    out, zeros = bytearray(), 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def sei(message, header=b"\x06"):
    body = b"\x42" * 3 + b"\x69" + message
    return header + bytes([5, min(len(body), 255)]) + escape(body) + b"\x80"


def unit(nal):
    return struct.pack(">I", len(nal)) + nal


def box(kind, content):
    return struct.pack(">I", 8 + len(content)) + kind.encode() + content


def movie(entry):
    hdlr = box("hdlr", bytes(8) + b"vide" + bytes(13))
    stsd = box("stsd", bytes(4) + struct.pack(">I", 1) + box(entry, bytes(78)))
    return box("moov", box("trak", box("mdia", hdlr + box("minf", box("stbl", stsd)))))


FTYP = box("ftyp", b"isom" + bytes(4))


def message(speed, lat=37.5, lon=-122.25, extra=b""):
    return (vint(1, 1) + vint(2, 1) + vint(3, 7) + f32(4, speed) + f32(5, 0.25) + f32(6, -12.5) +
            vint(7, 1) + vint(9, 1) + vint(10, 2) + f64(11, lat) + f64(12, lon) + f64(13, 90.0) +
            f64(16, 9.75) + extra)


def frames(messages, frame=b"\x65\x88\x80\x10", header=b"\x06"):
    return b"".join(unit(sei(m, header)) + unit(frame) for m in messages)


valid = FTYP + box("mdat", frames([message(i) for i in range(1, 6)])) + movie("avc1")
put("telemetry", "valid-h264", valid)
put("telemetry", "truncated-in-a-unit", valid[: len(valid) // 2])
put("telemetry", "h265-movie-first",
    FTYP + movie("hvc1") + box("mdat", frames([message(3), message(4)], b"\x26\x01\xaf\x00", b"\x4e\x01")))
put("telemetry", "accel-beyond-float-range",
    FTYP + box("mdat", frames([message(1, extra=f64(14, 1e39) + f64(15, -1e39))] * 3)) + movie("avc1"))
put("telemetry", "gps-huge-latitudes-without-speed",
    FTYP + box("mdat", frames([message(0, 1e308 if i % 2 else -1e308) for i in range(40)])) + movie("avc1"))
put("telemetry", "nan-and-infinite-fields",
    FTYP + box("mdat", frames([f32(4, float("nan")) + f64(11, float("inf")) + f64(12, float("-inf"))] * 2)))
mdat64 = frames([message(2)] * 3)
put("telemetry", "mdat-64-bit-size", FTYP + struct.pack(">I", 1) + b"mdat" + struct.pack(">Q", 16 + len(mdat64)) + mdat64)
put("telemetry", "mdat-to-end-of-file", FTYP + struct.pack(">I", 0) + b"mdat" + frames([message(5)] * 2))
put("telemetry", "escapes-and-unknown-fields",
    FTYP + box("mdat", frames([b"\x25\x00\x00\x01\x7f" + varint(17 << 3 | 2) + varint(3) + b"\x00\x00\x00"])))
put("telemetry", "bad-nal-length", FTYP + box("mdat", struct.pack(">I", 0xFFFFFFF0) + b"\x06abc"))

# --- .cube -----------------------------------------------------------------------------------
identity2 = "".join(f"{r} {g} {b}\n" for b in (0, 1) for g in (0, 1) for r in (0, 1))
put("cube", "identity-2", 'TITLE "look"\nDOMAIN_MIN 0 0 0\nLUT_3D_SIZE 2\n' + identity2)
put("cube", "negative-size", "LUT_3D_SIZE -2\n")
put("cube", "negative-size-with-one-row", "LUT_3D_SIZE -1\n0 0 0\n")
put("cube", "size-above-cap", "LUT_3D_SIZE 257\n")
put("cube", "cube-overflows", "LUT_3D_SIZE -3000000\n")
put("cube", "one-dimensional", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n")
put("cube", "nan-inf-and-commas", "LUT_3D_SIZE 1\ninf 0 0\n0 nan 0\n0,5 0 0\n0 0 1e39\n")
put("cube", "unicode-separators", "LUT_3D_SIZE\u00a02\u2028" + identity2.replace(" ", "\u2003"))


# --- JSON documents --------------------------------------------------------------------------
def many_keys(size, members):
    parts, i = [], 0
    total = len(members) + 2
    while total < size:
        entry = '"%x":0,' % i
        parts.append(entry)
        total += len(entry)
        i += 1
    return "{" + "".join(parts) + members + "}"


put("eventjson", "typical",
    '{"timestamp":"2024-05-01T10:00:00","city":"Oslo","street":"Karl Johans gate","est_lat":"59.9139",'
    '"est_lon":"10.7522","reason":"sentry_aware_object_detection","camera":"0"}')
put("eventjson", "odd-coordinates", '{"est_lat":" 59.9","est_lon":"1e999","city":7,"reason":null}')
put("eventjson", "many-keys", many_keys(8192, '"city":"Oslo"'))
put("eventjson", "nested-too-deep", "[" * 300 + "]" * 300)
put("eventjson", "top-level-array", '["city","Oslo"]')
put("eventjson", "cut-short", '{"city":"Os')

segment = ('{"id":"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB","cameraLabel":"Front","speed":1.5,'
           '"startValue":0,"startTimescale":600,"endValue":1200,"endTimescale":600}')
put("sidecar", "full-record",
    '{"version":1,"name":"Trip","tags":["red","blue"],"note":"keep","editSegments":[' + segment + '],'
    '"inPoint":{"value":600,"timescale":600},"outPoint":{"value":1800,"timescale":600},'
    '"lutState":{"slots":[{"name":"Teal","filePath":"/luts/Teal.cube","dimension":33},null],"activeIndex":0}}')
put("sidecar", "minimal", '{"version":1}')
put("sidecar", "many-keys", many_keys(16384, '"version":1,"name":"Trip"'))
put("sidecar", "overflowing-number", '{"version":1,"editSegments":[' + segment.replace("1.5", "1e400") + "]}")
put("sidecar", "wrong-types", '{"version":"1","tags":[1,2]}')
put("sidecar", "nested-too-deep", '{"version":1,"note":' + "[" * 300 + "]" * 300 + "}")

put("settings", "typical",
    '{"LibraryTab":"events","SpeedUnit":"kmh","flag":true,"count":3,"ratio":0.5,'
    '"blob":{"$data":"AAEC"},"list":[1,"two",{"$data":"!!"}],"dict":{"a":1}}')
put("settings", "bool-rules", '{"a":"YES","b":"no","c":"  -12x","d":0.0,"e":"true","f":[],"g":null}')
put("settings", "many-keys", many_keys(16384, '"LibraryTab":"events"'))
put("settings", "top-level-array", "[1,2,3]")
put("settings", "huge-numbers", '{"a":1e308,"b":-1e309,"c":18446744073709551616,"d":-9223372036854775809}')

put("bookmark", "typical", '{"path":"/media/a/DRIVE/TeslaCam","volumeUUID":"1234-ABCD","relativePath":"TeslaCam"}')
put("bookmark", "path-only", '{"path":"/home/me/Clips"}')
put("bookmark", "relative-escapes", '{"path":"/media/a/DRIVE/x","volumeUUID":"U","relativePath":"../../etc"}')
put("bookmark", "relative-path", '{"path":"relative/path"}')
put("bookmark", "wrong-types", '{"path":"/a","volumeUUID":7}')
put("bookmark", "many-keys", many_keys(8192, '"path":"/media/a/DRIVE/TeslaCam"'))

# --- Finder-tag property list ------------------------------------------------------------------
put("findertags", "binary", plistlib.dumps(["Red\n6", "Trip", "Blue\n4"], fmt=plistlib.FMT_BINARY))
put("findertags", "xml", plistlib.dumps(["Green\n2"], fmt=plistlib.FMT_XML))
put("findertags", "empty-array", plistlib.dumps([], fmt=plistlib.FMT_BINARY))
put("findertags", "not-strings", plistlib.dumps([1, "a", {"b": 2}], fmt=plistlib.FMT_BINARY))
put("findertags", "dictionary-root", plistlib.dumps({"a": "b"}, fmt=plistlib.FMT_BINARY))
put("findertags", "cut-short", plistlib.dumps(["Red\n6", "Trip"], fmt=plistlib.FMT_BINARY)[:30])
