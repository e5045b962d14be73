#!/usr/bin/env python3
"""Shows the pictures of a data file (see tools/mkdata.cpp) the way a VGA text screen would.

  tools/showpic.py FILE.dat                 every picture, ANSI colours, in this terminal
  tools/showpic.py FILE.dat NAME            one picture
  tools/showpic.py FILE.dat NAME --png OUT  one picture as a PNG (needs python3-pil)

The terminal view uses 16-colour escapes, so blink and the terminal's own
palette may differ a little; the PNG draws blocks and shades itself and is the
closer look.
"""
import sys

VGA = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
# ANSI colour numbers in VGA order (VGA swaps red and blue against ANSI).
ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def read_pictures(path):
    legend, pictures = {}, {}
    lines = [l.rstrip('\n').rstrip('\r') for l in open(path, encoding='utf-8')]
    lines = [l for l in lines if l and not l.startswith('#')]
    i, in_legend = 0, False
    while i < len(lines):
        words = lines[i].split()
        if words[0] == 'legend':
            in_legend = True
        elif in_legend and len(words[0]) == 1:
            legend[words[0]] = int(words[1], 16) & 0xFF
        elif words[0] == 'picture':
            in_legend = False
            name, width, height = words[1], int(words[2]), int(words[3])
            glyphs = [l[1:-1] for l in lines[i + 2:i + 2 + height]]
            colours = [l[1:-1] for l in lines[i + 3 + height:i + 3 + 2 * height]]
            rows = [[(g, legend[c]) for g, c in zip(gr, cr)] for gr, cr in zip(glyphs, colours)]
            for r in rows:
                if len(r) != width:
                    sys.exit(f'{name}: a row of {len(r)} cells, not {width}')
            pictures[name] = rows
            i += 3 + 2 * height
        else:
            in_legend = False
            if words[0] in ('string', 'text'):
                while lines[i] != 'end':
                    i += 1
        i += 1
    return pictures


def to_terminal(rows):
    out = []
    for row in rows:
        line = []
        for glyph, attr in row:
            fg, bg = attr & 15, (attr >> 4) & 7
            fg_code = (90 if fg >= 8 else 30) + ANSI[fg & 7]
            line.append(f'\x1b[0;{fg_code};{40 + ANSI[bg]}{";5" if attr & 0x80 else ""}m{glyph}')
        out.append(''.join(line) + '\x1b[0m')
    print('\n'.join(out))


def to_png(rows, path, cw=8, ch=16):
    from PIL import Image, ImageDraw, ImageFont
    font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf', 13)
    img = Image.new('RGB', (cw * len(rows[0]), ch * len(rows)))
    px = img.load()
    draw = ImageDraw.Draw(img)
    shades = {'░': lambda x, y: (x % 4 == 0 and y % 2 == 0) or (x % 4 == 2 and y % 2 == 1),
              '▒': lambda x, y: (x + y) % 2 == 0,
              '▓': lambda x, y: not ((x % 4 == 0 and y % 2 == 0) or (x % 4 == 2 and y % 2 == 1))}
    blocks = {'█': lambda x, y: True, '▀': lambda x, y: y < ch // 2, '▄': lambda x, y: y >= ch // 2,
              '▌': lambda x, y: x < cw // 2, '▐': lambda x, y: x >= cw // 2}
    blocks.update(shades)
    for r, row in enumerate(rows):
        for c, (glyph, attr) in enumerate(row):
            fg, bg = VGA[attr & 15], VGA[(attr >> 4) & 7]
            x0, y0 = c * cw, r * ch
            if glyph in blocks:
                test = blocks[glyph]
                for y in range(ch):
                    for x in range(cw):
                        px[x0 + x, y0 + y] = fg if test(x, y) else bg
            else:
                draw.rectangle([x0, y0, x0 + cw - 1, y0 + ch - 1], fill=bg)
                if glyph != ' ':
                    draw.text((x0 + cw / 2, y0 + ch / 2), glyph, fill=fg, font=font, anchor='mm')
    img = img.resize((img.width * 2, img.height * 2), Image.NEAREST)
    img.save(path)


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    pictures = read_pictures(args[0])
    names = [a for a in args[1:2] if not a.startswith('--')] or list(pictures)
    if '--png' in args:
        to_png(pictures[names[0]], args[args.index('--png') + 1])
        return
    for name in names:
        print(name)
        to_terminal(pictures[name])


if __name__ == '__main__':
    main()
