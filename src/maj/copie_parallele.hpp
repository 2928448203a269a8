#pragma once
// Helpers of the archive download that take work off the copy loop's thread:
// the SHA-256 of the bytes and the flushes that make them durable. On two
// cores the loop then costs what a plain copy to a file costs.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace maj {

// SHA-256 of a stream of pieces, hashed on a thread of its own in the order
// they are queued. The caller fills the slot that `free_slot` gives (waiting
// while every slot is still queued), then queues it. Without a thread (none
// could be started) each piece is hashed when it is queued.
class ParallelSha256 {
 public:
  static constexpr std::size_t slot_size = 64 * 1024;
  static constexpr std::size_t slot_count = 64;
  static constexpr std::size_t wake_threshold = 8;

  ParallelSha256();
  ~ParallelSha256();
  ParallelSha256(const ParallelSha256&) = delete;
  ParallelSha256& operator=(const ParallelSha256&) = delete;

  std::span<char> free_slot();
  // The first `size` bytes of the slot last given by free_slot().
  void queue(std::size_t size);
  // Waits for every queued piece; lower-case hex, empty when OpenSSL failed.
  // Called once.
  std::string hex();

 private:
  struct Digest;
  void run();
  void hash_slot(std::uint64_t index);

  std::unique_ptr<Digest> digest_;
  std::vector<char> slots_;
  std::vector<std::size_t> sizes_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable hashed_;
  std::uint64_t queued_count_ = 0;  // guarded by mutex_, as are the two below
  std::uint64_t hashed_count_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// Pushes a file being appended to towards the disk while the appending goes
// on, from a thread of its own: write-back is started every `writeback_step`
// new bytes, and the file is flushed every `flush_step`. A flush at the end
// alone would wait for the whole file to reach the disk, and starting the
// write-back on the appending thread would cost it the file system's work.
class BackgroundFlush {
 public:
  static constexpr std::uint64_t default_writeback_step = 16 * 1024 * 1024;
  static constexpr std::uint64_t default_flush_step = 32 * 1024 * 1024;

  // `size` is the file's size when the appending starts.
  BackgroundFlush(int file_descriptor, std::uint64_t size, std::uint64_t writeback_step = default_writeback_step,
                  std::uint64_t flush_step = default_flush_step);
  ~BackgroundFlush();
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // The file's size now.
  void written(std::uint64_t size);
  // Stops the thread (a step already due is done first) and gives the first
  // failure of its flushes: the system reports a failed write-back to one
  // flush only, so the final flush alone could miss it.
  std::error_code finish();

 private:
  bool due() const;
  void run();

  int file_descriptor_;
  std::uint64_t writeback_step_;
  std::uint64_t flush_step_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t size_;  // guarded by mutex_, as are the four below
  std::uint64_t started_;
  std::uint64_t flushed_;
  bool stopping_ = false;
  std::error_code failure_;
  std::thread thread_;
};

}  // namespace maj
