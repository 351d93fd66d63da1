"""Sequences with exactly known motion, for measuring dravix-flow's normal flow and affine fit.

Every case is a picture moved by a known velocity field that does not change over time: a translation,
a rotation or a zoom about the frame's centre, or a combination. Velocities are in pixels per frame, x
to the right and y downwards, as the tool writes them. The affine fit of the engine describes motion in
model coordinates x' = x - W/2, y' = H/2 - y (y' upward): u = p1 x' + p2 y' + p3 and w = p4 x' + p5 y' + p6,
where u is the motion to the right and w = -v the motion upward; true_affine gives those six numbers.

Frame t shows the picture carried t frames along the field: the pixel at model position X samples the
picture at A_t^-1 X (translation: X - t d), with A_t = exp(t G) for the generator G of the field. The
synthetic texture is a sum of sinusoids evaluated exactly at any position; the photographs that
Debian's python3-scipy ships (scipy.misc.ascent, scipy.misc.face) are resampled with cubic splines.
"""
import math
import warnings

import numpy as np
from scipy import ndimage

FRAMES = 24
# The first frames the figures use: the recursive filter has settled by then (its start-up decays as
# 0.5^t), and the batch filter's five-frame window is full.
MEASURED_FROM = 8


class Case:
    """A named motion: a generator G = [[a, b], [c, d]] and a translation d, in model coordinates
    (x', y' up), applied to a picture of the given size."""

    def __init__(self, name, picture, width, height, translation=(0.0, 0.0), rotation=0.0, zoom=0.0, kind=""):
        self.name = name
        self.picture = picture
        self.width = width
        self.height = height
        # Image coordinates (x right, y down) as given; the model's w is -v.
        self.dx, self.dy = translation
        self.rotation = rotation  # radians per frame, counter-clockwise as shown
        self.zoom = zoom  # expansion rate per frame
        self.kind = kind

    def true_affine(self):
        """(p1, ..., p6) of the field: u = k x' - w y' + dx, w = w x' + k y' - dy (model coordinates)."""
        k, r = self.zoom, self.rotation
        return (k, -r, self.dx, r, k, -self.dy)

    def true_flow(self):
        """The velocity field (u, v) in pixels per frame, image coordinates, one value per pixel."""
        xm, ym = model_grid(self.width, self.height)
        p = self.true_affine()
        u = p[0] * xm + p[1] * ym + p[2]
        w = p[3] * xm + p[4] * ym + p[5]
        return u, -w

    def frames(self):
        """FRAMES frames as uint8, shape (FRAMES, height, width)."""
        return np.stack([self.frame(t) for t in range(FRAMES)])

    def frame(self, t):
        xm, ym = model_grid(self.width, self.height)
        # A_t^-1 X - t d' for the linear part; the translation of a pure translation is exact.
        k, r = self.zoom * t, self.rotation * t
        scale = math.exp(-k)
        c, s = math.cos(-r), math.sin(-r)
        x0 = scale * (c * xm - s * ym)
        y0 = scale * (s * xm + c * ym)
        x0 = x0 - t * self.dx
        y0 = y0 + t * self.dy
        values = PICTURES[self.picture](x0, y0, self)
        return np.clip(np.rint(values), 0, 255).astype(np.uint8)


def model_grid(width, height):
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    return x - width / 2.0, height / 2.0 - y


def texture(x, y, case):
    """Sinusoids of wavelengths 7 to 41 pixels in every direction (a fixed draw), mean 128."""
    rng = np.random.default_rng(20240607)
    values = np.full(x.shape, 128.0)
    for i in range(28):
        wavelength = 7.0 + 34.0 * rng.random()
        angle = math.pi * rng.random()
        phase = 2.0 * math.pi * rng.random()
        k = 2.0 * math.pi / wavelength
        values += 8.0 * np.sin(k * (math.cos(angle) * x + math.sin(angle) * y) + phase)
    return values


def photograph(loader):
    """A photograph sampled at model positions, the photograph's centre at the frame's centre."""
    cache = {}

    def sample(x, y, case):
        if "picture" not in cache:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # scipy.misc says where the pictures will move
                cache["picture"] = loader().astype(np.float64)
        picture = cache["picture"]
        ph, pw = picture.shape
        columns = x + pw / 2.0
        rows = ph / 2.0 - y
        return ndimage.map_coordinates(picture, [rows, columns], order=3, mode="reflect")

    return sample


def _ascent():
    from scipy import misc
    return misc.ascent()


def _face():
    from scipy import misc
    return misc.face(gray=True)


PICTURES = {
    "texture": texture,
    "ascent": photograph(_ascent),
    "face": photograph(_face),
}


def polar(speed, degrees):
    """A translation of `speed` pixels per frame towards `degrees` (0 right, 90 down)."""
    a = math.radians(degrees)
    return (round(speed * math.cos(a), 12), round(speed * math.sin(a), 12))


# The cases, in the order of the published table. Sizes are multiples of 4, so that no column is
# added for the engine.
CASES = [
    Case("translation 0.25 px right", "texture", 256, 192, translation=polar(0.25, 0), kind="translation"),
    Case("translation 0.5 px down", "texture", 256, 192, translation=polar(0.5, 90), kind="translation"),
    Case("translation 0.75 px down-left", "texture", 256, 192, translation=polar(0.75, 135), kind="translation"),
    Case("translation 1 px up-left", "texture", 256, 192, translation=polar(1.0, 210), kind="translation"),
    Case("translation 1.5 px up-right", "texture", 256, 192, translation=polar(1.5, 300), kind="translation"),
    Case("translation 2.5 px right", "texture", 256, 192, translation=polar(2.5, 0), kind="translation"),
    Case("rotation 0.3 degrees", "texture", 256, 192, rotation=math.radians(0.3), kind="rotation"),
    Case("zoom 0.4 %", "texture", 256, 192, zoom=0.004, kind="zoom"),
    Case("ascent, translation (0.6, -0.35) px", "ascent", 512, 512, translation=(0.6, -0.35), kind="translation"),
    Case("face, rotation 0.2 degrees and zoom 0.3 %", "face", 1024, 768, rotation=math.radians(0.2), zoom=0.003,
         kind="similarity"),
]


def case_named(name):
    for case in CASES:
        if case.name == name:
            return case
    raise KeyError(name)
