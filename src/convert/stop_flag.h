// The stop flag shared by the UI thread (Start clears it, Stop sets it) and the
// worker, which tests it before each item, each file and throughout a conversion.
#pragma once

#include <atomic>

namespace velqo {

class StopFlag {
  public:
    void set() noexcept { flag_.store(true, std::memory_order_release); }
    void clear() noexcept { flag_.store(false, std::memory_order_release); }
    bool is_set() const noexcept { return flag_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> flag_{false};
};

}  // namespace velqo
