// The renderer tests' starting point: a blank screen model, its colour table
// and a renderer at 24-bit colour, with one call that renders the next frame.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/render.h"

struct render_fixture : testing::Test {
    screen s;
    dac d;
    renderer r;
    std::string out;  // the last frame's bytes
    void SetUp() override {
        screen_reset(s);
        dac_reset(d);
        renderer_reset(r, colour_depth::direct24);
    }
    std::string frame() {
        out.clear();
        render_frame(r, s, d, out);
        return out;
    }
};
