"""read_video on videos that ffmpeg makes: frames, their properties, the iterator's behaviour, and
every failure as VideoError naming the file (and the frame)."""

import subprocess
import threading

import numpy as np
import pytest

import damaged_videos
import dravix
from frames import moving_texture

COLUMNS, LINES, COUNT = 64, 48, 12
FRAMES = moving_texture(COLUMNS, LINES, COUNT)


def encode(path, *options, frames=FRAMES, rate=10):
    """Writes `frames` with ffmpeg as lossless FFV1 (with slice checksums, so that damage is found)."""
    lines, columns = frames[0].shape
    command = ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "gray", "-s", f"{columns}x{lines}",
               "-r", str(rate), "-i", "-", *options, "-c:v", "ffv1", "-slicecrc", "1", str(path)]
    subprocess.run(command, input=b"".join(frame.tobytes() for frame in frames), check=True)
    return path


@pytest.fixture(scope="module")
def videos(tmp_path_factory):
    folder = tmp_path_factory.mktemp("videos")
    gray = encode(folder / "gray.mkv")
    yuv = encode(folder / "yuv.mkv", "-pix_fmt", "yuv420p")
    damaged = folder / "damaged.mkv"
    data = bytearray(gray.read_bytes())
    for offset in range(len(data) // 3, len(data) // 3 + 40):  # inside a frame well after the first
        data[offset] ^= 0x5A
    damaged.write_bytes(bytes(data))
    text = folder / "notes.mkv"
    text.write_text("not a video\n")
    return {"gray": gray, "yuv": yuv, "damaged": damaged, "text": text, "folder": folder}


def test_a_lossless_video_gives_its_frames_back(videos):
    video = dravix.read_video(videos["gray"])
    assert (video.width, video.height, video.frame_rate, video.path) == (COLUMNS, LINES, 10.0, str(videos["gray"]))
    assert video.index == -1 and video.timestamp is None
    assert video.frame_count == COUNT  # from the Matroska duration, at a constant rate
    frames = list(video)
    assert len(frames) == COUNT
    for frame, expected in zip(frames, FRAMES):
        assert frame.dtype == np.uint8 and frame.shape == (LINES, COLUMNS)
        assert np.array_equal(frame, expected)
    assert (video.index, video.timestamp) == (COUNT - 1, pytest.approx((COUNT - 1) / 10))
    assert next(video, None) is None  # stays at the end


def test_timestamps_are_the_containers_own(videos):
    """Milliseconds divided once: frame 7 at 10 per second is at 0.7, not 0.7000000000000001."""
    video = dravix.read_video(videos["gray"])
    stamps = []
    for _ in video:
        stamps.append(video.timestamp)
    assert stamps == [k / 10 for k in range(COUNT)]


def test_each_frame_is_an_array_of_its_own(videos):
    first, second = list(dravix.read_video(videos["gray"]))[:2]
    assert not np.shares_memory(first, second)
    first[:] = 0  # writable, and nobody else's
    assert np.array_equal(second, FRAMES[1])


def test_video_luma_is_expanded_to_full_range(videos):
    """ffmpeg stores the gray frames as limited-range luma; they come back within one step."""
    frames = list(dravix.read_video(videos["yuv"]))
    assert len(frames) == COUNT
    assert max(int(np.abs(f.astype(int) - e).max()) for f, e in zip(frames, FRAMES)) <= 1


def test_frames_run_through_the_engine_as_the_arrays_do(videos):
    by_video = dravix.FlowEngine(COLUMNS, LINES)
    by_array = dravix.FlowEngine(COLUMNS, LINES)
    for frame, expected in zip(dravix.read_video(videos["gray"]), FRAMES):
        by_video.process(frame)
        by_array.process(expected)
    assert by_video.fit_affine() == by_array.fit_affine()


@pytest.mark.parametrize("kind", [str, bytes, "path"])
def test_paths_of_every_kind(videos, kind):
    path = videos["gray"]
    given = {str: str(path), bytes: str(path).encode(), "path": path}[kind]
    assert sum(1 for _ in dravix.read_video(given)) == COUNT


def test_closing(videos):
    with dravix.read_video(videos["gray"]) as video:
        next(video)
    assert (video.width, video.height, video.index) == (COLUMNS, LINES, 0)
    with pytest.raises(ValueError, match="is closed"):
        next(video)
    video.close()  # harmless twice


@pytest.mark.parametrize(
    "name, message",
    [
        ("missing", ": does not exist"),
        ("folder", ": is a folder, not a video file"),
        ("text", ": is not a media file FFmpeg can read"),
    ],
)
def test_a_file_that_is_not_a_video(videos, name, message):
    path = videos.get(name, videos["folder"] / "missing.mkv")
    with pytest.raises(dravix.VideoError) as raised:
        dravix.read_video(path)
    assert str(raised.value).startswith(str(path) + message)
    assert isinstance(raised.value, OSError)


def test_a_damaged_frame_ends_the_video(videos):
    dravix.show_ffmpeg_messages(False)  # the decoder's complaint is the exception's text
    try:
        video = dravix.read_video(videos["damaged"])
        read = []
        with pytest.raises(dravix.VideoError, match=r"damaged\.mkv: frame \d+ cannot be decoded"):
            for frame in video:
                read.append(frame)
        assert 0 < len(read) < COUNT
        assert all(np.array_equal(f, e) for f, e in zip(read, FRAMES))
        assert next(video, None) is None
    finally:
        dravix.show_ffmpeg_messages(True)


@pytest.mark.parametrize("row", damaged_videos.rows(), ids=lambda row: row[0])
def test_a_damaged_video_gives_its_good_frames_then_names_the_frame(tmp_path, row):
    """Never an abort (FFmpeg's frame threads once asserted on damaged MPEG-4), never a quiet end (a
    Matroska file cut short once read as if whole)."""
    intact, damaged = damaged_videos.make(tmp_path, *row)
    expected = list(dravix.read_video(intact))
    assert len(expected) == damaged_videos.FRAMES
    dravix.show_ffmpeg_messages(False)
    read = []
    try:
        with pytest.raises(dravix.VideoError) as raised:
            for frame in dravix.read_video(damaged):
                read.append(frame)
    finally:
        dravix.show_ffmpeg_messages(True)
    assert len(read) < len(expected)
    assert str(raised.value).startswith(f"{damaged}: frame {len(read)} cannot be ")
    assert all(np.array_equal(f, e) for f, e in zip(read, expected))


def test_videos_read_on_threads(videos):
    """Decoding runs without the GIL; each reader on its own thread gives the whole video."""
    results = [None] * 4

    def read(k):
        results[k] = list(dravix.read_video(videos["gray"]))

    threads = [threading.Thread(target=read, args=(k,)) for k in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for frames in results:
        assert len(frames) == COUNT and all(np.array_equal(f, e) for f, e in zip(frames, FRAMES))


def test_one_reader_shared_by_threads(tmp_path):
    """Threads that take frames from one reader take turns: every frame goes to exactly one of them.
    Closing the reader under them ends their loops with ValueError, and nothing crashes."""
    video_frames = moving_texture(COLUMNS, LINES, 60, seed=11)
    path = encode(tmp_path / "long.mkv", frames=video_frames)
    for close_early in (False, True):
        video = dravix.read_video(path)
        taken, closed = [], []
        started = threading.Barrier(4)

        def take():
            started.wait()
            try:
                for frame in video:
                    taken.append(frame)
                    video.index, video.timestamp, video.width
            except ValueError as error:
                closed.append(error)

        threads = [threading.Thread(target=take) for _ in range(3)]
        for thread in threads:
            thread.start()
        started.wait()
        if close_early:
            video.close()
        for thread in threads:
            thread.join()
        expected = {f.tobytes() for f in video_frames}
        assert len({f.tobytes() for f in taken}) == len(taken) and {f.tobytes() for f in taken} <= expected
        if not close_early:
            assert len(taken) == len(video_frames) and not closed
