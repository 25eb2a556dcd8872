"""Pictures on sheets for the io tests, made and read by openpyxl (Debian's python3).

make PATH   writes a workbook whose sheet "图" holds a PNG at B2 (moved with its cell) and a
            JPEG at D10 (moved and sized with its cells, given by two corners)
dump PATH   one line per picture: sheet, top-left cell, how it follows the cells, offsets in
            pixels, the image's format and a digest of its bytes; then the pictures' sizes in
            pixels as their own transforms give them (where written)
"""
import hashlib
import io
import re
import sys
import zipfile

import openpyxl
from openpyxl.drawing.image import Image
from openpyxl.drawing.spreadsheet_drawing import AnchorMarker, OneCellAnchor, TwoCellAnchor
from openpyxl.drawing.xdr import XDRPositiveSize2D
from PIL import Image as PilImage

EMU = 9525


def picture(fmt, size, colour):
    out = io.BytesIO()
    PilImage.new("RGB", size, colour).save(out, format=fmt)
    out.seek(0)
    return out


def make(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "图"
    for r in range(1, 13):
        ws.cell(row=r, column=1, value=f"行{r}")
    png = Image(picture("PNG", (30, 20), (200, 30, 30)))
    png.anchor = OneCellAnchor(
        _from=AnchorMarker(col=1, colOff=3 * EMU, row=1, rowOff=2 * EMU),
        ext=XDRPositiveSize2D(45 * EMU, 30 * EMU))
    ws.add_image(png)
    jpeg = Image(picture("JPEG", (40, 25), (30, 30, 200)))
    # Two columns and three rows of the default size: 128 by 60 pixels, less the offsets.
    jpeg.anchor = TwoCellAnchor(
        _from=AnchorMarker(col=3, colOff=4 * EMU, row=9, rowOff=0),
        to=AnchorMarker(col=5, colOff=0, row=12, rowOff=0))
    ws.add_image(jpeg)
    wb.save(path)


def dump(path):
    wb = openpyxl.load_workbook(path)
    sizes = []
    with zipfile.ZipFile(path) as z:
        for name in sorted(z.namelist()):
            if re.match(r"xl/drawings/drawing\d+\.xml$", name):
                xml = z.read(name).decode()
                sizes += re.findall(r'<a:xfrm[^>]*>\s*<a:off[^>]*/>\s*<a:ext cx="(\d+)" cy="(\d+)"', xml)
    lines = []
    for ws in wb.worksheets:
        for img in ws._images:
            a = img.anchor
            f = a._from
            data = img._data()
            kind = {"OneCellAnchor": "oneCell", "AbsoluteAnchor": "absolute"}.get(
                type(a).__name__, getattr(a, "editAs", None) or "twoCell")
            lines.append((ws.title, f.row + 1, f.col + 1, kind, round(f.colOff / EMU), round(f.rowOff / EMU),
                          PilImage.open(io.BytesIO(data)).format, hashlib.sha1(data).hexdigest()[:12]))
    lines.sort()
    for l in lines:
        print("picture %s row=%d col=%d %s offset=%d,%d %s %s" % l)
    for cx, cy in sorted(sizes):
        print("size %d x %d" % (round(int(cx) / EMU), round(int(cy) / EMU)))


if __name__ == "__main__":
    {"make": make, "dump": dump}[sys.argv[1]](sys.argv[2])
