/*
 * Hashes and flushes a file being downloaded, each on a worker thread of its own. ParallelSha256
 * keeps a ring of 64 slots of 64 KiB: the caller takes a slot from free_slot(), fills it and hands
 * it to queue(), while the worker hashes every queued piece outside the lock and advances
 * hashed_count_. hex() waits for the worker to catch up, then finishes the digest. BackgroundFlush
 * is told the growing size through written(); its worker starts write-back and flushes at fixed
 * byte steps, and finish() joins it and returns the first failure. If a thread cannot be started,
 * ParallelSha256 hashes on the caller's thread and BackgroundFlush does nothing in the background.
 */
#include "maj/copie_parallele.hpp"

#include <openssl/evp.h>

#include "plateforme/plateforme.hpp"

namespace maj {

struct ParallelSha256::Digest {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
  // Records whether the context was created and initialised. Once false, update() stops feeding
  // data and hex() returns an empty string.
  bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;

  void update(const char* data, std::size_t size) {
    if (ok && size > 0) ok = EVP_DigestUpdate(context.get(), data, size) == 1;
  }
};

ParallelSha256::ParallelSha256()
    : digest_(std::make_unique<Digest>()), slots_(slot_size * slot_count), sizes_(slot_count) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread: queue() hashes on the caller's thread.
  }
}

ParallelSha256::~ParallelSha256() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

std::span<char> ParallelSha256::free_slot() {
  std::unique_lock lock(mutex_);
  // Blocks while all 64 slots hold unhashed pieces. The slot is queued_count_ mod 64: piece 64
  // reuses slot 0 once piece 0 is hashed.
  hashed_.wait(lock, [&] { return queued_count_ - hashed_count_ < slot_count; });
  return {slots_.data() + (queued_count_ % slot_count) * slot_size, slot_size};
}

void ParallelSha256::queue(std::size_t size) {
  if (!thread_.joinable()) {
    // Without a thread queued_count_ stays 0, so every piece goes through slot 0 and is hashed
    // before the next free_slot() call.
    digest_->update(slots_.data() + (queued_count_ % slot_count) * slot_size, size);
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    sizes_[queued_count_ % slot_count] = size;
    ++queued_count_;
    // The thread sleeps only with nothing queued; woken for every piece, it
    // would cost a switch per 64 KiB.
    wake = queued_count_ - hashed_count_ == wake_threshold;
  }
  if (wake) queued_.notify_one();
}

void ParallelSha256::hash_slot(std::uint64_t index) {
  const std::size_t slot = index % slot_count;
  digest_->update(slots_.data() + slot * slot_size, sizes_[slot]);
}

void ParallelSha256::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stopping_ || queued_count_ > hashed_count_; });
    // On stop, pieces still queued are left unhashed; hex() is the call that waits for them.
    if (stopping_) return;
    // Everything queued so far is hashed outside the lock: the caller only
    // writes into slots past these.
    const std::uint64_t first = hashed_count_;
    const std::uint64_t end = queued_count_;
    lock.unlock();
    for (std::uint64_t index = first; index < end; ++index) hash_slot(index);
    lock.lock();
    hashed_count_ = end;
    hashed_.notify_one();
  }
}

std::string ParallelSha256::hex() {
  // Wakes the worker for a tail of fewer than wake_threshold pieces, which queue() never
  // signalled.
  queued_.notify_one();
  {
    std::unique_lock lock(mutex_);
    hashed_.wait(lock, [&] { return hashed_count_ == queued_count_ || !thread_.joinable(); });
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // For SHA-256 size is 32, giving 64 hex digits.
  if (!digest_->ok || EVP_DigestFinal_ex(digest_->context.get(), digest, &size) != 1) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(digits[digest[i] >> 4]);
    out.push_back(digits[digest[i] & 0x0F]);
  }
  return out;
}

BackgroundFlush::BackgroundFlush(int file_descriptor, std::uint64_t size, std::uint64_t writeback_step,
                                 std::uint64_t flush_step)
    : file_descriptor_(file_descriptor),
      writeback_step_(writeback_step),
      flush_step_(flush_step),
      size_(size),
      started_(size),
      flushed_(size) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread: the final flush does all the work.
  }
}

BackgroundFlush::~BackgroundFlush() { (void)finish(); }

// With the default steps, write-back is due after 16 MiB of new bytes and a flush after 32 MiB,
// counted from the last time each was done.
bool BackgroundFlush::due() const { return size_ - started_ >= writeback_step_ || size_ - flushed_ >= flush_step_; }

void BackgroundFlush::written(std::uint64_t size) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    size_ = size;
    wake = due();
  }
  if (wake) changed_.notify_one();
}

std::error_code BackgroundFlush::finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  return failure_;
}

void BackgroundFlush::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || due(); });
    // A step due before the stop is still done, so that a failed flush is the
    // failure finish() gives.
    if (!due()) return;
    const std::uint64_t size = size_;
    const std::uint64_t from = started_;
    const bool flush = size - flushed_ >= flush_step_;
    lock.unlock();
    plateforme::start_writeback(file_descriptor_, from, size - from);
    const std::error_code error = flush ? plateforme::flush_to_disk(file_descriptor_) : std::error_code();
    lock.lock();
    started_ = size;
    if (flush) flushed_ = size;
    // Only the first error is kept, because finish() reports that one.
    if (error && !failure_) failure_ = error;
  }
}

}  // namespace maj
