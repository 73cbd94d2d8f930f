// The U-Boot console session: QEMU started with fork and exec, its serial line on pipes.
#include "host/uboot/uboot_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reaches U-Boot's prompt once autoboot is stopped; "\r" is removed from the console.
constexpr const char* AutobootText = "Hit any key to stop autoboot";
constexpr const char* PromptText = "\n=> ";

bool ProgramInPath(const std::string& Program) {
  const char* Path = std::getenv("PATH");
  std::stringstream Directories(Path != nullptr ? Path : "/usr/bin:/bin");
  std::string Directory;
  while (std::getline(Directories, Directory, ':')) {
    if (!Directory.empty() && access((Directory + "/" + Program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// QEMU splits an option list at each ",", and reads ",," as one comma of a value.
std::string QemuOptionValue(const std::string& Value) {
  std::string Escaped;
  for (char Character : Value) {
    Escaped += Character;
    if (Character == ',') Escaped += ',';
  }
  return Escaped;
}

int MillisecondsUntil(Clock::time_point Deadline) {
  auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
  return Left < 0 ? 0 : static_cast<int>(Left);
}

}  // namespace

std::string MissingFirmwareTools() {
  std::string Missing;
  if (!ProgramInPath(QemuProgram)) {
    Missing += std::string(QemuProgram) + " is missing (Debian package qemu-system-x86)";
  }
  if (access(UbootRomPath, R_OK) != 0) {
    if (!Missing.empty()) Missing += "; ";
    Missing += std::string(UbootRomPath) + " is missing (Debian package u-boot-qemu)";
  }
  if (!ProgramInPath("mformat") || !ProgramInPath("mcopy")) {
    if (!Missing.empty()) Missing += "; ";
    Missing += "mformat and mcopy are missing (Debian package mtools)";
  }
  if (!Missing.empty()) Missing += "; scripts/install-dependencies installs them";
  return Missing;
}

UbootSession::UbootSession(const std::filesystem::path& Disk, std::chrono::milliseconds Timeout) : Timeout_(Timeout) {
  // A write to a QEMU that has just ended must fail with EPIPE, not end this process.
  signal(SIGPIPE, SIG_IGN);
  int Input[2];
  int Output[2];
  if (pipe2(Input, O_CLOEXEC) != 0) throw UbootError("cannot make the console pipes");
  if (pipe2(Output, O_CLOEXEC) != 0) {
    close(Input[0]);
    close(Input[1]);
    throw UbootError("cannot make the console pipes");
  }
  // -nodefaults and -vga none -net none leave out every device whose option ROM QEMU
  // would load from another firmware package; apic.vapic=off leaves out the VAPIC ROM.
  // The serial line is the only console; -no-reboot turns "reset" into QEMU's exit.
  std::vector<std::string> Arguments = {QemuProgram, "-nodefaults", "-bios", UbootRomPath, "-m", "256",
                                        "-display", "none", "-serial", "stdio", "-monitor", "none",
                                        "-no-reboot", "-net", "none", "-vga", "none",
                                        "-global", "apic.vapic=off",
                                        "-drive", "if=virtio,format=raw,file=" + QemuOptionValue(Disk.string())};
  std::vector<char*> Argv;
  for (std::string& Argument : Arguments) Argv.push_back(Argument.data());
  Argv.push_back(nullptr);
  Pid_ = fork();
  if (Pid_ == 0) {
    dup2(Input[0], 0);
    dup2(Output[1], 1);
    dup2(Output[1], 2);
    execvp(Argv[0], Argv.data());
    const char Message[] = "cannot start qemu-system-x86_64\n";
    [[maybe_unused]] ssize_t Written = write(2, Message, sizeof(Message) - 1);
    _exit(127);
  }
  close(Input[0]);
  close(Output[1]);
  ToConsole_ = Input[1];
  FromConsole_ = Output[0];
  if (Pid_ < 0) {
    Stop();
    throw UbootError("cannot fork for qemu-system-x86_64");
  }
  ReadUntil(AutobootText);
  Send(" ");
  ReadUntil(PromptText);
}

UbootSession::~UbootSession() { Stop(); }

void UbootSession::Stop() {
  if (Pid_ > 0) {
    kill(Pid_, SIGKILL);
    while (waitpid(Pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    Pid_ = -1;
  }
  if (ToConsole_ >= 0) close(ToConsole_);
  if (FromConsole_ >= 0) close(FromConsole_);
  ToConsole_ = FromConsole_ = -1;
}

std::string LastLines(const std::string& Text, size_t Lines) {
  // A final line break ends the last line; it does not start another.
  size_t Start = Text.size();
  if (Start > 0 && Text[Start - 1] == '\n') Start--;
  size_t Seen = 0;
  while (Start > 0) {
    if (Text[Start - 1] == '\n' && ++Seen == Lines) break;
    Start--;
  }
  return Text.substr(Start);
}

void UbootSession::Fail(const std::string& What) {
  Stop();
  throw UbootError(What + "; the console's last lines:\n" + ConsoleTail());
}

void UbootSession::Send(const std::string& Text) {
  size_t Sent = 0;
  while (Sent < Text.size()) {
    ssize_t Count = write(ToConsole_, Text.data() + Sent, Text.size() - Sent);
    if (Count < 0 && errno == EINTR) continue;
    if (Count <= 0) Fail("QEMU stopped reading its console while \"" + Text + "\" was typed");
    Sent += static_cast<size_t>(Count);
  }
}

std::string UbootSession::ReadUntil(const std::string& Pattern) {
  Clock::time_point Deadline = Clock::now() + Timeout_;
  for (;;) {
    size_t Found = Console_.find(Pattern, Position_);
    if (Found != std::string::npos) {
      size_t End = Found + Pattern.size();
      std::string Text = Console_.substr(Position_, End - Position_);
      Position_ = End;
      return Text;
    }
    pollfd Wait = {FromConsole_, POLLIN, 0};
    int Ready = poll(&Wait, 1, MillisecondsUntil(Deadline));
    if (Ready < 0 && errno == EINTR) continue;
    if (Ready == 0) {
      Fail("timed out after " + std::to_string(Timeout_.count()) + " ms waiting for \"" + Pattern + "\"");
    }
    char Buffer[4096];
    ssize_t Count = read(FromConsole_, Buffer, sizeof(Buffer));
    if (Count < 0 && errno == EINTR) continue;
    if (Count <= 0) Fail("QEMU ended while \"" + Pattern + "\" was awaited");
    for (ssize_t Index = 0; Index < Count; Index++) {
      if (Buffer[Index] != '\r') Console_ += Buffer[Index];
    }
  }
}

bool UbootSession::ReadToEnd(Clock::time_point Deadline) {
  for (;;) {
    pollfd Wait = {FromConsole_, POLLIN, 0};
    int Ready = poll(&Wait, 1, MillisecondsUntil(Deadline));
    if (Ready < 0 && errno == EINTR) continue;
    if (Ready == 0) return false;
    char Buffer[4096];
    ssize_t Count = read(FromConsole_, Buffer, sizeof(Buffer));
    if (Count < 0 && errno == EINTR) continue;
    if (Count <= 0) return true;
    for (ssize_t Index = 0; Index < Count; Index++) {
      if (Buffer[Index] != '\r') Console_ += Buffer[Index];
    }
  }
}

std::string UbootSession::Run(const std::string& Command) {
  Send(Command + "\n");
  std::string Text = ReadUntil(PromptText);
  // The echo of the command, then its output, then "\n=> ".
  size_t FirstLineEnd = Text.find('\n');
  size_t Start = FirstLineEnd == std::string::npos ? Text.size() : FirstLineEnd + 1;
  size_t End = Text.size() - (sizeof("=> ") - 1);
  return Start < End ? Text.substr(Start, End - Start) : std::string();
}

void UbootSession::Load(const std::string& Name, const std::string& Address) {
  if (Run("fatload virtio 0:1 " + Address + " " + Name).find("bytes read") == std::string::npos) {
    Fail("fatload of " + Name + " failed");
  }
}

void UbootSession::Reset() { RunUntilExit("reset", Timeout_); }

std::string UbootSession::RunUntilExit(const std::string& Command, std::chrono::milliseconds Wait) {
  Send(Command + "\n");
  const size_t Start = Position_;
  const Clock::time_point Deadline = Clock::now() + Wait;
  const std::string TimedOut =
      "QEMU did not exit within " + std::to_string(Wait.count()) + " ms of \"" + Command + "\"";
  if (!ReadToEnd(Deadline)) Fail(TimedOut);
  // Its console closed; the exit itself is awaited within the same deadline, and Fail
  // kills a QEMU that closed its output without exiting.
  for (;;) {
    pid_t Ended = waitpid(Pid_, nullptr, WNOHANG);
    if (Ended == Pid_ || (Ended < 0 && errno != EINTR)) break;
    if (Clock::now() >= Deadline) Fail(TimedOut);
    if (Ended == 0) poll(nullptr, 0, 10);
  }
  Pid_ = -1;
  Stop();
  // The echo of the command is the first line of what followed it.
  std::string Text = Console_.substr(std::min(Start, Console_.size()));
  size_t FirstLineEnd = Text.find('\n');
  return FirstLineEnd == std::string::npos ? std::string() : Text.substr(FirstLineEnd + 1);
}
