#include "tests/linux_console/console_vm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

bool on_path(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
        size_t end = dirs.find(':', from);
        if (end == std::string::npos) end = dirs.size();
        if (access((dirs.substr(from, end - from) + "/" + program).c_str(), X_OK) == 0) return true;
        from = end + 1;
    }
    return false;
}

std::string shell_word(const std::string &text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; its standard output, and on failure the last line
// it wrote to standard error, which says why.
bool run(const std::string &command, std::string &out, std::string &why) {
    out.clear();
    std::string err_file =
        std::filesystem::temp_directory_path() / ("console-vm-" + std::to_string(getpid()));
    FILE *p = popen((command + " 2>" + shell_word(err_file)).c_str(), "r");
    if (!p) {
        why = "could not start: " + command;
        return false;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int status = pclose(p);
    std::ifstream in(err_file);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    unlink(err_file.c_str());
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (status == 0) return true;
    why = last.empty() ? command + " failed" : last;
    return false;
}

int connect_to(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

// Reads what fd has within timeout_ms into buffer; false when it closed.
bool read_some(int fd, std::string &buffer, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    char chunk[65536];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

const std::string cache_dir = VM_CACHE_DIR;
const std::string kvm_fails_mark = cache_dir + "/kvm-does-not-boot";

// What a US keyboard's keys type, by QEMU's key names.
const std::map<char, std::string> key_names = {
    {' ', "spc"},
    {'.', "dot"},
    {',', "comma"},
    {'-', "minus"},
    {'/', "slash"},
    {'\r', "ret"},
    {'\n', "ret"},
    {'\b', "backspace"},
    {'@', "shift-2"},
    {'!', "shift-1"},
    {'#', "shift-3"},
    {'_', "shift-minus"},
    {':', "shift-semicolon"},
    {';', "semicolon"},
    {'\'', "apostrophe"},
    {'=', "equal"},
};

}  // namespace

std::string from_hex(const std::string &hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

console_vm::console_vm(const console_vm_options &options) : dir_("console-vm"), options_(options) {
    if (!on_path("qemu-system-x86_64")) {
        skip_reason_ = "qemu-system-x86_64 is not installed (Debian's qemu-system-x86)";
        return;
    }
    std::string kernel, why, ignored;
    if (!run(std::string(VM_IMAGE_SCRIPT) + " kernel " + shell_word(cache_dir), kernel, why)) {
        skip_reason_ = "no kernel to boot: " + why;
        return;
    }
    const std::string initrd = dir_.file("initrd.cpio");
    if (!run(std::string(VM_IMAGE_SCRIPT) + " initramfs " + shell_word(initrd) + " " +
                 shell_word(VM_INIT_SCRIPT) + " " + shell_word(REQFORM_PATH) + " " +
                 shell_word(INFOVIEW_PATH),
             ignored, why)) {
        skip_reason_ = "no initramfs: " + why;
        return;
    }
    kernel_ = kernel;
    initrd_ = initrd;

    std::string accel = options_.accel;
    if (const char *forced = std::getenv("LINUX_CONSOLE_ACCEL")) accel = forced;
    if (accel.empty()) {
        const int kvm = open("/dev/kvm", O_RDWR | O_CLOEXEC);
        const bool usable = kvm >= 0 && access(kvm_fails_mark.c_str(), F_OK) != 0;
        if (kvm >= 0) close(kvm);
        // A KVM that opens may still not run this kernel (a nested host's
        // may hang it before its first word): it is given a boot's time,
        // and the machine is then started again without it.
        if (usable && boot("kvm", 20000)) return;
        if (usable) {
            std::ofstream(kvm_fails_mark) << "KVM opened but the kernel said nothing in 20 s\n";
            halt();
        }
        accel = "tcg";
    }
    if (!boot(accel, 120000) && skip_reason_.empty())
        skip_reason_ = "the machine (" + accel + ") did not say ready in time";
}

bool console_vm::boot(const std::string &accel, int ready_ms) {
    accel_ = accel;
    skip_reason_.clear();
    serial_.clear();
    pending_.clear();
    unread_.clear();
    const std::string serial = dir_.file("serial"), monitor = dir_.file("qmp"), log = dir_.file("qemu.log");
    unlink(serial.c_str());
    unlink(monitor.c_str());
    std::vector<std::string> argv = {
        "qemu-system-x86_64", "-accel", accel, "-m", "512", "-smp", "2", "-nodefaults", "-vga", "std",
        "-display", "none", "-no-reboot",
        // Held until the test listens on both sockets.
        "-S", "-kernel", kernel_, "-initrd", initrd_, "-append",
        "console=ttyS0 quiet loglevel=0 panic=-1 consoleblank=0 zk.run=" + options_.program +
            (options_.stdout_to_file ? " zk.out=file" : ""),
        "-chardev", "socket,id=zk,path=" + serial + ",server=on,wait=off", "-serial", "chardev:zk", "-qmp",
        "unix:" + monitor + ",server=on,wait=off"};
    if (accel == "kvm") argv.insert(argv.begin() + 1, {"-cpu", "host"});
    const pid_t parent = getpid();
    qemu_ = fork();
    if (qemu_ == 0) {
        // Never left running by a test that dies.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        setpgid(0, 0);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDONLY);
        dup2(out, 1);
        dup2(out, 2);
        dup2(null, 0);
        std::vector<char *> args;
        for (std::string &a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    auto qemu_gone = [&] {
        if (waitpid(qemu_, nullptr, WNOHANG) != qemu_) return false;
        qemu_ = -1;
        std::ifstream in(log);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty()) last = line;
        skip_reason_ = "QEMU (" + accel + ") ended at once: " + last;
        return true;
    };
    const auto give_up = clock_type::now() + std::chrono::seconds(20);
    while ((serial_fd_ = connect_to(serial)) < 0 || (qmp_fd_ = connect_to(monitor)) < 0) {
        if (qemu_gone()) return false;
        if (serial_fd_ >= 0) close(serial_fd_), serial_fd_ = -1;
        if (clock_type::now() > give_up) {
            skip_reason_ = "QEMU never opened its sockets";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    while (qmp_buffer_.find('\n') == std::string::npos)
        if (!read_some(qmp_fd_, qmp_buffer_, 5000) || clock_type::now() > give_up) {
            skip_reason_ = "QEMU's monitor never greeted";
            return false;
        }
    qmp_buffer_.clear();
    qmp(R"({"execute":"qmp_capabilities"})");
    const auto started = clock_type::now();
    qmp(R"({"execute":"cont"})");
    if (!wait_for("ready", ready_ms)) {
        qemu_gone();
        return false;
    }
    boot_seconds_ = std::chrono::duration<double>(clock_type::now() - started).count();
    skip_reason_.clear();
    return true;
}

console_vm::~console_vm() {
    halt();
}

void console_vm::halt() {
    if (qmp_fd_ >= 0) {
        const std::string quit = "{\"execute\":\"quit\"}\n";
        if (write(qmp_fd_, quit.data(), quit.size()) < 0) {
        }
    }
    if (qemu_ > 0) {
        bool ended = false;
        for (int i = 0; i < 250 && !ended; ++i) {
            ended = waitpid(qemu_, nullptr, WNOHANG) == qemu_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            kill(qemu_, SIGKILL);
            waitpid(qemu_, nullptr, 0);
        }
        qemu_ = -1;
    }
    if (qmp_fd_ >= 0) close(qmp_fd_), qmp_fd_ = -1;
    if (serial_fd_ >= 0) close(serial_fd_), serial_fd_ = -1;
    qmp_buffer_.clear();
}

bool console_vm::wait_for(const std::string &word, int timeout_ms, std::string *rest) {
    const std::string head = "zk " + word;
    const auto end = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        for (auto line = unread_.begin(); line != unread_.end(); ++line) {
            if (line->compare(0, head.size(), head) != 0) continue;
            if (line->size() > head.size() && (*line)[head.size()] != ' ') continue;
            if (rest) *rest = line->size() > head.size() ? line->substr(head.size() + 1) : "";
            unread_.erase(line);
            return true;
        }
        const auto now = clock_type::now();
        if (now >= end || serial_fd_ < 0) return false;
        const int left =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        if (!read_some(serial_fd_, pending_, std::min(left, 200))) return false;
        for (size_t cut; (cut = pending_.find('\n')) != std::string::npos;) {
            std::string line = pending_.substr(0, cut);
            pending_.erase(0, cut + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            serial_ += line.substr(0, 200) + (line.size() > 200 ? "...\n" : "\n");
            unread_.push_back(line);
        }
    }
}

void console_vm::tell(const std::string &command) {
    const std::string line = command + "\n";
    ASSERT_EQ(write(serial_fd_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

std::string console_vm::qmp(const std::string &json) {
    const std::string line = json + "\n";
    if (qmp_fd_ < 0 || write(qmp_fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ADD_FAILURE() << "QEMU's monitor is gone";
        return "";
    }
    const auto give_up = clock_type::now() + std::chrono::seconds(30);
    for (;;) {
        for (size_t cut; (cut = qmp_buffer_.find('\n')) != std::string::npos;) {
            std::string reply = qmp_buffer_.substr(0, cut);
            qmp_buffer_.erase(0, cut + 1);
            if (reply.find("\"event\"") == std::string::npos) return reply;
        }
        if (!read_some(qmp_fd_, qmp_buffer_, 1000) || clock_type::now() > give_up) {
            ADD_FAILURE() << "QEMU's monitor did not answer " << json;
            return "";
        }
    }
}

void console_vm::press(const std::string &key) {
    // Held 20 ms: long enough for the guest's keyboard driver, far from
    // its typematic delay.
    const std::string reply = qmp(
        R"({"execute":"human-monitor-command","arguments":{"command-line":"sendkey )" + key + R"( 20"}})");
    EXPECT_NE(reply.find("\"return\": \"\""), std::string::npos) << key << ": " << reply;
}

void console_vm::type(const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const size_t close = text.find('}', i);
        if (c == '{' && close != std::string::npos) {
            press(text.substr(i + 1, close - i - 1));
            i = close;
            continue;
        }
        auto named = key_names.find(c);
        if (named != key_names.end()) {
            press(named->second);
        } else if (c >= 'A' && c <= 'Z') {
            press(std::string("shift-") + static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            press(std::string(1, c));
        } else {
            ADD_FAILURE() << "no key types " << static_cast<int>(static_cast<unsigned char>(c));
        }
    }
}

screen_picture console_vm::screendump() {
    const std::string path = dir_.file("shot.ppm");
    unlink(path.c_str());
    const std::string reply = qmp(R"({"execute":"screendump","arguments":{"filename":")" + path + R"("}})");
    if (reply.find("\"return\"") == std::string::npos) throw std::runtime_error("screendump: " + reply);
    return screen_picture(path);
}

void console_vm::keep_shot(const screen_picture &picture, const std::string &name) const {
    const char *dir = std::getenv("LINUX_CONSOLE_SHOTS");
    if (!dir || !*dir) return;
    std::filesystem::create_directories(dir);
    picture.write_png(std::string(dir) + "/" + name + ".png");
}
