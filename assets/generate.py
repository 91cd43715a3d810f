#!/usr/bin/env python3
"""Makes the bench's fonts, bitmaps and sound, the files the instrument asks its host for by name.

    python3 assets/generate.py [--fonts /usr/share/fonts/X11/misc] [--out assets]

Fonts are converted from the public-domain misc-fixed bitmap fonts of Debian's xfonts-base (4x6 for
the micro and tiny fonts, 6x10 for the large one); the bezel, aircraft symbol, DIS/DTK scales and
pointers are drawn here; the arrival sound is synthesised. The output is deterministic: running this again gives the same bytes.

Font file (.RAW), little header then one byte per glyph row:
    "VFNT", cell width, cell height, first character code, character count (one byte each),
    then count x height bytes: glyph after glyph, row after row, bit 7 the leftmost column.
Bitmap files (.pbm, .pbg): netpbm PAM (P7), TUPLTYPE RGB_ALPHA, 8 bits; alpha 0 is transparent,
anything else opaque.
Sound (.WAV): RIFF PCM, mono, 16 bits, 22050 Hz.
"""
import argparse
import gzip
import math
import os
import struct
import wave

# ---------------------------------------------------------------- PCF fonts

PCF_ACCELERATORS, PCF_METRICS, PCF_BITMAPS, PCF_BDF_ENCODINGS = 2, 4, 8, 32


