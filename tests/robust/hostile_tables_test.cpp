// Table files that no measurement gives, against the plug-in as the host
// loads it: broken layouts must fail the load (and a later call must try it
// again), and files of the right size with impossible numbers must never make
// a call crash, hang or succeed with a direction that is not a finite unit
// vector on the normal's side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tables/ScatterTable.h"
#include "tables/TableNumber.h"
#include "tests/robust/HostileTableSets.h"
#include "tests/support/DataBlock.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"

namespace tqln::test {
namespace {

namespace fs = std::filesystem;

constexpr double kUnitTolerance = 1e-9;
constexpr double kAngleToleranceDeg = 1e-6;
constexpr double kNoBound = std::numeric_limits<double>::infinity();

double AngleDeg(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  return std::acos(std::fmax(-1.0, std::fmin(1.0, dot))) * 180.0 / M_PI;
}

// A spread of calls across the grid: incidences up to 24.9 degrees at several
// azimuths, several seeds, onto a surface whose normal is `nz` along z.
std::vector<DataBlock> Probes(const std::string& root, double nz) {
  std::vector<DataBlock> probes;
  for (const double theta : {0.0, 3.0, 7.5, 12.0, 19.0, 22.0, 24.9})
    for (const double phi : {0.0, 37.0, 95.0, 200.0, 300.0})
      for (const double seed : {1.0, 12345.0, 4294967295.0}) {
        DataBlock block(root);
        block.Incidence(theta, phi).Normal(0, 0, nz).Seed(seed);
        probes.push_back(block);
      }
  return probes;
}

struct ProbeResults {
  int succeeded = 0;
  int failed = 0;
  double largestAngleDeg = 0;  // between the incoming and the scattered ray
};

// Runs every probe, checking what holds for any table contents.
ProbeResults RunProbes(const PluginLibrary& plugin, const std::string& root, double nz, const std::string& what) {
  ProbeResults results;
  for (DataBlock block : Probes(root, nz)) {
    const auto incoming = block.Direction();
    const int result = plugin.Scatter(block.data());
    EXPECT_TRUE(result == 0 || result == -1) << what << ": result " << result;
    const auto out = block.Direction();
    if (result == -1) {
      ++results.failed;
      EXPECT_EQ(out, incoming) << what << ": -1 with the ray changed";
      continue;
    }
    ++results.succeeded;
    EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2])) << what;
    EXPECT_NEAR(std::hypot(out[0], out[1], out[2]), 1.0, kUnitTolerance) << what;
    EXPECT_GE(out[2] * nz, 0.0) << what << ": scattered behind the surface";
    results.largestAngleDeg = std::fmax(results.largestAngleDeg, AngleDeg(incoming, out));
  }
  return results;
}

// A call that succeeds on the well-formed set.
int GoodCall(const PluginLibrary& plugin, const std::string& root) {
  DataBlock block(root);
  block.Incidence(7.5, 37).Seed(99);
  return plugin.Scatter(block.data());
}

void Repair(const fs::path& root, int number) {
  fs::remove_all(TablePathFor(root, number));
  WriteTableFile(TablePathFor(root, number), WellFormedTable(number));
}

TEST(HostileTableLayout, EachBrokenFileInTurnFailsTheLoadAndTheNextCallRetries) {
  TempDir dir;
  const fs::path root = dir.path() / "tables";
  WriteWellFormedSet(root);
  for (const BreakageCase& c : AllBreakages()) {
    if (c.loads || c.breakage == Breakage::kTableDirIsFile || c.breakage == Breakage::kRootIsFile) continue;
    for (int position = 0; position < kTableCount; ++position) {
      const int number = TableNumberAt(position);
      SCOPED_TRACE(std::string(c.name) + ", table " + std::to_string(number));
      Break(root, c.breakage, number);
      PluginLibrary plugin;
      // Every call fails while the file is broken; one probe of the spread
      // per table keeps the 140 cases quick.
      DataBlock probe = Probes(root.string(), 1.0)[static_cast<std::size_t>(position) * 3];
      const auto incoming = probe.Direction();
      EXPECT_EQ(plugin.Scatter(probe.data()), -1);
      EXPECT_EQ(probe.Direction(), incoming);
      EXPECT_EQ(GoodCall(plugin, root.string()), -1);
      Repair(root, number);
      EXPECT_EQ(GoodCall(plugin, root.string()), 0) << "the load is not tried again";
    }
  }
}

TEST(HostileTableLayout, DirectoriesThatAreFilesFailTheLoad) {
  for (const Breakage breakage : {Breakage::kTableDirIsFile, Breakage::kRootIsFile}) {
    TempDir dir;
    const fs::path root = dir.path() / "tables";
    WriteBrokenSet(root, breakage, kFirstTableNumber);
    PluginLibrary plugin;
    const ProbeResults results = RunProbes(plugin, root.string(), 1.0, "directory a file");
    EXPECT_EQ(results.succeeded, 0);
    fs::remove_all(root);
    WriteWellFormedSet(root);
    EXPECT_EQ(GoodCall(plugin, root.string()), 0);
  }
}

