// The tools' JSON text and the status object they all write.
#include "host/common/json_output.h"

#include "host/common/hex_text.h"
#include "host/common/status_text.h"

std::string JsonText(const JsonValue& Value) {
  return Value.dump(2, ' ', /*ensure_ascii=*/false, JsonValue::error_handler_t::replace) + "\n";
}

JsonValue StatusJson(uint64_t Status) {
  JsonValue Object;
  Object["value"] = Status;
  Object["hex"] = HexNumber(Status);
  Object["text"] = PrintedStatus(Status);
  return Object;
}
