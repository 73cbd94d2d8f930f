// The simulated firmware's tables, pool, variables, protocols, fault switches and call log.
#include "host/firmware/simulated_firmware.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "host/common/guid_text.h"
#include "host/common/hex_text.h"
#include "host/common/message_text.h"
#include "platform/guids.h"
#include "platform/service_tables.h"

namespace {

// Live pool blocks and their sizes, in an open-addressing table: a block's entry costs
// no allocation of its own, so a pool call costs the firmware little beyond malloc or
// free, which every benchmark of the library would otherwise count as the library's.
// Blocks come from malloc so that sanitizers see every overrun and leak.
class LiveBlockTable {
 public:
  // Records Block (not yet in the table) with its size.
  void Insert(void* Block, size_t Size) {
    // At most half the slots in use, removed marks included, so that a search ends soon;
    // a rebuild leaves the live blocks filling at most a quarter.
    if (2 * (Used_ + 1) > Slots_.size()) {
      size_t Size = Slots_.empty() ? 64 : Slots_.size();
      while (4 * (Count_ + 1) > Size) {
        Size *= 2;
      }
      Rehash(Size);
    }
    size_t Index = Home(Block);
    while (Slots_[Index].Block != nullptr && Slots_[Index].Block != Removed()) {
      Index = (Index + 1) & (Slots_.size() - 1);
    }
    if (Slots_[Index].Block == nullptr) {
      Used_++;
    }
    Slots_[Index] = {Block, Size};
    Count_++;
  }
  // Removes Block; false when it is not in the table.
  bool Erase(void* Block) {
    if (Slots_.empty() || Block == nullptr || Block == Removed()) {
      return false;
    }
    for (size_t Index = Home(Block); Slots_[Index].Block != nullptr; Index = (Index + 1) & (Slots_.size() - 1)) {
      if (Slots_[Index].Block == Block) {
        Slots_[Index].Block = Removed();
        Count_--;
        return true;
      }
    }
    return false;
  }
  size_t Count() const { return Count_; }
  // Calls Visit(Block, Size) for every live block, in no particular order.
  template <typename Visitor>
  void ForEach(Visitor Visit) const {
    for (const Slot& Entry : Slots_) {
      if (Entry.Block != nullptr && Entry.Block != Removed()) {
        Visit(Entry.Block, Entry.Size);
      }
    }
  }
  void Clear() {
    Slots_.clear();
    Count_ = 0;
    Used_ = 0;
  }

 private:
  struct Slot {
    void* Block;
    size_t Size;
  };
  // Marks a slot whose block was freed, so that a search goes on past it. malloc never
  // returns this address.
  static void* Removed() { return reinterpret_cast<void*>(alignof(std::max_align_t) - 1); }
  size_t Home(void* Block) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(Block) >> 4) * 0x9E3779B97F4A7C15ULL >> 17) &
           (Slots_.size() - 1);
  }
  // Rebuilds the table with Size slots (a power of two), leaving out the removed marks.
  void Rehash(size_t Size) {
    std::vector<Slot> Old(Size, Slot{nullptr, 0});
    Old.swap(Slots_);
    Count_ = 0;
    Used_ = 0;
    for (const Slot& Entry : Old) {
      if (Entry.Block != nullptr && Entry.Block != Removed()) {
        Insert(Entry.Block, Entry.Size);
      }
    }
  }
  std::vector<Slot> Slots_;
  size_t Count_ = 0;  // live blocks
  size_t Used_ = 0;   // slots holding a live block or a removed mark
};

LiveBlockTable& LivePool() {
  static LiveBlockTable Blocks;
  return Blocks;
}

// Variable names are read up to their NUL, but never further than this: a name without
// a terminator within it is refused instead of being read past its end.
constexpr size_t MaximumNameUnits = 32768;

// The NUL-terminated name, or false when it is NULL or unterminated within the bound.
bool ReadName(const CHAR16* Name, std::u16string* Text) {
  if (Name == nullptr) {
    return false;
  }
  // The NUL must be among the first 32768 units, so the longest name accepted has 32767. On
  // failure Text is not touched, which leaves the name of the logged call empty.
  for (size_t Index = 0; Index < MaximumNameUnits; Index++) {
    if (Name[Index] == 0) {
      Text->assign(Name, Index);
      return true;
    }
  }
  return false;
}

// An armed error fault: the service does nothing at all before answering with it.
bool Refuses(const std::optional<EFI_STATUS>& Fault) { return Fault && EFI_ERROR(*Fault); }

