// What the OS tests share: the images and OS files they boot, and the check that the
// OS stage's files (the cached kernel, the initramfs) are there.
#pragma once
#include <chrono>
#include <string>

#include "host/uboot/firmware_boot.h"

// Each wait at U-Boot's prompt; the kernel's own run has OsStart's timeout.
inline constexpr std::chrono::milliseconds ConsoleTimeout{30000};

// The built images, the cached kernel and the initramfs of this build tree.
FirmwareImages OsStageImages();

// An empty text when the kernel and the initramfs are in place; otherwise one line
// naming the missing file and what makes it (the OsStage.Prepare test, or the os_stage
// build target).
std::string MissingOsStageFiles();
