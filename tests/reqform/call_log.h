// What the reqform tests see of the program's calls to the console, through
// the console's observer: the colour table's port accesses, the picture puts
// and clears, and the fades those accesses make up.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "console/seam.h"
#include "reqform/fader.h"

struct port_access {
    bool out;  // written (true) or read
    uint16_t port;
    uint8_t value;
    bool operator==(const port_access &o) const { return out == o.out && port == o.port && value == o.value; }
};

// A fade as the console saw it: passes over the whole table, each a read,
// a read and a write of every entry in order, then a 1 ms delay.
struct fade_call {
    int16_t step;  // 63 / passes: what the number of passes says the step was
    // The palette the table ended on: black_palette, white_palette or
    // saved_palette, or nullptr when it is none of them.
    const rgb6 *target;
};

// Installed for as long as it lives.
class call_log : public con_observer {
  public:
    call_log();
    ~call_log() override;
    call_log(const call_log &) = delete;
    call_log &operator=(const call_log &) = delete;

    bool record_ports = false;
    std::vector<port_access> ports;
    std::vector<fade_call> fades;
    // Called just before a picture is put ("put") or the screen cleared
    // ("clear"), while the screen still shows what was there.
    std::function<void(const char *what)> before_draw;

    void on_port_out(uint16_t port, uint8_t value) override;
    void on_port_in(uint16_t port, uint8_t value) override;
    void on_put_cells(int left, int top, int right, int bottom) override;
    void on_clear() override;
    void on_delay(unsigned milliseconds) override;

  private:
    void access(bool out, uint16_t port, uint8_t value);
    void pass_over();
    // Accesses since the last delay or draw: a pass is the last 256 * 15.
    std::vector<port_access> since_break_;
    // The fade the passes go to: none until the first pass after a break.
    bool in_fade_ = false;
    int passes_ = 0, largest_move_ = 0;
};
