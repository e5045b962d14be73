// A screendump of the test machine's VGA card (a binary PPM of the text
// screen as the card draws it) read as 80x25 cells, and written out as PNG
// for a person to look at. The colours are compared as the card holds them:
// its colour registers keep six bits a channel, which QEMU widens to eight
// in its own way, so two colours are the same when their top six bits are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

struct dac_colour {
    int r, g, b;  // 0-63, as the card's colour registers hold them
    bool operator<(const dac_colour &o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
    bool operator==(const dac_colour &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const dac_colour &o) const { return !(*this == o); }
};

inline std::ostream &operator<<(std::ostream &out, const dac_colour &c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The sixteen colours the kernel gives every console at boot, in the
// console's own order (SGR 30-37, then the same with bold), as they reach
// the card.
inline const std::vector<dac_colour> &standard_console_colours() {
    static const std::vector<dac_colour> table = [] {
        const int low = 0x2a, half = 0x15, full = 0x3f;
        std::vector<dac_colour> t;
        for (int bright = 0; bright < 2; ++bright)
            for (int c = 0; c < 8; ++c) {
                const int on = bright ? full : low, off = bright ? half : 0;
                dac_colour colour{c & 1 ? on : off, c & 2 ? on : off, c & 4 ? on : off};
                if (!bright && c == 3) colour.g = half;  // brown, not dark yellow
                t.push_back(colour);
            }
        return t;
    }();
    return table;
}

inline bool is_standard_colour(const dac_colour &c) {
    for (const dac_colour &s : standard_console_colours())
        if (s == c) return true;
    return false;
}

class screen_picture {
  public:
    enum { columns = 80, rows = 25 };

    // Throws when the file is not a screendump of a whole screen.
    explicit screen_picture(const std::string &ppm_path) {
        std::ifstream in(ppm_path, std::ios::binary);
        std::string magic;
        int maximum = 0;
        in >> magic >> width_ >> height_ >> maximum;
        in.get();
        if (!in || magic != "P6" || maximum != 255 || width_ % columns || height_ % rows || width_ <= 0)
            throw std::runtime_error(ppm_path + " is not a screendump of a text screen");
        pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3);
        in.read(reinterpret_cast<char *>(pixels_.data()), static_cast<std::streamsize>(pixels_.size()));
        if (in.gcount() != static_cast<std::streamsize>(pixels_.size()))
            throw std::runtime_error(ppm_path + " ends early");
    }

    int width() const { return width_; }
    int height() const { return height_; }
    int cell_width() const { return width_ / columns; }
    int cell_height() const { return height_ / rows; }

    dac_colour pixel(int x, int y) const {
        const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 3;
        return {pixels_[at] >> 2, pixels_[at + 1] >> 2, pixels_[at + 2] >> 2};
    }

    // How many pixels of each colour a cell (0-based) has.
    std::map<dac_colour, int> cell_colours(int column, int row) const {
        std::map<dac_colour, int> count;
        for (int y = row * cell_height(); y < (row + 1) * cell_height(); ++y)
            for (int x = column * cell_width(); x < (column + 1) * cell_width(); ++x) ++count[pixel(x, y)];
        return count;
    }
    // A glyph covers less of its cell than the ground around it, so the
    // commonest colour is the background and the next the foreground; a
    // cell of one colour (a blank, a full block) gives it for both.
    dac_colour background(int column, int row) const { return ranked(column, row, 0); }
    dac_colour foreground(int column, int row) const { return ranked(column, row, 1); }

    // The colours anywhere in the rows from..to (0-based, inclusive).
    std::set<dac_colour> colours_in_rows(int from, int to) const {
        std::set<dac_colour> all;
        for (int y = from * cell_height(); y < (to + 1) * cell_height(); ++y)
            for (int x = 0; x < width_; ++x) all.insert(pixel(x, y));
        return all;
    }
    std::set<dac_colour> colours() const { return colours_in_rows(0, rows - 1); }

    // An uncompressed PNG of the picture, as QEMU drew it.
    void write_png(const std::string &path) const;

  private:
    dac_colour ranked(int column, int row, int place) const {
        std::vector<std::pair<int, dac_colour>> by_count;
        for (const auto &[colour, n] : cell_colours(column, row)) by_count.push_back({-n, colour});
        std::sort(by_count.begin(), by_count.end());
        return by_count[std::min<size_t>(static_cast<size_t>(place), by_count.size() - 1)].second;
    }

    int width_ = 0, height_ = 0;
    std::vector<unsigned char> pixels_;
};

namespace png_detail {

inline uint32_t crc32(const std::string &bytes) {
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

inline void put32(std::string &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

inline void chunk(std::string &out, const char *type, const std::string &data) {
    put32(out, static_cast<uint32_t>(data.size()));
    const std::string typed = type + data;
    out += typed;
    put32(out, crc32(typed));
}

}  // namespace png_detail

inline void screen_picture::write_png(const std::string &path) const {
    using namespace png_detail;
    std::string raw;
    for (int y = 0; y < height_; ++y) {
        raw += '\0';  // no filter
        raw.append(reinterpret_cast<const char *>(&pixels_[static_cast<size_t>(y * width_ * 3)]),
                   static_cast<size_t>(width_ * 3));
    }
    // A zlib stream of stored blocks: nothing to gain from squeezing a few
    // pictures a person looks at.
    std::string z = "\x78\x01";
    for (size_t from = 0; from < raw.size() || from == 0; from += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - from);
        z += static_cast<char>(from + n >= raw.size() ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, from, n);
        if (from + n >= raw.size()) break;
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    std::string header;
    put32(header, static_cast<uint32_t>(width_));
    put32(header, static_cast<uint32_t>(height_));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    std::ofstream(path, std::ios::binary) << png;
}