def read_pcf(path):
    """Glyphs of a PCF font by character code: (width, ascent, descent, {code: rows of bits})."""
    data = gzip.open(path).read() if path.endswith('.gz') else open(path, 'rb').read()
    assert data[:4] == b'\x01fcp', path
    count = struct.unpack_from('<i', data, 4)[0]
    tables = {}
    for i in range(count):
        kind, fmt, size, offset = struct.unpack_from('<iiii', data, 8 + 16 * i)
        tables[kind] = offset

    def table(kind):
        offset = tables[kind]
        fmt = struct.unpack_from('<i', data, offset)[0]
        order = '>' if fmt & 4 else '<'
        return offset + 4, fmt, order

    offset, fmt, order = table(PCF_ACCELERATORS)
    ascent, descent = struct.unpack_from(order + 'ii', data, offset + 8)

    offset, fmt, order = table(PCF_METRICS)
    metrics = []
    if fmt & 0x100:
        n = struct.unpack_from(order + 'h', data, offset)[0]
        for i in range(n):
            lsb, rsb, width, asc, desc = (b - 0x80 for b in data[offset + 2 + 5 * i:offset + 7 + 5 * i])
            metrics.append((lsb, rsb, width, asc, desc))
    else:
        n = struct.unpack_from(order + 'i', data, offset)[0]
        for i in range(n):
            metrics.append(struct.unpack_from(order + 'hhhhh', data, offset + 4 + 12 * i))

    offset, fmt, order = table(PCF_BITMAPS)
    n = struct.unpack_from(order + 'i', data, offset)[0]
    offsets = struct.unpack_from(order + '%di' % n, data, offset + 4)
    sizes = struct.unpack_from(order + '4i', data, offset + 4 + 4 * n)
    pad = 1 << (fmt & 3)
    msbit = bool(fmt & 8)
    base = offset + 4 + 4 * n + 16

    offset, fmt, order = table(PCF_BDF_ENCODINGS)
    min2, max2, min1, max1, default = struct.unpack_from(order + 'hhhhh', data, offset)
    columns = max2 - min2 + 1
    glyphs = {}
    width = 0
    for code in range(32, 127):
        if min1 != 0 or code < min2 or code > max2:
            continue
        index = struct.unpack_from(order + 'H', data, offset + 10 + 2 * (code - min2))[0]
        if index == 0xFFFF:
            continue
        lsb, rsb, cell, asc, desc = metrics[index]
        width = max(width, cell)
        stride = (((rsb - lsb) + 7) // 8 + pad - 1) // pad * pad
        rows = []
        for y in range(asc + desc):
            row = data[base + offsets[index] + y * stride: base + offsets[index] + (y + 1) * stride]
            bits = []
            for x in range(rsb - lsb):
                byte = row[x // 8]
                bit = (byte >> (7 - x % 8)) & 1 if msbit else (byte >> (x % 8)) & 1
                bits.append(bit)
            rows.append((lsb, ascent - asc + y, bits))
        glyphs[code] = rows
    return width, ascent + descent, glyphs


def font_cells(path):
    """Character cells: (width, height, {code: [[bit, ...] per row]})."""
    width, height, glyphs = read_pcf(path)
    cells = {}
    for code in range(32, 127):
        cell = [[0] * width for _ in range(height)]
        for lsb, y, bits in glyphs.get(code, []):
            for x, bit in enumerate(bits):
                if bit and 0 <= lsb + x < width and 0 <= y < height:
                    cell[y][lsb + x] = 1
        cells[code] = cell
    return width, height, cells


def write_font(path, width, height, cells):
    out = bytearray(b'VFNT') + bytes([width, height, 32, 95])
    for code in range(32, 127):
        for row in cells[code]:
            out.append(sum(bit << (7 - x) for x, bit in enumerate(row)))
    open(path, 'wb').write(bytes(out))

# ---------------------------------------------------------------- bitmaps


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[None] * width for _ in range(height)]  # None is transparent

    def put(self, x, y, rgb):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = rgb

    def fill(self, x0, y0, x1, y1, rgb):
        """Fills columns x0..x1-1 of rows y0..y1-1."""
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, rgb)

    def clear(self, x0, y0, x1, y1):
        self.fill(x0, y0, x1, y1, None)

    def text(self, font, x, y, text, rgb):
        width, height, cells = font
        for i, ch in enumerate(text):
            for row, bits in enumerate(cells[ord(ch)]):
                for column, bit in enumerate(bits):
                    if bit:
                        self.put(x + i * width + column, y + row, rgb)

    def write(self, path):
        header = 'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (self.width, self.height)
        out = bytearray(header.encode())
        for row in self.pixels:
            for rgb in row:
                out += bytes((0, 0, 0, 0)) if rgb is None else bytes(((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, 255))
        open(path, 'wb').write(bytes(out))


FRAME, FRAME_LIGHT, FRAME_DARK = 0x2E3236, 0x4A5056, 0x16181A
KEY, KEY_LIGHT, KEY_TEXT = 0x3C4248, 0x5C646C, 0xE8E8E8

# The click zones, as the instrument reads them (y ranges, exclusive ends): left and right columns.
LEFT_KEYS = [(0, 35, 'MAP'), (35, 60, 'M'), (60, 85, 'FPL'), (85, 110, 'NRST'), (110, 150, 'PWR')]
RIGHT_KEYS = [(0, 22, 'OUT'), (22, 43, 'IN'), (43, 66, 'RAD'), (66, 89, 'APT'), (89, 112, 'VOR'),
              (112, 150, 'NDB')]
SCREEN = (29, 4, 187, 136)  # transparent window: columns 29..186, rows 4..135


def bezel(micro, tiny):
    c = Canvas(220, 150)
    c.fill(0, 0, 220, 150, FRAME)
    c.fill(0, 0, 220, 1, FRAME_LIGHT)
    c.fill(0, 0, 1, 150, FRAME_LIGHT)
    c.fill(0, 149, 220, 150, FRAME_DARK)
    c.fill(219, 0, 220, 150, FRAME_DARK)
    x0, y0, x1, y1 = SCREEN
    c.fill(x0 - 1, y0 - 1, x1 + 1, y1 + 1, FRAME_DARK)
    c.clear(x0, y0, x1, y1)

    def key(kx0, kx1, top, bottom, label):
        top, bottom = max(top + 2, 3), min(bottom - 1, 146)
        c.fill(kx0, top, kx1, bottom, KEY)
        c.fill(kx0, top, kx1, top + 1, KEY_LIGHT)
        c.fill(kx0, bottom - 1, kx1, bottom, FRAME_DARK)
        width = len(label) * micro[0]
        c.text(micro, kx0 + (kx1 - kx0 - width + 1) // 2, (top + bottom - micro[1]) // 2 + 1, label, KEY_TEXT)

    for top, bottom, label in LEFT_KEYS:
        key(3, 27, top, bottom, label)
    for top, bottom, label in RIGHT_KEYS:
        key(189, 217, top, bottom, label)
    brand = 'VEMI 415'
    c.text(tiny, 108 - len(brand) * tiny[0] // 2, 140, brand, 0xA0A8B0)
    return c


def aircraft():
    """19 x 19, nose up, centred on pixel (9, 9)."""
    c = Canvas(19, 19)
    white, dark = 0xFFFFFF, 0x202020
    c.fill(8, 1, 11, 17, white)          # fuselage
    c.fill(9, 0, 10, 1, white)           # nose
    c.fill(1, 7, 18, 10, white)          # wings
    c.fill(5, 15, 14, 17, white)         # tail plane
    for x, y in [(8, 0), (10, 0), (0, 8), (18, 8), (4, 16), (14, 16)]:
        c.put(x, y, dark)
    return c


def scale(rgb):
    """61 x 9: the DIS/DTK deviation scale, centre column 30, a dot every 10 pixels."""
    c = Canvas(61, 9)
    c.fill(0, 4, 61, 5, rgb)
    for x in range(0, 61, 10):
        height = 4 if x == 30 else 2
        c.fill(x, 4 - height, x + 1, 5 + height, rgb)
    return c


def pointer(rgb):
    """11 x 9: a triangle pointing down onto the scale, its tip in column 5."""
    c = Canvas(11, 9)
    for row in range(6):
        c.fill(row, row, 11 - row, row + 1, rgb)
    c.fill(5, 6, 6, 9, rgb)
    return c

# ---------------------------------------------------------------- sound


def ping(path):
    rate, seconds, frequency = 22050, 0.4, 1760.0
    samples = bytearray()
    for i in range(int(rate * seconds)):
        t = i / rate
        envelope = min(1.0, t / 0.005) * math.exp(-t * 9.0)
        value = envelope * (0.7 * math.sin(2 * math.pi * frequency * t) + 0.2 * math.sin(2 * math.pi * 2 * frequency * t))
        samples += struct.pack('<h', int(round(value * 20000)))
    with wave.open(path, 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(samples))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--fonts', default='/usr/share/fonts/X11/misc')
    parser.add_argument('--out', default=os.path.dirname(os.path.abspath(__file__)))
    args = parser.parse_args()
    fonts = {}
    # The tiny font sets most read-outs into bands that hold exactly 4 pixels a character (the leg
    # read-out's 16 characters fill its 65-pixel box, the VOR read-out's 18 its 79-pixel band), so it is
    # the 4x6 font like the micro font of the map labels; 5x7 would run over the bands.
    for name, source in [('FTMICRO5.RAW', '4x6.pcf.gz'), ('FTTINY7.RAW', '4x6.pcf.gz'), ('FTASCI10.RAW', '6x10.pcf.gz')]:
        fonts[name] = font_cells(os.path.join(args.fonts, source))
        write_font(os.path.join(args.out, name), *fonts[name])
    bezel(fonts['FTMICRO5.RAW'], fonts['FTTINY7.RAW']).write(os.path.join(args.out, 'vemi415.pbm'))
    aircraft().write(os.path.join(args.out, 'amm.pbg'))
    for suffix, rgb in [('', 0xFF00FF), ('_vor', 0xFFFF00), ('_ndb', 0x00FA00)]:
        scale(0xD0D0D0).write(os.path.join(args.out, 'mire%s.pbm' % suffix))
        pointer(rgb).write(os.path.join(args.out, 'fleche%s.pbm' % suffix))
    ping(os.path.join(args.out, 'GPSPING.WAV'))


if __name__ == '__main__':
    main()
