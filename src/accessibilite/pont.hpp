#pragma once
// The system's side of the screen reader: hands it the window's snapshot,
// speaks announcements, and brings its requests back to the window thread.
// One implementation per system, chosen by the build (linux/, windows/).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accessibilite/arbre.hpp"

namespace accessibilite {

struct BridgeEdges {
  std::string application_name = "Velmora Online";
  // Both thread-safe. `wake` wakes the window's loop without a frame (the
  // bridge's own work waits); `repaint` asks for a frame (a request came, or
  // a reader started or stopped listening).
  std::function<void()> wake;
  std::function<void()> repaint;
  // Where the window's top left corner is on the screen, in pixels.
  std::function<std::pair<int, int>()> window_origin;
  // The system's handle of the window (Windows: the HWND whose messages the
  // bridge answers), or nullptr.
  void* native_window = nullptr;
};

// Every call from the window thread.
class Bridge {
 public:
  virtual ~Bridge() = default;
  // An assistive client listens: the window builds its snapshot only then.
  virtual bool listening() const = 0;
  // The snapshot of the frame just drawn (while listening).
  virtual void publish(Snapshot snapshot) = 0;
  // A status message, spoken without moving the focus.
  virtual void announce(const std::string& text) = 0;
  // The requests that came since the last call, in order.
  virtual std::vector<Request> take_requests() = 0;

  // The system's own event loop, run by the window's: what is ready now;
  // then, before the window sleeps, watch for more (and call `wake`), and
  // stop watching once it wakes.
  virtual void run_ready() {}
  virtual void sleep_begins() {}
  virtual void sleep_ends() {}
};

// None when the system offers nothing to bridge to (no session bus, or no
// bridge written for it yet).
std::unique_ptr<Bridge> open_bridge(BridgeEdges edges);

}  // namespace accessibilite
