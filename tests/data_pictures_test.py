#!/usr/bin/env python3
"""The pictures the build lays in the run directory, read with Pillow and
with a small decoder of our own: sizes, pixels and palette agree; the title
art keeps colour 0 outside its three scenes; the background uses only its own
colours, tiles without a seam, has no long straight colour edges, and lets
text read over it at every zoom; and the data tools give the same bytes on
every run.

Usage: data_pictures_test.py RUN_DIR BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

try:
    from PIL import Image
except ImportError:  # another Python first on the PATH; the system's has Pillow
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

RUN_DIR = BUILD_DIR = ""

SCENES = [(20, 16, 278, 38), (70, 70, 168, 34), (92, 112, 130, 70)]  # column, row, width, height


def u16(data, at):
    return data[at] | data[at + 1] << 8


def decode_pcx(data):
    """Header fields, pixels (row-major, width a row) and palette (768 bytes)."""
    header = {
        "manufacturer": data[0], "version": data[1], "encoding": data[2], "bpp": data[3],
        "width": u16(data, 8) - u16(data, 4) + 1, "height": u16(data, 10) - u16(data, 6) + 1,
        "planes": data[65], "bpl": u16(data, 66),
    }
    wanted = header["bpl"] * header["height"]
    decoded = bytearray()
    at = 128
    while len(decoded) < wanted:
        b = data[at]
        at += 1
        if b >= 0xC0:
            decoded += bytes([data[at]]) * (b - 0xC0)
            at += 1
        else:
            decoded.append(b)
    header["end_of_image"] = at
    w, bpl = header["width"], header["bpl"]
    pixels = b"".join(decoded[y * bpl:y * bpl + w] for y in range(header["height"]))
    return header, pixels, data[at + 1:at + 1 + 768]


def read(name):
    with open(os.path.join(RUN_DIR, name), "rb") as f:
        return f.read()


def luminance(rgb):
    """Relative luminance of an sRGB colour, 0 (black) to 1 (white)."""
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


class PcxFiles(unittest.TestCase):
    FILES = {"LOGO1.PCX": (320, 200), "FONDO.PCX": (256, 256)}

    def test_header_and_layout(self):
        for name, (w, h) in self.FILES.items():
            with self.subTest(name):
                data = read(name)
                header, pixels, palette = decode_pcx(data)
                self.assertEqual(header["manufacturer"], 0x0A)
                self.assertEqual(header["version"], 5)
                self.assertEqual(header["encoding"], 1)
                self.assertEqual(header["bpp"], 8)
                self.assertEqual(header["planes"], 1)
                self.assertEqual((header["width"], header["height"]), (w, h))
                self.assertEqual(header["bpl"], w)
                # The palette marker follows the image data at once, and the
                # palette ends the file.
                self.assertEqual(data[header["end_of_image"]], 0x0C)
                self.assertEqual(len(data), header["end_of_image"] + 1 + 768)
                self.assertEqual(len(pixels), w * h)

    def test_pillow_reads_what_we_read(self):
        for name, (w, h) in self.FILES.items():
            with self.subTest(name):
                _, pixels, palette = decode_pcx(read(name))
                with Image.open(os.path.join(RUN_DIR, name)) as im:
                    self.assertEqual(im.format, "PCX")
                    self.assertEqual(im.mode, "P")
                    self.assertEqual(im.size, (w, h))
                    self.assertEqual(im.tobytes(), pixels)
                    self.assertEqual(bytes(im.getpalette()[:768]), palette)

    def test_one_palette_in_six_bit_steps(self):
        _, _, logo = decode_pcx(read("LOGO1.PCX"))
        _, _, fondo = decode_pcx(read("FONDO.PCX"))
        self.assertEqual(logo, fondo, "the background is shown through the logo's palette")
        # Every value is a DAC value widened, so what the file says is what
        # the screen shows after the loader's shift by 2.
        for v in logo:
            self.assertEqual(v, (v >> 2) << 2 | (v >> 2) >> 4)


class Palette(unittest.TestCase):
    def setUp(self):
        _, self.logo, palette = decode_pcx(read("LOGO1.PCX"))
        _, self.fondo, _ = decode_pcx(read("FONDO.PCX"))
        self.colours = [tuple(palette[3 * i:3 * i + 3]) for i in range(256)]

    def test_black_and_a_rising_text_ramp(self):
        self.assertEqual(self.colours[0], (0, 0, 0))
        ramp = [luminance(self.colours[i]) for i in range(6, 32)]
        for i in range(1, len(ramp)):
            self.assertGreater(ramp[i], ramp[i - 1], "text shade %d is not brighter than %d" % (6 + i, 5 + i))
        self.assertGreater(ramp[-1], 0.85, "the brightest shade is near white")
        self.assertLess(ramp[0], 0.02, "the faintest shade is dark")

    def test_text_stands_out_from_the_background(self):
        # Contrast ratio (as for text on screens: 4.5 is good reading) of
        # the text's full shade against the brightest colour the background
        # uses, and of a half shade (a one-pixel stem through the blur)
        # against its average colour.
        brightest = max(luminance(self.colours[i]) for i in set(self.fondo))
        ratio = (luminance(self.colours[31]) + 0.05) / (brightest + 0.05)
        self.assertGreater(ratio, 4.5)
        mean = sum(luminance(self.colours[i]) for i in self.fondo) / len(self.fondo)
        self.assertGreater((luminance(self.colours[15]) + 0.05) / (mean + 0.05), 3.0)

    def test_letters_read_at_every_zoom(self):
        # The page phase shows the texture from half size to one and a half
        # times its size, so a letter may come to stand on any one colour
        # of it, not only on their average. The body of a letter after the
        # sharpest blur (shades 20 and up) keeps 3:1 from every colour the
        # texture uses; a one-pixel stem, which the blur halves to shade 15,
        # keeps 3:1 from nine texels in ten.
        lums = sorted(luminance(self.colours[i]) for i in self.fondo)
        for shade in range(20, 32):
            ratio = (luminance(self.colours[shade]) + 0.05) / (lums[-1] + 0.05)
            self.assertGreaterEqual(ratio, 3.0, "shade %d against the brightest texel" % shade)
        ninth = lums[len(lums) * 9 // 10]
        self.assertGreaterEqual((luminance(self.colours[15]) + 0.05) / (ninth + 0.05), 3.0)


class Logo(unittest.TestCase):
    def setUp(self):
        _, self.pixels, _ = decode_pcx(read("LOGO1.PCX"))

    def in_scene(self, x, y):
        return any(sx <= x < sx + w and sy <= y < sy + h for sx, sy, w, h in SCENES)

    def test_colour_zero_outside_the_scenes(self):
        stray = [(x, y) for y in range(200) for x in range(320)
                 if self.pixels[y * 320 + x] and not self.in_scene(x, y)]
        self.assertEqual(stray, [])

    def test_every_scene_is_drawn_and_keeps_clear_of_the_text_colours(self):
        for sx, sy, w, h in SCENES:
            with self.subTest(scene=(sx, sy)):
                values = [self.pixels[y * 320 + x] for y in range(sy, sy + h) for x in range(sx, sx + w)]
                drawn = [v for v in values if v]
                self.assertGreater(len(drawn), len(values) // 4, "the scene is mostly empty")
                self.assertGreaterEqual(min(drawn), 32, "the art uses the text's colours")
                self.assertGreater(len(set(drawn)), 12, "the scene is flat")


class Fondo(unittest.TestCase):
    def setUp(self):
        _, self.pixels, palette = decode_pcx(read("FONDO.PCX"))
        self.lum = [luminance(palette[3 * v:3 * v + 3]) for v in self.pixels]
        self.rgb = [tuple(palette[3 * v:3 * v + 3]) for v in self.pixels]

    def test_own_colours_only(self):
        self.assertGreaterEqual(min(self.pixels), 32)
        self.assertGreater(len(set(self.pixels)), 40, "a texture of few colours bands when zoomed")

    def edge(self, a, b, vertical):
        """Mean luminance step between column (or row) a and b."""
        if vertical:
            return sum(abs(self.lum[y * 256 + a] - self.lum[y * 256 + b]) for y in range(256)) / 256
        return sum(abs(self.lum[a * 256 + x] - self.lum[b * 256 + x]) for x in range(256)) / 256

    def test_tiles_without_seams(self):
        for vertical in (True, False):
            with self.subTest(vertical=vertical):
                inner = sorted(self.edge(i, i + 1, vertical) for i in range(255))
                seam = self.edge(255, 0, vertical)
                self.assertLessEqual(seam, 1.5 * inner[len(inner) // 2] + 1e-9,
                                     "wrap step %.4f against a median step of %.4f" % (seam, inner[len(inner) // 2]))

    def test_no_long_straight_colour_edges(self):
        # A colour edge: two neighbouring texels a step of 32 or more apart
        # in 8-bit RGB (an eighth of the range). The rotozoomer turns such
        # edges, where they run straight, into a visible grid; so none runs
        # on in a straight line (across, down, or on either diagonal) for
        # more than 4 texels. The tile wraps, and so do the lines.
        n, limit = 256, 4

        def hard(a, b):
            return sum((p - q) ** 2 for p, q in zip(self.rgb[a], self.rgb[b])) >= 32 ** 2

        # Edges between a texel and its right neighbour, and its lower one.
        right = [hard(y * n + x, y * n + (x + 1) % n) for y in range(n) for x in range(n)]
        below = [hard(y * n + x, (y + 1) % n * n + x) for y in range(n) for x in range(n)]
        for name, edges in (("right", right), ("below", below)):
            for dx, dy in ((1, 0), (0, 1), (1, 1), (1, -1)):
                with self.subTest(edges=name, direction=(dx, dy)):
                    longest, at = 0, None
                    for start in range(n * n):
                        x, y = start % n, start // n
                        # Count from the first edge of each line only.
                        if not edges[start] or edges[(y - dy) % n * n + (x - dx) % n]:
                            continue
                        length = 0
                        while edges[y * n + x] and length < n:
                            length, x, y = length + 1, (x + dx) % n, (y + dy) % n
                        if length > longest:
                            longest, at = length, (start % n, start // n)
                    self.assertLessEqual(longest, limit, "an edge of %d texels from %s" % (longest, at))

    def test_not_flat(self):
        mean = sum(self.lum) / len(self.lum)
        spread = (sum((v - mean) ** 2 for v in self.lum) / len(self.lum)) ** 0.5
        self.assertGreater(spread, 0.02)


def tool(name):
    path = os.path.join(BUILD_DIR, "tools", name, name)
    if not os.path.exists(path):
        raise unittest.SkipTest("%s is not built under %s" % (name, BUILD_DIR))
    return path


def tool_args(name):
    with open(os.path.join(BUILD_DIR, "tools", name, name + "-args.txt")) as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def run(argv):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)


class Tools(unittest.TestCase):
    """The makers repeat themselves byte for byte and fail in one clear line."""

    def same_files(self, dirs, names):
        for name in names:
            contents = set()
            for d in dirs:
                with open(os.path.join(d, name), "rb") as f:
                    contents.add(f.read())
            self.assertEqual(len(contents), 1, "%s differs between runs" % name)

    def test_pcxmake_repeats_itself(self):
        exe = tool("pcxmake")
        args = tool_args("pcxmake")[0].split(";")
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            for d in (a, b):
                result = run([exe] + args + ["--out", d])
                self.assertEqual(result.returncode, 0, result.stderr)
            self.same_files([a, b, RUN_DIR], ["LOGO1.PCX", "FONDO.PCX"])

    def test_fontmake_repeats_itself(self):
        exe = tool("fontmake")
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            for line in tool_args("fontmake"):
                name, args = line.split(" ", 1)
                args = args.split(";")
                for d in (a, b):
                    if name == "MONITOR":
                        result = run([exe, "cells"] + args + ["--out", os.path.join(d, "CP437.FNT")])
                    else:
                        result = run([exe, "prop"] + args + ["--tab", os.path.join(d, name + ".TAB"),
                                                            "--dat", os.path.join(d, name + ".DAT")])
                    self.assertEqual(result.returncode, 0, result.stderr)
            self.same_files([a, b, RUN_DIR],
                            ["ARIAL.TAB", "ARIAL.DAT", "GRANDE.TAB", "GRANDE.DAT", "CP437.FNT"])

    def assert_one_line_failure(self, result, words):
        self.assertNotEqual(result.returncode, 0)
        lines = result.stderr.strip().split("\n")
        self.assertEqual(len(lines), 1, result.stderr)
        for w in words:
            self.assertIn(w, lines[0])

    def test_missing_source_font(self):
        with tempfile.TemporaryDirectory() as d:
            missing = os.path.join(d, "NoSuchFont.ttf")
            self.assert_one_line_failure(
                run([tool("fontmake"), "prop", "--font", missing, "--size", "13",
                     "--tab", os.path.join(d, "X.TAB"), "--dat", os.path.join(d, "X.DAT")]),
                ["NoSuchFont.ttf", "missing"])
            self.assert_one_line_failure(run([tool("pcxmake"), "--font", missing, "--out", d]),
                                         ["NoSuchFont.ttf", "missing"])
            self.assertEqual(os.listdir(d), [], "nothing is written after a failure")

    def test_glyph_taller_than_the_limit(self):
        line = next(l for l in tool_args("fontmake") if l.startswith("ARIAL "))
        args = line.split(" ", 1)[1].split(";")
        limit = args.index("--max-height")
        args[limit + 1] = "9"
        with tempfile.TemporaryDirectory() as d:
            self.assert_one_line_failure(
                run([tool("fontmake"), "prop"] + args + ["--tab", os.path.join(d, "X.TAB"),
                                                         "--dat", os.path.join(d, "X.DAT")]),
                ["do not fit", "9"])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    RUN_DIR, BUILD_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
