// Whether the questions' input areas are where the form picture draws them:
// each a run of white dots exactly as long as its field, and no dot outside
// them. The build runs this over the real table and picture.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console/console.h"
#include "reqform/questions.h"

// The cell the picture draws for every place a key can be typed.
constexpr unsigned char INPUT_DOT = 0xFA;
constexpr unsigned char INPUT_DOT_ATTRIBUTE = 0x0F;

// One sentence per disagreement, none when table and picture agree.
std::vector<std::string> input_area_faults(const cell *picture, int width, int height, const question *table,
                                           size_t count);
