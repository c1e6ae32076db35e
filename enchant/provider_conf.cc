// The Enchant provider's configuration lines (see provider_conf.h).
#include "enchant/provider_conf.h"

namespace {

// Turns configuration text into a list with one entry per tag. Provider_Parse_Conf cuts the text
// into lines, Parse_Line fills an entry from each, and Put_Entry merges it into the caller's list,
// which carries all the state between calls. Provider_Default_Entries empties that list, so it
// must run before the first parse, and texts parsed later override earlier ones. Lookup compares
// tags exactly, so a tag is normalised before it is looked up.
bool Is_Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Is_Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Is_Blank(s.back())) s.remove_suffix(1);
  return s;
}

// The first blank-separated token of s, taken off it.
std::string_view Take_Token(std::string_view& s) {
  size_t end = 0;
  while (end < s.size() && !Is_Blank(s[end])) end++;
  std::string_view token = s.substr(0, end);
  s = Trim(s.substr(end));
  return token;
}

// Puts the entry in place of the one of its tag, or adds it.
void Put_Entry(std::vector<ProviderEntry>& entries, ProviderEntry entry) {
  for (ProviderEntry& e : entries) {
    if (e.Tag == entry.Tag) {
      // The whole entry is replaced, so a user named by the earlier line does not carry over.
      e = std::move(entry);
      return;
    }
  }
  entries.push_back(std::move(entry));
}

// One line's entry; false when the line has no valid tag (it can never be asked for).
bool Parse_Line(std::string_view line, const std::string& where, const std::string& home,
                ProviderEntry& entry) {
  std::string_view rest = line;
  std::string tag = Provider_Normal_Tag(Take_Token(rest));
  if (!Provider_Valid_Tag(tag)) return false;
  entry.Tag = tag;
  std::string dir;
  bool quoted = false;
  if (!rest.empty() && rest.front() == '"') {
    size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) {
      // Returning true with Problem set lets a faulty line still replace its tag's earlier entry.
      // ConfigDir stays empty here, which otherwise means the programs' lookup, so Problem has to
      // be tested first.
      entry.Problem = where + ": the directory's closing quote is missing";
      return true;
    }
    // For "/a b" in quotes, close is 5 and the four characters from index 1 are taken.
    dir = std::string(rest.substr(1, close - 1));
    rest = rest.substr(close + 1);
    if (!rest.empty() && !Is_Blank(rest.front())) {
      entry.Problem = where + ": a blank must follow the quoted directory";
      return true;
    }
    rest = Trim(rest);
    quoted = true;
  } else {
    dir = std::string(Take_Token(rest));
  }
  std::string_view user = rest;
  // The size test keeps a lone quote from counting as both ends, which would make size() - 2 wrap
  // round.
  if (user.size() >= 2 && user.front() == '"' && user.back() == '"') {
    user = user.substr(1, user.size() - 2);
  }
  entry.User = std::string(Trim(user));
  if (dir.empty()) {
    entry.Problem = where + ": no directory after the tag " + tag;
    return true;
  }
  // Only a bare - selects the programs' lookup; a quoted one goes on to the checks below and is
  // refused as a directory.
  if (dir == "-" && !quoted) {
    entry.ConfigDir.clear();
    return true;
  }
  if (tag == ProviderDefaultTag) {
    entry.Problem = where + ": the tag " + tag + " takes - as its directory";
    return true;
  }
  if (dir == "~" || dir.compare(0, 2, "~/") == 0) {
    if (home.empty()) {
      entry.Problem = where + ": no home directory for " + dir;
      return true;
    }
    // substr(1) keeps the slash: with home /home/u, ~/dict becomes /home/u/dict. A form such as
    // ~bob/dict is not expanded and fails the next check.
    dir = home + dir.substr(1);
  }
  if (dir.front() != '/') {
    entry.Problem = where + ": the directory " + dir +
                    " is not an absolute path (it would depend on each program's current "
                    "directory)";
    return true;
  }
  entry.ConfigDir = dir;
  return true;
}

}  // namespace

std::string Provider_Normal_Tag(std::string_view tag) {
  std::string t(Trim(tag));
  size_t cut = t.find_first_of("@.");
  if (cut != std::string::npos) t.resize(cut);
  size_t dash = t.find('-');
  if (dash != std::string::npos) t[dash] = '_';
  // Searched after the dash was replaced, so EN-us.UTF-8 becomes en_US. Without an underscore the
  // result is npos, and the whole tag is made small.
  size_t under = t.find('_');
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    if (i < under && c >= 'A' && c <= 'Z') t[i] = static_cast<char>(c - 'A' + 'a');
    if (under != std::string::npos && i > under && c >= 'a' && c <= 'z') {
      t[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return t;
}

bool Provider_Valid_Tag(std::string_view tag) {
  if (tag.empty()) return false;
  for (char c : tag) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

void Provider_Default_Entries(std::vector<ProviderEntry>& entries) {
  entries.clear();
  ProviderEntry e;
  e.Tag = ProviderDefaultTag;
  entries.push_back(e);
}

void Provider_Parse_Conf(std::string_view text, const std::string& file, const std::string& home,
                         std::vector<ProviderEntry>& entries) {
  size_t number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before any line is skipped, so problems give the line's true place in the file.
    number++;
    line = Trim(line);
    // A # counts only at the start of a line; after the directory it becomes part of the user's
    // name.
    if (line.empty() || line.front() == '#') continue;
    ProviderEntry entry;
    if (!Parse_Line(line, file + " line " + std::to_string(number), home, entry)) continue;
    // The default tag is always served: a line that cannot be used for it leaves it as
    // it was.
    if (entry.Tag == ProviderDefaultTag && !entry.Problem.empty()) continue;
    Put_Entry(entries, std::move(entry));
  }
}

const ProviderEntry* Provider_Find_Entry(const std::vector<ProviderEntry>& entries,
                                         std::string_view tag) {
  for (const ProviderEntry& e : entries) {
    // The pointer refers into the vector, so adding entries or clearing it can leave the pointer
    // dangling.
    if (e.Tag == tag) return &e;
  }
  return nullptr;
}
