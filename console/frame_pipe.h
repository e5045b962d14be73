// The frames on their way to the terminal: the bytes it has not taken yet,
// whether a frame came due while they waited, and how a frame that will
// never go out whole is ended. No I/O: the console hands the bytes to its
// device and tells the pipe how many it took.
#pragma once

#include <cstddef>
#include <string>

// What ends a frame the terminal got only part of: CAN cuts a sequence off
// in the middle, and CSI r resets the scroll region the frame may have set
// (it homes the cursor, so it is sent only for a cut frame).
extern const char cut_frame_ending[];

struct frame_pipe {
    std::string unsent;    // bytes handed over, of which the first `taken` went out
    size_t taken = 0;      // how much of unsent the terminal took
    bool skipped = false;  // a frame came due while bytes still waited: the next one carries it
};

void frame_pipe_reset(frame_pipe &pipe);

// True while bytes wait for the terminal.
bool frame_pipe_busy(const frame_pipe &pipe);

// A frame is due. True when it may go now; false when the last is still
// going out or the link has no room (the terminal is still reading what it
// took), and then the frame counts as skipped: the next one sent is the
// difference from what the terminal was last sent, so the terminal never
// shows a state the program did not have.
bool frame_pipe_admit(frame_pipe &pipe, bool room = true);

// A frame came due while bytes still waited, and has not gone since.
bool frame_pipe_skipped(const frame_pipe &pipe);

// Bytes to go after whatever still waits.
void frame_pipe_put(frame_pipe &pipe, const char *bytes, size_t count);

// What waits, for the device to take what it can of.
const char *frame_pipe_waiting(const frame_pipe &pipe, size_t *count);

// The device took count of the waiting bytes.
void frame_pipe_took(frame_pipe &pipe, size_t count);

// Gives up on what waits (the terminal stopped reading and the program must
// end). Returns the ending the terminal needs for the frame cut off, or ""
// when nothing waited.
const char *frame_pipe_drop(frame_pipe &pipe);

// Forgets what waits without an ending: the screen it was for was lost (a
// stop handed the terminal to the shell, and the give-back ended it).
void frame_pipe_forget(frame_pipe &pipe);
