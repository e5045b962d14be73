// The info show: one straight sequence from the sound line to the credit.
#pragma once

// A countdown of 65,535 passes that does nothing else; its length in time
// is the processor's.
void busy_pause();

// Runs the whole show on the open console. Reads no keys.
void run_show();
