// The simulated firmware: real UEFI service tables backed by host memory, with pool
// accounting, a variable store, the variable-lock protocol, a protocol database, fault
// injection and a log of every call, so every line of the image code runs on this machine.
//
// There is one firmware per process (the services are plain EFIAPI functions without a
// context). Tests call Reset() at their start; it also points the linked-in image code's
// BootServicesTable and RuntimeServicesTable at these tables, as DriverImageEntry would.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/firmware/variable_store.h"
#include "platform/uefi.h"

// The services the simulated firmware provides (and logs, and can be made to fail).
enum class FirmwareService {
  AllocatePool,
  FreePool,
  LocateProtocol,
  InstallMultipleProtocolInterfaces,
  GetVariable,
  SetVariable,
  RequestToLock,
};
inline constexpr FirmwareService AllFirmwareServices[] = {
    FirmwareService::AllocatePool,  FirmwareService::FreePool,    FirmwareService::LocateProtocol,
    FirmwareService::InstallMultipleProtocolInterfaces, FirmwareService::GetVariable,
    FirmwareService::SetVariable,   FirmwareService::RequestToLock,
};

// "GetVariable" and so on: the UEFI member name.
const char* FirmwareServiceName(FirmwareService Service);

// One firmware call as the caller made it and as the firmware answered. Fields a service
// does not have stay empty or 0.
struct FirmwareCall {
  FirmwareService Service{};
  std::u16string Name;            // GetVariable, SetVariable, RequestToLock
  std::vector<EFI_GUID> Guids;    // vendor or protocol GUID; the installed GUIDs, in order
  std::vector<const void*> Interfaces;  // InstallMultipleProtocolInterfaces: one per GUID
  bool AttributesWanted = false;  // GetVariable: a non-NULL attributes pointer was passed
  UINT32 Attributes = 0;          // SetVariable's attributes
  UINT32 MemoryType = 0;          // AllocatePool's pool type
  UINTN Size = 0;                 // AllocatePool size; Get/SetVariable data size passed in
  UINTN SizeOut = 0;              // GetVariable: the data size handed back
  std::vector<UINT8> Data;        // SetVariable: the bytes passed
  const void* Pointer = nullptr;  // the block allocated or freed, GetVariable's buffer,
                                  // the interface located, the handle installed on
  bool HandleWasNull = false;     // InstallMultipleProtocolInterfaces: *Handle was NULL
  EFI_STATUS Status = EFI_SUCCESS;
  bool Injected = false;          // the status came from an armed fault
};

// One line for a call, without pointer values, so a test can compare whole sequences:
//   GetVariable("SPLC", 92daaf2f-c02b-455b-b2ec-f5a3594f4aea, attributes NULL, size 9 -> 9) = 0x8000000000000005
//   SetVariable("SPLC", 92daaf2f-..., 0x7, 9, 00d0070000307500 00) = 0x0
std::string DescribeCall(const FirmwareCall& Call);

// A fault to arm in the simulated firmware: which calls it hits and what they answer.
// Build one with the helpers below:
//   FirmwareFault::Call(FirmwareService::SetVariable, 2, EFI_DEVICE_ERROR)  the 2nd SetVariable
//   FirmwareFault::CallOverall(5, EFI_NOT_READY)                           the 5th call of any service
//   FirmwareFault::EveryCallFrom(FirmwareService::AllocatePool, 1, ...)     every allocation from now
//   FirmwareFault::Allocation(3)                                            the 3rd allocation is refused
// Call numbers are 1-based and counted from when the fault is armed.
struct FirmwareFault {
  std::optional<FirmwareService> Service;  // whose calls are counted; none: every call
  size_t CallNumber = 1;
  bool EveryLater = false;  // every call counted after CallNumber answers Status too
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  // A fault that must fire: a test that arms it and never reaches its call fails. Fuzz
  // targets and a tool's user arm faults that may lie beyond the calls a run makes.
  bool MustFire = true;

  static FirmwareFault Call(FirmwareService Service, size_t N, EFI_STATUS Status);
  static FirmwareFault CallOverall(size_t N, EFI_STATUS Status);
  static FirmwareFault EveryCallFrom(FirmwareService Service, size_t N, EFI_STATUS Status);
  // AllocatePool call N answers EFI_OUT_OF_RESOURCES.
  static FirmwareFault Allocation(size_t N);
  static FirmwareFault EveryAllocationFrom(size_t N);
  // The same fault, allowed to go unfired.
  FirmwareFault MayGoUnfired() const;
};

