#include "commun/emplacement_tache.hpp"

#include <atomic>
#include <exception>
#include <thread>

namespace commun {

namespace {
std::atomic<TaskFailureReport> failure_report{nullptr};

void report(const char* what) {
  if (TaskFailureReport to = failure_report.load()) to(what);
}
}  // namespace

void set_task_failure_report(TaskFailureReport report) { failure_report.store(report); }

void start_detached(std::move_only_function<void()> body) {
  std::thread([body = std::move(body)]() mutable {
    try {
      body();
    } catch (const std::exception& e) {
      report(e.what());
    } catch (...) {
      report(nullptr);
    }
  }).detach();
}

}  // namespace commun
