// What the commands are built on: the outputs written where the user asked,
// refused before anything is replaced and committed each on its own; the
// work shared among threads, whose errors reach the thread that waits; the
// progress bar of every long command, on a console only.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/parallel/Workers.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/Outputs.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;
namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so comparing against known old text also
// shows that the file is still there.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed and flushed at the end of the statement, so the text is on
// disk when Put returns.
void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The names in `dir`, which hold the tool's temporaries too.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order; sorting lets the tests compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Outputs, APlaceRefusedAfterAnotherOpenedReplacesNothing) {
  TempDir dir;
  const fs::path csv = dir.path() / "grid.csv";
  Put(csv, "old grid\n");
  fs::create_directory(dir.path() / "a folder");
  // The folder exists and the file does not, so only the file's name can be the reason for the
  // refusal.
  const fs::path table = dir.path() / "elsewhere" / "TQLN7316101.bin";
  fs::create_directory(table.parent_path());
  struct Case {
    fs::path place;
    std::string refusal;  // the sentence, up to the system's words
  };
  const Case cases[] = {
      {dir.path() / "a folder", "The picture can't be written: " + (dir.path() / "a folder").string() + " is a directory."},
      {dir.path() / "no folder" / "p.svg", "The picture can't be written: " + (dir.path() / "no folder" / "p.svg").string()},
      {table, "The picture can't be written: " + table.string() + " is named like a table file"},
  };
  for (const Case& c : cases) {
    {
      // The block ends the life of the outputs before the folder is looked at: the grid was opened
      // but never committed, so neither new contents nor a temporary may remain.
      Outputs outputs;
      ASSERT_NE(outputs.Open(csv.string(), NamedOutput("grid", "csv")), nullptr);
      try {
        outputs.Open(c.place.string(), NamedOutput("picture", "plot"));
        ADD_FAILURE() << c.place << " was opened";
      } catch (const std::runtime_error& e) {
        // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
        // system's own words free.
        EXPECT_EQ(std::string(e.what()).rfind(c.refusal, 0), 0u) << e.what();
      }
    }
    EXPECT_EQ(Slurp(csv), "old grid\n") << c.place;
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a folder", "elsewhere", "grid.csv"})) << c.place;
    EXPECT_FALSE(fs::exists(table));
  }
  // Not asked for: nothing is opened.
  Outputs outputs;
  EXPECT_EQ(outputs.Open("", NamedOutput("grid", "csv")), nullptr);
}

TEST(Outputs, AFailedFileKeepsItsOldContentsAndTheOtherIsStillWritten) {
  TempDir dir;
  const fs::path csv = dir.path() / "curves.csv", plot = dir.path() / "picture.svg";
  Put(csv, "old curves\n");
  Put(plot, "old picture\n");
  Outputs outputs;
  OutputFile* first = outputs.Open(csv.string(), PlacedOutput("curves", "csv"));
  OutputFile* second = outputs.Open(plot.string(), NamedOutput("picture", "plot"));
  std::ostringstream err, out;
  // The writer fails after part of its text is written. Commit must keep the exception to itself
  // and report it on err, or the second output would never be reached.
  outputs.Commit(first, [](OutputFile& f) {
    f.Write("half of the ");
    throw std::runtime_error("the disk is full");
  }, err);
  outputs.Commit(second, [](OutputFile& f) { f.Write("new picture\n"); }, err);
  // Open gives null for an output that was not asked for, and Commit takes that null without
  // calling the writer, so callers need no check of their own.
  outputs.Commit(nullptr, [](OutputFile&) { ADD_FAILURE() << "an output not asked for was written"; }, err);

  EXPECT_EQ(err.str(), "The curves can't be written to " + csv.string() + ": the disk is full.\n");
  EXPECT_EQ(Slurp(csv), "old curves\n");
  EXPECT_EQ(Slurp(plot), "new picture\n");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"curves.csv", "picture.svg"}));
  // The second name given at opening is the JSON key: a written output stores its path there, a
  // failed one stores its reason under the key with _error added.
  EXPECT_EQ(outputs.Json(), nlohmann::json({{"csv_error", "the disk is full"}, {"plot", plot.string()}}));
  // The work itself succeeded, but one failed output is enough to turn the status into a failure.
  EXPECT_EQ(outputs.Status(kExitSuccess), kExitFailed);
  outputs.SayWritten(out);
  EXPECT_EQ(out.str(), "Wrote the picture to " + plot.string() + ".\n");
}

