#pragma once

#include <memory>
#include <utility>

namespace zq_async {

// Something that can be told that a suspended body may make progress again.
// Implemented by the future that drives a body; wake() may be called from any
// thread, any number of times, also after the future is gone.
class WakeTarget {
 public:
  virtual ~WakeTarget() = default;
  virtual void wake() noexcept = 0;
};

// A copyable reference to a WakeTarget. Leaf awaitables keep one while the
// body waits and call wake() once the awaited thing happened, from whatever
// thread made that happen. A Waker keeps its target alive, so waking a
// future that was freed in the meantime is harmless. An empty Waker ignores
// wake().
class Waker {
 public:
  Waker() = default;
  explicit Waker(std::shared_ptr<WakeTarget> target) : target_(std::move(target)) {}

  void wake() const noexcept {
    if (target_) target_->wake();
  }

 private:
  std::shared_ptr<WakeTarget> target_;
};

}  // namespace zq_async