// The attribute bits U-Boot's variable services take, as the firmware tests record:
// the three access bits, the hardware error record bit and append. The authenticated
// writes (0x10, 0x20), 0x80 and anything higher are refused with EFI_INVALID_PARAMETER.
constexpr UINT32 HardwareErrorRecordAttribute = 0x08;
constexpr UINT32 AppendWriteAttribute = 0x40;
// With the UEFI values 1, 2 and 4 for the access bits the mask is 0x4f. SetVariable tests it only
// for writes; a deletion passes with other bits set.
constexpr UINT32 KnownAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                   EFI_VARIABLE_RUNTIME_ACCESS | HardwareErrorRecordAttribute | AppendWriteAttribute;

// U-Boot keeps every variable in one 16 KiB buffer: a 24-byte header, then per variable
// 32 bytes, the name with its 0 in UTF-16 and the data, 8-byte aligned. The simulation
// refuses, with EFI_OUT_OF_RESOURCES as U-Boot does, a variable that could not fit that
// buffer on its own; it does not add up the whole store, since a platform's own
// variables put in place by tests ("Setup" from a file, say) may be larger.
constexpr size_t VariableStoreBytes = 16384;
constexpr size_t VariableStoreHeaderBytes = 24;
bool FitsVariableStore(const std::u16string& Name, size_t DataSize) {
  // For "SPLC" the entry is 32 + 2 * 5 = 42 bytes, so 10 bytes of data give 52, rounded up to 56.
  // The limit is 16384 - 24 = 16360, which leaves that name at most 16318 bytes of data.
  size_t Entry = 32 + 2 * (Name.size() + 1);
  // The plain bound on DataSize comes first because the sum after it would wrap for a size near
  // the top of size_t and then look small enough.
  return DataSize <= VariableStoreBytes && ((Entry + DataSize + 7) & ~size_t{7}) <= VariableStoreBytes - VariableStoreHeaderBytes;
}

}  // namespace

const char* FirmwareServiceName(FirmwareService Service) {
  switch (Service) {
    case FirmwareService::AllocatePool:
      return "AllocatePool";
    case FirmwareService::FreePool:
      return "FreePool";
    case FirmwareService::LocateProtocol:
      return "LocateProtocol";
    case FirmwareService::InstallMultipleProtocolInterfaces:
      return "InstallMultipleProtocolInterfaces";
    case FirmwareService::GetVariable:
      return "GetVariable";
    case FirmwareService::SetVariable:
      return "SetVariable";
    case FirmwareService::RequestToLock:
      return "RequestToLock";
  }
  // Reached only by a value outside the enumeration. Without a default case, a compiler that
  // checks switches can point out a service added later but not named here.
  return "?";
}

// Renders a call as "Service(arguments) = status", with " injected" added when the status came
// from a fault. Tests that compare these lines depend on the exact text, so a change of wording
// here changes what they see.
std::string DescribeCall(const FirmwareCall& Call) {
  std::string Text = FirmwareServiceName(Call.Service);
  // The services record no GUID when the caller's pointer was NULL, so an empty list is shown as
  // "NULL" and Guids[0] is never read from it.
  std::string Guid = Call.Guids.empty() ? "NULL" : GuidText(Call.Guids[0]);
  switch (Call.Service) {
    case FirmwareService::AllocatePool:
      Text += "(type " + std::to_string(Call.MemoryType) + ", " + std::to_string(Call.Size) + ")";
      break;
    case FirmwareService::FreePool:
      Text += "(block)";
      break;
    case FirmwareService::LocateProtocol:
      Text += "(" + Guid + ")";
      break;
    case FirmwareService::InstallMultipleProtocolInterfaces: {
      Text += Call.HandleWasNull ? "(new handle" : "(handle";
      // Guids and Interfaces run in parallel: the install service appends to both for each pair,
      // so one index serves both.
      for (size_t Index = 0; Index < Call.Guids.size(); Index++) {
        Text += ", " + GuidText(Call.Guids[Index]) + (Call.Interfaces[Index] == nullptr ? " NULL" : " interface");
      }
      Text += ")";
      break;
    }
    case FirmwareService::GetVariable:
      // Shows the size passed in and the size handed back. A size probe of a 12-byte variable
      // reads "size 0 -> 12".
      Text += "(" + QuotedVariableName(Call.Name) + ", " + Guid + (Call.AttributesWanted ? ", attributes" : ", attributes NULL") +
              ", size " + std::to_string(Call.Size) + " -> " + std::to_string(Call.SizeOut) + ")";
      break;
    case FirmwareService::SetVariable:
      // Size is what the caller claimed and Data what was copied. They differ when Data was NULL
      // with a nonzero size: the size is shown, the bytes are empty.
      Text += "(" + QuotedVariableName(Call.Name) + ", " + Guid + ", " + HexNumber(Call.Attributes, /*LowerCase=*/true) + ", " +
              std::to_string(Call.Size) + ", " + HexOfBytes(Call.Data, /*LowerCase=*/true) + ")";
      break;
    case FirmwareService::RequestToLock:
      Text += "(" + QuotedVariableName(Call.Name) + ", " + Guid + ")";
      break;
  }
  return Text + " = " + HexNumber(Call.Status, /*LowerCase=*/true) + (Call.Injected ? " injected" : "");
}

