"""Pictures on sheets for the io tests, made and read by openpyxl (Debian's python3).

make PATH   writes a workbook whose sheet "图" holds a PNG at B2 (moved with its cell) and a
            JPEG at D10 (moved and sized with its cells, given by two corners)
mixed KIND PATH
            a PNG at B2 beside something else: "chart" a bar chart, "shape" a rectangle
            drawn beside it, "emf" a second picture whose image is a metafile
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


def picture(fmt, size, colour, dpi=None):
    out = io.BytesIO()
    PilImage.new("RGB", size, colour).save(out, format=fmt, **({"dpi": dpi} if dpi else {}))
    out.seek(0)
    return out


def make(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "图"
    for r in range(1, 13):
        ws.cell(row=r, column=1, value=f"行{r}")
    # Resolutions other than the screen's: shown at their size all the same.
    png = Image(picture("PNG", (30, 20), (200, 30, 30), (144, 144)))
    png.anchor = OneCellAnchor(
        _from=AnchorMarker(col=1, colOff=3 * EMU, row=1, rowOff=2 * EMU),
        ext=XDRPositiveSize2D(45 * EMU, 30 * EMU))
    ws.add_image(png)
    jpeg = Image(picture("JPEG", (40, 25), (30, 30, 200), (72, 72)))
    # Two columns and three rows of the default size: 128 by 60 pixels, less the offsets.
    jpeg.anchor = TwoCellAnchor(
        _from=AnchorMarker(col=3, colOff=4 * EMU, row=9, rowOff=0),
        to=AnchorMarker(col=5, colOff=0, row=12, rowOff=0))
    ws.add_image(jpeg)
    wb.save(path)


SHAPE = (
    '<xdr:twoCellAnchor><xdr:from><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>'
    '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>8</xdr:col><xdr:colOff>0</xdr:colOff>'
    '<xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp><xdr:nvSpPr><xdr:cNvPr id="9" '
    'name="矩形 1"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst="rect"/></xdr:spPr></xdr:sp>'
    '<xdr:clientData/></xdr:twoCellAnchor>')


def mixed(kind, path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "图"
    ws.add_image(Image(picture("PNG", (30, 20), (200, 30, 30))), "B2")
    if kind == "chart":
        from openpyxl.chart import BarChart, Reference
        for r in range(1, 4):
            ws.cell(row=r, column=1, value=r)
        chart = BarChart()
        chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=3))
        ws.add_chart(chart, "E5")
    if kind == "emf":
        ws.add_image(Image(picture("PNG", (8, 8), (0, 0, 0))), "D8")
    wb.save(path)
    if kind == "chart":
        return
    # Rewritten by hand: what openpyxl does not write.
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    if kind == "shape":
        name = "xl/drawings/drawing1.xml"
        xml = parts[name].decode()
        if "xmlns:xdr=" not in xml:  # openpyxl writes the drawing namespace as the default
            xml = xml.replace("<wsDr ", '<wsDr xmlns:xdr="http://schemas.openxmlformats.org/'
                              'drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.'
                              'openxmlformats.org/drawingml/2006/main" ', 1)
        parts[name] = xml.replace("</wsDr>", SHAPE + "</wsDr>").encode()
    if kind == "emf":
        # The second image's bytes become a metafile's (its first record, as Windows writes it).
        name = sorted(n for n in parts if n.startswith("xl/media/"))[1]
        parts[name] = b"\x01\x00\x00\x00" + b"\x6c\x00\x00\x00" + bytes(100) + b" EMF" + bytes(40)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in parts.items():
            z.writestr(n, data)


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
    if sys.argv[1] == "mixed":
        mixed(sys.argv[2], sys.argv[3])
    else:
        {"make": make, "dump": dump}[sys.argv[1]](sys.argv[2])
