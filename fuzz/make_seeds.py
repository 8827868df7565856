#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/<target>/: small valid inputs and the malformed cases
that once broke a parser. Run from anywhere; files are overwritten, others are kept.

The media seeds (MP4 and M4A files cut from sample footage, then mutated) need the project's
vp-sample tool and the ffmpeg tool: pass the build folder as --build BUILD_DIR to write them too."""
import argparse
import os
import plistlib
import shutil
import struct
import subprocess
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
arguments.add_argument("--build", help="build folder holding vp-sample; writes the media seeds too")
options = arguments.parse_args()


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
put("telemetry", "values-no-car-reports",
    FTYP + box("mdat", frames([message(1e8 / 3.6, 1e305, 200.0, f64(13, -1e300) + f64(14, 1e20)),
                               message(12.0), f32(5, 1e9) + f32(6, 1e30)])) + movie("avc1"))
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

# --- per-event records of the settings file ---------------------------------------------------
def record(value):
    """A record as the settings file stores it: its JSON bytes as a data value."""
    import base64
    return '{"$data":"%s"}' % base64.b64encode(value.encode()).decode()


event = "/media/me/DRIVE/TeslaCam/SavedClips/2024-03-05_10-20-00"
put("pereventrecords", "typical",
    '{"ClipEditSegments":{"%s":%s},"ClipInOutPoints":{"%s":%s},"ClipPlateTracks":{"%s":%s}}' % (
        event, record("[" + segment + "]"),
        event, record('{"inValue":600,"inTimescale":600,"outValue":1800,"outTimescale":600}'),
        event, record('[{"id":"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AB","cameraLabel":"Front",'
                      '"segmentID":"5C2B8C1E-2F1A-4B7E-9C3D-0123456789AC","keyframes":[]}]')))
put("pereventrecords", "points-far-outside",
    '{"ClipInOutPoints":{"%s":%s}}' % (
        event, record('{"inValue":-9223372036854775807,"inTimescale":1,"outValue":9223372036854775807,'
                      '"outTimescale":1}')))
put("pereventrecords", "zero-timescale", '{"ClipInOutPoints":{"%s":%s}}' % (
    event, record('{"inValue":5,"inTimescale":0,"outValue":-1,"outTimescale":-600}')))
put("pereventrecords", "not-records", '{"ClipEditSegments":{"%s":"text"},"ClipPlateTracks":{"%s":[1,2]},'
    '"ClipLUTState":{"%s":{"$data":"!!"}},"ClipTrashUndo":{"relative":1}}' % (event, event, event))
put("pereventrecords", "nested-too-deep", '{"ClipLUTState":{"%s":%s}}' % (event, record("[" * 300 + "]" * 300)))

# --- names read from a drive -------------------------------------------------------------------
put("drivenames", "event-folder", "2024-03-05_10-20-00")
put("drivenames", "camera-file", "2024-03-05_10-20-00-left_repeater.mp4")
put("drivenames", "skipped-wall-time", "2024-03-31_02-30-00")
put("drivenames", "invalid-fields", "2024-02-30_25-61-61-front.MOV")
put("drivenames", "not-utf-8", b"2024-03-05_10-20-00-\xff\xfeback.mp4")
put("drivenames", "combining-marks", "2024-03-05_10-2\u0301\u0301-front.mp4")
put("drivenames", "dots-and-slashes", ".hidden/.mp4/-")

# --- the mount table ---------------------------------------------------------------------------
put("mounttable", "typical",
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "90 22 8:17 / /media/me/DRIVE rw,nosuid shared:50 - vfat /dev/sdb1 rw,uid=1000\n"
    "91 22 0:5 / /proc rw - proc proc rw\n")
put("mounttable", "escapes", "90 22 8:17 /sub /media/me/MY\\040DRIVE\\011x\\134 rw - exfat /dev/sd\\777b1 rw\n")
put("mounttable", "stacked-and-short", "1 2 3:4 / /mnt a - ext4\n1 2 3:4 / /mnt a - - - -\n1 2\n-\n")
put("mounttable", "no-separator", "1 2 3:4 / /mnt rw shared:1 master:2 ext4 /dev/x rw\n" * 20)
put("mounttable", "relative-and-nul", "1 2 3:4 / relative rw - ext4 x\n1 2 3:4 / /a\\000b rw - ext4 x\n")

# --- the update feed ---------------------------------------------------------------------------
put("updatefeed", "typical", '{"version":"1.4.2","downloadPage":"https://example.org/download"}')
put("updatefeed", "plain-http", '{"version":"9.9","downloadPage":"http://example.org/"}')
put("updatefeed", "huge-components", '{"version":"99999999999999999999999.1a","downloadPage":"https://x/"}')
put("updatefeed", "wrong-types", '{"version":7,"downloadPage":["https://x/"]}')
put("updatefeed", "empty-version", '{"version":"","downloadPage":"https://x/"}')
put("updatefeed", "not-json", "<html>moved</html>")

# --- Finder-tag property list ------------------------------------------------------------------
put("findertags", "binary", plistlib.dumps(["Red\n6", "Trip", "Blue\n4"], fmt=plistlib.FMT_BINARY))
put("findertags", "xml", plistlib.dumps(["Green\n2"], fmt=plistlib.FMT_XML))
put("findertags", "empty-array", plistlib.dumps([], fmt=plistlib.FMT_BINARY))
put("findertags", "not-strings", plistlib.dumps([1, "a", {"b": 2}], fmt=plistlib.FMT_BINARY))
put("findertags", "dictionary-root", plistlib.dumps({"a": "b"}, fmt=plistlib.FMT_BINARY))
put("findertags", "cut-short", plistlib.dumps(["Red\n6", "Trip"], fmt=plistlib.FMT_BINARY)[:30])


# --- .trashinfo ------------------------------------------------------------------------------
put("trashinfo", "home", "[Trash Info]\nPath=/home/me/Clips/2024-05-01_10-00-00\nDeletionDate=2024-05-02T09:00:00\n")
put("trashinfo", "volume-relative", "[Trash Info]\nPath=TeslaCam/SavedClips/2024-05-01_10-00-00\nDeletionDate=2024-05-02T09:00:00\n")
put("trashinfo", "percent-escapes", "[Trash Info]\nPath=/media/me/DRIVE/caf%E9/%C3%A9v%20nt\n")
put("trashinfo", "climbs-out", "[Trash Info]\nPath=TeslaCam/../../../etc/passwd\n")
put("trashinfo", "escaped-climb-and-nul", "[Trash Info]\nPath=%2E%2E/%2E%2E/x%00y\n")
put("trashinfo", "other-section-first", "[Other]\nPath=/etc/passwd\n[Trash Info]\r\nPath=/home/me/a\r\n")
put("trashinfo", "no-section", "Path=/home/me/a\n")
put("trashinfo", "many-lines", "[Trash Info]\n" + "X=1\n" * 16500 + "Path=/home/me/late\n")

# --- release notes ---------------------------------------------------------------------------
release_page = ("<!-- BEGIN RELEASE: 1.2.0 | May 2026 -->\n"
                '<div class="section-label blue">Viewer &amp; Export</div>\n<ul>\n'
                "  <li><span><strong>Faster &lt;export&gt;</strong>\u2014twice as fast.</span></li>\n"
                "  <li><span><strong>Plates</strong> blurred.</span></li>\n</ul>\n"
                '<div class="section-label violet">Other</div>\n<ul>\n'
                "  <li><span><strong> Spaced </strong>  body  </span></li>\n</ul>\n"
                "<!-- END RELEASE -->\n<!-- BEGIN RELEASE:  1.1.0 |  -->\n<!-- END RELEASE -->\n")
put("releasenotes", "typical", release_page)
put("releasenotes", "unclosed-release", "<!-- BEGIN RELEASE: 9 | x -->" + '<div class="section-label blue">A</div><ul>')
put("releasenotes", "many-unclosed-markers",
    ("<!-- BEGIN RELEASE: 1 | d -->" + 'class="section-label blue">' + "<strong>t" + "<ul>") * 400)
put("releasenotes", "nested-markers",
    "<!-- BEGIN RELEASE: 2 | d --><!-- BEGIN RELEASE: 3 | e -->"
    '<div class="section-label cyan">S</div><ul><li><strong>a<strong>b</strong>c</span></ul>'
    "<!-- END RELEASE --><!-- END RELEASE -->")

# --- audio files -------------------------------------------------------------------------------
def wav(rate, channels=1, bits=16, frames=256, declared=None, fmt=1):
    data = bytes((i * 37) & 0xFF for i in range(frames * channels * bits // 8))
    block = channels * bits // 8
    header = struct.pack("<HHIIHH", fmt, channels, rate, rate * block, block, bits)
    size = len(data) if declared is None else declared
    return (b"RIFF" + struct.pack("<I", min(36 + size, 0xFFFFFFFF)) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + header +
            b"data" + struct.pack("<I", size) + data)


put("audioreaders", "wav-8khz", wav(8000))
put("audioreaders", "wav-1hz-sample-rate", wav(1, frames=512))
put("audioreaders", "wav-data-claims-4gb", wav(44100, 2, frames=64, declared=0xFFFFFFF0))
put("audioreaders", "wav-no-channels", wav(44100, channels=0, frames=0))
put("audioreaders", "wav-float-24ch", wav(48000, channels=24, bits=32, frames=8, fmt=3))


# --- media files cut from sample footage -----------------------------------------------------
def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def payload_of(data, kind, n=0):
    at = -1
    for _ in range(n + 1):
        at = data.find(kind.encode(), at + 1)
        if at < 4:
            raise ValueError("no %s box" % kind)
    return at + 4


def patched(data, kind, offset, value, n=0):
    out = bytearray(data)
    at = payload_of(data, kind, n) + offset
    out[at:at + 4] = struct.pack(">I", value)
    return bytes(out)


def box_at(data, path):
    """Offset of the first box at a path such as "moov/trak" (32-bit sizes), searched level by level."""
    begin, end, found = 0, len(data), None
    for kind in path.split("/"):
        at, found = begin, None
        while at + 8 <= end:
            size = struct.unpack(">I", data[at:at + 4])[0]
            if size < 8 or at + size > end:
                break
            if data[at + 4:at + 8] == kind.encode():
                found = at
                begin, end = at + 8, at + size
                break
            at += size
        if found is None:
            raise ValueError("no box at %s" % path)
    return found


def repeated_media(data, repeats):
    """The first track shows its whole media `repeats` times: an edit list of that many edits,
    appended to the track (its own edit list renamed "free"), the movie header after the media."""
    out = bytearray(data)
    mvhd = box_at(out, "moov/mvhd")
    duration = struct.unpack(">I", out[mvhd + 24:mvhd + 28])[0]
    try:
        edts = box_at(out, "moov/trak/edts")
        out[edts + 4:edts + 8] = b"free"
    except ValueError:
        pass
    entries = struct.pack(">III", duration, 0, 0x00010000) * repeats
    elst = box("elst", struct.pack(">II", 0, repeats) + entries)
    child = box("edts", elst)
    trak = box_at(out, "moov/trak")
    moov = box_at(out, "moov")
    assert out.find(b"mdat") < moov, "the movie header must follow the media"
    end = trak + struct.unpack(">I", out[trak:trak + 4])[0]
    out[end:end] = child
    for at in (moov, trak):
        out[at:at + 4] = struct.pack(">I", struct.unpack(">I", out[at:at + 4])[0] + len(child))
    return bytes(out)


def fragment_inside_movie(data):
    """The movie header grown over the fragment that follows it."""
    out = bytearray(data)
    moov = box_at(out, "moov")
    size = struct.unpack(">I", out[moov:moov + 4])[0]
    following = moov + size
    assert out[following + 4:following + 8] == b"moof"
    grown = size + struct.unpack(">I", out[following:following + 4])[0]
    out[moov:moov + 4] = struct.pack(">I", grown)
    return bytes(out)


def media_seeds(build):
    """The hostile MP4 files of the media readers' corpora: a tiny vp-sample camera file, its
    fragmented copy, and header counts that claim far more samples than the bytes hold."""
    work = tempfile.mkdtemp()
    try:
        run(os.path.join(build, "vp-sample"), work, "--events", "1", "--minutes", "1", "--seconds", "1",
            "--size", "32x32", "--fps", "5")
        front = None
        for folder, _, names in os.walk(work):
            for name in names:
                if name.endswith("-front.mp4"):
                    front = os.path.join(folder, name)
        fragmented = os.path.join(work, "fragmented.mp4")
        run("ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", front, "-c", "copy", "-movflags",
            "+frag_keyframe+empty_moov+default_base_moof", fragmented)
        m4a = os.path.join(work, "tone.m4a")
        run("ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "sine=f=440:sample_rate=8000:d=0.3", "-c:a", "aac", "-b:a", "16k", "-movflags", "+faststart", m4a)
        plain = open(front, "rb").read()
        frag = open(fragmented, "rb").read()
        tone = open(m4a, "rb").read()
        longer = os.path.join(work, "longer")
        run(os.path.join(build, "vp-sample"), longer, "--events", "1", "--minutes", "1", "--seconds", "14",
            "--size", "32x32", "--fps", "5")
        for folder, _, names in os.walk(longer):
            for name in names:
                if name.endswith("-front.mp4"):
                    seventy = open(os.path.join(folder, name), "rb").read()
    finally:
        shutil.rmtree(work)
    trun_flags = struct.unpack(">I", frag[payload_of(frag, "trun"):payload_of(frag, "trun") + 4])[0]
    mp4 = {
        "camera-file": plain,
        "fragmented": frag,
        "trun-count-05555554": patched(frag, "trun", 4, 0x05555554),
        "trun-claims-2.7gb-without-sample-fields":
            patched(patched(frag, "trun", 0, trun_flags & 0x5), "trun", 4, 2_700_000),
        "stsz-constant-size-huge-count": patched(patched(plain, "stsz", 4, 1), "stsz", 8, 0x0A000000),
        "stco-beyond-its-box": patched(plain, "stco", 4, 0x20000000),
        "stsc-huge-samples-per-chunk": patched(plain, "stsc", 12, 0xFFFFFFF0),
        "cut-short": plain[: len(plain) * 2 // 3],
    }
    mp4.update({
        # 70 samples shown 6 000 times over by an edit list: 420 000 index entries from 73 KB.
        "elst-repeats-the-media-6000-times": repeated_media(seventy, 6000),
        # A fragment nested inside the movie header, whose run claims 0x05555554 samples.
        "moof-inside-moov": fragment_inside_movie(patched(frag, "trun", 4, 0x05555554)),
        # A track fragment 4 KB longer than the fragment holding it.
        "traf-longer-than-its-moof":
            patched(patched(frag, "trun", 4, 0x05555554), "traf", -8,
                    struct.unpack(">I", frag[payload_of(frag, "traf") - 8:payload_of(frag, "traf") - 4])[0] + 4096),
        # An intact file followed by 4 000 padding boxes.
        "trailed-by-padding-boxes": plain + (struct.pack(">I", 8) + b"free") * 4000,
    })
    for target in ("mp4sampletable", "frametimestampindex", "mediaprobe"):
        for name, data in mp4.items():
            put(target, name, data)
    put("audioreaders", "m4a-aac", tone)
    put("audioreaders", "m4a-stsz-beyond-its-box", patched(tone, "stsz", 8, 0x00FFFFFF))
    put("audioreaders", "m4a-cut-short", tone[: len(tone) // 2])
    put("mediaprobe", "m4a-aac", tone)


if options.build:
    media_seeds(options.build)