// "AllocatePool call 3 -> 0x8000000000000009", "any call 5 on -> 0x6": the fault as a
// failure message names it.
std::string DescribeFault(const FirmwareFault& Fault);

// A variable-lock request as the lock protocol received it.
struct LockRequest {
  std::u16string Name;
  EFI_GUID Guid;
};

class SimulatedFirmware {
 public:
  static SimulatedFirmware& Instance();

  // Back to a freshly built machine: forgets every pool block, recorded call, variable,
  // lock, handle and protocol and disarms every fault (one that never fired stays listed
  // for TakeUnfiredFaults); installs the variable-lock protocol again; points
  // the image code's service table pointers at this firmware.
  void Reset();
  // A platform reset between two boots: non-volatile variables stay, volatile ones go;
  // locks end; pool, the call log and the protocol database start afresh and every fault
  // is disarmed (the lock protocol is installed again unless it was left out).
  void ResetPlatform();

  EFI_SYSTEM_TABLE* SystemTable() { return &SystemTable_; }
  EFI_BOOT_SERVICES* BootServices() { return &BootServices_; }
  EFI_RUNTIME_SERVICES* RuntimeServices() { return &RuntimeServices_; }

  // The largest block the simulated pool hands out, as a machine's memory bounds a real
  // one: a larger request is refused with EFI_OUT_OF_RESOURCES without reaching the
  // host's allocator (which would abort on a size near 2^64 under the sanitizers).
  static constexpr UINTN PoolLimitBytes = UINTN{1} << 30;

  // Pool accounting.
  size_t LiveBlocks() const;
  size_t LiveBytes() const;
  size_t AllocationCount() const { return CallCount(FirmwareService::AllocatePool); }  // since Reset
  // AllocatePool calls since Reset that returned an error, whatever made them fail. A
  // caller of a routine that cannot report a dropped append (a node formatter) compares
  // this before and after to learn whether its text came out whole.
  size_t RefusedAllocationCount() const { return RefusedAllocations_; }

  // Fault injection: the scripted side of the fake. ArmFault makes the calls the fault
  // names answer with its status, counted from the moment it is armed. An error status
  // makes the service do nothing at all (no block allocated or freed, no variable
  // written, no handle made); a success or warning status lets the service do its work
  // and then returns that status instead of its own. Several faults may be armed; when
  // more than one hits a call, the one armed first answers it and the others never fire.
  // A one-call fault is spent when it fires; an every-later fault stays armed. DisarmFaults, Reset and
  // ResetPlatform disarm every fault.
  void ArmFault(const FirmwareFault& Fault);
  void DisarmFaults();
  // The faults armed since the last call of this that had to fire and never did, one
  // described line each ("AllocatePool call 3 -> 0x8000000000000009"), whether they are
  // still armed or were disarmed (by DisarmFaults, Reset or ResetPlatform) first. Disarms
  // every fault and forgets the list, so each test sees only its own faults.
  std::vector<std::string> TakeUnfiredFaults();
  // Calls of a service (or of all services) since the last Reset or ResetPlatform.
  size_t CallCount(FirmwareService Service) const;
  size_t CallCount() const { return OverallCalls_; }

  // The call log: every firmware call in order, since the last Reset or ResetPlatform.
  const std::vector<FirmwareCall>& Calls() const { return Calls_; }
  std::vector<std::string> DescribedCalls() const;
  // Empties the log; the call counts (and so the armed faults) go on.
  void ClearCallLog();
  // Turning the log off (for long benchmark loops) keeps the counts going. Reset turns it
  // back on, so one test's setting never reaches the next; ResetPlatform keeps it.
  void EnableCallLog(bool Enabled) { LogCalls_ = Enabled; }

  // The variable store, changed directly by tests and tools without any call being logged
  // and regardless of locks (as a platform's own setup would).
  VariableStore& Variables() { return Variables_; }
  const StoredVariable* FindVariable(std::u16string_view Name, const EFI_GUID& Guid) const;
  void PutVariable(std::u16string_view Name, const EFI_GUID& Guid, UINT32 Attributes, std::vector<UINT8> Data);

