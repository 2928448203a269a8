// File errors as the Linux platform reports them (errno values, /dev/full);
// the Windows codes are checked by tests_plateforme_windows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "maj/erreurs.hpp"
#include "maj/versions.hpp"

using namespace maj;

namespace {
std::error_code err(int code) { return {code, std::generic_category()}; }
}  // namespace

TEST(FileErrorToUpdateError, Kinds) {
  struct Case {
    int code;
    UpdateErrorKind kind;
  } cases[] = {{EACCES, UpdateErrorKind::locked_file}, {EBUSY, UpdateErrorKind::locked_file},
               {ETXTBSY, UpdateErrorKind::locked_file}, {ENOSPC, UpdateErrorKind::disk_full},
               {EDQUOT, UpdateErrorKind::disk_full},    {ENOENT, UpdateErrorKind::cannot_write},
               {EXDEV, UpdateErrorKind::cannot_write},  {EIO, UpdateErrorKind::cannot_write}};
  for (const auto& c : cases) {
    UpdateError e = file_error_to_update_error("/jeu/tmp", err(c.code));
    EXPECT_EQ(e.kind, c.kind) << c.code;
    EXPECT_EQ(e.detail, "/jeu/tmp : " + err(c.code).message());
  }
}

TEST(FileErrorToUpdateError, AfterTheRetryRule) {
  // Locked: five attempts, then locked_file.
  int calls = 0;
  auto locked = with_file_retries([&] { return ++calls, err(EBUSY); }, [](std::chrono::milliseconds) {});
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(file_error_to_update_error("écriture", locked).kind, UpdateErrorKind::locked_file);

  // A real full disk: one attempt, disk_full.
  calls = 0;
  auto full = with_file_retries(
      [&]() -> std::error_code {
        ++calls;
        std::FILE* f = std::fopen("/dev/full", "wb");
        if (!f) return err(errno);
        std::setvbuf(f, nullptr, _IONBF, 0);
        errno = 0;
        std::error_code result = std::fwrite("x", 1, 1, f) == 1 ? std::error_code() : err(errno);
        std::fclose(f);
        return result;
      },
      [](std::chrono::milliseconds) {});
  if (calls == 1 && full == err(EACCES)) GTEST_SKIP() << "/dev/full absent";
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(file_error_to_update_error("/dev/full", full).kind, UpdateErrorKind::disk_full);

  calls = 0;
  auto missing = with_file_retries(
      [&]() -> std::error_code {
        ++calls;
        std::error_code e;
        std::filesystem::rename("/nulle/part/a", "/nulle/part/b", e);
        return e;
      },
      [](std::chrono::milliseconds) {});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(file_error_to_update_error("renommage", missing).kind, UpdateErrorKind::cannot_write);
}
