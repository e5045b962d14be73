// The link-time wrappers: each records the call, then hands it on to the
// real function.
#include "tests/reqform/wrapped_calls.h"

#include "console/console.h"

wrapped_calls wrapped;

extern "C" {

// The linker's --wrap option sends calls of X to __wrap_X and lets __real_X reach the original.
// The names carry the mangled argument types, so a changed signature needs a changed name here
// too.
void __real__Z8port_outth(uint16_t port, uint8_t value);
uint8_t __real__Z7port_int(uint16_t port);
void __real__Z13con_put_cellsiiiiPK4cell(int left, int top, int right, int bottom, const cell *image);
void __real__Z9con_clearv();
void __real__Z12palette_fadesRA256_K4rgb6(int16_t step, const palette &target);

void __wrap__Z8port_outth(uint16_t port, uint8_t value) {
    if (wrapped.record_ports) wrapped.ports.push_back({true, port, value});
    __real__Z8port_outth(port, value);
}

uint8_t __wrap__Z7port_int(uint16_t port) {
    // The read comes first because its value is part of what is recorded.
    uint8_t value = __real__Z7port_int(port);
    if (wrapped.record_ports) wrapped.ports.push_back({false, port, value});
    return value;
}

void __wrap__Z13con_put_cellsiiiiPK4cell(int left, int top, int right, int bottom, const cell *image) {
    if (wrapped.before_draw) wrapped.before_draw("put");
    __real__Z13con_put_cellsiiiiPK4cell(left, top, right, bottom, image);
}

void __wrap__Z9con_clearv() {
    if (wrapped.before_draw) wrapped.before_draw("clear");
    __real__Z9con_clearv();
}

void __wrap__Z12palette_fadesRA256_K4rgb6(int16_t step, const palette &target) {
    // Keeps the palette's address, not a copy of its colours, so the pointer is good only while
    // the caller's palette lives.
    wrapped.fades.push_back({step, target});
    __real__Z12palette_fadesRA256_K4rgb6(step, target);
}
}
