// A corpus of whole boot paths as machines hold them, in their canonical text: the
// benchmarks convert it both ways, and the read-back check must find nothing in it.
#pragma once
#include <string>
#include <vector>

inline const std::vector<std::u16string> BootPathCorpus = {
    // SATA disk, GPT partition, the removable-media loader.
    u"PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)/"
    u"HD(1,GPT,05AD34BA-6F02-4214-952E-4DA0398E2BB9,0x800,0x100000)/\\EFI\\BOOT\\BOOTX64.EFI",
    // NVMe behind a root port, an operating system's loader.
    u"PciRoot(0x0)/Pci(0x1D,0x0)/Pci(0x0,0x0)/NVMe(0x1,00-25-38-5B-71-B0-37-D4)/"
    u"HD(2,GPT,7E3F1A2B-9C4D-4E5F-8A6B-1C2D3E4F5A6B,0x100800,0x3A38000)/\\EFI\\os\\grubx64.efi",
    // USB stick on a hub, MBR partition.
    u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)/USB(0x1,0x0)/HD(1,MBR,0x12345678,0x800,0x3A3000)",
    // Network boot over IPv4 and over IPv6.
    u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(00A0C9112233,0x1)/"
    u"IPv4(0.0.0.0,UDP,DHCP,0.0.0.0,0.0.0.0,0.0.0.0)",
    u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(00A0C9112233,0x1)/"
    u"IPv6(FE80:0000:0000:0000:0000:0000:0000:0001,TCP,Static,FE80:0000:0000:0000:0000:0000:0000:0002,0x40,"
    u"FE80:0000:0000:0000:0000:0000:0000:FFFE)/Uri(http://boot.example.com/netboot.efi)",
    // Firmware-volume applications.
    u"Fv(7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1)/FvFile(462CAA21-7614-4503-836E-8AB6F4662331)",
    u"MemoryMapped(0xB,0xFF000000,0xFFFFFFFF)/FvFile(A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90)",
    // Optical drive and a legacy entry.
    u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/CDROM(0x1,0x10,0x20)",
    u"BBS(0x80,Disk,0x0)",
};
