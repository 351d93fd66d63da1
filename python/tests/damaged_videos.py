"""The damaged videos the media library's and dravix-flow's tests share (media/tests/damaged_videos.txt),
made the same way: ffmpeg's test pattern encoded, then cut short or with bytes turned."""

import pathlib
import subprocess

TABLE = pathlib.Path(__file__).resolve().parents[2] / "media" / "tests" / "damaged_videos.txt"
FRAMES, WIDTH, HEIGHT = 40, 96, 64
CLUSTER = bytes([0x1F, 0x43, 0xB6, 0x75])


def _encoders():
    listing = subprocess.run(["ffmpeg", "-hide_banner", "-encoders"], capture_output=True, text=True)
    return listing.stdout


def rows():
    """(name, extension, damage, percent, options) for the codecs this ffmpeg writes."""
    encoders = _encoders()
    table = []
    for line in TABLE.read_text().splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        name, extension, damage, percent, *options = words
        codec = options[options.index("-c:v") + 1]
        if f" {codec} " in encoders:
            table.append((name, extension, damage, int(percent), options))
    return table


def make(folder, name, extension, damage, percent, options):
    """Writes the video intact and damaged; returns the two paths, intact first."""
    intact = folder / f"{name}-intact.{extension}"
    damaged = folder / f"{name}.{extension}"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc=size={WIDTH}x{HEIGHT}:rate=25", "-frames:v", str(FRAMES), "-pix_fmt", "yuv420p",
                    *options, str(intact)], check=True)
    data = bytearray(intact.read_bytes())
    at = len(data) * percent // 100
    if damage == "cut":
        del data[at:]
    elif damage == "element":
        found = data.index(CLUSTER, at)
        for i in range(found + 4, found + 12):
            data[i] ^= 0xFF
    else:
        for i in range(at, min(at + 32, len(data))):
            data[i] ^= 0x5A
    damaged.write_bytes(bytes(data))
    return intact, damaged
