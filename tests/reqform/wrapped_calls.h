// What the tests see of calls wrapped at link time (see CMakeLists.txt):
// the colour table's port accesses, the picture puts and clears, the fades.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "reqform/fader.h"

struct port_access {
    bool out;  // written (true) or read
    uint16_t port;
    uint8_t value;
    bool operator==(const port_access &o) const { return out == o.out && port == o.port && value == o.value; }
};

struct fade_call {
    int16_t step;
    const rgb6 *target;
};

struct wrapped_calls {
    bool record_ports = false;
    std::vector<port_access> ports;
    std::vector<fade_call> fades;
    // Called just before a picture is put ("put") or the screen cleared
    // ("clear"), while the screen still shows what was there.
    std::function<void(const char *what)> before_draw;
};

// Reset by each test's fixture.
extern wrapped_calls wrapped;
