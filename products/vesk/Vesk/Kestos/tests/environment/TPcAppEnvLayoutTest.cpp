// The installation and development layouts as the environment sees them from
// where its executable lies. The executable's place cannot be faked inside
// one process, so each layout runs this test program again from a copy
// placed in a made-up installation or checkout; the copy runs only the child
// test below, which checks the layout named in its environment.
#include "environment/TPcAppEnv.h"

#include "quorvan/testing/LogTestSupport.h"

#include "Kestos/environment/AppPaths.h"
#include "Kestos/object/TRefPtr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace fs = quorvan::filesystem;
namespace stdfs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr const char* kLayoutVariable = "PCAPPENV_TEST_LAYOUT";
constexpr const char* kRootVariable = "PCAPPENV_TEST_ROOT";

struct LayoutCase {
  const char* layout;
  const char* executable;           // below the root
  std::vector<const char*> folders; // made below the root
};

const LayoutCase kLayouts[] = {
    {"installation", "Vesk/Program/halvex", {"Vesk/Resources", "Vesk/Docs", "Vesk/Legal"}},
    {"extension", "Vesk/Program/Extensions/Tool/halvex", {"Vesk/Resources"}},
    {"lowercase-extension", "Vesk/Program/extensions/Tool/halvex", {"Vesk/Resources"}},
    {"resources-without-program", "Vesk/Bin/halvex", {"Vesk/Resources"}},
    {"checkout",
     "checkout/out/bin/halvex",
     {"checkout/build_system_extensions", "checkout/products",
      "checkout/modules/python/third_party/cpython/Lib"}},
};

TRefPtr<TPcAppEnv> MakeEnv() {
  TRefPtr<TPcAppEnv> env(new TPcAppEnv);
  env->Init(SMakeNullPcSystemPathProvider(), SMakeHostAppInfo());
  return env;
}

fs::path Under(const std::string& root, const char* name) {
  return fs::path(root + "/" + name);
}

// Runs executable with only the child test; its output goes to log.
int RunChild(const std::string& executable, const std::string& log) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string filter = "--gtest_filter=TPcAppEnvLayoutChild.*";
  std::vector<char*> argv{const_cast<char*>(executable.c_str()), filter.data(), nullptr};
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// A copy of this program, hard-linked where the file system allows.
void PlaceExecutable(const std::string& target) {
  stdfs::create_directories(stdfs::path(target).parent_path());
  std::error_code linkError;
  stdfs::create_hard_link(SExecutablePath().string(), target, linkError);
  if (linkError)
    stdfs::copy_file(SExecutablePath().string(), target);
}

// Places a copy of this program at executable (below root), runs its child
// test for the layout and expects it to pass.
void ExpectChildPasses(const char* layout, const std::string& root, const std::string& executable) {
  PlaceExecutable(executable);
  logtest::ScopedVariable layoutVariable(kLayoutVariable, layout);
  logtest::ScopedVariable rootVariable(kRootVariable, root.c_str());
  const std::string log = root + "/child.txt";
  EXPECT_EQ(RunChild(executable, log), 0) << logtest::readFile(log);
  EXPECT_THAT(logtest::readFile(log), testing::HasSubstr("[  PASSED  ] 1 test"));
}

TEST(TPcAppEnvLayoutTest, EachLayoutIsSeenFromACopiedExecutable) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.layout);
    logtest::TempDir root;
    const std::string rootText = stdfs::path(root.file("x")).parent_path().string();
    for (const char* folder : c.folders)
      stdfs::create_directories(root.file(folder));
    ExpectChildPasses(c.layout, rootText, root.file(c.executable));
  }
}

// The checkout this program was built from, seen from a copy of the program
// in a tree whose entries link to the checkout's: a program finds its tree
// only above itself, and the build folder may lie outside the checkout.
TEST(TPcAppEnvLayoutTest, CheckoutIsTheDevelopmentLayout) {
  logtest::TempDir tree;
  const std::string root = stdfs::canonical(stdfs::path(tree.file("x")).parent_path()).string();
  for (const stdfs::directory_entry& entry : stdfs::directory_iterator(HALVEX_SOURCE_ROOT))
    stdfs::create_symlink(entry.path(), root + "/" + entry.path().filename().string());
  ExpectChildPasses("this-checkout", root, root + "/copied-build/bin/Kestos_tests");
}

