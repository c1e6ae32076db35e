// Reading plain word lists into dictionary words.
#include "tools/wordlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "common/cp437.h"
#include "common/dict.h"
#include "common/shown.h"
#include "common/wordclean.h"
#include "tools/kxdict.h"

const char* const WordListHelp =
    "A word list is a plain text file, one word a line (LF, CR LF or CR alone), read\n"
    "as UTF-8 unless --encoding says otherwise (CP437 or ISO-8859-1, named as iconv\n"
    "names them, in any case: IBM437, LATIN1, ...); '-' is standard input. A list\n"
    "that is not valid UTF-8 is refused, naming its first bad line. Each word is\n"
    "upper-cased (a to z) and may hold the letters of code page 437 (A to Z and the\n"
    "accented and Greek letters), the apostrophe and the hyphen; it is cut to 35\n"
    "characters. A line holding a blank or any other character is skipped with a\n"
    "warning naming the line. With --strict a skipped or cut word is an error:\n"
    "nothing is written.\n"
    "\n"
    "--format hunspell reads a hunspell .dic: its first line (the word count) is\n"
    "dropped, and so are the /FLAGS after a word; the affixed forms the flags stand\n"
    "for are not added ('unmunch NAME.dic NAME.aff 2>/dev/null' lists them all, for\n"
    "a plain list). --format aspell reads an aspell personal word list: its first\n"
    "line (personal_ws-1.1 LANG COUNT [ENCODING]) is dropped, and the encoding it\n"
    "names is used unless --encoding is given. In a plain list (the default) a first\n"
    "line that is a number or such a header is skipped with a warning naming the\n"
    "format.\n";

std::string Word_List_Shown(const std::string& path) {
  return path == "-" ? std::string("standard input") : "'" + Shown_Text(path) + "'";
}

std::string Word_List_Name(const std::string& path) {
  return path == "-" ? std::string("standard input") : Shown_Text(path);
}

bool Parse_Format_Name(std::string_view name, WordFormat& format) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower == "plain") format = FormatPlain;
  else if (lower == "hunspell") format = FormatHunspell;
  else if (lower == "aspell") format = FormatAspell;
  else return false;
  return true;
}

// The first line of an aspell personal word list: "personal_ws-1.1 LANG COUNT [ENCODING]".
static bool Is_Aspell_Header(std::string_view line) { return line.substr(0, 15) == "personal_ws-1.1"; }

