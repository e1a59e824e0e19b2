/*
 * Tests the conversions between Boost.Filesystem's status and error types and this library's own.
 * Each of the ten file types maps both ways with its permission bits, while reparse points and raw
 * values Boost or this library don't pair become unknown. Error codes keep their value: Boost's
 * system and generic categories map to the standard ones, and any other category is wrapped in an
 * adapter that keeps its name's messages and is made once per category.
 */
#include "quorvan/filesystem/BoostInterop.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace fs = quorvan::filesystem;
namespace bfs = boost::filesystem;
using fs::file_type;

namespace {

TEST(BoostInteropTest, FileTypesMapBothWays) {
  // The same permission bits go through each type, so only the type varies.
  const std::pair<bfs::file_type, file_type> pairs[] = {
      {bfs::status_error, file_type::none},        {bfs::file_not_found, file_type::not_found},
      {bfs::regular_file, file_type::regular},     {bfs::directory_file, file_type::directory},
      {bfs::symlink_file, file_type::symlink},     {bfs::block_file, file_type::block},
      {bfs::character_file, file_type::character}, {bfs::fifo_file, file_type::fifo},
      {bfs::socket_file, file_type::socket},       {bfs::type_unknown, file_type::unknown},
  };
  for (auto [boostType, ours] : pairs) {
    bfs::file_status boostStatus(boostType, bfs::owner_read | bfs::group_exe);
    fs::file_status status = fs::from_boost_file_status(boostStatus);
    EXPECT_EQ(status.type, ours) << boostType;
    // owner_read is 0400 and group_exe is 010 in octal, so 0410 shows the bits pass unchanged.
    EXPECT_EQ(status.permissions, 0410u);
    bfs::file_status back = fs::to_boost_file_status(status);
    EXPECT_EQ(back.type(), boostType);
    EXPECT_EQ(back.permissions(), bfs::owner_read | bfs::group_exe);
  }
}

TEST(BoostInteropTest, ReparsePointsAndStrangeTypesBecomeUnknown) {
  EXPECT_EQ(fs::from_boost_file_status(bfs::file_status(bfs::reparse_file)).type,
            file_type::unknown);
  EXPECT_EQ(fs::from_boost_file_status(bfs::file_status(static_cast<bfs::file_type>(15))).type,
            file_type::unknown);
  // Each cast value comes out as Boost's type_unknown.
  for (int value : {-2, 9, 100})
    EXPECT_EQ(fs::to_boost_file_status({static_cast<file_type>(value), 0}).type(),
              bfs::type_unknown)
        << value;
  EXPECT_EQ(fs::to_boost_file_status({}).permissions(), bfs::perms_not_known);
}

// A category that is neither Boost's system nor its generic one.
class TestCategory : public boost::system::error_category {
public:
  const char* name() const noexcept override { return "test"; }
  std::string message(int value) const override { return "test message " + std::to_string(value); }
};

TEST(BoostInteropTest, ErrorCodesKeepTheirValue) {
  // A default Boost code, with value 0, comes out in the system category.
  std::error_code clear = fs::from_boost_error_code({});
  EXPECT_EQ(clear.value(), 0);
  EXPECT_EQ(clear.category(), std::system_category());

  std::error_code system = fs::from_boost_error_code(
      boost::system::error_code(EACCES, boost::system::system_category()));
  EXPECT_EQ(system, std::error_code(EACCES, std::system_category()));

  std::error_code generic = fs::from_boost_error_code(
      boost::system::error_code(ENOENT, boost::system::generic_category()));
  EXPECT_EQ(generic, std::errc::no_such_file_or_directory);
  EXPECT_EQ(generic.category(), std::generic_category());

  // Static, because an error_code refers to its category object, and the codes compared below must
  // not outlive it.
  static const TestCategory category;
  std::error_code other = fs::from_boost_error_code(boost::system::error_code(7, category));
  EXPECT_EQ(other.value(), 7);
  EXPECT_NE(other.category(), std::system_category());
  EXPECT_NE(other.category(), std::generic_category());
  EXPECT_EQ(other.message(), "test message 7");
  // The adapter is made once per Boost category.
  EXPECT_EQ(&fs::from_boost_error_code(boost::system::error_code(8, category)).category(),
            &other.category());
}

} // namespace
