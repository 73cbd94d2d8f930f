// Where U-Boot keeps its global data, read from its console: the pages are reserved only
// when bdinfo's relocation address is what the global data holds at its known place.
#include <gtest/gtest.h>

#include "host/uboot/os_start.h"

namespace {

const std::string Bdinfo =
    "baudrate    = 115200 bps\nrelocaddr   = 0x000000000ef50000\nreloc off   = 0x000000000de40000\n";
const std::string Dump = "0010ffe8: 000000000ef50000                   ........\n";

TEST(GlobalDataPages, ReservedOnlyWhereTheConsoleShowsThem) {
  std::string Error;
  std::optional<GlobalDataPages> Pages = GlobalDataPagesOfConsole(Bdinfo, Dump, &Error);
  ASSERT_TRUE(Pages.has_value()) << Error;
  EXPECT_EQ(Pages->Address, 0x10F000u);
  EXPECT_EQ(Pages->Pages, 2u);

  const struct {
    const char* Why;
    std::string Bdinfo;
    std::string Dump;
    std::string Error;
  } Refused[] = {
      {"another relocation address", Bdinfo, "0010ffe8: 000000000ef40000                   ........\n",
       "U-Boot's global data is not where the OS stage reserves it: bdinfo's relocaddr is 0xEF50000 but 0x10FFE8 "
       "holds 0xEF40000, so the pages from 0x10F000 are not its global data and Linux would fault in "
       "SetVirtualAddressMap"},
      {"no relocaddr", "baudrate    = 115200 bps\n", Dump, "bdinfo printed no relocaddr"},
      {"relocaddr without a number", "relocaddr   = 0x\n", Dump, "bdinfo printed no relocaddr"},
      {"another address dumped", Bdinfo, "0010fff0: 000000000ef50000                   ........\n",
       "md.q printed no quadword at 0x10FFE8"},
      {"a bad digit", Bdinfo, "0010ffe8: 000000000ef5000g                   ........\n",
       "md.q printed no quadword at 0x10FFE8"},
  };
  for (const auto& Row : Refused) {
    SCOPED_TRACE(Row.Why);
    std::string Message;
    EXPECT_FALSE(GlobalDataPagesOfConsole(Row.Bdinfo, Row.Dump, &Message).has_value());
    EXPECT_EQ(Message, Row.Error);
  }
}

}  // namespace
