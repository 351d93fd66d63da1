"""Views and engines over time: a view shows the engine's current frame, outlives the engine and
its restarts, cannot be written; engines on threads give what they give alone; nothing grows over
many frames or many engines."""

import gc
import threading
import tracemalloc

import numpy as np
import pytest

import dravix
from frames import moving_texture
from images import first_difference

COLUMNS, LINES = 40, 30
FRAMES = moving_texture(COLUMNS, LINES, 8)


def images_of(engine):
    return {name: getattr(engine, name) for name in dravix.IMAGES}


def test_a_view_shows_the_latest_frame():
    engine = dravix.FlowEngine(COLUMNS, LINES)
    engine.process(FRAMES[0])
    engine.process(FRAMES[1])
    view = engine.horzflow
    kept = view.copy()
    engine.process(FRAMES[2])
    assert np.shares_memory(view, engine.horzflow)
    assert not np.array_equal(view, kept)  # overwritten by the frame
    assert np.array_equal(view, engine.horzflow)
    assert not np.shares_memory(kept, view) and kept.flags.owndata


def test_views_cannot_be_written():
    engine = dravix.FlowEngine(COLUMNS, LINES)
    for name, view in images_of(engine).items():
        assert view.shape == (LINES, COLUMNS) and view.dtype == dravix.IMAGES[name]
        assert not view.flags.writeable
        with pytest.raises(ValueError, match="read-only"):
            view[0, 0] = 1
        with pytest.raises(ValueError):
            view.flags.writeable = True
        with pytest.raises(ValueError):
            np.copyto(view, 0)


def test_views_outlive_the_engine():
    engine = dravix.FlowEngine(COLUMNS, LINES, "all", "batch")
    for frame in FRAMES:
        engine.process(frame)
    views = images_of(engine)
    kept = {name: view.copy() for name, view in views.items()}
    slices = engine.flowmagnitude[5:9, ::3]  # a view of a view holds the images too
    del engine
    gc.collect()
    moving_texture(COLUMNS, LINES, 30)  # reuse freed memory, if any were freed
    assert all(first_difference(n, views[n], kept[n]) is None for n in views)
    assert np.array_equal(slices, kept["flowmagnitude"][5:9, ::3])


def test_views_outlive_a_restart():
    engine = dravix.FlowEngine(COLUMNS, LINES)
    for frame in FRAMES[:4]:
        engine.process(frame)
    old = engine.timederiv
    kept = old.copy()
    engine.restart()
    for frame in FRAMES[4:]:
        engine.process(frame)
    assert not np.shares_memory(old, engine.timederiv)
    assert np.array_equal(old, kept)


def sequence_images(mode, temporal, frames):
    engine = dravix.FlowEngine(COLUMNS, LINES, mode, temporal)
    for frame in frames:
        engine.process(frame)
    return {name: view.copy() for name, view in images_of(engine).items()}, engine.fit_affine()


def test_engines_on_threads_give_what_they_give_alone():
    cases = [(mode, temporal) for mode in ("all", "flowmagnitude", "dravix") for temporal in dravix.TEMPORAL_FILTERS]
    alone = {case: sequence_images(*case, FRAMES * 3) for case in cases}
    results = {}
    start = threading.Barrier(len(cases) * 2)

    def work(key, case):
        start.wait()
        results[key] = sequence_images(*case, FRAMES * 3)

    threads = [threading.Thread(target=work, args=((case, k), case)) for case in cases for k in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for (case, _), (images, model) in results.items():
        expected_images, expected_model = alone[case]
        assert model == expected_model
        assert all(first_difference(n, images[n], expected_images[n]) is None for n in images), case


def test_one_engine_shared_by_threads_takes_one_call_at_a_time():
    """Frames, statistics, views and restarts from several threads at once: no crash, every frame
    counted, and afterwards the engine works as a fresh one."""
    engine = dravix.FlowEngine(COLUMNS, LINES)
    errors = []

    def work(k):
        try:
            for i in range(60):
                engine.process(FRAMES[(i + k) % len(FRAMES)])
                engine.flowmagnitude.sum()
                engine.flow_mean()
                engine.flow_variance()
                engine.energy_statistics()
                engine.minvalidgrad = 10.0 + k
        except Exception as error:  # noqa: BLE001 - any error fails the test below
            errors.append(error)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors
    assert engine.framecount == 4 * 60
    engine.minvalidgrad = 10.0
    engine.restart()
    expected, model = sequence_images("all", "recursive", FRAMES)
    for frame in FRAMES:
        engine.process(frame)
    assert engine.fit_affine() == model
    assert all(first_difference(n, getattr(engine, n), expected[n]) is None for n in expected)


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def test_nothing_grows_over_many_frames():
    engine = dravix.FlowEngine(COLUMNS, LINES)
    strided = [np.asfortranarray(frame) for frame in FRAMES]

    def frames(count):
        for i in range(count):
            engine.process(FRAMES[i % 8] if i % 2 else strided[i % 8])
            engine.validdatamask.mean()
            engine.flow_mean()
            engine.fit_affine()

    frames(500)  # warm up: allocator pools, numpy caches
    tracemalloc.start()
    rss = resident_bytes()
    python_before = tracemalloc.get_traced_memory()[0]
    frames(4000)
    python_growth = tracemalloc.get_traced_memory()[0] - python_before
    tracemalloc.stop()
    assert python_growth < 64 * 1024
    assert resident_bytes() - rss < 1024 * 1024


def test_nothing_grows_over_many_engines():
    """Each engine holds a few megabytes of images; keeping them would show at once."""

    def engines(count):
        for _ in range(count):
            engine = dravix.FlowEngine(320, 240, "all", "batch")
            engine.process(np.zeros((240, 320), np.uint8))
            view = engine.horzflow
            engine.restart()
            del engine, view

    engines(5)
    rss = resident_bytes()
    engines(100)  # 100 x two configurations x 28 images of 320 x 240: about 1 GB allocated if kept
    assert resident_bytes() - rss < 16 * 1024 * 1024


@pytest.mark.parametrize("cls", [dravix.FlowEngine, dravix.Video])
def test_an_object_never_initialised_refuses_everything(cls):
    """cls.__new__(cls) without __init__ holds no C++ object: every member raises TypeError."""
    blank = cls.__new__(cls)
    members = [name for name in dir(cls) if not name.startswith("_")]
    members += ["__next__", "__iter__", "__enter__"] if cls is dravix.Video else ["__repr__"]
    for name in members:
        member = getattr(cls, name)
        with pytest.raises(TypeError, match="was never initialised"):
            if isinstance(member, property):
                getattr(blank, name)
            elif name == "process":
                blank.process(np.zeros((2, 2), np.uint8))
            else:
                getattr(blank, name)()
    for name in ("minvalidgrad", "timesmoothdecay") if cls is dravix.FlowEngine else ():
        with pytest.raises(TypeError, match="was never initialised"):
            setattr(blank, name, 0.5)
    if cls is dravix.Video:
        with pytest.raises(TypeError, match="was never initialised"):
            blank.__exit__(None, None, None)
