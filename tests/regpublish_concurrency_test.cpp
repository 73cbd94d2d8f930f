// Many regpublish runs on one store at once, some killed at random points, the store
// moved aside or its link retargeted under them, or held by another process past the
// point where a waiting run speaks up: after every round each variable file holds one
// complete content some run meant it to hold, no directory mixes two runs' saves, no
// temporary file is left, and every run's exit status and messages say what happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/common/hex_text.h"
#include "host/firmware/efivarfs_store.h"
#include "tests/support/store_lock_holder.h"
#include "tests/support/temporary_directory.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Contents = std::map<std::string, std::vector<uint8_t>>;  // file name -> bytes

// A number from the environment, for longer campaigns than the suite's, or Default.
long Setting(const char* Name, long Default) {
  const char* Value = std::getenv(Name);
  return Value != nullptr && *Value != '\0' ? std::strtol(Value, nullptr, 10) : Default;
}

struct ToolProcess {
  pid_t Pid = -1;
  size_t Setup = 0;  // which settings file it boots with
  fs::path Out, Err;
  bool KillSent = false;
  int Status = 0;
};

void Start(ToolProcess* Each, const std::vector<std::string>& Arguments) {
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, Each->Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&Actions, 2, Each->Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> Words = {REGPUBLISH_PATH};
  Words.insert(Words.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> Argv;
  for (std::string& Word : Words) Argv.push_back(Word.data());
  Argv.push_back(nullptr);
  ASSERT_EQ(posix_spawn(&Each->Pid, REGPUBLISH_PATH, &Actions, nullptr, Argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&Actions);
}

std::string Text(const fs::path& Path) {
  std::vector<uint8_t> Bytes = ReadFileBytes(Path);
  return std::string(Bytes.begin(), Bytes.end());
}

Contents FilesOf(const fs::path& Directory) {
  Contents Files;
  for (const auto& [Name, Snapshot] : SnapshotDirectory(Directory)) Files[Name] = Snapshot.Bytes;
  return Files;
}

// What a round does to the store's path while its runs are alive: the moves and
// retargets of another process, which must never let a run load one directory and save
// into another.
struct StorePath {
  fs::path Path;     // what the runs are given
  bool Linked;       // a symbolic link to a directory, or the directory itself
  size_t Made = 0;   // directories made for it so far
};

// Makes a fresh directory for a linked store and points the link at it in one step.
fs::path Retarget(StorePath* Store, const fs::path& Work) {
  const fs::path Target = Work / ("target" + std::to_string(Store->Made++));
  fs::create_directory(Target);
  const fs::path Link = Work / "link.new";
  fs::create_directory_symlink(Target, Link);
  fs::rename(Link, Store->Path);
  return Target;
}

// The one-line messages a run may give on standard error, and which of them it gave.
struct Said {
  bool Notice = false;       // "is locked by process P; waiting for it"
  bool WaitRanOut = false;   // "is still locked by process P after waiting 0.05 s"
  bool Swapped = false;      // "was moved or replaced while this run waited for its lock"
  bool Other = false;        // anything else
  std::set<long> Holders;    // the P named
};

Said ReadMessages(const std::string& Err, const fs::path& Store) {
  Said Result;
  const std::string Named = "regpublish: store \"" + Store.string() + "\" ";
  size_t At = 0;
  while (At < Err.size()) {
    const size_t End = Err.find('\n', At);
    const std::string Line = Err.substr(At, End == std::string::npos ? std::string::npos : End - At);
    At = End == std::string::npos ? Err.size() : End + 1;
    // The holder as the line names it: "process 1234", or (where /proc/locks does not
    // tell, as across pid namespaces) "another process (...)", kept as 0.
    const std::string Unnamed = "another process (/proc/locks does not name it)";
    auto Holder = [&](const std::string& Before, const std::string& After, long* Pid) {
      if (Line.rfind(Named + Before, 0) != 0 || Line.size() < After.size() ||
          Line.compare(Line.size() - After.size(), After.size(), After) != 0) {
        return false;
      }
      const std::string Middle =
          Line.substr(Named.size() + Before.size(), Line.size() - Named.size() - Before.size() - After.size());
      if (Middle == Unnamed) {
        *Pid = 0;
        return true;
      }
      char* End = nullptr;
      *Pid = Middle.rfind("process ", 0) == 0 ? std::strtol(Middle.c_str() + 8, &End, 10) : 0;
      return *Pid > 0 && End != nullptr && *End == '\0';
    };
    long Pid = 0;
    if (Line.rfind(Named, 0) != 0) {
      Result.Other = true;
    } else if (Holder("is locked by ", "; waiting for it", &Pid)) {
      Result.Notice = true;
      if (Pid != 0) Result.Holders.insert(Pid);
    } else if (Holder("is still locked by ", " after waiting 0.05 s", &Pid)) {
      Result.WaitRanOut = true;
      if (Pid != 0) Result.Holders.insert(Pid);
    } else if (Line == Named + "was moved or replaced while this run waited for its lock; nothing was loaded or saved") {
      Result.Swapped = true;
    } else {
      Result.Other = true;
    }
  }
  return Result;
}

TEST(RegpublishConcurrency, RunsOnOneStoreTakeTurnsAndAKilledOrSwappedRunLosesNothing) {
  const long Rounds = Setting("REGPUBLISH_STRESS_ROUNDS", 12);
  const long Seconds = Setting("REGPUBLISH_STRESS_SECONDS", 8);
  const size_t RunsPerRound = 4;
  TemporaryDirectory Work;

  // Three settings files, and what a lone run with each leaves in a store: the complete
  // new content of every file. A fourth content is a lone run's without settings on an
  // empty store: the built-in defaults, no "Setup".
  std::vector<fs::path> Setups;
  std::vector<Contents> Complete;
  // The longest lone run, which scales the pauses before the kills and swaps below.
  std::chrono::microseconds LoneRun{1};
  for (size_t Index = 0; Index <= 3; Index++) {
    std::vector<std::string> Arguments = {"--store", (Work.Path() / ("alone" + std::to_string(Index))).string()};
    if (Index < 3) {
      std::vector<uint8_t> Setup(3382, static_cast<uint8_t>(0x11 * (Index + 1)));
      Setup[0x442] = 7;  // SPLC and WRDD take their values from the settings
      Setup[0x44D] = 7;
      Setups.push_back(Work.Path() / ("setup" + std::to_string(Index)));
      WriteFileBytes(Setups.back(), Setup);
      Arguments.insert(Arguments.end(), {"--setup", Setups.back().string()});
    }
    ToolProcess Alone{-1, Index, Work.Path() / "alone.out", Work.Path() / "alone.err"};
    const auto Started = std::chrono::steady_clock::now();
    Start(&Alone, Arguments);
    ASSERT_EQ(waitpid(Alone.Pid, &Alone.Status, 0), Alone.Pid);
    LoneRun = std::max(LoneRun, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - Started));
    ASSERT_TRUE(WIFEXITED(Alone.Status) && WEXITSTATUS(Alone.Status) == 0) << Text(Alone.Err);
    Complete.push_back(FilesOf(Work.Path() / ("alone" + std::to_string(Index))));
    ASSERT_EQ(Complete.back().size(), Index < 3 ? 12u : 11u);  // the eleven publications, and Setup
  }
  const std::string WandFile = "WAND-92daaf2f-c02b-455b-b2ec-f5a3594f4aea";
  for (const auto& [Name, Bytes] : Complete[0]) {
    ASSERT_EQ(Complete[1].count(Name), 1u) << Name;
  }

  // Two stores: a directory named directly, and one reached through a symbolic link.
  StorePath Plain{Work.Path() / "efivars", false};
  StorePath Linked{Work.Path() / "linked", true};
  fs::create_directory(Plain.Path);
  {
    const fs::path Target = Work.Path() / ("target" + std::to_string(Linked.Made++));
    fs::create_directory(Target);
    fs::create_directory_symlink(Target, Linked.Path);
  }

  std::mt19937 Random(static_cast<unsigned>(Setting("REGPUBLISH_STRESS_SEED", 20261225)));
  size_t RoundsRun = 0, Runs = 0, KillsSent = 0, Killed = 0, Leftovers = 0, Failures = 0, Swaps = 0, Refused = 0,
         HeldRounds = 0, Notices = 0, WaitsRanOut = 0;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  for (long Round = 0; Round < Rounds && std::chrono::steady_clock::now() < Deadline; Round++) {
    SCOPED_TRACE("round " + std::to_string(Round));
    const size_t FailuresBefore = static_cast<size_t>(testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count());
    StorePath& Store = Round % 2 == 0 ? Plain : Linked;
    // Every directory the store's path named during the round, where the runs may have
    // saved: checked after it.
    std::vector<fs::path> Directories = {Store.Linked ? fs::read_symlink(Store.Path) : Store.Path};

    // Some rounds start with the store held by another process (a stopped run, say) for
    // longer than the second after which a waiting run speaks up.
    std::optional<StoreLockHolder> Holder;
    if (Round % 5 == 4) {  // alternately on the plain store and the linked one
      Holder.emplace(Store.Path);
      ASSERT_GT(Holder->Pid(), 0);
      HeldRounds++;
    }
    std::vector<ToolProcess> Running(RunsPerRound);
    std::set<long> Pids;
    if (Holder) Pids.insert(Holder->Pid());
    std::vector<bool> Bounded(RunsPerRound), WithSetup(RunsPerRound);
    for (size_t Index = 0; Index < Running.size(); Index++) {
      ToolProcess& Each = Running[Index];
      // Most runs bring settings, some boot on the store's own "Setup"; some wait only
      // 50 ms for the lock.
      WithSetup[Index] = Random() % 4 != 0;
      Bounded[Index] = Random() % 4 == 0;
      Each.Setup = Random() % Setups.size();
      Each.Out = Work.Path() / ("run" + std::to_string(Index) + ".out");
      Each.Err = Work.Path() / ("run" + std::to_string(Index) + ".err");
      std::vector<std::string> Arguments = {"--store", Store.Path.string(), "--json"};
      if (WithSetup[Index]) Arguments.insert(Arguments.end(), {"--setup", Setups[Each.Setup].string()});
      if (Bounded[Index]) Arguments.insert(Arguments.end(), {"--wait", "0.05"});
      Start(&Each, Arguments);
      Pids.insert(Each.Pid);
    }
    // The round's events, each after a random pause of up to twice a lone run's time (a
    // fixed span of pauses mostly falls after the runs have ended): most rounds kill one
    // or two runs (before it locks the store, while it waits for the lock, during its
    // boot or in the middle of its save); every other round moves the store aside and
    // makes a new one in its place, or retargets its link to a new directory.
    enum class Event { Kill, Swap };
    std::vector<Event> Events;
    const size_t ToKill = Random() % 4 == 0 ? 0 : 1 + Random() % 2;
    for (size_t Kill = 0; Kill < ToKill; Kill++) Events.push_back(Event::Kill);
    // A round with the store held swaps it while the runs wait, below.
    const bool Swapping = Holder || Random() % 2 == 0;
    if (Swapping && !Holder) {
      Events.insert(Events.begin() + static_cast<long>(Random() % (Events.size() + 1)), Event::Swap);
    }
    bool AnyKilled = false;
    auto Swap = [&] {
      if (Store.Linked) {
        Directories.push_back(Retarget(&Store, Work.Path()));
      } else {
        const fs::path Aside = Work.Path() / ("moved" + std::to_string(Store.Made++));
        fs::rename(Store.Path, Aside);
        std::error_code Exists;  // a run may have made it again already, as a missing store
        fs::create_directory(Store.Path, Exists);
        Directories.insert(Directories.begin(), Aside);
      }
      Swaps++;
    };
    for (Event Each : Events) {
      std::this_thread::sleep_for(std::chrono::microseconds(Random() % (2 * LoneRun.count() + 1)));
      if (Each == Event::Kill) {
        ToolProcess& Victim = Running[Random() % Running.size()];
        if (!Victim.KillSent) {
          Victim.KillSent = kill(Victim.Pid, SIGKILL) == 0;
          KillsSent += Victim.KillSent;
        }
      } else {
        Swap();
      }
    }
    // With the store held, every run left that waits without a bound says after a second
    // that it is waiting; once all have, the store is swapped under them and the holder
    // dies (as a stopped run that is killed). Each of them must then refuse the store.
    std::vector<bool> Waited(RunsPerRound);
    if (Holder) {
      for (int Poll = 0; Poll < 200; Poll++) {  // 10 s at most
        bool All = true;
        for (size_t Index = 0; Index < Running.size(); Index++) {
          if (Running[Index].KillSent || Bounded[Index]) continue;
          Waited[Index] = ReadMessages(Text(Running[Index].Err), Store.Path).Notice;
          All = All && Waited[Index];
        }
        if (All) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      Swap();
      Holder->Kill();
    }
    for (ToolProcess& Each : Running) {
      ASSERT_EQ(waitpid(Each.Pid, &Each.Status, 0), Each.Pid);
      Runs++;
    }

    // Every run either died of the kill it was sent; or finished and reported a boot
    // whose eleven publications were all saved (WAND with its own settings' content when
    // it brought settings); or, in a round that swapped the store, refused it with the
    // one line that says so; or, waiting 50 ms, gave up with the one line that says so.
    // A run that waited a second for the lock said so once, naming a live process.
    for (size_t Index = 0; Index < Running.size(); Index++) {
      const ToolProcess& Each = Running[Index];
      if (WIFSIGNALED(Each.Status)) {
        EXPECT_TRUE(Each.KillSent && WTERMSIG(Each.Status) == SIGKILL) << "signal " << WTERMSIG(Each.Status);
        Killed++;
        AnyKilled = true;
        continue;
      }
      ASSERT_TRUE(WIFEXITED(Each.Status));
      const Said Messages = ReadMessages(Text(Each.Err), Store.Path);
      EXPECT_FALSE(Messages.Other) << Text(Each.Err);
      for (long Pid : Messages.Holders) EXPECT_EQ(Pids.count(Pid), 1u) << "named " << Pid << ": " << Text(Each.Err);
      Notices += Messages.Notice;
      EXPECT_FALSE(Messages.Notice && Bounded[Index]) << Text(Each.Err);  // a 50 ms wait ends before
      if (Waited[Index]) {
        EXPECT_EQ(WEXITSTATUS(Each.Status), 2) << "a run that waited through the swap: " << Text(Each.Err);
      }
      if (WEXITSTATUS(Each.Status) == 2) {
        EXPECT_TRUE(Swapping && Messages.Swapped) << Text(Each.Err);
        EXPECT_EQ(Text(Each.Out), "");
        Refused++;
        continue;
      }
      if (WEXITSTATUS(Each.Status) == 3) {
        EXPECT_TRUE(Bounded[Index] && Messages.WaitRanOut) << Text(Each.Err);
        EXPECT_EQ(Text(Each.Out), "");
        WaitsRanOut++;
        continue;
      }
      EXPECT_EQ(WEXITSTATUS(Each.Status), 0) << Text(Each.Err);
      EXPECT_FALSE(Messages.Swapped || Messages.WaitRanOut) << Text(Each.Err);
      const std::string Report = Text(Each.Out);
      size_t Saved = 0;
      for (size_t At = Report.find("\"saved\": true"); At != std::string::npos; At = Report.find("\"saved\": true", At + 1)) {
        Saved++;
      }
      EXPECT_EQ(Saved, 11u) << Report;
      EXPECT_NE(Report.find("\"text\": \"Success\""), std::string::npos) << Report;
      const std::string Wand = "\"name\": \"WAND\"";
      const size_t WandAt = Report.find(Wand);
      ASSERT_NE(WandAt, std::string::npos) << Report;
      bool WandKnown = false;
      for (size_t Content = 0; Content < Complete.size(); Content++) {
        if (WithSetup[Index] && Content != Each.Setup) continue;
        const std::vector<uint8_t>& Expected = Complete[Content].at(WandFile);
        const std::string Hex = HexOfBytes(std::vector<uint8_t>(Expected.begin() + 4, Expected.end()));  // past the attributes
        WandKnown = WandKnown || Report.find("\"data\": \"" + Hex + "\"", WandAt) != std::string::npos;
      }
      EXPECT_TRUE(WandKnown) << Report;
    }

    // In every directory the path named, every variable file holds one complete content
    // and the store loads; the only other entries are temporary files of a run killed
    // while saving. In a round without kills each directory holds exactly what one run
    // saved, whole (or nothing, when no run reached it): the runs took turns instead of
    // mixing, and none saved into one directory what it loaded from another.
    for (const fs::path& Directory : Directories) {
      SCOPED_TRACE(Directory.filename().string());
      const Contents Files = FilesOf(Directory);
      bool LeftoverSeen = false;
      for (const auto& [Name, Bytes] : Files) {
        if (Name[0] == '.') {
          EXPECT_TRUE(AnyKilled && Name.size() > 4 && Name.substr(Name.size() - 4) == ".tmp") << Name;
          LeftoverSeen = true;
          continue;
        }
        bool Known = false;
        for (const Contents& Each : Complete) Known = Known || (Each.count(Name) != 0 && Each.at(Name) == Bytes);
        EXPECT_TRUE(Known) << Name << " holds " << Bytes.size() << " bytes that no run wrote";
      }
      Leftovers += LeftoverSeen;
      VariableStore Loaded;
      std::string Error;
      EXPECT_TRUE(LoadEfivarfsStore(Directory, &Loaded, &Error)) << Error;
      if (!AnyKilled) {
        bool Whole = Files.empty();
        for (const Contents& Each : Complete) Whole = Whole || Files == Each;
        EXPECT_TRUE(Whole) << "a round without kills left a mix of saves";
      }
    }
    // One more run, never killed, ends the round: it removes what a killed run left and
    // leaves the store exactly as its settings make it, with no temporary file.
    ToolProcess Last{-1, Random() % Setups.size(), Work.Path() / "last.out", Work.Path() / "last.err"};
    Start(&Last, {"--store", Store.Path.string(), "--setup", Setups[Last.Setup].string()});
    ASSERT_EQ(waitpid(Last.Pid, &Last.Status, 0), Last.Pid);
    Runs++;
    EXPECT_TRUE(WIFEXITED(Last.Status) && WEXITSTATUS(Last.Status) == 0) << Text(Last.Err);
    EXPECT_TRUE(FilesOf(Store.Path) == Complete[Last.Setup]) << "the store after a settling run";
    // The directories the path no longer names are done with.
    const fs::path Current = Store.Linked ? fs::read_symlink(Store.Path) : Store.Path;
    for (const fs::path& Directory : Directories) {
      if (Directory != Current) fs::remove_all(Directory);
    }
    RoundsRun++;
    Failures += testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > static_cast<int>(FailuresBefore);
  }
  std::printf("regpublish concurrency: %zu rounds, %zu runs, %zu kills sent, %zu runs killed, %zu rounds with a "
              "killed save's temporary file, %zu swaps, %zu runs refused a swapped store, %zu rounds with the store "
              "held, %zu waiting notices, %zu waits ran out, %zu failed rounds\n",
              RoundsRun, Runs, KillsSent, Killed, Leftovers, Swaps, Refused, HeldRounds, Notices, WaitsRanOut,
              Failures);
  RecordProperty("rounds", static_cast<int>(RoundsRun));
  RecordProperty("killed", static_cast<int>(Killed));
  RecordProperty("swaps", static_cast<int>(Swaps));
  EXPECT_GT(RoundsRun, 0u);
}

}  // namespace