// N counts from 1 and from the moment the fault is armed, not from the start of the boot; ArmFault
// turns it into an absolute call number.
FirmwareFault FirmwareFault::Call(FirmwareService Service, size_t N, EFI_STATUS Status) {
  return FirmwareFault{Service, N, false, Status};
}

// With no service named, the fault matches whichever service is called and counts calls of all
// services together.
FirmwareFault FirmwareFault::CallOverall(size_t N, EFI_STATUS Status) {
  return FirmwareFault{std::nullopt, N, false, Status};
}

FirmwareFault FirmwareFault::EveryCallFrom(FirmwareService Service, size_t N, EFI_STATUS Status) {
  return FirmwareFault{Service, N, true, Status};
}

FirmwareFault FirmwareFault::Allocation(size_t N) {
  return Call(FirmwareService::AllocatePool, N, EFI_OUT_OF_RESOURCES);
}

FirmwareFault FirmwareFault::EveryAllocationFrom(size_t N) {
  return EveryCallFrom(FirmwareService::AllocatePool, N, EFI_OUT_OF_RESOURCES);
}

// Works on a copy, so it can be chained to a factory, as in
// FirmwareFault::Allocation(3).MayGoUnfired(), and leaves the original as it was. DisarmFaults
// does not report such a fault when it never fires.
FirmwareFault FirmwareFault::MayGoUnfired() const {
  FirmwareFault Copy = *this;
  Copy.MustFire = false;
  return Copy;
}

// Shows N as it was given, relative to arming: Allocation(3) starts "AllocatePool call 3 ->" and
// EveryAllocationFrom(3) starts "AllocatePool call 3 on ->".
std::string DescribeFault(const FirmwareFault& Fault) {
  return std::string(Fault.Service ? FirmwareServiceName(*Fault.Service) : "any") + " call " +
         std::to_string(Fault.CallNumber) + (Fault.EveryLater ? " on" : "") + " -> " +
         HexNumber(Fault.Status, /*LowerCase=*/true);
}

// The firmware tables hold plain function pointers with no object argument, so the static services
// reach their state through this one instance.
SimulatedFirmware& SimulatedFirmware::Instance() {
  static SimulatedFirmware Firmware;
  return Firmware;
}

// Only wires the tables to the static services. The global table pointers are set and the lock
// protocol is installed by StartBoot, so a boot has to be started before code under test uses
// them. The tables point at members of this object, which therefore must not move.
SimulatedFirmware::SimulatedFirmware() {
  BootServices_.Hdr.Signature = 0x56524553544f4f42ULL;  // "BOOTSERV"
  BootServices_.Hdr.HeaderSize = sizeof(EFI_BOOT_SERVICES);
  BootServices_.AllocatePool = &SimulatedFirmware::AllocatePool;
  BootServices_.FreePool = &SimulatedFirmware::FreePool;
  BootServices_.LocateProtocol = &SimulatedFirmware::LocateProtocol;
  BootServices_.InstallMultipleProtocolInterfaces = &SimulatedFirmware::InstallMultipleProtocolInterfaces;
  RuntimeServices_.Hdr.Signature = 0x56524553544e5552ULL;  // "RUNTSERV"
  RuntimeServices_.Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
  RuntimeServices_.GetVariable = &SimulatedFirmware::GetVariable;
  RuntimeServices_.SetVariable = &SimulatedFirmware::SetVariable;
  SystemTable_.Hdr.Signature = 0x5453595320494249ULL;  // "IBI SYST"
  SystemTable_.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
  SystemTable_.BootServices = &BootServices_;
  SystemTable_.RuntimeServices = &RuntimeServices_;
  LockProtocol_.RequestToLock = &SimulatedFirmware::RequestToLock;
}

void SimulatedFirmware::ForgetPool() {
  LivePool().ForEach([](void* Block, size_t) { std::free(Block); });
  LivePool().Clear();
  RefusedAllocations_ = 0;
}

// Clears what belongs to a single boot: pool, faults, call log, counters, locks and handles.
// Variables, the logging switch, the choice of lock protocol and the list of unfired faults carry
// over.
void SimulatedFirmware::StartBoot() {
  ForgetPool();
  // Armed faults hold absolute call numbers, so they have to go before the counters return to
  // zero; otherwise they would wait for the wrong calls.
  DisarmFaults();
  Calls_.clear();
  for (size_t& Count : ServiceCalls_) {
    Count = 0;
  }
  OverallCalls_ = 0;
  LockRequests_.clear();
  Locked_.clear();
  // Old records are kept allocated instead of destroyed. Their addresses are the handles, so a new
  // record cannot get the address of an old one, and a handle kept from an earlier boot is refused
  // instead of matching a new handle by chance.
  for (auto& Record : Handles_) {
    RetiredHandles_.push_back(std::move(Record));
  }
  Handles_.clear();
  // Must follow the clearing of Handles_, or the new handle would be retired with the old ones.
  if (LockProtocolPresent_) {
    InstallLockProtocol();
  }
  BootServicesTable = &BootServices_;
  RuntimeServicesTable = &RuntimeServices_;
}

