#include "commun/emplacement_tache.hpp"

#include <exception>
#include <thread>

namespace commun {

namespace {
std::atomic<TaskEndReport> end_report{nullptr};
}  // namespace

void set_task_end_report(TaskEndReport report) { end_report.store(report); }

namespace detail {

void run_detached(std::shared_ptr<TaskControl> control, std::move_only_function<TaskEnd()> body,
                  RepaintHandle repaint) {
  std::thread([control = std::move(control), body = std::move(body), repaint = std::move(repaint)]() mutable {
    TaskEnd end;
    try {
      end = body();
    } catch (const std::exception& e) {
      end = TaskEnd::failed(e.what());
    } catch (...) {
      end = TaskEnd::failed("exception inconnue");
    }
    if (TaskEndReport report = end_report.load()) report(control->name(), end, control->stop_reason());
    control->set_end(std::move(end));
    // The window learns of the end at its next frame, which may not come otherwise.
    repaint.request_repaint();
  }).detach();
}

}  // namespace detail

}  // namespace commun
