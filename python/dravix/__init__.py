"""Dravix: image motion from 8-bit gray frames, with numpy in and out.

>>> import numpy as np, dravix
>>> engine = dravix.FlowEngine(64, 48, mode="all")
>>> engine.process(np.zeros((48, 64), np.uint8))
>>> engine.horzflow.shape, engine.horzflow.dtype
((48, 64), dtype('float32'))

``dense_flow(prev, next)`` gives the dense 2-D flow between two frames as float32 (lines, columns, 2),
as ``cv2.calcOpticalFlowFarneback`` does; ``DenseFlow`` follows a sequence, with its confidence and
affine model. ``FlowEngine`` runs frames and serves the result images as read-only numpy views named after them;
``read_video`` reads gray frames from a video file through FFmpeg, as the sequence tool does.
"""

from ._dravix import (
    COMPUTATION_MODES,
    IMAGES,
    STATISTICS,
    TEMPORAL_FILTERS,
    DenseFlow,
    FlowEngine,
    Video,
    __version__,
    dense_flow,
    read_video,
    show_ffmpeg_messages,
)
from ._errors import ModeError, SingularFitError, VideoError
from ._results import (
    AffineModel,
    EnergyStatistics,
    FlowMean,
    FlowVariance,
    SpatialMean,
    SpatialVariance,
)

__all__ = [
    "COMPUTATION_MODES",
    "IMAGES",
    "STATISTICS",
    "TEMPORAL_FILTERS",
    "AffineModel",
    "DenseFlow",
    "EnergyStatistics",
    "FlowEngine",
    "FlowMean",
    "FlowVariance",
    "ModeError",
    "SingularFitError",
    "SpatialMean",
    "SpatialVariance",
    "Video",
    "VideoError",
    "__version__",
    "dense_flow",
    "read_video",
    "show_ffmpeg_messages",
]
