// Whole-path conversion as std::string and std::vector, over the library's routines.
#include "host/pathtext/path_text.h"

namespace {

UINT64 Options(bool DisplayOnly, bool AllowShortcuts) {
  return (DisplayOnly ? PathDisplayOnly : 0) | (AllowShortcuts ? PathAllowShortcuts : 0);
}

std::string ErrorOf(const CHAR8* Error, UINT64 Length) {
  return Error != nullptr ? std::string(Error, Length) : "out of resources (the error itself did not fit in pool)";
}

}  // namespace

NodeParser FindNodeParser(const NodeParserRow* Parsers, std::u16string_view Name) {
  return FindNodeParser(Parsers, reinterpret_cast<const CHAR16*>(Name.data()), Name.size());
}

PathToTextResult DevicePathToText(const PathTextTables& Tables, const uint8_t* Bytes, size_t Size, bool DisplayOnly,
                                  bool AllowShortcuts) {
  PathTextResult Converted;
  ConvertPathToText(&Tables, Bytes, Size, Options(DisplayOnly, AllowShortcuts) | PathSinglePath, &Converted);
  PathToTextResult Result;
  Result.Ok = Converted.Ok == 1;
  if (Result.Ok) {
    Result.Text.assign(reinterpret_cast<const char16_t*>(Converted.Text), Converted.TextLength);
    Result.PathLength = Converted.BytesRead;
  } else {
    Result.Error = ErrorOf(Converted.Error, Converted.ErrorLength);
  }
  ReleasePathText(&Converted);
  return Result;
}

PathListToTextResult DevicePathListToText(const PathTextTables& Tables, const uint8_t* Bytes, size_t Size,
                                          bool DisplayOnly, bool AllowShortcuts) {
  PathTextResult Converted;
  ConvertPathToText(&Tables, Bytes, Size, Options(DisplayOnly, AllowShortcuts), &Converted);
  PathListToTextResult Result;
  Result.Ok = Converted.Ok == 1;
  if (Result.Ok) {
    // The texts one after another, a line break between two: PathEnds says where each ends.
    UINT64 Start = 0;
    for (UINT64 Index = 0; Index < Converted.PathCount; Index++) {
      UINT64 End = Converted.PathEnds[Index];
      Result.Texts.emplace_back(reinterpret_cast<const char16_t*>(Converted.Text) + Start, End - Start);
      Start = End + 1;
    }
  } else {
    Result.Error = ErrorOf(Converted.Error, Converted.ErrorLength);
  }
  ReleasePathText(&Converted);
  return Result;
}

TextToPathResult TextToDevicePath(const PathTextTables& Tables, const std::u16string& Text, bool CheckReadBack) {
  PathBytesResult Converted;
  ConvertTextToPath(&Tables, reinterpret_cast<const CHAR16*>(Text.data()), Text.size(),
                    CheckReadBack ? PathCheckReadBack : 0, &Converted);
  TextToPathResult Result;
  Result.Ok = Converted.Ok == 1;
  Result.Status = Converted.Status;
  if (Result.Ok) {
    Result.Path.assign(Converted.Bytes, Converted.Bytes + Converted.BytesLength);
  } else {
    Result.Error = ErrorOf(Converted.Error, Converted.ErrorLength);
  }
  for (UINT64 Index = 0; Index < Converted.NoteCount; Index++) {
    const PathReadBackNote& Note = Converted.Notes[Index];
    Result.Notes.push_back({Note.Node, Note.Position, std::string(Note.Text, Note.TextLength)});
  }
  ReleasePathBytes(&Converted);
  return Result;
}
