// The terminal palette as the colour table drives it. The sets are ended by
// ST: xterm falls far behind on BEL-ended sets. It repaints a palette change
// only once another byte follows, hence the NUL, which every terminal drops.
#include "palette.h"

#include <cstdio>

namespace {

// DOS colour order (blue before red) to the ANSI order of SGR and OSC 4.
const int ansi_of_text[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One channel of "rgb:R/G/B": 1 to 4 hex digits, scaled to 16 bits.
bool parse_channel(const char *&p, const char *end, uint16_t &value) {
    unsigned v = 0, digits = 0;
    // The limit of five lets a fifth digit be counted and then refused below, while keeping v far
    // from overflow on a long run of digits.
    while (p < end && hex_digit(*p) >= 0 && digits < 5) {
        v = v << 4 | static_cast<unsigned>(hex_digit(*p));
        ++p;
        ++digits;
    }
    if (digits == 0 || digits > 4) return false;
    const unsigned max = (1u << (4 * digits)) - 1;
    // Dividing by the largest value of that many digits, rounded to nearest, makes full scale
    // 65535 at any width: "f" gives 65535 and "80" gives 128 * 65535 / 255 = 32896. Even 65535 *
    // 65535 plus the rounding term still fits 32 unsigned bits.
    value = static_cast<uint16_t>((v * 65535u + max / 2) / max);
    return true;
}

// The whole range must be used up, so trailing bytes refuse the colour. On failure c may already
// hold the first channels.
bool parse_rgb(const char *p, const char *end, terminal_rgb &c) {
    if (end - p < 4 || std::string(p, 4) != "rgb:") return false;
    p += 4;
    if (!parse_channel(p, end, c.r) || p == end || *p++ != '/') return false;
    if (!parse_channel(p, end, c.g) || p == end || *p++ != '/') return false;
    return parse_channel(p, end, c.b) && p == end;
}

// The body of one OSC, between "ESC ]" and its end.
bool take_reply(const char *p, const char *end, terminal_colours &read) {
    // At most four digits are taken, so number cannot overflow; a fifth one fails the test for ';'
    // that follows.
    int number = 0, digits = 0;
    while (p < end && *p >= '0' && *p <= '9' && digits < 4) number = number * 10 + (*p++ - '0'), ++digits;
    if (digits == 0 || p == end || *p++ != ';') return false;
    int which;
    if (number == 4) {
        int index = 0, index_digits = 0;
        while (p < end && *p >= '0' && *p <= '9' && index_digits < 4)
            index = index * 10 + (*p++ - '0'), ++index_digits;
        // Slots below 16 are the ANSI colours, so a higher index must not get through to be used
        // as a slot.
        if (index_digits == 0 || p == end || *p++ != ';' || index > 15) return false;
        which = index;
    } else if (number == 10 || number == 11) {
        which = number == 10 ? TERMINAL_FOREGROUND : TERMINAL_BACKGROUND;
    } else {
        return false;
    }
    // Parsed into a local first, so a malformed reply leaves what was read before untouched.
    terminal_rgb c;
    if (!parse_rgb(p, end, c)) return false;
    read.colour[which] = c;
    read.known[which] = true;
    return true;
}

// The way through six bits loses detail: 32896, which is 128 in eight bits, becomes 32 and comes
// out here as 130.
uint8_t to_8bit(uint8_t v) {
    return static_cast<uint8_t>((v * 255 + 31) / 63);
}

rgb8 entry_colour(const dac &d, int entry) {
    const uint8_t *e = d.table[entry & d.mask];
    return rgb8{to_8bit(e[0]), to_8bit(e[1]), to_8bit(e[2])};
}

// "ESC ] 4 ; n ; rgb:..." or "ESC ] 10 ; rgb:..." with the given digits.
void append_set(std::string &out, int which, unsigned r, unsigned g, unsigned b, int width) {
    // The longest set, a two-digit index with four-digit channels, is 27 characters, so n stays
    // below the buffer's size and is the true length. The width is only a minimum: callers pass 2
    // with 8-bit channels and 4 with 16-bit ones.
    char buf[48];
    int n;
    if (which < 16)
        n = std::snprintf(buf, sizeof buf, "\x1b]4;%d;rgb:%0*x/%0*x/%0*x\x1b\\", which, width, r, width, g,
                          width, b);
    else
        n = std::snprintf(buf, sizeof buf, "\x1b]%d;rgb:%0*x/%0*x/%0*x\x1b\\",
                          which == TERMINAL_FOREGROUND ? 10 : 11, width, r, width, g, width, b);
    out.append(buf, static_cast<size_t>(n));
}

// "ESC ] P n rrggbb": the Linux console's set of its colour n (one hex
// digit, its ANSI order), eight bits a channel, which a VGA card takes as
// its six.
void append_console_set(std::string &out, int which, unsigned r, unsigned g, unsigned b) {
    char buf[16];
    const int n =
        std::snprintf(buf, sizeof buf, "\x1b]P%x%02x%02x%02x", which & 15, r & 255, g & 255, b & 255);
    out.append(buf, static_cast<size_t>(n));
}

}  // namespace

// The mask keeps any int within the table. The mapping is its own inverse: 1 gives 4 and 4 gives
// 1.
int terminal_index_of(int text_colour) {
    return ansi_of_text[text_colour & 15];
}

bool palette_take_reply(const char *body, size_t count, terminal_colours &read) {
    return take_reply(body, body + count, read);
}

std::string colour_questions() {
    std::string q;
    char buf[16];
    for (int i = 0; i < 16; ++i) {
        int n = std::snprintf(buf, sizeof buf, "\x1b]4;%d;?\x1b\\", i);
        q.append(buf, static_cast<size_t>(n));
    }
    q += "\x1b]10;?\x1b\\\x1b]11;?\x1b\\";
    return q;
}

void terminal_from_dac(const dac &d, rgb8 out[TERMINAL_COLOURS], const terminal_colours *user,
                       bool user_screen) {
    for (int text = 0; text < 16; ++text) out[terminal_index_of(text)] = dac_text_colour(d, text);
    out[TERMINAL_FOREGROUND] = entry_colour(d, DAC_FOREGROUND_ENTRY);
    out[TERMINAL_BACKGROUND] = entry_colour(d, DAC_BACKGROUND_ENTRY);
    if (!user) return;
    // How far each text colour's entry is from VGA's: its brightness now
    // over VGA's. Black has none to go by, and takes the others' mean.
    // VGA's own text colours, worked out once: this runs with every frame.
    struct vga_colours {
        rgb8 colour[16];
        vga_colours() {
            dac vga;
            dac_reset(vga);
            for (int text = 0; text < 16; ++text) colour[text] = dac_text_colour(vga, text);
        }
    };
    static const vga_colours vga;
    double faded[16], sum = 0;
    int counted = 0;
    for (int text = 0; text < 16; ++text) {
        const rgb8 now = dac_text_colour(d, text), was = vga.colour[text];
        const int before = was.r + was.g + was.b;
        faded[text] = -1;
        if (before == 0) continue;
        faded[text] = double(now.r + now.g + now.b) / before;
        if (faded[text] > 1) faded[text] = 1;
        sum += faded[text];
        ++counted;
    }
    const double mean = counted ? sum / counted : 1;
    auto scaled = [](const terminal_rgb &c, double f) {
        auto one = [f](uint16_t v) { return static_cast<uint8_t>((v >> 8) * f + 0.5); };
        return rgb8{one(c.r), one(c.g), one(c.b)};
    };
    if (user_screen)
        for (int text = 0; text < 16; ++text) {
            const int t = terminal_index_of(text);
            if (user->known[t]) out[t] = scaled(user->colour[t], faded[text] < 0 ? mean : faded[text]);
        }
    for (int t : {TERMINAL_FOREGROUND, TERMINAL_BACKGROUND})
        if (user->known[t]) out[t] = scaled(user->colour[t], mean);
}

void palette_sets(const dac &d, terminal_palette_state &sent, std::string &out, const terminal_colours *user,
                  bool user_screen) {
    rgb8 want[TERMINAL_COLOURS];
    terminal_from_dac(d, want, user, user_screen);
    // The Linux console has no default colours of their own to set.
    const int count = sent.form == palette_form::linux_console ? 16 : TERMINAL_COLOURS;
    size_t start = out.size();
    for (int i = 0; i < count; ++i) {
        const rgb8 &w = want[i], &h = sent.colour[i];
        if (sent.known && w.r == h.r && w.g == h.g && w.b == h.b) continue;
        if (sent.form == palette_form::linux_console)
            append_console_set(out, i, w.r, w.g, w.b);
        else
            append_set(out, i, w.r, w.g, w.b, 2);
        sent.colour[i] = w;
    }
    sent.known = true;
    if (out.size() > start && sent.form == palette_form::osc) out += '\0';
}

std::string palette_give_back(const terminal_colours &read, bool resets_defaults, palette_form form) {
    std::string out;
    if (form == palette_form::linux_console) {
        // Entry by entry, never ESC ] R: that would put back the kernel's
        // defaults, not the table the user had (setvtrgb's, say).
        for (int i = 0; i < 16; ++i)
            if (read.known[i])
                append_console_set(out, i, read.colour[i].r >> 8, read.colour[i].g >> 8,
                                   read.colour[i].b >> 8);
        return out;
    }
    // A terminal that does not know the default colours' resets has them
    // set back explicitly, with the rest, below.
    out = resets_defaults ? "\x1b]104\x1b\\\x1b]110\x1b\\\x1b]111\x1b\\" : "\x1b]104\x1b\\";
    for (int i = 0; i < TERMINAL_COLOURS; ++i)
        if (read.known[i]) append_set(out, i, read.colour[i].r, read.colour[i].g, read.colour[i].b, 4);
    out += '\0';
    return out;
}

terminal_colours palette_from_console_map(const unsigned char map[48]) {
    terminal_colours read{};
    for (int i = 0; i < 16; ++i) {
        // Eight bits to the sixteen of an answer: 0xAA becomes 0xAAAA.
        read.colour[i] = terminal_rgb{uint16_t(map[3 * i] * 257), uint16_t(map[3 * i + 1] * 257),
                                      uint16_t(map[3 * i + 2] * 257)};
        read.known[i] = true;
    }
    return read;
}

namespace {

// A colour one step of eight bits away from colour 0 as read, in each channel.
rgb8 probe_colour(const terminal_rgb &c) {
    // Flipping the lowest bit always changes the byte and cannot wrap: 0x00 gives 0x01 and 0xff
    // gives 0xfe.
    auto step = [](uint16_t v) { return static_cast<uint8_t>((v >> 8) ^ 0x01); };
    return rgb8{step(c.r), step(c.g), step(c.b)};
}

}  // namespace

// The set goes ahead of the question, so the answer shows colour 0 as it stands after the set.
// Colour 0 must have been read before, since the probe is derived from it.
std::string palette_probe(const terminal_colours &read) {
    const rgb8 p = probe_colour(read.colour[0]);
    std::string out;
    append_set(out, 0, p.r, p.g, p.b, 2);
    return out + "\x1b]4;0;?\x1b\\";
}

bool palette_probe_took(const terminal_colours &read, const terminal_colours &after) {
    const rgb8 p = probe_colour(read.colour[0]);
    // Only the high bytes are compared, as the probe was sent with eight bits: "01" is read back
    // as 0x0101. A terminal that ignored the set reports the old colour, which differs in each
    // channel.
    const terminal_rgb &a = after.colour[0];
    return after.known[0] && (a.r >> 8) == p.r && (a.g >> 8) == p.g && (a.b >> 8) == p.b;
}

// Puts colour 0 back with the full 16 bits read, so nothing is lost to the probe's eight.
std::string palette_probe_undo(const terminal_colours &read) {
    std::string out;
    append_set(out, 0, read.colour[0].r, read.colour[0].g, read.colour[0].b, 4);
    return out;
}