TEST(HostileTableLayout, MuchLongerFilesLoadAsIfTheyEndedAfterTheTable) {
  TempDir dir;
  const fs::path good = dir.path() / "good", longer = dir.path() / "longer";
  WriteWellFormedSet(good);
  WriteWellFormedSet(longer);
  for (int position = 0; position < kTableCount; ++position) Break(longer, Breakage::kMuchLonger, TableNumberAt(position));
  PluginLibrary fromGood, fromLonger;
  std::vector<DataBlock> a = Probes(good.string(), 1.0), b = Probes(longer.string(), 1.0);
  int succeeded = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int result = fromGood.Scatter(a[i].data());
    EXPECT_EQ(fromLonger.Scatter(b[i].data()), result);
    EXPECT_EQ(a[i].Direction(), b[i].Direction());
    succeeded += result == 0;
  }
  EXPECT_GT(succeeded, 0);
}

// The account the unreadable-file case runs its probe as when the test runs
// as root. Created on first use, as a system account with no home and no
// login shell, and left in place for later runs.
constexpr char kUnprivilegedUser[] = "tqln7316-tests";
constexpr char kUserAdd[] = "/usr/sbin/useradd";
constexpr char kRunUser[] = "/usr/sbin/runuser";

struct ProgramRun {
  int status = -1;  // as waitpid gives it
  std::string out;  // what the program wrote to its standard output
};

// Runs `argv` (no shell: each argument reaches the program as it is) with the
// given environment, its standard output captured, its standard error the
// test's.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  int pipeFds[2];
  ProgramRun run;
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    run.out = std::string("no pipe: ") + std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  if (spawned != 0) {
    run.out = std::string("could not start it: ") + std::strerror(spawned);
    return run;
  }
  waitpid(pid, &run.status, 0);
  return run;
}

// The test's own environment for the probe, less LeakSanitizer's options: they
// name a suppressions file in the source tree, which the unprivileged user
// may not be allowed to read, and the probe reaches no library that needs one.
std::vector<std::string> ProbeEnvironment() {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "LSAN_OPTIONS=", 13) != 0) environment.emplace_back(*e);
  return environment;
}

// The unprivileged account, created if it is missing. Another test run may
// create it at the same moment, so a failed useradd is checked by looking the
// account up again.
const passwd* UnprivilegedAccount() {
  if (const passwd* account = getpwnam(kUnprivilegedUser)) return account;
  RunProgram({kUserAdd, "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin",
              kUnprivilegedUser},
             ProbeEnvironment());
  return getpwnam(kUnprivilegedUser);
}

