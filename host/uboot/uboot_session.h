// U-Boot under QEMU x86-64 (TCG), driven over its serial console: one QEMU process, the
// console on a pair of pipes, every wait bounded by a deadline.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

// The one firmware the project runs: U-Boot from Debian's u-boot-qemu.
inline constexpr const char* UbootRomPath = "/usr/lib/u-boot/qemu-x86_64/u-boot.rom";
inline constexpr const char* QemuProgram = "qemu-system-x86_64";

// Something U-Boot or QEMU did not do in time, or QEMU ended early. The message says
// what was awaited and ends with the console's last lines.
class UbootError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An empty text when QEMU and the U-Boot ROM are there; otherwise one line saying what is
// missing and which Debian package installs it.
std::string MissingFirmwareTools();

// The last Lines lines of Text (all of it when it has fewer).
std::string LastLines(const std::string& Text, size_t Lines);

class UbootSession {
 public:
  // Starts QEMU with the U-Boot ROM and Disk as a virtio disk, and nothing else that
  // could load firmware of its own (no network, no VGA, no VAPIC option ROM), stops
  // autoboot and waits for the first prompt. Each later wait has Timeout. Throws
  // UbootError (QEMU then ended) when the prompt does not come.
  UbootSession(const std::filesystem::path& Disk, std::chrono::milliseconds Timeout);
  // Ends QEMU by its process id if it still runs.
  ~UbootSession();
  UbootSession(const UbootSession&) = delete;
  UbootSession& operator=(const UbootSession&) = delete;

  // Types Command at the prompt and returns what it printed up to the next prompt, the
  // echoed command and the prompt left out, lines ended by "\n". Throws UbootError on a
  // time-out or when QEMU ends first.
  std::string Run(const std::string& Command);
  // Loads the EFI system partition's file Name to Address ("$loadaddr") with fatload.
  // Throws UbootError (QEMU then ended) when U-Boot reads no bytes of it.
  void Load(const std::string& Name, const std::string& Address = "$loadaddr");
  // Types "reset" and waits for QEMU to exit (it runs with -no-reboot). Throws
  // UbootError when it does not exit in time.
  void Reset();
  // Types Command (one that hands the machine over for good, such as starting an
  // operating system that powers off) and waits up to Wait for QEMU to exit. Returns
  // what the console printed after the echoed command. Throws UbootError when QEMU does
  // not exit in time; QEMU is then ended by its pid.
  std::string RunUntilExit(const std::string& Command, std::chrono::milliseconds Wait);

  // Everything the console printed so far, "\r" removed.
  const std::string& Console() const { return Console_; }
  // The last Lines lines of it.
  std::string ConsoleTail(size_t Lines = 30) const { return LastLines(Console_, Lines); }

 private:
  // Reads until Pattern appears after the read position; returns the text up to its end
  // and moves the position behind it.
  std::string ReadUntil(const std::string& Pattern);
  // Reads whatever QEMU prints within the deadline until it closes its output.
  bool ReadToEnd(std::chrono::steady_clock::time_point Deadline);
  void Send(const std::string& Text);
  [[noreturn]] void Fail(const std::string& What);
  void Stop();

  std::chrono::milliseconds Timeout_;
  pid_t Pid_ = -1;
  int ToConsole_ = -1;
  int FromConsole_ = -1;
  std::string Console_;
  size_t Position_ = 0;
};
