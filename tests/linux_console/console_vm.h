// A small virtual machine showing the Linux console in VGA text mode, with
// the shipped programs in its initramfs: QEMU started by the test, a Debian
// kernel, busybox and tests/linux_console/init.sh as /init. The test types
// on the machine's keyboard, reads its screen through the card's
// screendump, and hears from the init script over the serial port.
#pragma once

#include <string>
#include <vector>

#include "tests/linux_console/screen_picture.h"
#include "tests/support/scratch_dir.h"

struct console_vm_options {
    std::string program;          // a file in /bin of the machine, run on tty1
    bool stdout_to_file = false;  // its standard output to a file, not tty1
    // "kvm", "tcg", or empty: KVM where /dev/kvm opens, unless this build
    // tree found it not to boot the kernel, else TCG. LINUX_CONSOLE_ACCEL
    // overrides it.
    std::string accel;
};

class console_vm {
  public:
    // Boots the machine; until it says "ready" the test is skipped, with
    // skip_reason() saying why (no QEMU, no kernel, no boot in time).
    explicit console_vm(const console_vm_options &options);
    ~console_vm();
    console_vm(const console_vm &) = delete;
    console_vm &operator=(const console_vm &) = delete;

    bool booted() const { return skip_reason_.empty(); }
    const std::string &skip_reason() const { return skip_reason_; }
    const std::string &accel() const { return accel_; }
    double boot_seconds() const { return boot_seconds_; }  // from the start to "ready"

    // The rest of the first serial line from the init script that starts
    // with "zk " + word (and a space, when more follows), waiting up to
    // timeout_ms; each line is given once.
    bool wait_for(const std::string &word, int timeout_ms, std::string *rest = nullptr);
    void tell(const std::string &command);  // a line to the init script

    // Keys by QEMU's names ("ret", "ctrl-c", "shift-x"), one at a time.
    void press(const std::string &key);
    // Text as a US keyboard types it: letters, digits, space and the
    // common punctuation; '\r' is Enter, '\b' Backspace, and a key name
    // in braces ("{left}") stands for that key.
    void type(const std::string &text);

    screen_picture screendump();
    // Keeps the last screendump as NAME.png in LINUX_CONSOLE_SHOTS, if set.
    void keep_shot(const screen_picture &picture, const std::string &name) const;

    const std::string &log() const { return serial_; }

  private:
    std::string qmp(const std::string &json);
    bool boot(const std::string &accel, int ready_ms);
    void halt();

    scratch_dir dir_;
    console_vm_options options_;
    std::string skip_reason_, accel_, serial_, pending_, kernel_, initrd_;
    std::vector<std::string> unread_;  // serial lines not yet waited for
    double boot_seconds_ = 0;
    int qemu_ = -1;
    int serial_fd_ = -1, qmp_fd_ = -1;
    std::string qmp_buffer_;
};

// Bytes from the init script's hex.
std::string from_hex(const std::string &hex);
