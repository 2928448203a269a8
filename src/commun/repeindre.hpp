#pragma once
// What a background task holds to ask the window for a repaint after a send.
// The window shell supplies it; tests pass a counter or nothing.
#include <chrono>
#include <functional>
#include <utility>

namespace commun {

class RepaintHandle {
 public:
  using Request = std::function<void(std::chrono::milliseconds)>;

  RepaintHandle() = default;
  explicit RepaintHandle(Request request) : request_(std::move(request)) {}

  // Thread-safe as long as the supplied request is (the window's is).
  void request_repaint() const { request_repaint_after(std::chrono::milliseconds(0)); }
  void request_repaint_after(std::chrono::milliseconds delay) const {
    if (request_) request_(delay);
  }

 private:
  Request request_;
};

}  // namespace commun
