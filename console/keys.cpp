// The keys of the tokens the terminal sends: the escape sequences that
// xterm, VTE, Konsole, kitty, tmux/screen, rxvt and the Linux console send
// for keys, looked up in one table. A sequence that is unknown is dropped
// whole, so no stray "[A" ever reaches the program.
#include "keys.h"

#include <cstring>

#include "cp437.h"

namespace {

// A key without a character, as DOS gives it: its scan code alone and with
// each modifier (0 where DOS has no code of its own: the plain code is given).
struct extended_key {
    unsigned char plain, shift, ctrl, alt;
};

// The tables read best in rows.
// clang-format off
enum key_name {
    k_up, k_down, k_right, k_left, k_home, k_end, k_page_up, k_page_down, k_insert, k_delete,
    k_f1, k_f2, k_f3, k_f4, k_f5, k_f6, k_f7, k_f8, k_f9, k_f10, k_f11, k_f12, k_back_tab,
};

const extended_key extended_keys[] = {
    {0x48, 0, 0x8D, 0x98}, {0x50, 0, 0x91, 0xA0}, {0x4D, 0, 0x74, 0x9D}, {0x4B, 0, 0x73, 0x9B},
    {0x47, 0, 0x77, 0x97}, {0x4F, 0, 0x75, 0x9F}, {0x49, 0, 0x84, 0x99}, {0x51, 0, 0x76, 0xA1},
    {0x52, 0, 0x92, 0xA2}, {0x53, 0, 0x93, 0xA3},
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
    {0x0F, 0, 0, 0},
};

// How a sequence starts: "ESC [", "ESC O", or the Linux console's "ESC [ [".
enum introducer { csi, ss3, linux_fkey };

// The one table of sequences. For a letter final the number is unused; for
// "~" it is the sequence's first parameter.
struct sequence {
    introducer intro;
    char final;
    int number;
    key_name key;
};

const sequence sequences[] = {
    // Cursor keys and Home/End: CSI in normal mode, SS3 in application mode.
    {csi, 'A', 0, k_up}, {csi, 'B', 0, k_down}, {csi, 'C', 0, k_right}, {csi, 'D', 0, k_left},
    {csi, 'H', 0, k_home}, {csi, 'F', 0, k_end},
    {ss3, 'A', 0, k_up}, {ss3, 'B', 0, k_down}, {ss3, 'C', 0, k_right}, {ss3, 'D', 0, k_left},
    {ss3, 'H', 0, k_home}, {ss3, 'F', 0, k_end},
    // F1-F4: SS3 plain, CSI with a modifier (xterm, kitty).
    {ss3, 'P', 0, k_f1}, {ss3, 'Q', 0, k_f2}, {ss3, 'R', 0, k_f3}, {ss3, 'S', 0, k_f4},
    {csi, 'P', 0, k_f1}, {csi, 'Q', 0, k_f2}, {csi, 'R', 0, k_f3}, {csi, 'S', 0, k_f4},
    {csi, 'Z', 0, k_back_tab},
    // The "~" keys; 1/4 and 7/8 are Home/End on tmux, screen and rxvt.
    {csi, '~', 1, k_home}, {csi, '~', 2, k_insert}, {csi, '~', 3, k_delete}, {csi, '~', 4, k_end},
    {csi, '~', 5, k_page_up}, {csi, '~', 6, k_page_down}, {csi, '~', 7, k_home}, {csi, '~', 8, k_end},
    {csi, '~', 11, k_f1}, {csi, '~', 12, k_f2}, {csi, '~', 13, k_f3}, {csi, '~', 14, k_f4},
    {csi, '~', 15, k_f5}, {csi, '~', 17, k_f6}, {csi, '~', 18, k_f7}, {csi, '~', 19, k_f8},
    {csi, '~', 20, k_f9}, {csi, '~', 21, k_f10}, {csi, '~', 23, k_f11}, {csi, '~', 24, k_f12},
    // The Linux console's F1-F5.
    {linux_fkey, 'A', 0, k_f1}, {linux_fkey, 'B', 0, k_f2}, {linux_fkey, 'C', 0, k_f3},
    {linux_fkey, 'D', 0, k_f4}, {linux_fkey, 'E', 0, k_f5},
};

// clang-format on

// Alt with a character key gives that key's scan code; the keys of a US
// layout's main block, by the character they type unshifted.
unsigned char alt_scan_code(unsigned char c) {
    static const char rows[] = "1234567890-=";  // 0x78..0x83 under Alt
    static const unsigned char letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (c >= 'a' && c <= 'z') return letters[c - 'a'];
    if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
    if (c != 0)
        if (const char *p = std::strchr(rows, c)) return static_cast<unsigned char>(0x78 + (p - rows));
    switch (c) {
    case '[': return 0x1A;
    case ']': return 0x1B;
    case ';': return 0x27;
    case '\'': return 0x28;
    case '`': return 0x29;
    case '\\': return 0x2B;
    case ',': return 0x33;
    case '.': return 0x34;
    case '/': return 0x35;
    case '\r': return 0x1C;
    case 0x7F:
    case 0x08: return 0x0E;  // Alt-Backspace
    default: return 0;
    }
}

int emit_extended(unsigned char scan, unsigned char out[], int n) {
    out[n++] = 0;
    out[n++] = scan;
    return n;
}

// The scan code for a key under an xterm modifier parameter (1 + a bit mask
// of Shift 1, Alt 2, Ctrl 4; kitty adds higher bits for keys DOS never had).
unsigned char with_modifiers(key_name key, int modifier) {
    const extended_key &k = extended_keys[key];
    int bits = modifier > 1 ? modifier - 1 : 0;
    unsigned char code = 0;
    if (bits & 4)
        code = k.ctrl;
    else if (bits & 2)
        code = k.alt;
    else if (bits & 1)
        code = k.shift;
    return code ? code : k.plain;
}

// A character from the keyboard or a paste, as the code page 437 byte a DOS
// program would read. The glyphs at the code page's control positions are
// no way to type a control key: a pasted bullet must not ring the bell, nor
// a note end the field as Enter would. Those, and characters the code page
// lacks, get their closest spelling where there is one; the rest are
// refused, counted so that the console can ring the bell once for each.
int character(key_decoder &k, char32_t cp, unsigned char out[]) {
    // The code page has a non-breaking space of its own (255), but in an
    // answer it would be a byte no reader expects where a space was meant.
    if (cp == 0xA0) cp = ' ';
    int b = unicode_to_cp437(cp);
    if (b >= 0x20) {
        out[0] = static_cast<unsigned char>(b);
        return 1;
    }
    int n = cp437_spelling(cp, out, KEY_OUTPUT_MAX);
    if (n > 0) return n;
    ++k.refused;
    return 0;
}

// A byte that is no UTF-8 at all (a stray continuation, a lead no character
// has, an overlong form, a character cut off): refused like a character with
// no spelling, so the user hears that something typed did not arrive.
int not_utf8(key_decoder &k) {
    ++k.refused;
    return 0;
}

int ctrl_key(key_decoder &k, int c, unsigned char out[]) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c == 'c') {
        // The keyboard protocol sends Ctrl-C as a sequence, so the kernel
        // never sees it as the interrupt; the console raises it instead.
        k.interrupt = true;
        return 0;
    }
    if (c >= 'a' && c <= 'z') {
        out[0] = static_cast<unsigned char>(c - 'a' + 1);
        return 1;
    }
    // The legacy control codes of the other keys, as terminals send them.
    switch (c) {
    case ' ':
    case '@':
    case '2': return emit_extended(0x03, out, 0);
    case '[':
    case '3': out[0] = 27; return 1;
    case '\\':
    case '4': out[0] = 28; return 1;
    case ']':
    case '5': out[0] = 29; return 1;
    case '^':
    case '6': out[0] = 30; return 1;
    case '_':
    case '-':
    case '/':
    case '7': out[0] = 31; return 1;
    default: return 0;
    }
}

