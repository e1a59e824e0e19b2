#include "Kestos/process/ProcessSnapshot.h"

#include "quorvan/testing/LogTestSupport.h"

#include "quorvan/system/ProcessList.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The parent-gone test runs this program twice more: an intermediate process
// that starts the checking child and exits, and the child, which records the
// intermediate as its parent, waits until it is gone and reports its answer.
// Both roles run during static initialisation and never reach the tests.
constexpr const char* kRoleVariable = "KESTOS_SNAPSHOT_TEST_ROLE";
constexpr int kReadyFd = 3;  // child -> intermediate: parent recorded
constexpr int kGoFd = 4;     // test -> child: intermediate reaped
constexpr int kResultFd = 5; // child -> test: '1' gone, '0' not
constexpr int kReadyReadFd = 6;
constexpr int kWaitMs = 10000;

// The child's report: its answer ('1' gone, '0' not) and the parent it
// recorded.
struct Report {
  char answer = 0;
  std::uint32_t parent = 0;
};

// Fills the object from the descriptor within the time limit; false on
// timeout or EOF.
template <typename T> bool ReadWhole(int fd, T& object) {
  auto* bytes = reinterpret_cast<char*>(&object);
  for (std::size_t got = 0; got < sizeof(T);) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, kWaitMs) != 1)
      return false;
    ssize_t n = ::read(fd, bytes + got, sizeof(T) - got);
    if (n <= 0)
      return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

char ReadByte(int fd) {
  char byte = 0;
  return ReadWhole(fd, byte) ? byte : 0;
}

template <typename T> void WriteWhole(int fd, const T& object) {
  while (::write(fd, &object, sizeof(T)) < 0 && errno == EINTR) {
  }
}

pid_t Spawn(const std::vector<std::string>& arguments, const char* path,
            const posix_spawn_file_actions_t* actions, char** environment) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, path, actions, nullptr, argv.data(), environment) != 0)
    return -1;
  return pid;
}

std::vector<char*> EnvironmentWith(std::string& entry) {
  std::vector<char*> environment;
  for (char** variable = environ; *variable; ++variable)
    if (std::strncmp(*variable, kRoleVariable, std::strlen(kRoleVariable)) != 0)
      environment.push_back(*variable);
  environment.push_back(entry.data());
  environment.push_back(nullptr);
  return environment;
}

[[noreturn]] void RunIntermediate() {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addclose(&actions, kReadyReadFd);
  std::string role = std::string(kRoleVariable) + "=child";
  std::vector<char*> environment = EnvironmentWith(role);
  pid_t child = Spawn({"child"}, "/proc/self/exe", &actions, environment.data());
  ::close(kReadyFd);
  ::close(kGoFd);
  ::close(kResultFd);
  if (child > 0)
    ReadByte(kReadyReadFd);
  ::_exit(child > 0 ? 0 : 1);
}

[[noreturn]] void RunChild() {
  Report report;
  report.parent = quorvan::system::StartupParentProcessId();
  WriteWhole(kReadyFd, 'r');
  ::close(kReadyFd);
  if (ReadByte(kGoFd) != 'g')
    ::_exit(1);
  report.answer = SIsParentProcessGone() ? '1' : '0';
  WriteWhole(kResultFd, report);
  ::_exit(0);
}

bool RunRoleIfAsked() {
  const char* role = std::getenv(kRoleVariable);
  if (!role)
    return false;
  if (std::strcmp(role, "intermediate") == 0)
    RunIntermediate();
  if (std::strcmp(role, "child") == 0)
    RunChild();
  return false;
}

[[maybe_unused]] const bool gRoleRun = RunRoleIfAsked();

// Both ends above the child's fixed descriptors, so that placing one end
// there never overwrites another end that is still to be placed.
struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    for (int end = 0; end < 2; ++end) {
      fds[end] = ::fcntl(ends[end], F_DUPFD_CLOEXEC, 10);
      ::close(ends[end]);
    }
  }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0)
        ::close(fd);
  }
  void CloseEnd(int end) {
    ::close(fds[end]);
    fds[end] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(ProcessSnapshotTest, OurParentRuns) {
  EXPECT_FALSE(SIsParentProcessGone());
}

TEST(ProcessSnapshotTest, AParentThatExitedIsGoneEvenThoughTheOrphanWasAdopted) {
  Pipe ready, go, result;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, ready.fds[1], kReadyFd);
  ::posix_spawn_file_actions_adddup2(&actions, go.fds[0], kGoFd);
  ::posix_spawn_file_actions_adddup2(&actions, result.fds[1], kResultFd);
  ::posix_spawn_file_actions_adddup2(&actions, ready.fds[0], kReadyReadFd);
  std::string role = std::string(kRoleVariable) + "=intermediate";
  std::vector<char*> environment = EnvironmentWith(role);
  pid_t intermediate = Spawn({"intermediate"}, "/proc/self/exe", &actions, environment.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ASSERT_GT(intermediate, 0);
  ready.CloseEnd(1);
  go.CloseEnd(0);
  result.CloseEnd(1);

  int status = 0;
  ASSERT_EQ(::waitpid(intermediate, &status, 0), intermediate);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  WriteWhole(go.fds[1], 'g');
  Report report;
  ASSERT_TRUE(ReadWhole(result.fds[0], report));
  EXPECT_EQ(report.parent, static_cast<std::uint32_t>(intermediate));
  EXPECT_EQ(report.answer, '1');
}

// A running copy of /bin/sleep; killed and reaped when the object dies.
class Sleeper {
public:
  Sleeper(const std::string& path, const std::string& argv0) {
    mPid = Spawn({argv0, "30"}, path.c_str(), nullptr, environ);
    EXPECT_GT(mPid, 0) << path;
  }
  ~Sleeper() {
    if (mPid > 0) {
      ::kill(mPid, SIGKILL);
      ::waitpid(mPid, nullptr, 0);
    }
  }
  std::uint32_t Id() const { return static_cast<std::uint32_t>(mPid); }

private:
  pid_t mPid = -1;
};

bool Lists(const std::optional<std::vector<std::uint32_t>>& ids, std::uint32_t id) {
  return ids && std::find(ids->begin(), ids->end(), id) != ids->end();
}

TEST(ProcessSnapshotTest, ProcessesAreFoundByTheirExecutablesNameInAnyCase) {
  logtest::TempDir dir;
  const std::string copy = dir.file("Quorvan Index.exe");
  std::filesystem::copy_file("/bin/sleep", copy);
  std::optional<Sleeper> indexer(std::in_place, copy, "sleep");
  Sleeper disguised("/bin/sleep", "Quorvan Index.exe");

  for (const char16_t* name : {u"Quorvan Index.exe", u"quorvan index.EXE"}) {
    auto ids = SGetProcessIdsByName(name);
    EXPECT_TRUE(Lists(ids, indexer->Id()));
    EXPECT_FALSE(Lists(ids, disguised.Id())); // the executable wins over argv[0]
  }
  EXPECT_TRUE(Lists(SGetProcessIdsByName(u"SLEEP"), disguised.Id()));
  EXPECT_FALSE(Lists(SGetProcessIdsByName(u"Quorvan Index"), indexer->Id()));

  const std::uint32_t id = indexer->Id();
  indexer.reset();
  auto after = SGetProcessIdsByName(u"Quorvan Index.exe");
  ASSERT_TRUE(after);
  EXPECT_FALSE(Lists(after, id));
}

} // namespace