  // The variable-lock protocol. Present by default; when left out LocateProtocol answers
  // EFI_NOT_FOUND for it. Takes effect at once and lasts across ResetPlatform.
  void SetLockProtocolPresent(bool Present);
  const std::vector<LockRequest>& LockRequests() const { return LockRequests_; }
  bool IsLocked(std::u16string_view Name, const EFI_GUID& Guid) const;

  // The protocol database.
  std::vector<EFI_HANDLE> HandlesWithProtocol(const EFI_GUID& Protocol) const;
  size_t HandleCount() const { return Handles_.size(); }
  // The interface installed for Protocol on Handle; Found tells a NULL interface apart.
  const void* ProtocolInterface(EFI_HANDLE Handle, const EFI_GUID& Protocol, bool* Found) const;
  // A new empty handle (an image handle for the entry point, say).
  EFI_HANDLE CreateHandle();

 private:
  struct HandleRecord {
    std::vector<std::pair<EFI_GUID, const void*>> Protocols;
  };
  struct ArmedFault {
    FirmwareFault Fault;
    size_t FirstCall;  // the call count (of the service, or overall) the fault first hits
    bool Fired;
  };

  SimulatedFirmware();
  void ForgetPool();
  void StartBoot();
  void InstallLockProtocol();
  HandleRecord* FindHandle(EFI_HANDLE Handle);
  const HandleRecord* FindHandle(EFI_HANDLE Handle) const;
  // Counts the call and returns the status of the armed fault it meets, if any. The
  // optional is built here, in the caller, from FaultFires' plain result: returned from
  // a call, its one-byte flag written beside the status and read back as a word stalled
  // every pool call (about a tenth of a path's conversion to text).
  std::optional<EFI_STATUS> TakeFault(FirmwareService Service) {
    EFI_STATUS Status = EFI_SUCCESS;
    if (!FaultFires(Service, &Status)) return std::nullopt;
    return Status;
  }
  // Counts the call; true, with the fault's status in *Status, when it meets an armed fault.
  bool FaultFires(FirmwareService Service, EFI_STATUS* Status);
  // Logs Call (moved into the log when the log is on, left alone when it is off, so a
  // call on a quiet firmware builds its record once) and returns its status. With a Fault, the fault's
  // status replaces the service's own and the call is marked injected.
  EFI_STATUS Record(FirmwareCall&& Call, std::optional<EFI_STATUS> Fault);

  static EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer);
  static EFI_STATUS EFIAPI FreePool(void* Buffer);
  static EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID* Protocol, void* Registration, void** Interface);
  static EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE* Handle, ...);
  static EFI_STATUS EFIAPI GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid, UINT32* Attributes,
                                       UINTN* DataSize, void* Data);
  static EFI_STATUS EFIAPI SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid, UINT32 Attributes,
                                       UINTN DataSize, const void* Data);
  static EFI_STATUS EFIAPI RequestToLock(const VARIABLE_LOCK_PROTOCOL* This, const CHAR16* VariableName,
                                         const EFI_GUID* VendorGuid);

  EFI_SYSTEM_TABLE SystemTable_{};
  EFI_BOOT_SERVICES BootServices_{};
  EFI_RUNTIME_SERVICES RuntimeServices_{};
  VARIABLE_LOCK_PROTOCOL LockProtocol_{};
  size_t RefusedAllocations_ = 0;

  std::vector<ArmedFault> Faults_;
  std::vector<std::string> UnfiredFaults_;  // disarmed before they fired, not yet taken
  size_t ServiceCalls_[sizeof(AllFirmwareServices) / sizeof(AllFirmwareServices[0])] = {};
  size_t OverallCalls_ = 0;
  std::vector<FirmwareCall> Calls_;
  bool LogCalls_ = true;

  VariableStore Variables_;
  std::vector<LockRequest> LockRequests_;
  std::set<VariableKey> Locked_;
  bool LockProtocolPresent_ = true;
  // A handle is the address of its record. Records of earlier boots are kept until
  // Reset so that a handle of one boot is never handed out again in a later one.
  std::vector<std::unique_ptr<HandleRecord>> Handles_;
  std::vector<std::unique_ptr<HandleRecord>> RetiredHandles_;
};
