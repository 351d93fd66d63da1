"""The exceptions of the dravix package."""


class ModeError(RuntimeError):
    """The engine's computation mode does not serve the statistic asked for.

    The message is the one the COM component gives for the same refusal.
    """


class SingularFitError(ValueError):
    """The affine fit's normal equations are singular for this frame (too little valid motion)."""


class VideoError(OSError):
    """A video file cannot be opened or one of its frames cannot be decoded.

    The message names the file (and the frame, where there is one).
    """