// A key in the keyboard protocol's own form: CSI code ; modifiers u, where
// code is the key's Unicode value (or a private-use value for keys without
// one) and modifiers 1 + Shift 1, Alt 2, Ctrl 4, Super 8, Hyper 16, Meta 32
// (the lock bits above them are ignored).
int protocol_key(key_decoder &k, int code, int modifier, unsigned char out[]) {
    const int bits = modifier > 1 ? modifier - 1 : 0;
    const bool shift = bits & 1, alt = bits & 2, ctrl = bits & 4;
    if ((bits & 56) && !alt && !ctrl) return 0;  // Super, Hyper, Meta: keys DOS never had
    const int keypad_enter = 57414;
    switch (code) {
    case 27: return alt ? emit_extended(0x01, out, 0) : (out[0] = 27, 1);
    case 13:
    case keypad_enter:
        if (alt) return emit_extended(0x1C, out, 0);
        out[0] = ctrl ? 10 : 13;
        return 1;
    case 9:
        if (alt) return emit_extended(0xA5, out, 0);
        if (ctrl) return emit_extended(0x94, out, 0);
        if (shift) return emit_extended(0x0F, out, 0);
        out[0] = 9;
        return 1;
    case 8:
    case 127:
        if (alt) return emit_extended(0x0E, out, 0);
        out[0] = ctrl ? 127 : 8;
        return 1;
    default: break;
    }
    if (code >= 0x20 && code < 0x7F) {
        if (ctrl) return ctrl_key(k, code, out);
        if (alt) {
            unsigned char scan = alt_scan_code(static_cast<unsigned char>(code));
            return scan ? emit_extended(scan, out, 0) : 0;
        }
        out[0] = static_cast<unsigned char>(shift && code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code);
        return 1;
    }
    // Keys with other characters come as text, without modifiers, in the
    // mode the console asks for; modified, they are nothing DOS had.
    return 0;
}

