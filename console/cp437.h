// Code page 437 <-> Unicode, and UTF-8 encoding: shared by the renderer, the
// key decoder and the data tool that builds the pictures.
#pragma once

// The glyph a VGA text screen shows for the byte (0x00 shows as a blank).
char32_t cp437_to_unicode(unsigned char byte);

// The byte whose glyph is this code point, or -1 where code page 437 has none.
// Printable ASCII maps to itself; the graphic glyphs of 0x01-0x1F and 0x7F
// map back to those bytes.
int unicode_to_cp437(char32_t code_point);

// The closest spelling of a character the code page lacks (a curly quote as
// ", a dash as -, a letter with a mark as the plain letter, the euro sign as
// EUR), written into out as printable code page 437 bytes; returns their
// count, or 0 where there is none that fits in cap bytes. A pure library
// call: glibc's own transliteration, as its C.UTF-8 locale defines it.
int cp437_spelling(char32_t code_point, unsigned char *out, int cap);

// Writes the code point as UTF-8 into out (room for 4 bytes); returns the count.
int utf8_encode(char32_t code_point, char *out);
