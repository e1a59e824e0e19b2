#include "quorvan/filesystem/FilesystemError.h"

#include <gtest/gtest.h>

namespace fs = quorvan::filesystem;

namespace {

TEST(FilesystemErrorTest, CarriesPathCodeAndJoinedText) {
  std::error_code code(5, std::system_category());
  fs::filesystem_error error("status() failed", fs::path(u"C:\\x"), code);
  EXPECT_EQ(error.path1().native(), u"C:\\x");
  EXPECT_TRUE(error.path2().empty());
  EXPECT_EQ(error.code(), code);
  // The text shows the path as the disk is asked for it, escaped.
  EXPECT_EQ(std::string(error.what()), "status() failed: C:/x: " + code.message());

  fs::filesystem_error copy = error;
  EXPECT_EQ(copy.path1().native(), u"C:\\x");
  EXPECT_STREQ(copy.what(), error.what());

  // A name holding a line break or a bidirectional control neither breaks
  // the text nor shows as another name.
  const fs::filesystem_error odd("status() failed", fs::path(u"/a\n\u202eb"), code);
  EXPECT_EQ(std::string(odd.what()), "status() failed: /a\\x0a\\xe2\\x80\\xaeb: " + code.message());
}

TEST(FilesystemErrorTest, IsCaughtAsEveryBase) {
  const fs::path where(u"/M\u00FCsik");
  auto raise = [&] {
    throw fs::filesystem_error("file_size() failed", where,
                               std::make_error_code(std::errc::is_a_directory));
  };
  EXPECT_THROW(raise(), std::system_error);
  EXPECT_THROW(raise(), std::runtime_error);
  try {
    raise();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "file_size() failed: /M\xC3\xBCsik: " +
                                         std::make_error_code(std::errc::is_a_directory).message());
  }
}

} // namespace
