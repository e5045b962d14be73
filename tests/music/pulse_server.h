// A real PulseAudio server of a test's own: a user-level daemon (as root
// too) with its runtime directory and home in the test's scratch directory,
// one null sink at 48 kHz, no autospawn, no session bus, ended by its
// process id. And what a test does to it: record the sink's monitor, suspend
// the sink, kill the server.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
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

class pulse_server {
  public:
    // dir: the test's own directory; the server lives in dir/pulse.
    explicit pulse_server(const std::string &dir)
        : dir_(dir + "/pulse"), socket_(dir_ + "/native"), log_(dir_ + "/server.log") {
        std::filesystem::create_directories(dir_);
        pid_ = spawn_quiet(
            {"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "-L", "module-null-sink sink_name=test rate=48000", "-L",
             "module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
            base_env(), log_);
        // The protocol module is loaded after the sink: once the socket
        // takes connections the sink is there.
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!socket_answers_connect(socket_)) {
            if (std::chrono::steady_clock::now() > give_up || !running()) {
                stop();
                throw std::runtime_error("the PulseAudio server did not come up:\n" + log());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
        std::vector<std::string> env = base_env();
        env.push_back("PULSE_SERVER=unix:" + socket_);
        pid_t pid = spawn_quiet(argv, env, log_);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Records the sink's monitor, 48 kHz mono 16-bit, into path until
    // stop_recording. Returns once the recorder is connected.
    void record(const std::string &path) {
        std::vector<std::string> env = base_env();
        env.push_back("PULSE_SERVER=unix:" + socket_);
        recorder_ = spawn_quiet({"sh", "-c",
                                 "exec parec -d test.monitor --rate=48000 --channels=1 --format=s16le --raw "
                                 "--latency-msec=20 > '" +
                                     path + "'"},
                                env, log_);
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!has_source_output()) {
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

    // The server gone at once, as a crash would end it.
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 250 && !reaped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (pid_ > 0) kill_now();
    }
    bool running() { return pid_ > 0 && !reaped(); }

    std::string log() const {
        std::ifstream f(log_);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

  private:
    std::vector<std::string> base_env() const {
        const char *path = std::getenv("PATH");
        return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + dir_,
                "XDG_RUNTIME_DIR=" + dir_, "LANG=C.UTF-8"};
    }
    bool has_source_output() const {
        std::vector<std::string> env = base_env();
        env.push_back("PULSE_SERVER=unix:" + socket_);
        std::string listing = dir_ + "/outputs.txt";
        unlink(listing.c_str());
        pid_t pid = spawn_quiet({"pactl", "list", "short", "source-outputs"}, env, listing);
        waitpid(pid, nullptr, 0);
        std::ifstream f(listing);
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return !text.empty();
    }
    bool reaped() {
        if (pid_ <= 0) return true;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return false;
    }

    std::string dir_, socket_, log_;
    pid_t pid_ = -1, recorder_ = -1;
};
