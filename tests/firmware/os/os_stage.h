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

// An empty text when an OS test can run: QEMU, U-Boot and mtools (MissingFirmwareTools),
// and the kernel, the initramfs and reserve_pages.efi in place. Otherwise one line
// naming what is missing and, for the stage's files, what makes them (the
// OsStage.Prepare test, or the os_stage build target).
std::string MissingOsTestParts();