// A line of digits only: the word count that begins a hunspell .dic.
static bool Is_Count_Line(std::string_view line) {
  if (line.empty()) return false;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

static std::string Hex_Code_Point(uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

// The line as a warning quotes it: its first ShownLineChars characters, then "..." when
// it has more, in UTF-8 with every control character escaped (Shown_Line_Start).
static std::string Shown_Line(std::string_view line, WordEncoding encoding) {
  if (encoding == EncodingUtf8) return Shown_Line_Start(line);
  std::string shown;
  for (char c : line.substr(0, ShownLineChars)) {
    uint8_t b = static_cast<uint8_t>(c);
    if (encoding == EncodingLatin1) {
      int k = Unicode_To_Cp437(b);
      if (k < 0) {
        shown += "?";
        continue;
      }
      b = static_cast<uint8_t>(k);
    }
    Append_Glyph_Utf8(shown, b);
  }
  // Every code is shown as its glyph: nothing here is a control character.
  if (line.size() > ShownLineChars) shown += "...";
  return shown;
}

static void Warn(WordList& list, std::string_view line, WordEncoding encoding,
                 const std::string& what) {
  if (list.Warnings.size() >= MaxWarningsKept) return;
  list.Warnings.push_back("line " + std::to_string(list.Lines) + ": '" +
                          Shown_Line(line, encoding) + "' " + what);
}

// The text of a list: up to a Ctrl-Z, without a UTF-8 byte order mark.
static std::string_view List_Text(std::string_view bytes, WordEncoding encoding) {
  size_t end = bytes.find('\x1a');
  if (end == std::string_view::npos) end = bytes.size();
  std::string_view text = bytes.substr(0, end);
  if (encoding == EncodingUtf8 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// Parses the text into word records written from records on (records_len bytes in the
// end); list.Records is left alone. The records may be written over the text itself,
// from its start or before it: a line's record (a length byte and at most as many
// characters as the line has bytes) never reaches past the line's end, so no byte is
// written before it is read, and past the end of the text by one byte at most, so
// records needs room for the text's length and one byte.
static bool Parse_Text(std::string_view text, WordEncoding encoding, WordList& list,
                       std::string& error, char* records, size_t& records_len, WordFormat format) {
  records_len = 0;
  list.Encoding = encoding;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();

  std::string chars;  // the line in code page 437
  bool first_seen = false;  // a line holding anything but blanks and tabs
  size_t pos = 0;
  while (pos < n) {
    size_t a = pos;
    while (pos < n && s[pos] != '\n' && s[pos] != '\r') pos++;
    size_t b = pos;
    if (pos < n) {
      if (s[pos] == '\r' && pos + 1 < n && s[pos + 1] == '\n') pos++;
      pos++;
    }
    list.Lines++;
    while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
    if (a == b) continue;
    list.FilledLines++;
    const std::string_view line(text.data() + a, b - a);
    // The first line of a hunspell .dic or an aspell list is no word.
    const bool first = !first_seen;
    first_seen = true;
    if (first && (Is_Count_Line(line) || Is_Aspell_Header(line))) {
      const bool count = Is_Count_Line(line);
      if (format == (count ? FormatHunspell : FormatAspell)) {
        list.FilledLines--;
        continue;
      }
      if (format == FormatPlain) {
        list.Skipped++;
        Warn(list, line, encoding,
             count ? "skipped: it is the word count of a hunspell .dic (give --format hunspell)"
                   : "skipped: it is the header of an aspell personal word list (give --format aspell)");
        continue;
      }
    }
    if (format == FormatHunspell) {
      // The word ends at its first "/" (the affix flags follow) or blank (a field of
      // morphological data follows); "\/" is a slash of the word.
      size_t k = a;
      while (k < b && s[k] != '/' && s[k] != ' ' && s[k] != '\t') k += s[k] == '\\' && k + 1 < b ? 2 : 1;
      if (k < b && s[k] == '/' && k + 1 < b && s[k + 1] != ' ' && s[k + 1] != '\t') list.Flagged++;
      b = k > b ? b : k;
      if (a == b) {
        list.FilledLines--;
        continue;
      }
    }

    // Decoding: plain ASCII stands for itself in every encoding.
    const uint8_t* w = s + a;
    size_t wn = b - a;
    bool ascii = true;
    for (size_t i = 0; i < wn && ascii; i++) ascii = w[i] < 0x80;
    if (!ascii && encoding != EncodingCp437) {
      chars.clear();
      uint32_t missing = 0;
      for (size_t i = a; i < b;) {
        uint32_t cp = s[i];
        size_t k = 1;
        if (encoding == EncodingUtf8) {
          k = Utf8_Char_At(s, i, b, cp);
          if (k == 0) {
            error = "line " + std::to_string(list.Lines) +
                    " is not valid UTF-8 (give --encoding cp437 or --encoding latin1 for a list in "
                    "one of those)";
            list = WordList{};
            return false;
          }
        }
        i += k;
        // Below 128 every code stands for itself (the cleaning refuses the controls).
        int code = cp < 0x80 ? static_cast<int>(cp) : Unicode_To_Cp437(cp);
        if (code < 0) {
          if (missing == 0) missing = cp;
          continue;
        }
        chars.push_back(static_cast<char>(code));
      }
      if (missing != 0) {
        list.Skipped++;
        Warn(list, line, encoding,
             "skipped: code page 437 has no " + Hex_Code_Point(missing));
        continue;
      }
      w = reinterpret_cast<const uint8_t*>(chars.data());
      wn = chars.size();
    }
    uint8_t out[MaxWordLength];
    uint8_t len = 0, bad = 0;
    WordCleanResult r = Clean_Word_Into(w, wn, out, len, bad);
    if (!Word_Is_Stored(r)) {
      list.Skipped++;
      Warn(list, line, encoding, "skipped: " + Word_Clean_Reason(r, bad));
      continue;
    }
    if (r == WordCut) {
      list.Cut++;
      Warn(list, line, encoding, Word_Clean_Reason(r, bad));
    }
    records[records_len] = static_cast<char>(len);
    std::memcpy(records + records_len + 1, out, len);
    records_len += 1u + len;
    list.Words++;
  }
  return true;
}

// The encoding an aspell list's header names, when it names one that can be read.
static WordEncoding Header_Encoding(std::string_view text, WordEncoding encoding) {
  size_t a = text.find_first_not_of(" \t");
  if (a == std::string_view::npos) return encoding;
  size_t end = text.find_first_of("\r\n", a);
  std::string_view line = text.substr(a, end == std::string_view::npos ? std::string_view::npos : end - a);
  if (!Is_Aspell_Header(line)) return encoding;
  // personal_ws-1.1 LANG COUNT ENCODING
  int field = 0;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t from = line.find_first_not_of(" \t", pos);
    if (from == std::string_view::npos) break;
    size_t to = line.find_first_of(" \t", from);
    if (to == std::string_view::npos) to = line.size();
    if (++field == 4) {
      WordEncoding named;
      return Parse_Encoding_Name(line.substr(from, to - from), named) ? named : encoding;
    }
    pos = to;
  }
  return encoding;
}

bool Parse_Word_List(std::string_view bytes, WordEncoding encoding, WordList& list,
                     std::string& error, WordFormat format, bool header_encoding) {
  list = WordList{};
  error.clear();
  if (format == FormatAspell && header_encoding) encoding = Header_Encoding(bytes, encoding);
  std::string_view text = List_Text(bytes, encoding);
  std::string records(text.size() + 1, '\0');
  size_t len = 0;
  if (!Parse_Text(text, encoding, list, error, records.data(), len, format)) return false;
  records.resize(len);
  list.Records = std::move(records);
  return true;
}

bool Read_Word_List(const std::string& host_path, WordEncoding encoding, WordList& list,
                    std::string& error, WordFormat format, bool header_encoding) {
  list = WordList{};
  error.clear();
  // "-" is standard input, which is read to its end and left open.
  const bool from_stdin = host_path == "-";
  int fd = from_stdin ? ::dup(STDIN_FILENO) : ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "it is a directory" : std::strerror(errno);
    ::close(fd);
    return false;
  }
  // Word records are stored with 32-bit positions.
  if (st.st_size >= static_cast<off_t>(0xFFFFFFF0u)) {
    error = "it is larger than 4 GiB";
    ::close(fd);
    return false;
  }
  std::string bytes;
  // One byte more than the file has, so that the read that finds the end fits.
  bytes.resize(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 0);
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(bytes.size() < 65536 ? 65536 : bytes.size() * 2);
    ssize_t got = ::read(fd, &bytes[done], bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
    if (done >= 0xFFFFFFF0u) {
      error = "it is larger than 4 GiB";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  // The records are written over the bytes read (there is room for one byte more).
  if (format == FormatAspell && header_encoding) {
    encoding = Header_Encoding(std::string_view(bytes.data(), done), encoding);
  }
  std::string_view text = List_Text(std::string_view(bytes.data(), done), encoding);
  size_t len = 0;
  if (!Parse_Text(text, encoding, list, error, bytes.data(), len, format)) return false;
  bytes.resize(len);
  list.Records = std::move(bytes);
  return true;
}

std::vector<std::string> Distinct_Words(const WordList& list, uint32_t& duplicates) {
  std::vector<std::string> words;
  std::unordered_set<std::string_view> seen;
  duplicates = 0;
  for (size_t p = 0; p < list.Records.size();) {
    size_t len = static_cast<uint8_t>(list.Records[p]);
    std::string_view w(list.Records.data() + p + 1, len);
    p += 1 + len;
    if (!seen.insert(w).second) {
      duplicates++;
      continue;
    }
    words.emplace_back(w);
  }
  return words;
}

int Take_Word_List_Option(const char* command, int argc, char** argv, int& i,
                          WordListOptions& options) {
  std::string_view a = argv[i];
  if (a == "--strict") {
    options.Strict = true;
    return 1;
  }
  if (a == "--format" || a.substr(0, 9) == "--format=") {
    std::string_view name;
    if (a == "--format") {
      if (i + 1 >= argc) {
        Kx_Usage_Error(command, "--format needs a value: plain, hunspell or aspell");
        return -1;
      }
      name = argv[++i];
    } else {
      name = a.substr(9);
    }
    if (!Parse_Format_Name(name, options.Format)) {
      Kx_Usage_Error(command, "unknown format '" + std::string(name) + "' (plain, hunspell or aspell)");
      return -1;
    }
    return 1;
  }
  std::string_view value;
  if (a == "--encoding") {
    if (i + 1 >= argc) {
      Kx_Usage_Error(command, "--encoding needs a value: UTF-8, CP437 or ISO-8859-1");
      return -1;
    }
    value = argv[++i];
  } else if (a.substr(0, 11) == "--encoding=") {
    value = a.substr(11);
  } else {
    return 0;
  }
  if (!Parse_Encoding_Name(value, options.Encoding)) {
    Kx_Usage_Error(command, "unknown encoding '" + std::string(value) +
                                "' (UTF-8, CP437 or ISO-8859-1, or another name iconv gives one of them: "
                                "utf8, IBM437, LATIN1, ...)");
    return -1;
  }
  options.EncodingGiven = true;
  return 1;
}

int Take_Word_List_Command_Line(const char* command, int argc, char** argv,
                                WordListOptions& options, std::vector<std::string>& args) {
  bool options_done = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    int taken = options_done ? 0 : Take_Word_List_Option(command, argc, argv, i, options);
    if (taken < 0) return KxExitUsage;
    if (taken > 0) continue;
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      return Kx_Usage_Error(command, "unknown option '" + a + "'");
    } else {
      args.push_back(a);
    }
  }
  return 0;
}

bool Load_Word_List(const char* command, const std::string& path, const WordListOptions& options,
                    WordList& list) {
  std::string error;
  if (!Read_Word_List(path, options.Encoding, list, error, options.Format, !options.EncodingGiven)) {
    Kx_Fail(command, "cannot read the word list " + Word_List_Shown(path) + ": " + error);
    return false;
  }
  const char* kind = options.Strict ? ": error: " : ": warning: ";
  for (const std::string& w : list.Warnings) {
    Kx_Err(std::string("kxdict ") + command + kind + Word_List_Name(path) + ": " + w + "\n");
  }
  uint32_t flagged = list.Skipped + list.Cut;
  if (flagged > list.Warnings.size()) {
    Kx_Err(std::string("kxdict ") + command + kind + Word_List_Name(path) + ": " +
           std::to_string(flagged - list.Warnings.size()) + " more words skipped or cut\n");
  }
  if (options.Strict && flagged > 0) {
    Kx_Fail(command, "--strict: " + Kx_Count(list.Skipped, "word", "words") + " skipped and " +
                         std::to_string(list.Cut) + " cut in " + Word_List_Shown(path) + "; nothing written");
    return false;
  }
  if (list.Flagged > 0) {
    Kx_Err(std::string("kxdict ") + command + ": note: " + Word_List_Shown(path) + ": " +
           Kx_Count(list.Flagged, "word carries", "words carry") +
           " hunspell affix flags, and their affixed forms are not added: 'unmunch NAME.dic "
           "NAME.aff 2>/dev/null' lists every form as a plain list (which '-' reads from standard "
           "input)\n");
  }
  return true;
}

bool Clean_Typed_Word(const std::string& typed, Text& word, bool& cut, std::string& reason) {
  word = Text{};
  cut = false;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(typed.data());
  std::string chars;
  for (size_t i = 0; i < typed.size();) {
    uint32_t cp = 0;
    size_t k = Utf8_Char_At(s, i, typed.size(), cp);
    if (k == 0) {
      reason = "it is not valid UTF-8";
      return false;
    }
    i += k;
    int code = cp < 0x80 ? static_cast<int>(cp) : Unicode_To_Cp437(cp);
    if (code < 0) {
      reason = "code page 437 has no " + Hex_Code_Point(cp);
      return false;
    }
    chars.push_back(static_cast<char>(code));
  }
  uint8_t bad = 0;
  WordCleanResult r =
      Clean_Word(reinterpret_cast<const uint8_t*>(chars.data()), chars.size(), word, bad);
  if (!Word_Is_Stored(r)) {
    reason = Word_Clean_Reason(r, bad);
    return false;
  }
  cut = r == WordCut;
  return true;
}
