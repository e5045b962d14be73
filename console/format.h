// The formatted write of a DOS C library, made safe: the console's and
// standard output's printf, and the request record, all format through this.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into out (at most cap bytes; the output may hold zero bytes, from
// "%c" with 0, so no terminator is added) and returns the full length the
// output would have. Conversions follow C (flags, width, precision, h/l
// length, d i u x X o c s p %); a "%" that starts no valid conversion, as at
// the end of a format or before "@", is written as it stands together with
// the rest of the text.
size_t con_vformat(char *out, size_t cap, const char *format, va_list args);
size_t con_format(char *out, size_t cap, const char *format, ...);
