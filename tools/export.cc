// kxdict export: every live word of the main dictionary as plain text, one a line, in
// file order (the buckets, then the unsorted area). The data file is read through a
// window, so a file of any size takes the same memory.
#include <cstring>
#include <string>
#include <vector>

#include "common/dict.h"
#include "tools/dictread.h"
#include "tools/kxdict.h"
#include "tools/wordout.h"

// A single walk over the records feeds one of two paths: plain words in file order go straight to
// standard output, while the other forms are gathered and handed to Write_Word_Set once the
// dictionary is closed. Cut records and data beyond the offset range lower the exit status but do
// not stop the export. A read failure is looked for after the walk, when the streaming path may
// already have written words but the gathering path has written none.
static const char* const ExportHelp =
    "Usage: kxdict export [--unsorted] [--killed] [--sorted] [--format plain|aspell]\n"
    "                     [--lang LANG]\n"
    "       kxdict export [--unsorted] [--killed] [--sorted] --format hunspell NAME\n"
    "\n"
    "Writes every live word of the dictionary that KELVX.CFG names to standard\n"
    "output, one a line, in the order of the file: the buckets, then the unsorted\n"
    "area. Code page 437 is written as UTF-8. Killed words are left out.\n"
    "\n"
    "  --unsorted       only the words of the unsorted area (added since the last\n"
    "                   rebuild)\n"
    "  --killed         also write the number of killed records to standard error\n"
    "  --sorted         in the order of LC_ALL=C sort (the bytes of the UTF-8 text)\n"
    "  --format plain   the words as stored, in capitals (the default)\n"
    "  --format hunspell NAME\n"
    "                   a hunspell dictionary: NAME.dic and NAME.aff (UTF-8), each\n"
    "                   word once in small letters, so that hunspell -d NAME also\n"
    "                   takes its capitalised and all-capital forms\n"
    "  --format aspell  an aspell personal word list (aspell -p FILE), each word\n"
    "                   once in small letters; words aspell cannot hold (a hyphen, an\n"
    "                   apostrophe at the start or end, a letter ISO-8859-1 lacks)\n"
    "                   are left out and counted on standard error\n"
    "  --lang LANG      the language in the aspell list's header (en by default)\n"
    "\n"
    "A record cut short by the end of the file is left out and named on standard\n"
    "error.\n"
    "\n"
    "Exit status: 0 when the words were written, 1 when a record was left out (cut\n"
    "short, or beyond the 2 GiB that data offsets reach), 2 when the dictionary\n"
    "cannot be read.\n";

// The arguments are checked completely before the dictionary is opened. From then on result can
// only go from KxExitOk to KxExitFailed, while an unreadable dictionary or a failed word set
// returns at once with its own code.
int Kx_Export(int argc, char** argv) {
  if (Kx_Wants_Help(argc, argv, ExportHelp)) return KxExitOk;
  bool only_unsorted = false;
  bool count_killed = false;
  WordOutOptions format;
  std::vector<std::string> args;
  bool options = true;
  for (int i = 1; i < argc; i++) {
    int taken = options ? Take_Word_Out_Option("export", argc, argv, i, format) : 0;
    if (taken < 0) return KxExitUsage;
    if (taken > 0) continue;
    if (options && std::strcmp(argv[i], "--") == 0) {
      options = false;
    } else if (options && std::strcmp(argv[i], "--unsorted") == 0) {
      only_unsorted = true;
    } else if (options && std::strcmp(argv[i], "--killed") == 0) {
      count_killed = true;
    } else if (options && argv[i][0] == '-' && argv[i][1] != 0) {
      // A lone "-" is not treated as an option; it goes to args and is judged there as a NAME.
      return Kx_Usage_Error("export", std::string("unknown option '") + argv[i] + "'");
    } else {
      args.push_back(argv[i]);
    }
  }
  if (format.Format == FormatHunspell && args.empty()) {
    return Kx_Usage_Error("export", "--format hunspell needs the NAME of NAME.dic and NAME.aff");
  }
  if (format.Format != FormatHunspell && !args.empty()) {
    return Kx_Usage_Error("export", "unexpected argument '" + args[0] + "' (a NAME is for --format hunspell)");
  }
  // Only hunspell can reach this with arguments left, so the three tests together allow exactly
  // one NAME for hunspell and none for the other formats.
  if (args.size() > 1) return Kx_Usage_Error("export", "too many arguments");
  // Plain words in file order are written as they are read; every other form needs all
  // of them first.
  const bool gather = format.Format != FormatPlain || format.Sorted;
  std::vector<std::string> gathered;
  KxDictionary d;
  if (!Kx_Open_Dictionary("export", d)) return KxExitUnreadable;
  DataWindow data;
  Window_Of_File(data, d.Data, d.DataSize);
  // The early return has to close the dictionary itself, as the normal close comes only after the
  // walk.
  if (data.Size < HeaderSize) {
    Kx_Close_Dictionary(d);
    Kx_Err("kxdict export: KX_DIC.DAT is shorter than its 256-byte header\n");
    return KxExitUnreadable;
  }
  int result = KxExitOk;
  std::string out;
  uint64_t killed = 0;
  FileWalk w;
  // With only_unsorted the walk begins at the unsorted area, so the --killed count then covers
  // that area alone.
  File_Walk_Start(w, data, only_unsorted);
  PairRecord r;
  while (File_Walk_Next(w, data, r)) {
    // This test comes before the one for live records, so a killed record that is cut short is
    // reported here and not counted as killed. The pending words are flushed first, which puts
    // them out ahead of the message.
    if (Record_Is_Cut(r)) {
      // Its characters are not all there: no word to give.
      Kx_Out(out);
      out.clear();
      // The offset shown counts from the end of the 256-byte header: a record at file position
      // 1256 is named as offset 1000. The signed 64-bit cast keeps the subtraction from wrapping.
      Kx_Err("kxdict export: offset " + std::to_string(static_cast<int64_t>(r.Pos) - HeaderSize) +
             ": record cut short by the end of the file (" + std::to_string(r.Got) + " of " +
             std::to_string(r.Len) + " characters), left out\n");
      result = KxExitFailed;
      continue;
    }
    if (!Record_Is_Live(r)) {
      // Adds the Count the walk gives rather than one, so a step that stands for several killed
      // records is counted in full.
      killed += r.Count;
      continue;
    }
    if (gather) {
      // Gathered words keep their stored bytes; only the streaming path below converts to UTF-8
      // here. Memory grows with the dictionary on this path.
      gathered.push_back(Text_Bytes(r.Word));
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
  // Asked before the close, while the window's file is still open, and acted on before
  // Write_Word_Set, so that a partial read is not turned into a seemingly complete word set.
  bool failed = Kx_Data_Failed("export", data);
  Kx_Close_Dictionary(d);
  if (failed) return KxExitUnreadable;
  if (gather && !Write_Word_Set("export", gathered, format, args.empty() ? "" : args[0])) {
    return KxExitTrouble;
  }
  // d is already closed here, so this step must not need the file itself.
  std::string beyond = Kx_Beyond_Range_Notice(d);
  if (!beyond.empty()) {
    Kx_Err("kxdict export: " + beyond + "\n");
    result = KxExitFailed;
  }
  if (count_killed) {
    // Goes to standard error, which keeps standard output to words alone. Zero is written too, as
    // "0 killed records".
    Kx_Err(std::to_string(killed) + (killed == 1 ? " killed record\n" : " killed records\n"));
  }
  return result;
}
