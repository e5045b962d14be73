// Input from the controlling terminal that must not reach the shell.
#include "console/tty_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "console/clock.h"
#include "console/terminal_state.h"
#include "console/tty_output.h"

namespace {

// A terminal sends a paste as fast as the link carries it: a second without
// a byte means its end marker is not coming.
const int64_t paste_silence_ms = 1000;

// However long a paste keeps coming, the program still ends: a terminal
// that never stops sending would otherwise hold it for ever.
const int64_t paste_limit_ms = 60000;

// How long after the last answer its copies are dropped, where a terminal
// or a multiplexer says each answer more than once.
const int64_t copies_ms = 100;

// How long the last question is waited for at the least.
const int64_t last_answer_patience_ms = 500;

int64_t now_ms() {
    return int64_t(monotonic_us() / 1000);
}

// Questions in output the kernel threw away (an interrupt key flushes it)
// are never answered, so counting answers alone would wait out the whole
// time: one last question whose answer no other has, the cursor position
// report, marks the end instead, as terminals answer in order. It is asked
// only while answers are still waited for: once that time is over, its own
// answer could come after the wait and reach the shell. A frame cut in a
// sequence is cancelled first (CAN), so that the question is one.
bool ask_last_question() {
    if (!tty.answers_owed || now_ms() >= tty.answers_until_ms) return false;
    static const char last[] = "\x18\x1b[6n";
    const size_t skip = tty.frame_cut ? 0 : 1;
    if (!write_all(tty.fd, last + skip, sizeof last - 1 - skip, 100)) return false;
    const int64_t least = now_ms() + last_answer_patience_ms;
    if (tty.answers_until_ms < least) tty.answers_until_ms = least;
    return true;
}

}  // namespace

void tty_note_token(const input_token &t) {
    if (t.kind == token_kind::paste_start) tty.paste_open = 1;
    if (t.kind == token_kind::paste_end) tty.paste_open = 0;
    if (token_is_attributes(t) && tty.answers_owed > 0) tty.answers_owed = tty.answers_owed - 1;
}

// One byte at a time, so that nothing typed after the last answer is taken
// from the shell; a paste is dropped whole, however long it keeps coming.
void tty_drain_input() {
    if (tty.fd < 0 || tty.hung_up) {
        tty.paste_open = tty.answers_owed = 0;
        return;
    }
    input_tokenizer lexer;
    tokens_resume(lexer, static_cast<lex_state>(tty.lexer_state),
                  static_cast<unsigned char>(tty.lexer_marker));
    bool marked = ask_last_question();
    const int64_t paste_give_up = now_ms() + paste_limit_ms;
    int64_t linger_until = 0;  // after the last answer, the time its copies may take
    while (!tty.hung_up) {
        const int64_t now = now_ms();
        int64_t wait = -1;  // nothing left to wait for
        if (tty.paste_open && now < paste_give_up)
            wait = paste_give_up - now < paste_silence_ms ? paste_give_up - now : paste_silence_ms;
        // Past their time, owed answers are dropped only if already there.
        if (marked || tty.answers_owed) {
            const int64_t left = tty.answers_until_ms > now ? tty.answers_until_ms - now : 0;
            if (left > wait) wait = left;
        }
        // An answer begun is read to its end, and a terminal that says its
        // answers more than once has its copies dropped too.
        if (tokens_pending(lexer) && int64_t(tokens_wait_left(lexer)) > wait) wait = tokens_wait_left(lexer);
        if (now < linger_until && linger_until - now > wait) wait = linger_until - now;
        if (wait < 0) break;
        pollfd p{tty.fd, POLLIN, 0};
        if (poll(&p, 1, int(wait)) <= 0) break;
        unsigned char byte;
        ssize_t n = read(tty.fd, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        input_token tokens[INPUT_TOKENS_MAX];
        const int count = tokens_feed(lexer, byte, tokens);
        for (int i = 0; i < count; ++i) {
            tty_note_token(tokens[i]);
            int row, column;
            const bool position = token_is_position(tokens[i], &row, &column);
            if (marked && position) {
                marked = false;
                tty.answers_owed = 0;
            }
            if (token_is_answer(tokens[i]) || position) {
                if (!marked && !tty.answers_owed) linger_until = now_ms() + copies_ms;
            } else {
                linger_until = 0;  // typing: what follows is the shell's
            }
        }
    }
    tty.paste_open = tty.answers_owed = 0;
}
