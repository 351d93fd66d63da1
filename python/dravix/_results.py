"""The small named tuples the statistics return."""

from typing import NamedTuple, Tuple


class FlowMean(NamedTuple):
    """Mean normal flow over the valid pixels (the flow is 0 elsewhere), in pixels per frame."""

    horizontal: float
    vertical: float


class FlowVariance(NamedTuple):
    """Population variance of the flow about the means of the last flow_mean."""

    horizontal: float
    vertical: float


class SpatialMean(NamedTuple):
    """Centroid of the flow magnitude: column x and row y, in pixels."""

    x: float
    y: float


class SpatialVariance(NamedTuple):
    """Second central moments of the flow magnitude about its own centroid."""

    x: float
    y: float


class EnergyStatistics(NamedTuple):
    """Energy (sum), centroid and second central moments of the squared time derivative."""

    energy: float
    x: float
    y: float
    mu20: float
    mu02: float
    mu11: float


class AffineModel(NamedTuple):
    """u = p1 x' + p2 y' + p3 and w = p4 x' + p5 y' + p6, with x' = x - columns/2 and y' = lines/2 - y.

    The values are the engine's 32-bit floats.
    """

    p1: float
    p2: float
    p3: float
    p4: float
    p5: float
    p6: float

    @property
    def translation(self) -> Tuple[float, float]:
        """(p3, p6): the motion at the centre of the frame."""
        return (self.p3, self.p6)