// Goes back to an empty variable store and the default switches. Faults that never fired are still
// remembered, so TakeUnfiredFaults can report them after a reset.
void SimulatedFirmware::Reset() {
  Variables_.clear();
  // Cleared before StartBoot, which then retires the handles of the boot just ended; those stay
  // allocated until the next Reset.
  RetiredHandles_.clear();
  // Set before StartBoot, which reads it to decide whether to install the protocol.
  LockProtocolPresent_ = true;
  LogCalls_ = true;
  StartBoot();
}

// Models a platform restart: variables without the non-volatile bit are lost and the rest stay.
// Locks go too, through StartBoot, so a variable that was locked can be written again.
void SimulatedFirmware::ResetPlatform() {
  for (auto Entry = Variables_.begin(); Entry != Variables_.end();) {
    if ((Entry->second.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0) {
      // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
      Entry = Variables_.erase(Entry);
    } else {
      ++Entry;
    }
  }
  StartBoot();
}

size_t SimulatedFirmware::LiveBlocks() const { return LivePool().Count(); }

size_t SimulatedFirmware::LiveBytes() const {
  size_t Bytes = 0;
  LivePool().ForEach([&Bytes](void*, size_t Size) { Bytes += Size; });
  return Bytes;
}

void SimulatedFirmware::ArmFault(const FirmwareFault& Fault) {
  // After three AllocatePool calls, a fault with N = 2 gets first call 5, the second one from now.
  // A fault for any service starts from the overall count instead.
  size_t Counted = Fault.Service ? CallCount(*Fault.Service) : OverallCalls_;
  Faults_.push_back({Fault, Counted + Fault.CallNumber, false});
}

// Forgets the armed faults, but first notes those that had to fire and did not, so a test whose
// fault was never reached can be told.
void SimulatedFirmware::DisarmFaults() {
  for (const ArmedFault& Armed : Faults_) {
    // A single-call fault is erased when it fires, so one still listed has not fired. Only the
    // repeating kind stays in the list and needs the Fired flag.
    if (Armed.Fault.MustFire && !Armed.Fired) {
      UnfiredFaults_.push_back(DescribeFault(Armed.Fault));
    }
  }
  Faults_.clear();
}

// Also ends the faults still armed, so call it when the calls under test are done. The list is
// handed over, and a second call returns nothing unless more faults were armed in between.
std::vector<std::string> SimulatedFirmware::TakeUnfiredFaults() {
  DisarmFaults();
  std::vector<std::string> Unfired = std::move(UnfiredFaults_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  UnfiredFaults_.clear();
  return Unfired;
}

size_t SimulatedFirmware::CallCount(FirmwareService Service) const {
  // The enumerator's value is the index. Calls refused for bad arguments or by a fault are counted
  // too.
  return ServiceCalls_[static_cast<size_t>(Service)];
}

std::vector<std::string> SimulatedFirmware::DescribedCalls() const {
  std::vector<std::string> Lines;
  for (const FirmwareCall& Call : Calls_) {
    Lines.push_back(DescribeCall(Call));
  }
  return Lines;
}

// Leaves the counters alone, so armed faults still fire at the calls they were set for.
void SimulatedFirmware::ClearCallLog() { Calls_.clear(); }

bool SimulatedFirmware::FaultFires(FirmwareService Service, EFI_STATUS* Status) {
  size_t ServiceCount = ++ServiceCalls_[static_cast<size_t>(Service)];
  OverallCalls_++;
  for (auto Armed = Faults_.begin(); Armed != Faults_.end(); ++Armed) {
    const FirmwareFault& Fault = Armed->Fault;
    if (Fault.Service && *Fault.Service != Service) {
      continue;
    }
    size_t Count = Fault.Service ? ServiceCount : OverallCalls_;
    if (Count == Armed->FirstCall || (Fault.EveryLater && Count > Armed->FirstCall)) {
      *Status = Fault.Status;
      if (Fault.EveryLater) {
        Armed->Fired = true;
      } else {
        Faults_.erase(Armed);
      }
      return true;
    }
  }
  return false;
}

EFI_STATUS SimulatedFirmware::Record(FirmwareCall&& Call, std::optional<EFI_STATUS> Fault) {
  if (Fault) {
    Call.Status = *Fault;
    Call.Injected = true;
  }
  EFI_STATUS Status = Call.Status;
  if (LogCalls_) {
    Calls_.push_back(std::move(Call));
  }
  return Status;
}

const StoredVariable* SimulatedFirmware::FindVariable(std::u16string_view Name, const EFI_GUID& Guid) const {
  auto Found = Variables_.find(VariableKey{std::u16string(Name), Guid});
  // Points into the store instead of copying, so the result must not be used once the variable has
  // been erased.
  return Found == Variables_.end() ? nullptr : &Found->second;
}

void SimulatedFirmware::PutVariable(std::u16string_view Name, const EFI_GUID& Guid, UINT32 Attributes,
                                    std::vector<UINT8> Data) {
  // Writes straight into the store: locks, attribute rules and the size limit do not apply, and
  // nothing is logged or counted. Tests can thus set up states that SetVariable would refuse.
  Variables_[VariableKey{std::u16string(Name), Guid}] = StoredVariable{Attributes, std::move(Data)};
}

// Gives the protocol a handle of its own. Callers make sure it is not installed already, since
// nothing here checks.
void SimulatedFirmware::InstallLockProtocol() {
  auto Record = std::make_unique<HandleRecord>();
  Record->Protocols.push_back({VariableLockProtocolGuid, &LockProtocol_});
  Handles_.push_back(std::move(Record));
}

void SimulatedFirmware::SetLockProtocolPresent(bool Present) {
  // Without this return, asking twice for the protocol would install a second handle with it.
  if (Present == LockProtocolPresent_) {
    return;
  }
  LockProtocolPresent_ = Present;
  if (Present) {
    InstallLockProtocol();
    return;
  }
  // Locks already requested stay in force; only the way to request more is taken away.
  for (auto& Record : Handles_) {
    std::erase_if(Record->Protocols, [](const auto& Entry) { return SameGuid(Entry.first, VariableLockProtocolGuid); });
  }
  // A handle lives by its protocols, so one left with none is destroyed. This includes a handle
  // from CreateHandle that has not been given a protocol yet.
  std::erase_if(Handles_, [](const auto& Record) { return Record->Protocols.empty(); });
}

bool SimulatedFirmware::IsLocked(std::u16string_view Name, const EFI_GUID& Guid) const {
  // Looks at the lock alone, so the answer can be true for a variable that does not exist.
  return Locked_.count(VariableKey{std::u16string(Name), Guid}) != 0;
}

SimulatedFirmware::HandleRecord* SimulatedFirmware::FindHandle(EFI_HANDLE Handle) {
  for (auto& Record : Handles_) {
    // Only addresses are compared, so a stale or stray handle is never dereferenced.
    if (Record.get() == Handle) {
      return Record.get();
    }
  }
  return nullptr;
}

const SimulatedFirmware::HandleRecord* SimulatedFirmware::FindHandle(EFI_HANDLE Handle) const {
  for (const auto& Record : Handles_) {
    if (Record.get() == Handle) {
      return Record.get();
    }
  }
  return nullptr;
}

std::vector<EFI_HANDLE> SimulatedFirmware::HandlesWithProtocol(const EFI_GUID& Protocol) const {
  std::vector<EFI_HANDLE> Found;
  for (const auto& Record : Handles_) {
    for (const auto& Entry : Record->Protocols) {
      if (SameGuid(Entry.first, Protocol)) {
        Found.push_back(Record.get());
      }
    }
  }
  return Found;
}

// A protocol may be installed with a NULL interface, so the returned pointer alone cannot tell
// that case from a missing protocol; Found does.
const void* SimulatedFirmware::ProtocolInterface(EFI_HANDLE Handle, const EFI_GUID& Protocol, bool* Found) const {
  *Found = false;
  if (const HandleRecord* Record = FindHandle(Handle)) {
    for (const auto& Entry : Record->Protocols) {
      if (SameGuid(Entry.first, Protocol)) {
        *Found = true;
        return Entry.second;
      }
    }
  }
  return nullptr;
}

EFI_HANDLE SimulatedFirmware::CreateHandle() {
  // The record's address is the handle. Each record is allocated on its own, so handles stay valid
  // when the list grows.
  Handles_.push_back(std::make_unique<HandleRecord>());
  return Handles_.back().get();
}

EFI_STATUS EFIAPI SimulatedFirmware::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer) {
  SimulatedFirmware& Firmware = Instance();
  FirmwareCall Call;
  Call.Service = FirmwareService::AllocatePool;
  Call.MemoryType = PoolType;
  Call.Size = Size;
  std::optional<EFI_STATUS> Fault = Firmware.TakeFault(FirmwareService::AllocatePool);
  if (Refuses(Fault)) {
    Firmware.RefusedAllocations_++;
    return Firmware.Record(std::move(Call), Fault);
  }
  if (Buffer == nullptr) {
    Call.Status = EFI_INVALID_PARAMETER;
  } else if (Size > PoolLimitBytes) {
    Call.Status = EFI_OUT_OF_RESOURCES;
  } else if (void* Block = std::malloc(Size == 0 ? 1 : Size)) {
    LivePool().Insert(Block, Size);
    *Buffer = Block;
    Call.Pointer = Block;
    Call.Status = EFI_SUCCESS;
  } else {
    Call.Status = EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = Firmware.Record(std::move(Call), Fault);
  if (EFI_ERROR(Status)) {
    Firmware.RefusedAllocations_++;
  }
  return Status;
}

EFI_STATUS EFIAPI SimulatedFirmware::FreePool(void* Buffer) {
  SimulatedFirmware& Firmware = Instance();
  FirmwareCall Call;
  Call.Service = FirmwareService::FreePool;
  Call.Pointer = Buffer;
  std::optional<EFI_STATUS> Fault = Firmware.TakeFault(FirmwareService::FreePool);
  if (Refuses(Fault)) {
    return Firmware.Record(std::move(Call), Fault);
  }
  if (!LivePool().Erase(Buffer)) {
    Call.Status = EFI_INVALID_PARAMETER;  // not a live pool block: a double free or a stray pointer
  } else {
    std::free(Buffer);
    Call.Status = EFI_SUCCESS;
  }
  return Firmware.Record(std::move(Call), Fault);
}

EFI_STATUS EFIAPI SimulatedFirmware::LocateProtocol(const EFI_GUID* Protocol, void* Registration, void** Interface) {
  SimulatedFirmware& Firmware = Instance();
  FirmwareCall Call;
  Call.Service = FirmwareService::LocateProtocol;
  if (Protocol != nullptr) {
    Call.Guids.push_back(*Protocol);
  }
  std::optional<EFI_STATUS> Fault = Firmware.TakeFault(FirmwareService::LocateProtocol);
  if (Refuses(Fault)) {
    return Firmware.Record(std::move(Call), Fault);
  }
  if (Protocol == nullptr || Interface == nullptr) {
    Call.Status = EFI_INVALID_PARAMETER;
  } else {
    // This status also marks the search as still open: the first match sets EFI_SUCCESS, and later
    // ones are ignored. Handles are searched in the order they were created.
    Call.Status = EFI_NOT_FOUND;
    *Interface = nullptr;
    for (const auto& Record : Firmware.Handles_) {
      for (const auto& Entry : Record->Protocols) {
        if (Call.Status == EFI_NOT_FOUND && SameGuid(Entry.first, *Protocol)) {
          *Interface = const_cast<void*>(Entry.second);
          Call.Pointer = Entry.second;
          Call.Status = EFI_SUCCESS;
        }
      }
    }
  }
  return Firmware.Record(std::move(Call), Fault);
}

EFI_STATUS EFIAPI SimulatedFirmware::InstallMultipleProtocolInterfaces(EFI_HANDLE* Handle, ...) {
  SimulatedFirmware& Firmware = Instance();
  FirmwareCall Call;
  Call.Service = FirmwareService::InstallMultipleProtocolInterfaces;
  // The list ends with a NULL GUID pointer. A caller that forgets it would have the
  // firmware read far past its arguments; a bound turns that into a refusal.
  constexpr size_t MaximumPairs = 64;
  bool Terminated = false;
  // EFIAPI functions use the Microsoft calling convention, so the arguments need its own va_list;
  // the ordinary one would read them from the wrong places.
  __builtin_ms_va_list Arguments;
  __builtin_ms_va_start(Arguments, Handle);
  // The arguments are read before any fault is taken, so a refused call is logged with its list.
  // The NULL must be among the first 64 GUID positions, so a list of 63 pairs is the longest
  // accepted.
  for (size_t Pair = 0; Pair < MaximumPairs; Pair++) {
    const EFI_GUID* Protocol = __builtin_va_arg(Arguments, const EFI_GUID*);
    if (Protocol == nullptr) {
      Terminated = true;
      break;
    }
    Call.Guids.push_back(*Protocol);
    Call.Interfaces.push_back(__builtin_va_arg(Arguments, void*));
  }
  __builtin_ms_va_end(Arguments);
  // Noted now, because a successful call overwrites *Handle with the new handle.
  Call.HandleWasNull = Handle != nullptr && *Handle == nullptr;

  std::optional<EFI_STATUS> Fault = Firmware.TakeFault(FirmwareService::InstallMultipleProtocolInterfaces);
  if (Refuses(Fault)) {
    return Firmware.Record(std::move(Call), Fault);
  }
  HandleRecord* Target = nullptr;
  Call.Status = EFI_SUCCESS;
  if (Handle == nullptr || !Terminated) {
    Call.Status = EFI_INVALID_PARAMETER;
  } else if (*Handle != nullptr) {
    Target = Firmware.FindHandle(*Handle);
    if (Target == nullptr) {
      Call.Status = EFI_INVALID_PARAMETER;
    }
  }
  // Nothing is installed unless every GUID is new to the handle and appears once.
  for (size_t Index = 0; Call.Status == EFI_SUCCESS && Index < Call.Guids.size(); Index++) {
    for (size_t Earlier = 0; Earlier < Index; Earlier++) {
      if (SameGuid(Call.Guids[Earlier], Call.Guids[Index])) {
        Call.Status = EFI_INVALID_PARAMETER;
      }
    }
    if (Target != nullptr) {
      for (const auto& Entry : Target->Protocols) {
        if (SameGuid(Entry.first, Call.Guids[Index])) {
          Call.Status = EFI_INVALID_PARAMETER;
        }
      }
    }
  }
  // An empty list succeeds without creating a handle. A new handle is made only after all checks
  // have passed, so a refused call leaves neither a stray handle nor a changed *Handle.
  if (Call.Status == EFI_SUCCESS && !Call.Guids.empty()) {
    if (Target == nullptr) {
      Target = static_cast<HandleRecord*>(Firmware.CreateHandle());
      *Handle = Target;
    }
    for (size_t Index = 0; Index < Call.Guids.size(); Index++) {
      Target->Protocols.push_back({Call.Guids[Index], Call.Interfaces[Index]});
    }
    Call.Pointer = Target;
  }
  return Firmware.Record(std::move(Call), Fault);
}

EFI_STATUS EFIAPI SimulatedFirmware::GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                                 UINT32* Attributes, UINTN* DataSize, void* Data) {
  SimulatedFirmware& Firmware = Instance();
  FirmwareCall Call;
  Call.Service = FirmwareService::GetVariable;
  bool NameRead = ReadName(VariableName, &Call.Name);
  if (VendorGuid != nullptr) {
    Call.Guids.push_back(*VendorGuid);
  }
  Call.AttributesWanted = Attributes != nullptr;
  Call.Size = DataSize != nullptr ? *DataSize : 0;
  Call.SizeOut = Call.Size;
  Call.Pointer = Data;
  std::optional<EFI_STATUS> Fault = Firmware.TakeFault(FirmwareService::GetVariable);
  if (Refuses(Fault)) {
    return Firmware.Record(std::move(Call), Fault);
  }
  if (!NameRead || VendorGuid == nullptr || DataSize == nullptr) {
    Call.Status = EFI_INVALID_PARAMETER;
  } else if (const StoredVariable* Stored = Firmware.FindVariable(Call.Name, *VendorGuid); Stored == nullptr) {
    Call.Status = EFI_NOT_FOUND;
  } else if (*DataSize < Stored->Data.size()) {
    // U-Boot hands back the attributes with the size it needs.
    *DataSize = Stored->Data.size();
    if (Attributes != nullptr) {
      *Attributes = Stored->Attributes;
    }
    Call.Status = EFI_BUFFER_TOO_SMALL;
  } else if (Data == nullptr && !Stored->Data.empty()) {
    // The usual probe with NULL and size 0 does not get here when there is data: the size test
    // above answers it with EFI_BUFFER_TOO_SMALL. This is for a NULL buffer that claims to be
    // large enough.
    Call.Status = EFI_INVALID_PARAMETER;
  } else {
    // Copies nothing for an empty variable, which is why a NULL buffer is accepted for one.
    for (size_t Index = 0; Index < Stored->Data.size(); Index++) {
      static_cast<UINT8*>(Data)[Index] = Stored->Data[Index];
    }
    *DataSize = Stored->Data.size();
    if (Attributes != nullptr) {
      *Attributes = Stored->Attributes;
    }
    Call.Status = EFI_SUCCESS;
  }
  if (DataSize != nullptr) {
    Call.SizeOut = *DataSize;
  }
  return Firmware.Record(std::move(Call), Fault);
}

EFI_STATUS EFIAPI SimulatedFirmware::SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                                 UINT32 Attributes, UINTN DataSize, const void* Data) {
  SimulatedFirmware& Firmware = Instance();
  FirmwareCall Call;
  Call.Service = FirmwareService::SetVariable;
  bool NameRead = ReadName(VariableName, &Call.Name);
  if (VendorGuid != nullptr) {
    Call.Guids.push_back(*VendorGuid);
  }
  Call.Attributes = Attributes;
  Call.Size = DataSize;
  if (Data != nullptr) {
    // A copy, so the log keeps the bytes as they were even if the caller reuses its buffer.
    Call.Data.assign(static_cast<const UINT8*>(Data), static_cast<const UINT8*>(Data) + DataSize);
  }
  std::optional<EFI_STATUS> Fault = Firmware.TakeFault(FirmwareService::SetVariable);
  if (Refuses(Fault)) {
    return Firmware.Record(std::move(Call), Fault);
  }
  // Size 0 or no attributes deletes, except for an append, which then adds nothing.
  bool Append = (Attributes & AppendWriteAttribute) != 0;
  // The attributes to store, without the append bit, which describes the write and not the
  // variable: 0x47 appends to a variable stored with 0x07.
  UINT32 Kept = Attributes & ~AppendWriteAttribute;
  // Size 0 with attributes 0x07 deletes, while size 0 with 0x47 is an append and keeps the
  // variable.
  bool Deleting = !Append && (DataSize == 0 || Kept == 0);
  // Without a VendorGuid the key is only a placeholder for the lookup; the first check below
  // refuses the call before the key can change anything.
  VariableKey Key{Call.Name, VendorGuid != nullptr ? *VendorGuid : EFI_GUID{}};
  auto Existing = Firmware.Variables_.find(Key);
  if (!NameRead || Call.Name.empty() || VendorGuid == nullptr || (DataSize != 0 && Data == nullptr)) {
    Call.Status = EFI_INVALID_PARAMETER;
  } else if (!Deleting && ((Attributes & ~KnownAttributes) != 0 ||
                           (Attributes & EFI_VARIABLE_RUNTIME_ACCESS && !(Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS)))) {
    Call.Status = EFI_INVALID_PARAMETER;
  } else if (Firmware.Locked_.count(Key) != 0) {
    // Tested before the deletion branch, so a locked variable can be neither changed nor deleted,
    // and a locked name that does not exist cannot be created.
    Call.Status = EFI_WRITE_PROTECTED;
  } else if (Deleting || (Append && Existing == Firmware.Variables_.end())) {
    // Appending to a variable that does not exist finds nothing to append to.
    if (Existing == Firmware.Variables_.end()) {
      Call.Status = EFI_NOT_FOUND;
    } else {
      // Only a deletion gets here, since an append enters this branch only when the variable is
      // missing.
      Firmware.Variables_.erase(Existing);
      Call.Status = EFI_SUCCESS;
    }
  } else if (Existing != Firmware.Variables_.end() && Existing->second.Attributes != Kept) {
    // An existing variable keeps its attributes; a write with others is refused.
    Call.Status = EFI_INVALID_PARAMETER;
  } else {
    std::vector<UINT8> NewData = Call.Data;
    if (Append) {
      // The old bytes go in front: stored 01 02 and written 03 give 01 02 03. Working on a copy
      // keeps only the caller's own bytes in the logged call.
      NewData.insert(NewData.begin(), Existing->second.Data.begin(), Existing->second.Data.end());
    }
    // Measured on the joined data, so a small append can fail on a large variable; the stored
    // value is then unchanged.
    if (!FitsVariableStore(Call.Name, NewData.size())) {
      Call.Status = EFI_OUT_OF_RESOURCES;
    } else {
      Firmware.Variables_[Key] = StoredVariable{Kept, std::move(NewData)};
      Call.Status = EFI_SUCCESS;
    }
  }
  return Firmware.Record(std::move(Call), Fault);
}

