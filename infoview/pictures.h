// The show's three whole-screen pictures, built from their data files. The
// transitions take a picture as a bare screen_image, so its size is held to
// the screen's here, where a redrawn picture of another size stops the build.
#pragma once

#include "console/console.h"
#include "infoview/backdrop_picture.dat.h"
#include "infoview/closing_picture.dat.h"
#include "infoview/opening_picture.dat.h"

static_assert(opening_picture_width == CON_COLUMNS && opening_picture_height == CON_ROWS,
              "the opening picture covers the whole screen");
static_assert(backdrop_picture_width == CON_COLUMNS && backdrop_picture_height == CON_ROWS,
              "the backdrop covers the whole screen");
static_assert(closing_picture_width == CON_COLUMNS && closing_picture_height == CON_ROWS,
              "the closing page covers the whole screen");
