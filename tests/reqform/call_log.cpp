// Tells a fade from the port accesses around it. A fade cannot be seen as a
// call of its own from the console, so its passes are counted instead: a
// pass is every entry read twice and written back in index order, then a
// 1 ms delay. Passes with nothing else between them belong to one fade until
// there are as many as its step allows (63 / step, the step read from how
// far a component moved); then the next pass starts another fade.
#include "tests/reqform/call_log.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint16_t mask_port = 0x3C6, read_index_port = 0x3C7, write_index_port = 0x3C8, data_port = 0x3C9;
constexpr size_t per_entry = 15, per_pass = 256 * per_entry;

// The fifteen accesses of entry i in a pass: mask, index, three reads,
// twice, then mask, index, three writes.
bool is_entry(const port_access *a, int i) {
    const auto index = static_cast<uint8_t>(i);
    for (int half = 0; half < 3; ++half) {
        const port_access *h = a + 5 * half;
        bool writes = half == 2;
        if (!(h[0] == port_access{true, mask_port, 0xFF}) ||
            !(h[1] == port_access{true, writes ? write_index_port : read_index_port, index}))
            return false;
        for (int k = 2; k < 5; ++k)
            if (h[k].out != writes || h[k].port != data_port) return false;
    }
    return true;
}

const rgb6 *named_palette(const port_access *pass) {
    for (const rgb6 *p : {black_palette, white_palette, saved_palette}) {
        bool same = true;
        for (int i = 0; i < 256 && same; ++i) {
            const port_access *w = pass + i * per_entry + 12;
            same = w[0].value == p[i].red && w[1].value == p[i].green && w[2].value == p[i].blue;
        }
        if (same) return p;
    }
    return nullptr;
}

}  // namespace

call_log::call_log() {
    con_observe(this);
}

call_log::~call_log() {
    con_observe(nullptr);
}

void call_log::access(bool out, uint16_t port, uint8_t value) {
    if (record_ports) ports.push_back({out, port, value});
    since_break_.push_back({out, port, value});
}

void call_log::on_port_out(uint16_t port, uint8_t value) {
    access(true, port, value);
}

void call_log::on_port_in(uint16_t port, uint8_t value) {
    access(false, port, value);
}

void call_log::on_put_cells(int, int, int, int) {
    in_fade_ = false;
    since_break_.clear();
    if (before_draw) before_draw("put");
}

void call_log::on_clear() {
    in_fade_ = false;
    since_break_.clear();
    if (before_draw) before_draw("clear");
}

void call_log::on_delay(unsigned milliseconds) {
    if (milliseconds == 1 && since_break_.size() >= per_pass) {
        pass_over();
    } else {
        in_fade_ = false;
    }
    since_break_.clear();
}

void call_log::pass_over() {
    const port_access *pass = since_break_.data() + since_break_.size() - per_pass;
    // Anything before the pass (a table read, say) means a new fade.
    bool whole = since_break_.size() == per_pass;
    int move = 0;
    for (int i = 0; i < 256; ++i) {
        const port_access *e = pass + i * per_entry;
        if (!is_entry(e, i)) {
            in_fade_ = false;
            return;
        }
        for (int k = 0; k < 3; ++k) move = std::max(move, std::abs(e[12 + k].value - e[7 + k].value));
    }
    if (in_fade_ && whole) {
        int step = std::max(largest_move_, move);
        if (passes_ < 63 / std::max(step, 1)) {
            ++passes_;
            largest_move_ = step;
            fades.back() = {static_cast<int16_t>(63 / passes_), named_palette(pass)};
            return;
        }
    }
    in_fade_ = true;
    passes_ = 1;
    largest_move_ = move;
    fades.push_back({63, named_palette(pass)});
}