int alt_key(unsigned char c, unsigned char out[]) {
    unsigned char scan = alt_scan_code(c);
    return scan ? emit_extended(scan, out, 0) : 0;
}

// Splits "p1;p2..." into its first two numbers (sub-parameters after ":"
// are kitty's event types and are ignored). Returns false for a private
// sequence ("<", "=", ">", "?"), which is never a key.
bool read_parameters(const unsigned char *p, size_t n, int *first, int *second) {
    *first = *second = -1;
    int index = 0, value = -1;
    bool in_sub = false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c >= '0' && c <= '9') {
            if (!in_sub) value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 1000000) return false;  // the keyboard protocol numbers keys up to 63743
        } else if (c == ';') {
            if (index == 0) *first = value;
            if (index == 1) *second = value;
            ++index;
            value = -1;
            in_sub = false;
        } else if (c == ':') {
            in_sub = true;
        } else {
            return false;
        }
    }
    if (index == 0) *first = value;
    if (index == 1) *second = value;
    return true;
}

// Looks a finished sequence up. body is what came between the introducer
// and the final byte.
int decode(key_decoder &k, introducer intro, const unsigned char *body, size_t n, unsigned char final,
           unsigned char out[]) {
    int first, second;
    if (!read_parameters(body, n, &first, &second)) return 0;
    if (intro == csi && final == 'u') return first < 0 ? 0 : protocol_key(k, first, second, out);
    int modifier = 1;
    int number = 0;
    // rxvt puts Shift, Ctrl and Ctrl-Shift into the final byte of "~" keys.
    switch (final) {
    case '$':
        modifier = 2;
        final = '~';
        break;
    case '^':
        modifier = 5;
        final = '~';
        break;
    case '@':
        modifier = 6;
        final = '~';
        break;
    default: break;
    }
    if (final == '~') {
        number = first;
        if (second > 0) modifier = second;
    } else if (intro == ss3) {
        // Old xterm and Konsole: "ESC O 5 A", the modifier alone.
        if (first > 0) modifier = first;
        if (second > 0) modifier = second;
    } else {
        if (first > 1) return 0;  // "CSI 1;5A" has 1 there, or nothing
        if (second > 0) modifier = second;
    }
    if (intro == ss3 && final == 'M') {  // the keypad's Enter in application mode
        out[0] = '\r';
        return 1;
    }
    for (const sequence &s : sequences) {
        if (s.intro != intro || s.final != final) continue;
        if (final == '~' && s.number != number) continue;
        return emit_extended(with_modifiers(s.key, modifier), out, 0);
    }
    return 0;
}

