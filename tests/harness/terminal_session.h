// A program run in a real pseudo-terminal whose output is read back through
// libvterm, so end-to-end tests see the screen a user would see and type the
// keys a user would type.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

struct rgb {
    uint8_t r, g, b;
    bool operator==(const rgb &) const;
};
std::string to_string(const rgb &);
std::ostream &operator<<(std::ostream &, const rgb &);  // readable test failures

// What the emulator shows for cells no colour was ever set on. They differ
// from every text colour so that a test can tell "never painted" apart.
extern const rgb session_default_foreground;
extern const rgb session_default_background;

struct emulator;

// Where the escape sequence that starts at `at` (an ESC) ends: after a CSI's
// final byte, a DCS or OSC string's BEL or ST, or the one byte after ESC;
// npos while it is still coming. A persona's way of cutting what it reads.
inline size_t escape_sequence_end(const std::string &s, size_t at) {
    if (at + 1 >= s.size()) return std::string::npos;
    const char kind = s[at + 1];
    if (kind == '[') {
        for (size_t i = at + 2; i < s.size(); ++i)
            if (s[i] >= 0x40 && s[i] <= 0x7e) return i + 1;
        return std::string::npos;
    }
    if (kind == 'P' || kind == ']') {
        for (size_t i = at + 2; i < s.size(); ++i) {
            if (s[i] == 0x07) return i + 1;
            if (s[i] == 0x1b && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
        }
        return std::string::npos;
    }
    return at + 2;
}

// Cuts what a program wrote into plain text and whole escape sequences, in
// the order written: text(bytes, count) for each run of text, sequence(seq)
// for each sequence. A sequence still unfinished at the end waits in carry
// for the next read. Every persona reads its terminal's input so.
template <typename Text, typename Sequence>
void cut_sequences(std::string &carry, const char *bytes, size_t count, Text text, Sequence sequence) {
    std::string in = carry + std::string(bytes, count);
    carry.clear();
    size_t from = 0, i = 0;
    while (i < in.size()) {
        if (in[i] != 0x1b) {
            ++i;
            continue;
        }
        text(in.data() + from, i - from);
        const size_t end = escape_sequence_end(in, i);
        if (end == std::string::npos) {
            carry = in.substr(i);
            return;
        }
        sequence(in.substr(i, end - i));
        from = i = end;
    }
    text(in.data() + from, i - from);
}

// Another terminal in front of the emulator: it sees the program's bytes as
// they are read, feeds the emulator what that terminal would show (leaving
// out a mode it lacks, acting on a question as it would), and answers the
// questions itself, in place of the emulator's own answers.
struct terminal_persona {
    virtual ~terminal_persona() = default;
    // Returns the answers to send back at once, as if typed.
    virtual std::string take(emulator &screen, const char *bytes, size_t count) = 0;
    // What the terminal sends later of its own accord (an answer held back
    // by a slow link, the next byte of a trickle, keys it types on a
    // schedule): the bytes due by now, to go back as if typed, with
    // *next_ms set to how long until more fall due, or -1 when none wait.
    // The session asks before every wait and after every read.
    virtual std::string due(int *next_ms) {
        *next_ms = -1;
        return "";
    }
};

struct session_options {
    std::vector<std::string> argv;  // argv[0] is a path to the program
    int columns = 80, rows = 25;
    std::vector<std::string> env;      // NAME=VALUE added to a clean minimal environment:
                                       // PATH, HOME, LANG=C.UTF-8, TERM=xterm-256color, COLORTERM=truecolor
                                       // (an entry here overrides those; "NAME=" with empty value removes it)
    std::string cwd;                   // working directory; empty: the current one
    std::string stdout_path;           // non-empty: standard output redirected (O_CREAT|O_TRUNC) to this file
    bool as_nobody = false;            // drop to uid/gid 65534 before exec (when running as root)
    bool grows_on_request = false;     // honour "CSI 8;rows;columns t" as xterm with window ops allowed
    bool keyboard_protocol = false;    // answer "CSI ? u" as a terminal with the keyboard protocol does
    bool answers = true;               // false: the emulator answers no question; a test types answers
    size_t read_bytes_per_second = 0;  // read the terminal no faster than this, as a thin link (0: at once)
    std::shared_ptr<terminal_persona> persona;  // set: that terminal answers, not the emulator
    int answer_delay_ms = 0;  // the emulator's answers reach the program this late (a round trip)
    // The return path's rate, as a modem or a serial line carries it (0: at
    // once): every answer (the emulator's, a persona's, its due() bytes)
    // leaves answer_delay_ms after it was made and reaches the program a
    // byte at a time, no faster than this, in the order made. Typed keys
    // share the line: they queue behind the answers made before them.
    size_t answer_bytes_per_second = 0;
};

// An answer's bytes as they went back to the program, one write of them.
struct answer_mark {
    double ms;          // since the session started
    std::string bytes;  // what the pty took
    bool echoed;        // the pty was echoing (the program had left its raw modes): they show as text
};

// When output arrived: after the read that ended at `bytes` of output().
struct read_mark {
    double ms;  // since the session started
    size_t bytes;
};

class terminal_session {
  public:
    explicit terminal_session(const session_options &);
    ~terminal_session();  // SIGKILLs the process group if still running
    terminal_session(const terminal_session &) = delete;
    terminal_session &operator=(const terminal_session &) = delete;

    void type(const std::string &bytes);  // written to the pty master
    void pump(int milliseconds);          // feed output into the emulator for that long
    bool wait_until(const std::function<bool()> &condition, int timeout_ms);  // pumps until true
    bool wait_exit(int timeout_ms);             // pumps until the child has exited
    int exit_code() const;                      // exit status, or 128 + signal number
    char32_t glyph(int column, int row) const;  // 1-based, as the emulator shows it
    std::string text(int row) const;            // the row as UTF-8, all columns
    bool screen_contains(const std::string &utf8) const;
    rgb foreground(int column, int row) const;  // resolved RGB (defaults resolved too)
    rgb background(int column, int row) const;
    bool blink(int column, int row) const;
    bool default_colours(int column, int row) const;  // cell drawn with the default fg and bg
    bool pen_is_default() const;                      // current SGR state is the default
    int cursor_column() const;
    int cursor_row() const;
    bool cursor_visible() const;
    const std::string &output() const;            // every byte the program wrote to the terminal
    const std::vector<read_mark> &reads() const;  // when each part of output() was read
    std::string termios_state() const;            // the pty's modes now, comparable (like stty -g)
    std::string initial_termios_state() const;    // the same, taken before the program started
    pid_t pid() const;
    void send_signal(int signal_number);  // to the child's process group
    void resize(int columns, int rows);   // TIOCSWINSZ (the kernel sends SIGWINCH)

    // The whole screen as text, one line per row, for failure messages.
    std::string screen_text() const;
    // Takes what was typed and never read: what the shell would read next,
    // a line not yet ended too (an answer that came after the program gave
    // the modes back), as a shell's line editor reads byte by byte.
    std::string unread_input();

    // What went back to the program as answers (keys typed are not counted):
    // the bytes in all, and each write with its time.
    size_t answer_bytes() const;
    const std::vector<answer_mark> &answer_writes() const;
    // Bytes on their way back and not yet sent: answers held by their delay
    // or by the return path's rate, and keys queued behind them. Pumping
    // sends them, after the program has ended too.
    size_t answers_pending() const;

  private:
    struct emulator;
    bool read_available(int wait_ms);             // true when bytes came
    int send_due_answers();                       // milliseconds until the next one is due; -1: none waits
    int send_on_line();                           // the return path's part of that
    void answer(const std::string &bytes);        // a persona's answer, at once or down the line
    void note_answer(const std::string &taken);   // counted and logged
    size_t write_keys(const std::string &bytes);  // typed at once; what the pty took
    void reap(bool block);

    emulator *emu_ = nullptr;
    int master_ = -1;
    int slave_ = -1;  // held open so the modes and buffered output outlive the child
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::string output_;
    std::string initial_termios_;
    size_t read_rate_ = 0;
    double idle_bytes_ = 0;  // what a thin link could have carried while nothing waited
    std::chrono::steady_clock::time_point started_;
    std::vector<read_mark> reads_;
    std::shared_ptr<terminal_persona> persona_;
    int answer_delay_ms_ = 0;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> answers_;  // due, bytes
    // The return path at a rate: pieces in the order they leave, each not
    // before its time, and when the line may carry its next byte.
    struct on_line {
        std::chrono::steady_clock::time_point not_before;
        std::string bytes;
        bool is_answer;
    };
    size_t answer_rate_ = 0;
    std::vector<on_line> line_;
    std::chrono::steady_clock::time_point line_free_{};
    size_t answer_bytes_ = 0;
    std::vector<answer_mark> answer_writes_;
};
