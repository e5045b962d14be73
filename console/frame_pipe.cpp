// The one queue between the console's frames and its device.
#include "console/frame_pipe.h"

const char cut_frame_ending[] = "\x18\x1b[r";

void frame_pipe_reset(frame_pipe &pipe) {
    frame_pipe_forget(pipe);
    pipe.skipped = false;
}

bool frame_pipe_busy(const frame_pipe &pipe) {
    return pipe.taken < pipe.unsent.size();
}

bool frame_pipe_admit(frame_pipe &pipe, bool room) {
    // Overwritten on every call, so a frame let through also clears an earlier skip.
    pipe.skipped = frame_pipe_busy(pipe) || !room;
    return !pipe.skipped;
}

bool frame_pipe_skipped(const frame_pipe &pipe) {
    return pipe.skipped;
}

void frame_pipe_put(frame_pipe &pipe, const char *bytes, size_t count) {
    if (!frame_pipe_busy(pipe)) frame_pipe_forget(pipe);  // start afresh rather than grow
    pipe.unsent.append(bytes, count);
}

const char *frame_pipe_waiting(const frame_pipe &pipe, size_t *count) {
    *count = pipe.unsent.size() - pipe.taken;
    // Points into unsent, so it holds only until the pipe is next changed.
    return pipe.unsent.data() + pipe.taken;
}

void frame_pipe_took(frame_pipe &pipe, size_t count) {
    size_t left = pipe.unsent.size() - pipe.taken;
    // Capped so taken never passes the size: with 10 bytes, 4 taken, a count of 9 adds 6.
    pipe.taken += count < left ? count : left;
    if (!frame_pipe_busy(pipe)) frame_pipe_forget(pipe);
}

const char *frame_pipe_drop(frame_pipe &pipe) {
    // Asked before the forget, which empties the queue.
    bool any = frame_pipe_busy(pipe);
    frame_pipe_forget(pipe);
    return any ? cut_frame_ending : "";
}

// Leaves skipped alone; only frame_pipe_reset clears it as well.
void frame_pipe_forget(frame_pipe &pipe) {
    pipe.unsent.clear();
    pipe.taken = 0;
}
