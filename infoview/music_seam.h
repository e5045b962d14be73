// What the tests reach behind the player: a chip of their own in place of the
// emulator, to log or slow down what the player does to it.
#pragma once

class Copl;

// From the next music_start on, the player plays on chip (nullptr: back to
// the emulator). The chip's update() makes the samples the output carries.
void music_use_chip(Copl *chip);
