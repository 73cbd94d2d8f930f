// The GUIDs the driver publishes under, reads from and locates.
#pragma once
#include "platform/uefi.h"

// Vendor GUID of the platform's "Setup" variable.
extern const EFI_GUID PlatformSetupGuid;          // EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9
// Vendor GUID of the Wi-Fi radio's regulatory variables.
extern const EFI_GUID WirelessVendorGuid;         // 92DAAF2F-C02B-455B-B2EC-F5A3594F4AEA
// Vendor GUID of the Bluetooth radio's regulatory variables.
extern const EFI_GUID BluetoothVendorGuid;        // 42780DD5-9A7D-404C-80E4-7F7094360394
// Marker protocol installed, with no interface, once every variable is published.
extern const EFI_GUID RegulatoryPublishedGuid;    // C77AE557-40A3-41C0-ACE6-71438C60F871
// The firmware variable driver's lock protocol.
extern const EFI_GUID VariableLockProtocolGuid;   // CD3D0A05-9E24-437C-A891-1EE053DB7638
