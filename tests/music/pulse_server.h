// A real pulse server of a test's own, with its runtime directory and home in
// the test's scratch directory, one null sink "test" at 48 kHz, no autospawn,
// ended by its process ids. Where the machine has pipewire-pulse (a desktop
// on PipeWire) it is a private PipeWire with WirePlumber and its pulse layer
// on a session bus of their own, and the desktop's own sound server is never
// touched; elsewhere it is a user-level PulseAudio daemon (as root too). And
// what a test does to it: record the sink's monitor, suspend the sink, kill
// the server.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Starts argv with the given environment and standard output and error sent
// to out_path (appended). The child has a process group of its own, so
// nothing it does reaches the test's terminal.
inline pid_t spawn_quiet(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                         const std::string &out_path) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int null = open("/dev/null", O_RDONLY);
    if (out >= 0) dup2(out, 1), dup2(out, 2);
    if (null >= 0) dup2(null, 0);
    std::vector<char *> args, vars;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    for (const std::string &e : env) vars.push_back(const_cast<char *>(e.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    execvpe(args[0], args.data(), vars.data());
    _exit(127);
}

inline bool socket_answers_connect(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// True when program is an executable file in a directory of PATH.
inline bool on_path(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
        size_t end = dirs.find(':', from);
        if (end == std::string::npos) end = dirs.size();
        const std::string file = dirs.substr(from, end - from) + "/" + program;
        if (access(file.c_str(), X_OK) == 0) return true;
        from = end + 1;
    }
    return false;
}

enum class pulse_kind { pulseaudio, pipewire };

// The kind of server this machine gives the tests: PipeWire's wherever its
// pulse layer is installed.
inline pulse_kind machine_pulse_kind() {
    return on_path("pipewire-pulse") ? pulse_kind::pipewire : pulse_kind::pulseaudio;
}

// The programs a server of that kind needs that are not installed, with the
// Debian packages they come in; empty when all are there.
inline std::string missing_pulse_programs(pulse_kind kind) {
    const std::vector<std::pair<const char *, const char *>> needed =
        kind == pulse_kind::pipewire
            ? std::vector<std::pair<const char *, const char *>>{{"pipewire", "pipewire-bin"},
                                                                 {"wireplumber", "wireplumber"},
                                                                 {"dbus-daemon", "dbus-daemon"},
                                                                 {"pactl", "pulseaudio-utils"},
                                                                 {"parec", "pulseaudio-utils"}}
            : std::vector<std::pair<const char *, const char *>>{
                  {"pulseaudio", "pulseaudio"}, {"pactl", "pulseaudio-utils"}, {"parec", "pulseaudio-utils"}};
    std::string missing;
    for (const auto &[program, package] : needed)
        if (!on_path(program))
            missing += std::string(missing.empty() ? "" : ", ") + program + " (" + package + ")";
    return missing;
}

class pulse_server {
  public:
    // dir: the test's own directory; the server lives in dir/pulse. Throws
    // when it does not come up, with what it logged.
    explicit pulse_server(const std::string &dir, pulse_kind kind = machine_pulse_kind())
        : kind_(kind), dir_(dir + "/pulse"), log_(dir_ + "/server.log") {
        std::filesystem::create_directories(dir_);
        if (kind_ == pulse_kind::pipewire) {
            start_pipewire();
        } else {
            start_pulseaudio();
        }
    }
    ~pulse_server() {
        stop_recording();
        stop();
    }
    pulse_server(const pulse_server &) = delete;
    pulse_server &operator=(const pulse_server &) = delete;

    // What a client of this server needs in its environment.
    std::vector<std::string> client_env() const {
        return {"PULSE_SERVER=unix:" + socket_, "PULSE_SINK=test", "XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_,
                "SDL_AUDIODRIVER=pulseaudio"};
    }

    // Runs pactl with args against this server; true when it succeeds.
    bool pactl(const std::vector<std::string> &args) const {
        std::vector<std::string> argv = {"pactl"};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = spawn_quiet(argv, tool_env(), log_);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Records the sink's monitor, 48 kHz mono 16-bit, into path until
    // stop_recording. Returns once the recorder is connected.
    void record(const std::string &path) {
        recorder_ = spawn_quiet({"sh", "-c",
                                 "exec parec -d test.monitor --rate=48000 --channels=1 --format=s16le --raw "
                                 "--latency-msec=20 > '" +
                                     path + "'"},
                                tool_env(), log_);
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!listed("source-outputs", "")) {
            if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error("parec did not connect");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void stop_recording() {
        if (recorder_ <= 0) return;
        kill(recorder_, SIGTERM);
        waitpid(recorder_, nullptr, 0);
        recorder_ = -1;
    }

    // The pulse server gone at once, as a crash would end it.
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Everything this server started, the pulse server first.
    void stop() {
        end(pid_);
        while (!helpers_.empty()) {
            end(helpers_.back());
            helpers_.pop_back();
        }
    }
    bool running() { return pid_ > 0 && !reaped(pid_); }

    std::string log() const {
        std::ifstream f(log_);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

  private:
    void start_pulseaudio() {
        socket_ = dir_ + "/native";
        pid_ = spawn_quiet(
            {"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "-L", "module-null-sink sink_name=test rate=48000", "-L",
             "module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
            base_env(), log_);
        // The protocol module is loaded after the sink: once the socket
        // takes connections the sink is there.
        wait_for_socket(socket_, pid_, "the PulseAudio server");
    }

    // The order WirePlumber needs: a bus, the graph, WirePlumber, then the
    // pulse layer, whose socket is where the pulse clients connect.
    void start_pipewire() {
        const std::string bus = dir_ + "/bus";
        bus_address_ = "unix:path=" + bus;
        helpers_.push_back(
            spawn_quiet({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_address_},
                        base_env(), log_));
        wait_for_socket(bus, helpers_.back(), "the private session bus");
        helpers_.push_back(spawn_quiet({"pipewire"}, base_env(), log_));
        wait_for_socket(dir_ + "/pipewire-0", helpers_.back(), "PipeWire");
        helpers_.push_back(spawn_quiet({"wireplumber"}, base_env(), log_));
        socket_ = dir_ + "/pulse/native";
        pid_ = spawn_quiet({"pipewire-pulse"}, base_env(), log_);
        wait_for_socket(socket_, pid_, "PipeWire's pulse layer");
        if (!pactl({"load-module", "module-null-sink", "sink_name=test", "rate=48000"}) ||
            !listed("sinks", "test")) {
            stop();
            throw std::runtime_error("PipeWire made no null sink:\n" + log());
        }
    }

    // pid: where the process's id is kept, so that one found gone is never
    // signalled again.
    void wait_for_socket(const std::string &socket, pid_t &pid, const std::string &what) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!socket_answers_connect(socket)) {
            if (std::chrono::steady_clock::now() > give_up || reaped(pid)) {
                stop();
                throw std::runtime_error(what + " did not come up:\n" + log());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::vector<std::string> base_env() const {
        const char *path = std::getenv("PATH");
        std::vector<std::string> env = {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + dir_,
                                        "XDG_RUNTIME_DIR=" + dir_, "LANG=C.UTF-8"};
        if (!bus_address_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
        return env;
    }
    std::vector<std::string> tool_env() const {
        std::vector<std::string> env = base_env();
        env.push_back("PULSE_SERVER=unix:" + socket_);
        return env;
    }

    // True when `pactl list short what` lists something (with name in it,
    // unless name is empty).
    bool listed(const std::string &what, const std::string &name) const {
        std::string listing = dir_ + "/listing.txt";
        unlink(listing.c_str());
        pid_t pid = spawn_quiet({"pactl", "list", "short", what}, tool_env(), listing);
        waitpid(pid, nullptr, 0);
        std::ifstream f(listing);
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return name.empty() ? !text.empty() : text.find("\t" + name + "\t") != std::string::npos;
    }

    bool reaped(pid_t &pid) {
        if (pid <= 0) return true;
        pid_t got = waitpid(pid, nullptr, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD)) {
            pid = -1;
            return true;
        }
        return false;
    }
    // SIGTERM, and SIGKILL after five seconds.
    void end(pid_t &pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 250 && !reaped(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    pulse_kind kind_;
    std::string dir_, socket_, log_, bus_address_;
    pid_t pid_ = -1, recorder_ = -1;
    std::vector<pid_t> helpers_;  // what the pulse server stands on, in the order started
};

// Starts a server for the running test into server. Where the programs are
// missing the test fails saying which; where a private PipeWire does not come
// up, which a desktop's setup may prevent, the test is skipped saying why.
// server stays empty in both cases.
inline void start_pulse_server(const std::string &dir, std::unique_ptr<pulse_server> &server) {
    const pulse_kind kind = machine_pulse_kind();
    const std::string missing = missing_pulse_programs(kind);
    if (!missing.empty()) {
        ADD_FAILURE() << "no sound server to test with: " << missing
                      << " not installed (tools/dev test installs what is needed)";
        return;
    }
    try {
        server = std::make_unique<pulse_server>(dir, kind);
    } catch (const std::runtime_error &e) {
        const std::string why = e.what();
        if (kind == pulse_kind::pipewire) {
            // One line: what did not come up and the last thing it logged.
            std::string last = why.substr(0, why.find_last_not_of('\n') + 1);
            last = last.substr(last.find_last_of('\n') + 1);
            GTEST_SKIP() << why.substr(0, why.find('\n')) << " " << last;
        }
        ADD_FAILURE() << why;
    }
}
