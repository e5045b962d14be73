// Looking into what a program sent its terminal: its bytes escaped, how
// often a sequence stands in it, and which colour forms its SGR sequences
// use.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Control bytes and bytes past ASCII escaped, so that a failure or a bench
// row shows stray input or a record as it is; a CR LF may stay a line break.
inline std::string escaped(const std::string &bytes, bool line_breaks = true) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (line_breaks && c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "\\r\\n\n";
            ++i;
        } else if (c == 0x1b) {
            out += "\\e";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

inline size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The colour forms every SGR sequence in the bytes uses: "2" for 24-bit,
// "5" for an index, "basic" for 30-37, 90-97 and the like.
struct colour_forms {
    int direct = 0, indexed = 0, basic = 0;
};

inline colour_forms sgr_colour_forms(const std::string &bytes) {
    colour_forms f;
    for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
        size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || bytes[end] != 'm') continue;
        std::vector<int> params;
        std::string text = bytes.substr(at + 2, end - at - 2);
        size_t from = 0;
        for (;;) {
            size_t semi = text.find(';', from);
            params.push_back(std::atoi(text.substr(from, semi - from).c_str()));
            if (semi == std::string::npos) break;
            from = semi + 1;
        }
        for (size_t i = 0; i < params.size(); ++i) {
            int p = params[i];
            if ((p == 38 || p == 48) && i + 1 < params.size()) {
                if (params[i + 1] == 2)
                    ++f.direct, i += 4;
                else if (params[i + 1] == 5)
                    ++f.indexed, i += 2;
            } else if ((p >= 30 && p <= 37) || (p >= 40 && p <= 47) || (p >= 90 && p <= 97) ||
                       (p >= 100 && p <= 107)) {
                ++f.basic;
            }
        }
    }
    return f;
}
