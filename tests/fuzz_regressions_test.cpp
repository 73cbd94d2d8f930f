// Inputs the fuzz targets found faults with, replayed as tests through the routines that
// went wrong: each case names what it used to do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/firmware/efivarfs_store.h"
#include "platform/guids.h"
#include "tests/support/temporary_directory.h"

namespace {

const std::string WifiSuffix = "-92daaf2f-c02b-455b-b2ec-f5a3594f4aea";

// ParseVariableFileName took file names of 251 to 255 bytes (the file system allows
// them) that VariableFileName refuses, so a store holding one loaded but could not be
// saved back. Around the limit, the two now agree on every length.
TEST(VariableFileNameLimit, ParsingAcceptsExactlyTheNamesNamingGives) {
  for (size_t Length : {MaximumVariableFileName - 1, MaximumVariableFileName, MaximumVariableFileName + 1,
                        MaximumVariableFileName + 5}) {
    const std::u16string Name(Length - WifiSuffix.size(), u'V');
    const std::string FileName = std::string(Name.begin(), Name.end()) + WifiSuffix;
    SCOPED_TRACE("a file name of " + std::to_string(FileName.size()) + " bytes");
    std::string Named, NameError, ParseError;
    bool CanName = VariableFileName(Name, WirelessVendorGuid, &Named, &NameError);
    VariableKey Key;
    bool CanParse = ParseVariableFileName(FileName, &Key, &ParseError);
    EXPECT_EQ(CanName, Length <= MaximumVariableFileName) << NameError;
    EXPECT_EQ(CanParse, CanName) << ParseError;
    if (CanParse) {
      EXPECT_TRUE(Key.Name == Name);
      EXPECT_EQ(Named, FileName);
    } else {
      EXPECT_NE(ParseError.find("longer than 250 bytes"), std::string::npos) << ParseError;
    }
  }
}

// The fuzzer's own input: a 251-byte name with a "[" and a "." in it. Loading a store
// holding it stops and names the file; the variables passed in stay as they were.
TEST(VariableFileNameLimit, AStoreFileWithAnOverlongNameStopsTheLoad) {
  const std::string FileName = std::string(19, 'V') + "[" + std::string(64, 'V') + "." +
                               std::string(251 - WifiSuffix.size() - 85, 'V') + WifiSuffix;
  ASSERT_EQ(FileName.size(), 251u);
  TemporaryDirectory Store;
  WriteFileBytes(Store.Path() / FileName, {7, 0, 0, 0, 1});
  VariableStore Variables;
  Variables[VariableKey{u"SPLC", WirelessVendorGuid}] = StoredVariable{7, {1}};
  const VariableStore Before = Variables;
  std::string Error;
  EXPECT_FALSE(LoadEfivarfsStore(Store.Path(), &Variables, &Error));
  EXPECT_NE(Error.find(FileName), std::string::npos) << Error;
  EXPECT_NE(Error.find("longer than 250 bytes"), std::string::npos) << Error;
  EXPECT_TRUE(Variables == Before);
}

}  // namespace
