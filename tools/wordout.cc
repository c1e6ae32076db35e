// Word sets written for other programs: plain lists, hunspell dictionaries and aspell
// personal word lists.
#include "tools/wordout.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/cp437.h"
#include "common/shown.h"
#include "tools/kxdict.h"

int Take_Word_Out_Option(const char* command, int argc, char** argv, int& i, WordOutOptions& options) {
  const std::string_view a = argv[i];
  if (a == "--sorted") {
    options.Sorted = true;
    return 1;
  }
  const bool format = a == "--format" || a.substr(0, 9) == "--format=";
  const bool lang = a == "--lang" || a.substr(0, 7) == "--lang=";
  if (!format && !lang) return 0;
  std::string_view value;
  if (a == "--format" || a == "--lang") {
    if (i + 1 >= argc) {
      Kx_Usage_Error(command, std::string(a) + (format ? " needs a value: plain, hunspell or aspell"
                                                       : " needs a language, as aspell names it (en)"));
      return -1;
    }
    value = argv[++i];
  } else {
    value = a.substr(format ? 9 : 7);
  }
  if (format && !Parse_Format_Name(value, options.Format)) {
    Kx_Usage_Error(command, "unknown format '" + std::string(value) + "' (plain, hunspell or aspell)");
    return -1;
  }
  if (lang) {
    // A language code as aspell's file names use it: letters, digits, "_" and "-".
    bool fine = !value.empty() && value.size() <= 32;
    for (char c : value) fine = fine && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-');
    if (!fine) {
      Kx_Usage_Error(command, "--lang '" + std::string(value) + "' is no language code (en, en_GB, ...)");
      return -1;
    }
    options.Lang = value;
  }
  return 1;
}

namespace {

// The UTF-8 form of a stored word, in small letters when asked.
std::string Utf8_Of(std::string_view stored, bool small) {
  std::string out;
  for (char ch : stored) {
    uint8_t c = static_cast<uint8_t>(ch);
    Append_Glyph_Utf8(out, small ? Cp437_Lower(c) : c);
  }
  return out;
}

// True when an aspell list can hold the word: no hyphen, an apostrophe only between
// letters, and every letter in ISO-8859-1.
bool Aspell_Holds(std::string_view stored) {
  for (size_t k = 0; k < stored.size(); k++) {
    uint8_t c = static_cast<uint8_t>(stored[k]);
    if (c == '-') return false;
    if (c == '\'' && (k == 0 || k + 1 == stored.size())) return false;
    if (Cp437_To_Unicode(c) > 0xFF) return false;
  }
  return !stored.empty();
}

// Writes a whole file at a host path: a new file beside it (created exclusively), synced,
// renamed over it, the directory synced. Returns 0 or an errno value.
int Write_Host_File(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".kxdict-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int e = 0;
  size_t done = 0;
  while (e == 0 && done < bytes.size()) {
    ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) e = k < 0 ? errno : EIO;
    else done += static_cast<size_t>(k);
  }
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && ::rename(temp.c_str(), path.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(temp.c_str());
    return e;
  }
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);  // a file system that cannot sync a directory loses nothing by it
    ::close(dfd);
  }
  return 0;
}

// The characters of the words (UTF-8), most frequent first: hunspell's TRY line, the
// characters its suggestions try.
std::string Try_Line(const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, uint64_t>> counts;
  std::unordered_map<std::string, size_t> at;
  for (const std::string& w : lines) {
    for (size_t k = 0; k < w.size();) {
      size_t n = 1;
      while (k + n < w.size() && (static_cast<uint8_t>(w[k + n]) & 0xC0) == 0x80) n++;
      auto [it, fresh] = at.emplace(w.substr(k, n), counts.size());
      if (fresh) counts.emplace_back(it->first, 0);
      counts[it->second].second++;
      k += n;
    }
  }
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string s;
  for (const auto& c : counts) s += c.first;
  return s;
}

}  // namespace

bool Write_Word_Set(const char* command, std::vector<std::string>& words, const WordOutOptions& options,
                    const std::string& name) {
  const bool small = options.Format != FormatPlain;
  std::vector<std::string> lines;
  lines.reserve(words.size());
  uint64_t left_out = 0;
  std::string left_out_shown;
  std::unordered_set<std::string> seen;
  for (std::string& w : words) {
    if (options.Format == FormatAspell && !Aspell_Holds(w)) {
      if (left_out++ < 3) left_out_shown += (left_out_shown.empty() ? "" : ", ") + Utf8_Of(w, false);
      continue;
    }
    std::string line = Utf8_Of(w, small);
    std::string().swap(w);
    // A dictionary for another program is a set of words: each once.
    if (small && !options.Sorted && !seen.insert(line).second) continue;
    lines.push_back(std::move(line));
  }
  std::unordered_set<std::string>().swap(seen);
  if (options.Sorted) {
    std::sort(lines.begin(), lines.end());  // std::string compares bytes as unsigned, as C sort
    if (small) lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  }
  if (left_out > 0) {
    Kx_Err(std::string("kxdict ") + command + ": note: " +
           Kx_Count(left_out, "word is", "words are") +
           " left out, which an aspell word list cannot hold (a hyphen, an apostrophe at the start or end, "
           "or a letter that ISO-8859-1 lacks): " + left_out_shown + (left_out > 3 ? ", ..." : "") + "\n");
  }

  std::string out;
  if (options.Format == FormatAspell) {
    out = "personal_ws-1.1 " + options.Lang + " " + std::to_string(lines.size()) + " utf-8\n";
  }
  if (options.Format == FormatHunspell) out = std::to_string(lines.size()) + "\n";
  for (const std::string& l : lines) {
    out += l;
    out += '\n';
    if (options.Format != FormatHunspell && out.size() >= (1u << 16)) {
      Kx_Out(out);
      out.clear();
    }
  }
  if (options.Format != FormatHunspell) {
    Kx_Out(out);
    return true;
  }

  const std::string aff =
      "# A hunspell dictionary written by kxdict export from a Kelvaxion dictionary.\n"
      "SET UTF-8\n"
      "TRY " + Try_Line(lines) + "\n"
      "# The apostrophe and the hyphen are parts of words.\n"
      "WORDCHARS '-\n"
      "# The typographic apostrophe is read as the apostrophe.\n"
      "ICONV 1\n"
      "ICONV \xE2\x80\x99 '\n";
  for (const char* ext : {".aff", ".dic"}) {
    const std::string path = name + ext;
    int e = Write_Host_File(path, std::string(ext) == ".aff" ? aff : out);
    if (e != 0) {
      Kx_Err(std::string("kxdict ") + command + ": cannot write '" + Shown_Text(path) + "': " +
             std::strerror(e) + "\n");
      return false;
    }
  }
  return true;
}
