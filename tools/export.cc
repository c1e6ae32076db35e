// kxdict export: every live word of the main dictionary as plain text, one a line, in
// file order (the buckets, then the unsorted area). The data file is read through a
// window, so a file of any size takes the same memory.
#include <cstring>

#include "common/dict.h"
#include "tools/dictread.h"
#include "tools/kxdict.h"

static const char* const ExportHelp =
    "Usage: kxdict export [--unsorted] [--killed]\n"
    "\n"
    "Writes every live word of the dictionary that KELVX.CFG names to standard output,\n"
    "one a line, in the order of the file: the buckets, then the unsorted area. Code\n"
    "page 437 is written as UTF-8. Killed words are left out.\n"
    "\n"
    "  --unsorted  only the words of the unsorted area (added since the last rebuild)\n"
    "  --killed    also write the number of killed records to standard error\n"
    "\n"
    "A record cut short by the end of the file is left out and named on standard error.\n"
    "\n"
    "Exit status: 0 when the words were written, 1 when a record was left out (cut short,\n"
    "or beyond the 2 GiB that data offsets reach), 2 when the dictionary cannot be read.\n";

int Kx_Export(int argc, char** argv) {
  if (Kx_Wants_Help(argc, argv, ExportHelp)) return KxExitOk;
  bool only_unsorted = false;
  bool count_killed = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--unsorted") == 0) {
      only_unsorted = true;
    } else if (std::strcmp(argv[i], "--killed") == 0) {
      count_killed = true;
    } else if (argv[i][0] == '-') {
      return Kx_Usage_Error("export", std::string("unknown option '") + argv[i] + "'");
    } else {
      return Kx_Usage_Error("export", std::string("unexpected argument '") + argv[i] + "'");
    }
  }
  KxDictionary d;
  if (!Kx_Open_Dictionary("export", d)) return KxExitUnreadable;
  DataWindow data;
  Window_Of_File(data, d.Data, d.DataSize);
  if (data.Size < HeaderSize) {
    Kx_Close_Dictionary(d);
    Kx_Err("kxdict export: KX_DIC.DAT is shorter than its 256-byte header\n");
    return KxExitUnreadable;
  }
  int result = KxExitOk;
  std::string out;
  uint64_t killed = 0;
  FileWalk w;
  File_Walk_Start(w, data, only_unsorted);
  PairRecord r;
  while (File_Walk_Next(w, data, r)) {
    if (Record_Is_Cut(r)) {
      // Its characters are not all there: no word to give.
      Kx_Out(out);
      out.clear();
      Kx_Err("kxdict export: offset " + std::to_string(static_cast<int64_t>(r.Pos) - HeaderSize) +
             ": record cut short by the end of the file (" + std::to_string(r.Got) + " of " +
             std::to_string(r.Len) + " characters), left out\n");
      result = KxExitFailed;
      continue;
    }
    if (!Record_Is_Live(r)) {
      killed += r.Count;
      continue;
    }
    out += Kx_Utf8(r.Word);
    out += '\n';
    if (out.size() >= (1u << 16)) {
      Kx_Out(out);
      out.clear();
    }
  }
  Kx_Out(out);
  bool failed = Kx_Data_Failed("export", data);
  Kx_Close_Dictionary(d);
  if (failed) return KxExitUnreadable;
  std::string beyond = Kx_Beyond_Range_Notice(d);
  if (!beyond.empty()) {
    Kx_Err("kxdict export: " + beyond + "\n");
    result = KxExitFailed;
  }
  if (count_killed) {
    Kx_Err(std::to_string(killed) + (killed == 1 ? " killed record\n" : " killed records\n"));
  }
  return result;
}