// A control byte typed or pasted. A pasted line break is Enter, whichever
// of CR, LF or CR LF the text had: never a Ctrl-J that moves the echo down.
int control(key_decoder &k, unsigned char byte, unsigned char out[]) {
    if (k.in_paste) {
        const bool after_cr = k.paste_cr;
        k.paste_cr = byte == '\r';
        if (byte == '\r' || (byte == '\n' && !after_cr)) {
            out[0] = 13;
            return 1;
        }
        if (byte == '\n') return 0;
    }
    // Terminals send 0 for Ctrl-Space and Ctrl-@. DOS gives that key as an
    // extended key (0, then 3); a lone 0 would make the program take the
    // next key typed for a scan code.
    if (byte == 0) return emit_extended(0x03, out, 0);
    // Terminals send 0x7F or 0x08 for Backspace; DOS programs expect 8.
    if (byte == 0x7F || byte == 0x08) {
        out[0] = 8;
        return 1;
    }
    out[0] = byte;
    return 1;
}

}  // namespace

void keys_reset(key_decoder &k) {
    k.in_paste = k.paste_cr = false;
    k.refused = 0;
    k.interrupt = false;
}

int keys_take(key_decoder &k, const input_token &t, unsigned char out[KEY_OUTPUT_MAX]) {
    if (t.kind != token_kind::control) k.paste_cr = false;
    switch (t.kind) {
    case token_kind::character: return character(k, t.code, out);
    case token_kind::control: return control(k, static_cast<unsigned char>(t.code), out);
    case token_kind::not_utf8: return not_utf8(k);
    case token_kind::escape: out[0] = 27; return 1;
    case token_kind::meta: return t.code < 0x80 ? alt_key(static_cast<unsigned char>(t.code), out) : 0;
    case token_kind::csi:
        // A private sequence (a report, a mouse event) is never a key, nor
        // is one with an intermediate byte or one too long to be whole.
        if (t.marker || t.intermediate || t.cut) return 0;
        return decode(k, csi, t.bytes + t.body_at, t.body_length, t.final, out);
    case token_kind::ss3:
        if (t.cut) return 0;
        return decode(k, ss3, t.bytes + t.body_at, t.body_length, t.final, out);
    case token_kind::linux_key:
        return t.final >= 'A' && t.final <= 'E' ? decode(k, linux_fkey, nullptr, 0, t.final, out) : 0;
    case token_kind::paste_start:
    case token_kind::paste_end:
        // What comes between the markers is text; they are no keys.
        k.in_paste = t.kind == token_kind::paste_start;
        return 0;
    case token_kind::string:
    case token_kind::dropped: return 0;
    }
    return 0;
}

unsigned keys_take_refused(key_decoder &k) {
    const unsigned n = k.refused;
    k.refused = 0;
    return n;
}

bool keys_take_interrupt(key_decoder &k) {
    const bool interrupt = k.interrupt;
    k.interrupt = false;
    return interrupt;
}

bool keys_in_paste(const key_decoder &k) {
    return k.in_paste;
}
