"""The page's pictures, from the show's own.

preview.png: the link preview, 1200 x 630 as link previews are shown, the
show's screenshot at 4:3 (as a CRT showed it) with crisp pixels, on black.
favicon.png: 64 x 64, the planet from the logo's lowest scene, on nothing.

Usage: pictures.py SCREENSHOT.png LOGO1.PCX OUT_DIR
"""
import sys

from PIL import Image, ImageChops, ImageFilter

PREVIEW = (1200, 630)
ICON = 64


def preview(screenshot, out):
    height = PREVIEW[1]
    picture = Image.open(screenshot).convert("RGB").resize((height * 4 // 3, height), Image.NEAREST)
    canvas = Image.new("RGB", PREVIEW)
    canvas.paste(picture, ((PREVIEW[0] - picture.width) // 2, 0))
    canvas.save(out, optimize=True)


def favicon(logo_file, out):
    logo = Image.open(logo_file)
    # The logo's pictures are drawn on colour 0, and its lowest third holds
    # the planet among a few one-pixel stars: what survives an erosion is
    # the planet, and a dilation brings its edges back.
    drawn = logo.point(lambda index: 0 if index == 0 else 255, "L")
    top = logo.height * 2 // 3
    planet = drawn.filter(ImageFilter.MinFilter(3)).filter(ImageFilter.MaxFilter(5))
    planet.paste(0, (0, 0, logo.width, top))
    box = planet.getbbox()
    if box is None:
        sys.exit(f"pictures: no planet in the lowest third of {logo_file}")
    icon = logo.convert("RGBA")
    icon.putalpha(ImageChops.darker(drawn, planet))
    # A close-up, the globe and the inner ring, which reads as a ringed
    # planet at 16 pixels where the whole ring is a line.
    side = (box[3] - box[1]) * 8 // 5
    x = (box[0] + box[2] - side) // 2
    y = (box[1] + box[3] - side) // 2
    square = Image.new("RGBA", (side, side))
    square.alpha_composite(icon.crop((x, y, x + side, y + side)))
    square.resize((ICON, ICON), Image.LANCZOS).save(out, optimize=True)


if __name__ == "__main__":
    screenshot, logo_file, out_dir = sys.argv[1:4]
    preview(screenshot, f"{out_dir}/preview.png")
    favicon(logo_file, f"{out_dir}/favicon.png")