void CheckInstallation(const TPcAppEnv& env, const std::string& root) {
  const fs::path resources = Under(root, "Vesk/Resources");
  EXPECT_FALSE(env.IsDevelopmentLayout());
  EXPECT_TRUE(env.DevelopmentRoot().empty());
  EXPECT_EQ(env.ResourcesFolder(), resources);
  EXPECT_EQ(env.ProgramFolder(), Under(root, "Vesk/Program"));
  EXPECT_EQ(env.DocsFolder(), Under(root, "Vesk/Docs"));
  EXPECT_EQ(env.LegalFolder(), Under(root, "Vesk/Legal"));
  EXPECT_THAT(env.CoreResourceFolders(), ElementsAre(resources / fs::path("Builtin")));
  EXPECT_TRUE(env.Python2LibFolder().empty());
  stdfs::create_directories(root + "/Vesk/Resources/Python2/lib");
  EXPECT_EQ(env.Python2LibFolder(), resources / fs::path("Python2/lib"));
  // Answered once for the whole process.
  stdfs::remove_all(resources.string());
  EXPECT_EQ(env.ResourcesFolder(), resources);
}

void CheckCheckout(const TPcAppEnv& env, const std::string& root) {
  const fs::path checkout = Under(root, "checkout");
  EXPECT_TRUE(env.IsDevelopmentLayout());
  EXPECT_EQ(env.DevelopmentRoot(), checkout);
  EXPECT_EQ(env.ResourcesFolder(), checkout / fs::path("products/vesk/Vesk/AppVesk/Resources"));
  EXPECT_EQ(env.ProgramFolder(), SExecutableFolder());
  EXPECT_EQ(env.LegalFolder(), checkout / fs::path("products/vesk/installation/Shared/Legal"));
  EXPECT_TRUE(env.DocsFolder().empty());
  EXPECT_EQ(env.Python2LibFolder(), checkout / fs::path("modules/python/third_party/cpython/Lib"));
  EXPECT_TRUE(env.Python3LibFolder().empty());
}

// This program lies in a tree that links to the checkout it was built from.
void CheckThisCheckout(const TPcAppEnv& env, const std::string& rootText) {
  const fs::path root(rootText);
  ASSERT_TRUE(env.IsDevelopmentLayout());
  EXPECT_EQ(env.DevelopmentRoot(), root);
  EXPECT_TRUE(fs::is_sub_path(SExecutablePath(), root));
  EXPECT_TRUE(stdfs::is_directory(rootText + "/build_system_extensions"));
  EXPECT_EQ(env.ResourcesFolder(), root / fs::path("products/vesk/Vesk/AppVesk/Resources"));
  EXPECT_EQ(env.ProgramFolder(), SExecutableFolder());
  EXPECT_EQ(env.LegalFolder(), root / fs::path("products/vesk/installation/Shared/Legal"));
}

TEST(TPcAppEnvLayoutChild, Check) {
  const char* layout = std::getenv(kLayoutVariable);
  const char* root = std::getenv(kRootVariable);
  if (!layout || !root)
    GTEST_SKIP() << "runs only in a copy placed by EachLayoutIsSeenFromACopiedExecutable";
  TRefPtr<TPcAppEnv> env = MakeEnv();
  const std::string kind = layout;
  if (kind == "installation") {
    CheckInstallation(*env, root);
  } else if (kind == "extension") {
    EXPECT_EQ(env->ProgramFolder(), Under(root, "Vesk/Program"));
    EXPECT_EQ(env->ResourcesFolder(), Under(root, "Vesk/Resources"));
  } else if (kind == "lowercase-extension") {
    EXPECT_EQ(env->ProgramFolder(), Under(root, "Vesk/Program/extensions/Tool"));
  } else if (kind == "resources-without-program") {
    EXPECT_FALSE(env->IsDevelopmentLayout());
    EXPECT_TRUE(env->ResourcesFolder().empty());
    EXPECT_TRUE(env->LegalFolder().empty());
    EXPECT_TRUE(env->Python2LibFolder().empty());
    EXPECT_THAT(env->CoreResourceFolders(), IsEmpty());
  } else if (kind == "checkout") {
    CheckCheckout(*env, root);
  } else if (kind == "this-checkout") {
    CheckThisCheckout(*env, root);
  } else {
    FAIL() << "unknown layout " << kind;
  }
}

} // namespace
