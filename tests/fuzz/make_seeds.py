#!/usr/bin/env python3
"""Writes the seed corpus of the filter's fuzz target (tests/fuzz/corpus/): the settings, geometries
and colours at the edges of the filter's behaviour, one small input each, in the layout that
tests/fuzz/filter_check.h describes. Run it again after changing the list; the files are committed."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

MMX, SHARED, NO_FAST, WIDE = 0x01, 0x02, 0x10, 0x20
SSE2, ONLY_MMX, NO_SIMD = 1 << 2, 2 << 2, 3 << 2  # kernel ceilings below the best one
FAIL1, FAIL2, FAIL3 = 1 << 6, 2 << 6, 3 << 6  # which of FilterStart's allocations fails

RED, GREEN, BLUE = (0, 0, 255), (0, 255, 0), (255, 0, 0)  # blue, green, red byte order
CYAN, WHITE, BLACK, GREY = (255, 255, 0), (255, 255, 255), (0, 0, 0), (128, 128, 128)


def noise(n, seed):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(4 * n))


def near_grey(n, seed, spread=24):
    """Colours close together, so that most window samples pass the similarity test."""
    rng = random.Random(seed)
    out = bytearray()
    for _ in range(n):
        base = rng.randrange(40, 216)
        out += bytes(max(0, min(255, base + rng.randrange(-spread, spread + 1))) for _ in range(3))
        out.append(rng.randrange(256))
    return bytes(out)


def colours(*pixels):
    return b"".join(bytes(p) + b"\x7f" for p in pixels)


def seed(diameter, threshold, interlaced, w, h, flags=MMX, modulo=(0, 0), limit=63, pixels=b""):
    wide = w > 41
    if wide:
        assert w % 8 == 0 and w // 8 <= 41
        flags |= WIDE
    wb = (w // 8 if wide else w) + 2
    assert 0 <= wb < 44 and 0 <= h + 2 < 28 and w * h <= 672
    return struct.pack("<iiiBBBBBB", diameter, threshold, interlaced, wb, h + 2, modulo[0], modulo[1], flags,
                       limit) + pixels


SEEDS = {
    # Defaults, both accumulators, every kernel ceiling, with and without the fast row drivers.
    "defaults-mmx-noise-16x8": seed(11, 200, 0, 16, 8, MMX, pixels=noise(128, 1)),
    "defaults-plain-noise-16x8": seed(11, 200, 0, 16, 8, 0, pixels=noise(128, 2)),
    "defaults-mmx-similar-41x16": seed(11, 200, 0, 41, 16, MMX, pixels=near_grey(656, 3)),
    "defaults-plain-similar-41x16": seed(11, 200, 0, 41, 16, 0, pixels=near_grey(656, 4)),
    "defaults-mmx-sse2-33x9": seed(11, 200, 0, 33, 9, MMX | SSE2, pixels=near_grey(297, 5)),
    "defaults-plain-sse2-33x9": seed(11, 200, 0, 33, 9, SSE2, pixels=near_grey(297, 6)),
    "defaults-mmx-onlymmx-20x7": seed(11, 200, 0, 20, 7, MMX | ONLY_MMX, pixels=near_grey(140, 7)),
    "defaults-mmx-nosimd-20x7": seed(11, 200, 0, 20, 7, MMX | NO_SIMD, pixels=near_grey(140, 8)),
    "defaults-mmx-perpixel-30x6": seed(11, 200, 0, 30, 6, MMX | NO_FAST, pixels=near_grey(180, 9)),
    "defaults-plain-perpixel-30x6": seed(11, 200, 0, 30, 6, NO_FAST, pixels=near_grey(180, 10)),
    # The slider's diameters, and those only a script line brings: even, below 1, huge.
    "diameter3-mmx-40x6": seed(3, 120, 0, 40, 6, MMX, pixels=near_grey(240, 11)),
    "diameter5-plain-40x6": seed(5, 120, 0, 40, 6, 0, pixels=near_grey(240, 12)),
    "diameter1-mmx-9x5": seed(1, 300, 0, 9, 5, MMX, pixels=noise(45, 13)),
    "diameter0-mmx-9x5": seed(0, 300, 0, 9, 5, MMX, pixels=noise(45, 14)),
    "diameter-1-mmx-9x5": seed(-1, 300, 0, 9, 5, MMX, pixels=noise(45, 15)),
    "diameter-2-mmx-9x5": seed(-2, 300, 0, 9, 5, MMX, pixels=noise(45, 16)),
    "diameter-3-plain-9x5": seed(-3, 300, 0, 9, 5, 0, pixels=noise(45, 17)),
    "diameter4-mmx-24x8": seed(4, 200, 0, 24, 8, MMX, pixels=near_grey(192, 18)),
    "diameter13-mmx-20x18": seed(13, 200, 0, 20, 18, MMX, pixels=near_grey(360, 19)),
    "diameter15-mmx-banded-20x18": seed(15, 200, 0, 20, 18, MMX, pixels=near_grey(360, 20)),
    "diameter29-plain-banded-41x16": seed(29, 300, 0, 41, 16, 0, pixels=near_grey(656, 21)),
    "diameter-max-mmx-12x10": seed(2147483647, 200, 0, 12, 10, MMX, pixels=near_grey(120, 22)),
    "diameter-min-mmx-12x10": seed(-2147483648, 200, 0, 12, 10, MMX, pixels=near_grey(120, 23)),
    "diameter-max-interlaced-12x10": seed(2147483647, 200, 1, 12, 10, MMX, pixels=near_grey(120, 24)),
    # Thresholds at the edges of limitSq: 0, perfect squares, the top of the dialog's range,
    # negative low halves, negative and huge values.
    "threshold0-mmx-16x6": seed(11, 0, 0, 16, 6, MMX, pixels=noise(96, 25)),
    "threshold3-plain-16x6": seed(11, 3, 0, 16, 6, 0, pixels=noise(96, 26)),
    "threshold4-mmx-16x6": seed(11, 4, 0, 16, 6, MMX, pixels=near_grey(96, 27, 2)),
    "threshold77-mmx-16x6": seed(5, 77, 0, 16, 6, MMX, pixels=near_grey(96, 28, 10)),
    "threshold300-mmx-16x6": seed(11, 300, 0, 16, 6, MMX, pixels=noise(96, 29)),
    "threshold940-mmx-16x6": seed(11, 940, 0, 16, 6, MMX, pixels=noise(96, 30)),
    "threshold1000-plain-16x6": seed(11, 1000, 0, 16, 6, 0, pixels=noise(96, 31)),
    "threshold-5-mmx-16x6": seed(11, -5, 0, 16, 6, MMX, pixels=noise(96, 32)),
    "threshold-8-plain-16x6": seed(11, -8, 0, 16, 6, 0, pixels=near_grey(96, 33, 1)),
    "threshold-max-mmx-16x6": seed(11, 2147483647, 0, 16, 6, MMX, pixels=noise(96, 34)),
    "threshold-min-plain-16x6": seed(11, -2147483648, 0, 16, 6, 0, pixels=noise(96, 35)),
    "threshold139021-square-wraps-mmx-16x6": seed(11, 139021, 0, 16, 6, MMX, pixels=noise(96, 63)),
    "threshold1879-lowhalf-negative-mmx-16x6": seed(11, 1879, 0, 16, 6, MMX, pixels=noise(96, 36)),
    # Interlaced windows: the field's rows, cut at the top by parity, even diameters switching field.
    "interlaced-d5-h12-mmx-10x12": seed(5, 200, 1, 10, 12, MMX, pixels=near_grey(120, 37)),
    "interlaced-d4-h12-plain-10x12": seed(4, 200, 1, 10, 12, 0, pixels=near_grey(120, 38)),
    "interlaced-d11-h3-mmx-3x3": seed(11, 300, 1, 3, 3, MMX, pixels=near_grey(9, 39)),
    "interlaced255-mmx-24x9": seed(7, 200, 255, 24, 9, MMX, pixels=near_grey(216, 40)),
    "interlaced256-is-progressive-mmx-24x9": seed(7, 200, 256, 24, 9, MMX, pixels=near_grey(216, 41)),
    "interlaced257-plain-24x9": seed(7, 200, 257, 24, 9, 0, pixels=near_grey(216, 42)),
    "interlaced-d0-mmx-8x6": seed(0, 200, 1, 8, 6, MMX, pixels=noise(48, 43)),
    "interlaced-d-1-mmx-8x6": seed(-1, 200, 1, 8, 6, MMX, pixels=noise(48, 44)),
    "interlaced-d29-banded-mmx-18x22": seed(29, 200, 1, 18, 22, MMX, pixels=near_grey(396, 45)),
    # Small frames: one pixel, a window larger than the frame, one row.
    "1x1-mmx": seed(11, 200, 0, 1, 1, MMX, pixels=colours(RED)),
    "1x1-plain-interlaced": seed(11, 200, 1, 1, 1, 0, pixels=colours(GREEN)),
    "3x3-d11-mmx": seed(11, 300, 0, 3, 3, MMX, pixels=near_grey(9, 46)),
    "3x3-d4-plain": seed(4, 300, 0, 3, 3, 0, pixels=near_grey(9, 47)),
    "41x1-mmx": seed(11, 200, 0, 41, 1, MMX, pixels=near_grey(41, 48)),
    "1x25-plain": seed(11, 200, 0, 1, 25, 0, pixels=near_grey(25, 49)),
    # Chroma far apart: red beside cyan differs by 303 in I, where the two similarity tests part.
    "red-cyan-d3-mmx-3x1": seed(3, 200, 0, 3, 1, MMX, pixels=colours(RED, CYAN, RED)),
    "red-cyan-d3-plain-3x1": seed(3, 300, 0, 3, 1, 0, pixels=colours(RED, CYAN, RED)),
    "red-cyan-d11-mmx-40x5": seed(11, 300, 0, 40, 5, MMX, pixels=colours(RED, CYAN, GREEN, BLUE, WHITE)),
    # The colour conversion's table, with every window the pixel alone.
    "colours-d1-plain-6x1": seed(1, 200, 0, 6, 1, 0, pixels=colours(BLACK, WHITE, RED, GREEN, BLUE, GREY)),
    "colours-d1-mmx-sse2-24x1": seed(1, 200, 0, 24, 1, MMX | SSE2,
                                     pixels=colours(BLACK, WHITE, RED, GREEN, BLUE, GREY) * 4),
    # Frames with no pixels.
    "width0-mmx": seed(11, 200, 0, 0, 8, MMX, modulo=(4, 4)),
    "height0-plain": seed(11, 200, 0, 8, 0, 0),
    "width-2-mmx": seed(11, 200, 0, -2, 8, MMX, modulo=(8, 3)),
    "height-2-plain": seed(11, 200, 0, 8, -2, 0),
    # Row padding of any byte count, different on each side; source and destination in one buffer.
    "modulo4-7-mmx-17x9": seed(11, 200, 0, 17, 9, MMX, modulo=(4, 7), pixels=near_grey(153, 50)),
    "modulo15-1-plain-33x7": seed(5, 150, 0, 33, 7, 0, modulo=(15, 1), pixels=near_grey(231, 51)),
    "shared-modulo5-mmx-35x8": seed(11, 200, 0, 35, 8, MMX | SHARED, modulo=(5, 0), pixels=near_grey(280, 52)),
    "shared-plain-interlaced-20x10": seed(5, 200, 1, 20, 10, SHARED, pixels=near_grey(200, 53)),
    # Wide rows: the fast drivers across many vectors, and windows wider than one band.
    "wide-d3-mmx-328x2": seed(3, 200, 0, 328, 2, MMX, pixels=near_grey(656, 54)),
    "wide-d11-plain-320x2": seed(11, 200, 0, 320, 2, 0, pixels=near_grey(640, 55)),
    "wide-d500-mmx-328x1": seed(500, 300, 0, 328, 1, MMX, pixels=near_grey(328, 56)),
    "wide-d500-plain-interlaced-328x2": seed(500, 300, 1, 328, 2, 0, pixels=near_grey(656, 57)),
    # A failed allocation in FilterStart: nothing kept, the frame passes through unsmoothed.
    "alloc1-fails-mmx-17x9": seed(11, 200, 0, 17, 9, MMX | FAIL1, modulo=(4, 7), pixels=near_grey(153, 64)),
    "alloc2-fails-shared-plain-20x6": seed(11, 200, 0, 20, 6, SHARED | FAIL2, modulo=(5, 0), pixels=noise(120, 65)),
    "alloc3-fails-wide-mmx-328x2": seed(3, 200, 1, 328, 2, MMX | FAIL3, pixels=near_grey(656, 66)),
    "alloc-fails-no-pixels": seed(11, 200, 0, 0, 8, MMX | FAIL1, modulo=(4, 4)),
    # The text callbacks' cuts: nothing, inside a number, the longest texts.
    "text-limit0": seed(11, 200, 0, 4, 2, MMX, limit=0, pixels=noise(8, 58)),
    "text-limit9": seed(11, 200, 0, 4, 2, MMX, limit=9, pixels=noise(8, 59)),
    "text-limit10": seed(11, 200, 1, 4, 2, 0, limit=10, pixels=noise(8, 60)),
    "text-longest-limit37": seed(-2147483648, -2147483648, 255, 4, 2, MMX, limit=37, pixels=noise(8, 61)),
    "text-longest-limit50": seed(-2147483648, -2147483648, 1, 4, 2, 0, limit=50, pixels=noise(8, 62)),
}


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name in os.listdir(CORPUS):
        os.remove(os.path.join(CORPUS, name))
    for name, data in SEEDS.items():
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)
    print(f"{len(SEEDS)} seeds in {CORPUS}")


if __name__ == "__main__":
    main()