// Every index runs, whatever another throws, and the lowest one's error is
// the one rethrown, at any number of threads.
TEST(Workers, TheLowestFailureReachesTheWaitingThreadAfterAllRan) {
  for (unsigned threads : {1u, 3u, 8u, 200u}) {
    std::vector<std::atomic<int>> ran(100);
    try {
      ForEachOnThreads(ran.size(), threads, [&](std::size_t i) {
        ++ran[i];
        if (i == 40 || i == 7 || i == 99) throw std::runtime_error("index " + std::to_string(i));
      });
      ADD_FAILURE() << "nothing was rethrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "index 7") << threads << " threads";
    }
    for (std::size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], 1) << "index " << i << ", " << threads << " threads";
  }
  std::atomic<int> workers{0};
  try {
    RunWorkers(5, [&](unsigned w) {
      ++workers;
      if (w >= 2) throw std::out_of_range("worker " + std::to_string(w));
    });
    ADD_FAILURE() << "nothing was rethrown";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "worker 2");
  }
  EXPECT_EQ(workers, 5);
  // Running out of memory on a worker is an error like any other.
  EXPECT_THROW(ForEachOnThreads(10, 4, [](std::size_t i) { if (i == 3) throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_NO_THROW(ForEachOnThreads(0, 4, [](std::size_t) { ADD_FAILURE() << "ran without an index"; }));
}

TEST(Workers, WhatIsMadeHereIsUsedOnTheThreadsAndFewAreHeldAtOnce) {
  for (unsigned threads : {1u, 3u, 8u}) {
    const std::thread::id here = std::this_thread::get_id();
    std::vector<std::atomic<int>> used(50);
    std::atomic<std::size_t> held{0};
    std::vector<std::size_t> order;
    MakeAndUse(
        used.size(), threads,
        [&](std::size_t i) {
          EXPECT_EQ(std::this_thread::get_id(), here);
          // make waits while threads + 1 items are made and not used up.
          EXPECT_LE(held.load(), threads) << "index " << i;
          order.push_back(i);
          ++held;
        },
        [&](std::size_t i) {
          EXPECT_NE(std::this_thread::get_id(), here);
          ++used[i];
          --held;
        });
    for (std::size_t i = 0; i < used.size(); ++i) EXPECT_EQ(used[i], 1) << "index " << i << ", " << threads << " threads";
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
  }
  // An error in making stops the making; of several, the lowest index's is
  // said, wherever it came from.
  std::atomic<std::size_t> made{0};
  try {
    MakeAndUse(
        40, 4,
        [&](std::size_t i) {
          ++made;
          if (i == 30) throw std::runtime_error("made 30");
        },
        [](std::size_t i) {
          if (i == 12) throw std::out_of_range("used 12");
        });
    ADD_FAILURE() << "nothing was rethrown";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "used 12");
  }
  // Making stops at its own failure at the latest (how far it got before
  // item 12 failed depends on how the threads ran).
  EXPECT_LE(made.load(), 31u);
  // A failure in making: nothing after it is made, nor anything from it used.
  std::atomic<std::size_t> calls{0};
  std::atomic<bool> usedFromTheFailure{false};
  EXPECT_THROW(MakeAndUse(
                   40, 4,
                   [&](std::size_t i) {
                     ++calls;
                     if (i == 7) throw std::runtime_error("made 7");
                   },
                   [&](std::size_t i) {
                     if (i >= 7) usedFromTheFailure = true;
                   }),
               std::runtime_error);
  EXPECT_EQ(calls.load(), 8u);
  EXPECT_FALSE(usedFromTheFailure.load());
  EXPECT_THROW(MakeAndUse(5, 2, [](std::size_t i) { if (i == 2) throw std::bad_alloc(); }, [](std::size_t) {}),
               std::bad_alloc);
}

TEST(Workers, ABudgetCapsWhatIsHeldAtOnceAndLetsTheLargestRunAlone) {
  // Units a worker holds while it works; two exceed the whole budget.
  const std::vector<std::size_t> units = {4, 4, 4, 4, 12, 3, 3, 3, 3, 3, 12, 1, 6, 6, 6};
  SharedBudget budget(10);
  std::atomic<std::size_t> held{0};
  ForEachOnThreads(units.size(), 6, [&](std::size_t i) {
    const BudgetHeld hold(budget, units[i]);
    const std::size_t now = held += units[i];
    if (units[i] > 10) {
      EXPECT_EQ(now, units[i]) << "work larger than the budget ran beside other work";
    } else {
      EXPECT_LE(now, 10u) << "index " << i;
    }
    // Long enough for the others to try to come in beside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    held -= units[i];
  });
  EXPECT_EQ(held, 0u);
}

// Each command's bar on a console, and nothing of it where standard error is
// a pipe or a file. The wait before a bar is set, not left to the clock: at
// 0 every run on a console draws its bar, at a day none does, so what is
// asserted never rests on how long the work took.
TEST(Progress, ABarOnAConsoleOnlyOnceItIsDue) {
  TempDir dir;
  const std::string set = (dir.path() / "g").string(), measured = (dir.path() / "m").string();
  ASSERT_EQ(RunTool({"make-tables", set, "--model", "gaussian"}).status, 0);
  const auto made = RunTool({"make-measurement", measured, "--model", "harvey-shack", "--incidence", "0,15"});
  ASSERT_EQ(made.status, 0) << made.err;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> bars;
  };
  const Case cases[] = {
      {{"make-tables", (dir.path() / "l").string(), "--model", "lambertian", "--threads", "2", "--force"},
       {"building ["}},
      {{"sweep", set, "--rays", "1e4", "--polar-step", "10", "--azimuth-step", "90", "--threads", "2"},
       {"sweeping ["}},
      {{"trace", set, "--incidence", "10,30", "--rays", "1e4", "--threads", "2"}, {"tracing ["}},
      {{"import", (dir.path() / "t").string(), measured + "/measurement_0_0.txt", measured + "/measurement_15_0.txt",
        "--rays", "1e4", "--force"},
       {"fitting [", "building tables [", "tracing ["}},
  };
  for (const Case& c : cases) {
    const auto due = RunToolOnConsole(c.args, "TQLN7316_PROGRESS_AFTER=0");
    EXPECT_EQ(due.status, 0) << due.out;
    const auto notYet = RunToolOnConsole(c.args, "TQLN7316_PROGRESS_AFTER=86400");
    EXPECT_EQ(notYet.status, 0) << notYet.out;
    for (const std::string& bar : c.bars) {
      // A bar starts with a carriage return; a line on a terminal ends
      // with one before its newline, never before a word.
      EXPECT_NE(due.out.find("\r" + bar), std::string::npos) << c.args[0] << ": " << due.out;
      EXPECT_EQ(notYet.out.find(bar), std::string::npos) << c.args[0] << ": " << notYet.out;
    }
    const auto piped = RunTool(c.args, "TQLN7316_PROGRESS_AFTER=0");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << c.args[0] << ": " << piped.err;
    EXPECT_EQ(piped.err.find(" ["), std::string::npos) << c.args[0] << ": " << piped.err;
  }
}

}  // namespace
}  // namespace tqln::tool::test
