// The console's printf: our own parser decides what is a conversion, so that
// a stray "%" is written as text instead of reaching the C library as
// undefined behaviour; each valid conversion is then handed to snprintf alone.
#include "format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum length_kind { len_none, len_hh, len_h, len_l, len_ll, len_z, len_j, len_t };

struct conversion {
    char flags[6];  // at most one each of "-+ #0"
    int flag_count;
    bool width_star, precision_star, has_precision;
    int width, precision;  // when given as digits
    length_kind length;
    char kind;
    const char *end;  // the character after the conversion
};

bool is_flag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

// Reads digits without overflowing: a width past this is no sensible text.
const char *read_number(const char *p, int *value) {
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < 100000) v = v * 10 + (*p - '0');
        ++p;
    }
    *value = static_cast<int>(v);
    return p;
}

// Parses the conversion that follows a "%" without touching the arguments,
// so that one found invalid halfway has consumed nothing.
bool parse(const char *p, conversion *c) {
    std::memset(c, 0, sizeof *c);
    if (*p == '%') {  // "%%" only: "%-5%" is no conversion
        c->kind = '%';
        c->end = p + 1;
        return true;
    }
    while (is_flag(*p)) {
        if (!std::strchr(c->flags, *p)) {
            if (c->flag_count == 5) return false;
            c->flags[c->flag_count++] = *p;
        }
        ++p;
    }
    if (*p == '*') {
        c->width_star = true;
        ++p;
    } else {
        p = read_number(p, &c->width);
    }
    if (*p == '.') {
        c->has_precision = true;
        ++p;
        if (*p == '*') {
            c->precision_star = true;
            ++p;
        } else {
            p = read_number(p, &c->precision);
        }
    }
    switch (*p) {
    case 'h':
        ++p;
        c->length = len_h;
        if (*p == 'h') {
            ++p;
            c->length = len_hh;
        }
        break;
    case 'l':
        ++p;
        c->length = len_l;
        if (*p == 'l') {
            ++p;
            c->length = len_ll;
        }
        break;
    // "L" belongs to floating point; on an integer it is taken as "ll", as
    // the C libraries of the time did.
    case 'L':
        ++p;
        c->length = len_ll;
        break;
    case 'z':
        ++p;
        c->length = len_z;
        break;
    case 'j':
        ++p;
        c->length = len_j;
        break;
    case 't':
        ++p;
        c->length = len_t;
        break;
    default: break;
    }
    c->kind = *p;
    c->end = p + 1;
    switch (c->kind) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X': return true;
    // A length on these would ask for wide characters or another pointer
    // type, which this formatter has no use for.
    case 'c':
    case 's':
    case 'p': return c->length == len_none;
    default: return false;
    }
}

// The C format text of one conversion, for snprintf.
void c_format_text(const conversion &c, char *out) {
    char *o = out;
    *o++ = '%';
    for (int i = 0; i < c.flag_count; ++i) *o++ = c.flags[i];
    *o++ = '*';
    if (c.has_precision) {
        *o++ = '.';
        *o++ = '*';
    }
    static const char *const lengths[] = {"", "hh", "h", "l", "ll", "z", "j", "t"};
    for (const char *l = lengths[c.length]; *l; ++l) *o++ = *l;
    *o++ = c.kind;
    *o = 0;
}

struct sink {
    char *out;
    size_t cap, length;
    void put(const char *bytes, size_t n) {
        if (length < cap) std::memcpy(out + length, bytes, n < cap - length ? n : cap - length);
        length += n;
    }
};

// snprintf with one value, into a stack buffer when it fits.
template <typename T>
void format_one(sink &s, const char *c_format, int width, int precision, bool has_precision, T value) {
    char small[256];
    int n = has_precision ? std::snprintf(small, sizeof small, c_format, width, precision, value)
                          : std::snprintf(small, sizeof small, c_format, width, value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        s.put(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    if (has_precision)
        std::snprintf(&big[0], big.size(), c_format, width, precision, value);
    else
        std::snprintf(&big[0], big.size(), c_format, width, value);
    s.put(big.data(), static_cast<size_t>(n));
}

template <typename S, typename U>
void format_integer(sink &s, const conversion &c, const char *c_format, int w, int p, va_list &args) {
    bool is_signed = c.kind == 'd' || c.kind == 'i';
    if (is_signed)
        format_one(s, c_format, w, p, c.has_precision, static_cast<S>(va_arg(args, S)));
    else
        format_one(s, c_format, w, p, c.has_precision, static_cast<U>(va_arg(args, U)));
}

}  // namespace

size_t con_vformat(char *out, size_t cap, const char *format, va_list args_in) {
    sink s{out, cap, 0};
    va_list args;
    va_copy(args, args_in);
    const char *p = format;
    while (*p) {
        const char *percent = std::strchr(p, '%');
        if (!percent) {
            s.put(p, std::strlen(p));
            break;
        }
        s.put(p, static_cast<size_t>(percent - p));
        conversion c;
        if (!parse(percent + 1, &c)) {
            s.put("%", 1);
            p = percent + 1;
            continue;
        }
        p = c.end;
        if (c.kind == '%') {
            s.put("%", 1);
            continue;
        }
        int width = c.width_star ? va_arg(args, int) : c.width;
        int precision = c.precision_star ? va_arg(args, int) : c.precision;
        char c_format[24];
        c_format_text(c, c_format);
        switch (c.kind) {
        case 'c': format_one(s, c_format, width, precision, c.has_precision, va_arg(args, int)); break;
        case 's':
            format_one(s, c_format, width, precision, c.has_precision, va_arg(args, const char *));
            break;
        case 'p': format_one(s, c_format, width, precision, c.has_precision, va_arg(args, void *)); break;
        default:
            // Arguments below int arrive promoted, so h and hh read an int.
            switch (c.length) {
            case len_none:
            case len_h:
            case len_hh: format_integer<int, unsigned>(s, c, c_format, width, precision, args); break;
            case len_l: format_integer<long, unsigned long>(s, c, c_format, width, precision, args); break;
            case len_ll:
                format_integer<long long, unsigned long long>(s, c, c_format, width, precision, args);
                break;
            case len_z: format_integer<ptrdiff_t, size_t>(s, c, c_format, width, precision, args); break;
            case len_j: format_integer<intmax_t, uintmax_t>(s, c, c_format, width, precision, args); break;
            case len_t: format_integer<ptrdiff_t, size_t>(s, c, c_format, width, precision, args); break;
            }
        }
    }
    va_end(args);
    return s.length;
}

size_t con_format(char *out, size_t cap, const char *format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = con_vformat(out, cap, format, args);
    va_end(args);
    return n;
}
