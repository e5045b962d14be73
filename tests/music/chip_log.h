// A stand-in OPL chip that keeps every register write the player makes, in
// order, each marked with the tick it came in and the thread it came from.
// It renders silence, or sleeps in each write to make a tick slow.
#pragma once

#include <adplug/opl.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "infoview/song_renderer.h"

struct chip_write {
    long tick;  // -1: outside any tick (set-up, reset, silencing)
    int reg, val;
    bool from_main;
    bool operator==(const chip_write &o) const { return reg == o.reg && val == o.val; }
};

class chip_log : public Copl {
  public:
    // ticks_of: the renderer whose ticks the writes are marked with (optional).
    explicit chip_log(const song_renderer *ticks_of = nullptr) : ticks_of_(ticks_of) {}

    void write(int reg, int val) override {
        bool main = std::this_thread::get_id() == main_thread_;
        if (!main) in_write = true;
        long tick = ticks_of_ && ticks_of_->attached ? static_cast<long>(ticks_of_->ticks) : -1;
        {
            std::lock_guard<std::mutex> hold(lock_);
            writes_.push_back({tick, reg, val, main});
        }
        if (!main && slow_write.count() > 0) std::this_thread::sleep_for(slow_write);
        if (!main) in_write = false;
    }
    void init() override {
        std::lock_guard<std::mutex> hold(lock_);
        ++resets_;
        writes_.push_back({-1, -1, -1, std::this_thread::get_id() == main_thread_});  // a reset in the log
    }
    void update(short *buf, int samples) override {
        for (int i = 0; i < samples; ++i) buf[i] = 0;
    }

    std::vector<chip_write> writes() const {
        std::lock_guard<std::mutex> hold(lock_);
        return writes_;
    }
    // The writes that tick made, in order.
    std::vector<chip_write> tick_writes(long tick) const {
        std::vector<chip_write> out;
        for (const chip_write &w : writes())
            if (w.tick == tick) out.push_back(w);
        return out;
    }
    int resets() const {
        std::lock_guard<std::mutex> hold(lock_);
        return resets_;
    }

    std::chrono::milliseconds slow_write{0};  // sleep per write on the audio thread
    std::atomic<bool> in_write{false};        // a write on the audio thread is under way

  private:
    const song_renderer *ticks_of_;
    std::thread::id main_thread_ = std::this_thread::get_id();
    mutable std::mutex lock_;
    std::vector<chip_write> writes_;
    int resets_ = 0;
};