void ChownAll(const fs::path& root, uid_t uid, gid_t gid) {
  ASSERT_EQ(lchown(root.c_str(), uid, gid), 0) << root;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

TEST(HostileTableLayout, UnreadableFileFailsTheLoadAndTheNextCallRetries) {
  // The probe, a copy of the plug-in and the set all go into one fresh
  // directory, which the unprivileged user owns: the build tree may lie where
  // that user can't reach it. Table 305 has no permissions at all, so open()
  // refuses it to anyone but root.
  TempDir dir;
  const fs::path probe = dir.path() / "unreadable_table_probe", library = dir.path() / "libTQLN7316.so";
  const fs::path root = dir.path() / "tables", file = TablePathFor(root, 305);
  fs::copy_file(TQLN_UNREADABLE_PROBE_PATH, probe);
  fs::copy_file(TQLN_PLUGIN_PATH, library);
  WriteWellFormedSet(root);
  fs::permissions(file, fs::perms::none);

  std::vector<std::string> command = {probe.string(), library.string(), root.string(), file.string()};
  if (geteuid() == 0) {
    const passwd* account = UnprivilegedAccount();
    ASSERT_NE(account, nullptr) << "could not create the user " << kUnprivilegedUser << " with " << kUserAdd;
    ChownAll(dir.path(), account->pw_uid, account->pw_gid);
    command.insert(command.begin(), {kRunUser, "-u", kUnprivilegedUser, "--"});
  }
  const ProgramRun run = RunProgram(command, ProbeEnvironment());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
      << command.front() << " ended with status " << run.status << ", output: " << run.out;

  std::istringstream report(run.out);
  unsigned euid = 0;
  int openErrno = 0, first = 0, unchanged = 0, second = 0;
  ASSERT_TRUE(report >> euid >> openErrno >> first >> unchanged >> second) << run.out;
  // The case shows something only if the file really is refused.
  EXPECT_NE(euid, 0u);
  EXPECT_EQ(openErrno, EACCES);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(unchanged, 1);
  EXPECT_EQ(second, 0) << "the load is not tried again";
}

TEST(HostileTableLayout, PipeInAFilesPlaceFailsTheLoadAtOnce) {
  // A named pipe with no writer: opening it the ordinary way would wait for a
  // writer for ever, and hang the host with the load lock held.
  TempDir dir;
  WriteWellFormedSet(dir.path());
  const fs::path file = TablePathFor(dir.path(), 203);
  fs::remove(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  PluginLibrary plugin;
  EXPECT_EQ(GoodCall(plugin, dir.str()), -1);
  fs::remove(file);
  WriteTableFile(file, WellFormedTable(203));
  EXPECT_EQ(GoodCall(plugin, dir.str()), 0);
}

// What a hand derivation says of each hostile contents: the angle between the
// incoming and the scattered ray is the drawn polar angle, whatever the
// azimuth; a NaN or infinite angle or azimuth, or a negative angle on every
// draw, leaves nothing to accept.
struct ContentsExpectation {
  bool alwaysFails;        // on both sides of the surface
  double largestAngleDeg;  // bound on the scatter angle of any success
};

const std::map<std::string, ContentsExpectation>& Expectations() {
  static const std::map<std::string, ContentsExpectation> expectations = {
      {"all NaN", {true, kNoBound}},
      {"polar NaN", {true, kNoBound}},
      {"polar +inf", {true, kNoBound}},
      {"polar -inf", {true, kNoBound}},
      {"polar alternating infinities", {true, kNoBound}},
      {"polar 1e300", {false, kNoBound}},
      {"polar subnormal", {false, 1e-6}},
      // Only the first percent, spread over the cone of half-angle |p[1]|, gives
      // a positive angle: those draws succeed, all others restart.
      {"polar negative", {false, 0.2}},
      {"polar decreasing", {false, 20.0}},
      {"polar falling through zero", {false, 10.0}},
      {"polar all 51 degrees", {false, 51.0}},
      {"polar 51 to 180 degrees", {false, 180.0}},
      {"polar all 90 degrees", {false, 90.0}},
      {"polar all 180 degrees", {false, 180.0}},
      {"polar 1e6 degrees", {false, kNoBound}},
      // The well-formed polar row of table 101 reaches 5 degrees.
      {"azimuth far outside", {false, 5.0}},
      {"azimuth float max", {false, 5.0}},
      {"azimuth NaN", {true, kNoBound}},
      {"azimuth infinite", {true, kNoBound}},
      {"azimuth decreasing", {false, 5.0}},
  };
  return expectations;
}

TEST(HostileTableContents, NeverGiveANonUnitDirectionAndMatchTheirDerivation) {
  for (const HostileContents& c : AllHostileContents()) {
    SCOPED_TRACE(c.name);
    const auto expectation = Expectations().find(c.name);
    ASSERT_NE(expectation, Expectations().end()) << "no expectation written for " << c.name;
    TempDir dir;
    WriteTableSet(dir.path(), c.table);
    PluginLibrary plugin;
    ProbeResults both;
    for (const double nz : {1.0, -1.0}) {
      const ProbeResults results = RunProbes(plugin, dir.str(), nz, c.name);
      both.succeeded += results.succeeded;
      both.failed += results.failed;
      both.largestAngleDeg = std::fmax(both.largestAngleDeg, results.largestAngleDeg);
    }
    if (expectation->second.alwaysFails) {
      EXPECT_EQ(both.succeeded, 0);
    } else {
      EXPECT_GT(both.succeeded, 0);
      EXPECT_LE(both.largestAngleDeg, expectation->second.largestAngleDeg + kAngleToleranceDeg);
    }
  }
}

TEST(HostileTableContents, PolarAnglesOf51DegreesOrMoreFollowTheTable) {
  // At normal incidence a ray scattered by theta leaves at theta from +z:
  // 51 and 60 degrees go forward through a +z surface, 120 and 135 degrees
  // back through a -z one.
  struct Case {
    double theta;
    double nz;
  };
  // (From about 139.45 degrees on, the tilt folds the ray forward again, as
  // the small angles are tilted; 135 is the last whole case before that.)
  constexpr int kSeeds = 40;
  constexpr int kMinOnTheAngle = 30;  // the cone takes 1 % of the draws: 10 of 40 has odds below 1e-9
  for (const Case c : {Case{51.0, 1.0}, Case{60.0, 1.0}, Case{120.0, -1.0}, Case{135.0, -1.0}}) {
    TempDir dir;
    WriteTableSet(dir.path(), ConstantPolarTable(c.theta));
    PluginLibrary plugin;
    int onTheAngle = 0;
    for (int seed = 1; seed <= kSeeds; ++seed) {
      DataBlock block(dir.str());
      block.Ray(0, 0, 1).Normal(0, 0, c.nz).Seed(seed);
      ASSERT_EQ(plugin.Scatter(block.data()), 0) << "theta " << c.theta << ", seed " << seed;
      // The first percent of draws spreads over the cone of half-angle theta,
      // every other draw is theta itself.
      const double angle = AngleDeg({0, 0, 1}, block.Direction());
      EXPECT_LE(angle, c.theta + kAngleToleranceDeg) << "theta " << c.theta << ", seed " << seed;
      onTheAngle += std::fabs(angle - c.theta) <= kAngleToleranceDeg;
    }
    EXPECT_GE(onTheAngle, kMinOnTheAngle) << "theta " << c.theta;
  }
}

}  // namespace
}  // namespace tqln::test
