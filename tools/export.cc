// kxdict export: every live word of the main dictionary as plain text, one a line, in
// file order (the buckets, then the unsorted area).
#include <cstring>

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
    "Exit status: 0 when the words were written, 2 when the dictionary cannot be read.\n";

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
  std::vector<uint8_t> data;
  bool read = Kx_Read_Whole("export", d.Data, d.DataSize, data);
  Kx_Close_Dictionary(d);
  if (!read) return KxExitUnreadable;
  if (data.size() < 256) {
    Kx_Err("kxdict export: KX_DIC.DAT is shorter than its 256-byte header\n");
    return KxExitUnreadable;
  }
  std::string out;
  uint32_t killed = 0;
  KxWalk w;
  Kx_Walk_Start(w, data, only_unsorted);
  KxRecord r;
  while (Kx_Walk_Next(w, data, r)) {
    if (!Kx_Is_Live(r)) {
      killed++;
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
  if (count_killed) {
    Kx_Err(std::to_string(killed) + (killed == 1 ? " killed record\n" : " killed records\n"));
  }
  return KxExitOk;
}
