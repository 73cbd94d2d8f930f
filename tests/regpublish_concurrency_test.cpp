// Many regpublish runs on one store at once, some killed at random points: after every
// round each variable file holds one complete content some run meant it to hold, no
// temporary file is left, and every run's exit status says what happened to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/common/hex_text.h"
#include "host/firmware/efivarfs_store.h"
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

TEST(RegpublishConcurrency, RunsOnOneStoreTakeTurnsAndAKilledRunLosesNothing) {
  const long Rounds = Setting("REGPUBLISH_STRESS_ROUNDS", 12);
  const long Seconds = Setting("REGPUBLISH_STRESS_SECONDS", 5);
  const size_t RunsPerRound = 4;
  TemporaryDirectory Work;
  const fs::path Store = Work.Path() / "efivars";

  // Three settings files, and what a lone run with each leaves in a store: the complete
  // new content of every file.
  std::vector<fs::path> Setups;
  std::vector<Contents> Complete;
  // The longest lone run, which scales the pauses before the kills below.
  std::chrono::microseconds LoneRun{1};
  for (size_t Index = 0; Index < 3; Index++) {
    std::vector<uint8_t> Setup(3382, static_cast<uint8_t>(0x11 * (Index + 1)));
    Setup[0x442] = 7;  // SPLC and WRDD take their values from the settings
    Setup[0x44D] = 7;
    Setups.push_back(Work.Path() / ("setup" + std::to_string(Index)));
    WriteFileBytes(Setups.back(), Setup);
    ToolProcess Alone{-1, Index, Work.Path() / "alone.out", Work.Path() / "alone.err"};
    const fs::path AloneStore = Work.Path() / ("alone" + std::to_string(Index));
    const auto Started = std::chrono::steady_clock::now();
    Start(&Alone, {"--store", AloneStore.string(), "--setup", Setups.back().string()});
    ASSERT_EQ(waitpid(Alone.Pid, &Alone.Status, 0), Alone.Pid);
    LoneRun = std::max(LoneRun, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - Started));
    ASSERT_TRUE(WIFEXITED(Alone.Status) && WEXITSTATUS(Alone.Status) == 0) << Text(Alone.Err);
    Complete.push_back(FilesOf(AloneStore));
    ASSERT_EQ(Complete.back().size(), 12u);  // the eleven publications and Setup
  }
  for (const auto& [Name, Bytes] : Complete[0]) {
    ASSERT_EQ(Complete[1].count(Name), 1u) << Name;
  }

  std::mt19937 Random(static_cast<unsigned>(Setting("REGPUBLISH_STRESS_SEED", 20261225)));
  size_t RoundsRun = 0, Runs = 0, KillsSent = 0, Killed = 0, Leftovers = 0, Failures = 0;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  for (long Round = 0; Round < Rounds && std::chrono::steady_clock::now() < Deadline; Round++) {
    SCOPED_TRACE("round " + std::to_string(Round));
    const size_t FailuresBefore = static_cast<size_t>(testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count());
    std::vector<ToolProcess> Running(RunsPerRound);
    for (size_t Index = 0; Index < Running.size(); Index++) {
      ToolProcess& Each = Running[Index];
      Each.Setup = Random() % Setups.size();
      Each.Out = Work.Path() / ("run" + std::to_string(Index) + ".out");
      Each.Err = Work.Path() / ("run" + std::to_string(Index) + ".err");
      Start(&Each, {"--store", Store.string(), "--setup", Setups[Each.Setup].string(), "--json"});
    }
    // Most rounds kill one or two runs, each after a random pause of up to twice a lone
    // run's time (a fixed span of pauses mostly falls after the runs have ended): before
    // it locks the store, while it waits for the lock, during its boot or in the middle
    // of its save.
    const size_t ToKill = Random() % 4 == 0 ? 0 : 1 + Random() % 2;
    for (size_t Kill = 0; Kill < ToKill; Kill++) {
      std::this_thread::sleep_for(std::chrono::microseconds(Random() % (2 * LoneRun.count() + 1)));
      ToolProcess& Victim = Running[Random() % Running.size()];
      if (!Victim.KillSent) {
        Victim.KillSent = kill(Victim.Pid, SIGKILL) == 0;
        KillsSent += Victim.KillSent;
      }
    }
    for (ToolProcess& Each : Running) {
      ASSERT_EQ(waitpid(Each.Pid, &Each.Status, 0), Each.Pid);
      Runs++;
    }

    // Every run either died of the kill it was sent, or finished and reported a boot
    // whose eleven publications were all saved, WAND with its own settings' content.
    bool AnyKilled = false;
    for (const ToolProcess& Each : Running) {
      if (WIFSIGNALED(Each.Status)) {
        EXPECT_TRUE(Each.KillSent && WTERMSIG(Each.Status) == SIGKILL) << "signal " << WTERMSIG(Each.Status);
        Killed++;
        AnyKilled = true;
        continue;
      }
      ASSERT_TRUE(WIFEXITED(Each.Status));
      EXPECT_EQ(WEXITSTATUS(Each.Status), 0) << Text(Each.Err);
      EXPECT_EQ(Text(Each.Err), "");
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
      const std::vector<uint8_t>& Expected = Complete[Each.Setup].at("WAND-92daaf2f-c02b-455b-b2ec-f5a3594f4aea");
      const std::string Hex = HexOfBytes(std::vector<uint8_t>(Expected.begin() + 4, Expected.end()));  // past the attributes
      EXPECT_NE(Report.find("\"data\": \"" + Hex + "\"", WandAt), std::string::npos) << Report;
    }

    // Every variable file holds one complete content and the store loads; the only other
    // entries are temporary files of a run killed while saving. A round without kills
    // leaves exactly what one run saved, whole: the runs took turns instead of mixing.
    const Contents Files = FilesOf(Store);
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
    EXPECT_TRUE(LoadEfivarfsStore(Store, &Loaded, &Error)) << Error;
    if (!AnyKilled) {
      bool Whole = false;
      for (const Contents& Each : Complete) Whole = Whole || Files == Each;
      EXPECT_TRUE(Whole) << "a round without kills mixed the saves of its runs";
    }
    // One more run, never killed, ends the round: it removes what a killed run left and
    // leaves the store exactly as its settings make it, with no temporary file.
    ToolProcess Last{-1, Random() % Setups.size(), Work.Path() / "last.out", Work.Path() / "last.err"};
    Start(&Last, {"--store", Store.string(), "--setup", Setups[Last.Setup].string()});
    ASSERT_EQ(waitpid(Last.Pid, &Last.Status, 0), Last.Pid);
    Runs++;
    EXPECT_TRUE(WIFEXITED(Last.Status) && WEXITSTATUS(Last.Status) == 0) << Text(Last.Err);
    EXPECT_TRUE(FilesOf(Store) == Complete[Last.Setup]) << "the store after a settling run";
    RoundsRun++;
    Failures += testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > static_cast<int>(FailuresBefore);
  }
  std::printf("regpublish concurrency: %zu rounds, %zu runs, %zu kills sent, %zu runs killed, %zu rounds with a "
              "killed save's temporary file, %zu failed rounds\n",
              RoundsRun, Runs, KillsSent, Killed, Leftovers, Failures);
  RecordProperty("rounds", static_cast<int>(RoundsRun));
  RecordProperty("killed", static_cast<int>(Killed));
  EXPECT_GT(RoundsRun, 0u);
}

}  // namespace