EFI_STATUS EFIAPI SimulatedFirmware::RequestToLock(const VARIABLE_LOCK_PROTOCOL* This, const CHAR16* VariableName,
                                                   const EFI_GUID* VendorGuid) {
  SimulatedFirmware& Firmware = Instance();
  FirmwareCall Call;
  Call.Service = FirmwareService::RequestToLock;
  bool NameRead = ReadName(VariableName, &Call.Name);
  if (VendorGuid != nullptr) {
    Call.Guids.push_back(*VendorGuid);
  }
  Call.Pointer = This;
  std::optional<EFI_STATUS> Fault = Firmware.TakeFault(FirmwareService::RequestToLock);
  if (Refuses(Fault)) {
    return Firmware.Record(std::move(Call), Fault);
  }
  // The address of the protocol must be the one LocateProtocol hands out; a copy of the structure
  // is refused.
  if (This != &Firmware.LockProtocol_ || !NameRead || Call.Name.empty() || VendorGuid == nullptr) {
    Call.Status = EFI_INVALID_PARAMETER;
  } else {
    // The list keeps each accepted request in order, repeats included, while Locked_ answers
    // whether a variable is locked. The variable need not exist, and the lock holds until the next
    // StartBoot.
    Firmware.LockRequests_.push_back({Call.Name, *VendorGuid});
    Firmware.Locked_.insert(VariableKey{Call.Name, *VendorGuid});
    Call.Status = EFI_SUCCESS;
  }
  return Firmware.Record(std::move(Call), Fault);
}
