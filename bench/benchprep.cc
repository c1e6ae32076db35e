// Helper of lexorder_bench.sh: makes the benchmark's word lists and wears a fresh
// dictionary the way an editing session does (appended words, killed words).
//
//   benchprep words SOURCE FACTOR EXTRA MAIN_OUT EXTRA_OUT
//     Reads SOURCE (one word a line), keeps the words of ASCII letters and apostrophes
//     of at most 35 characters whose first three characters are letters, upper-cased
//     and each once. FACTOR 2 or 3 adds variants with the suffixes 'X and 'Z, as long as
//     no bucket passes 3000 words. EXTRA words, spread evenly over the list and taken
//     only from buckets of fewer than 1400 words (a rebuild takes at most 1500 words in
//     a bucket that gains unsorted words), go to EXTRA_OUT; the rest to MAIN_OUT.
//
//   benchprep wear DATA_FILE EXTRA_LIST KILL_EVERY
//     Appends the words of EXTRA_LIST as records at the end of DATA_FILE (its unsorted
//     area) and kills every KILL_EVERY-th record of its bucket area in place (all its
//     characters 0xFF). Prints the number of records killed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

static bool Word_Ok(const std::string& w) {
  if (w.empty() || w.size() > 35) return false;
  for (char c : w) {
    if (!((c >= 'A' && c <= 'Z') || c == '\'')) return false;
  }
  std::string key = w.substr(0, 3);
  while (key.size() < 3) key += 'A';
  for (char c : key) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

static std::string Key_Of(const std::string& w) {
  std::string key = w.substr(0, 3);
  while (key.size() < 3) key += 'A';
  return key;
}

static int Make_Words(const char* source, int factor, size_t extra, const char* main_out,
                      const char* extra_out) {
  std::ifstream in(source);
  if (!in) {
    std::cerr << "benchprep: cannot read " << source << "\n";
    return 1;
  }
  std::vector<std::string> words;
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (char& c : line) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    if (Word_Ok(line) && seen.insert(line).second) words.push_back(line);
  }
  std::map<std::string, size_t> per_key;
  for (const std::string& w : words) per_key[Key_Of(w)]++;
  const size_t originals = words.size();
  const char* suffixes[] = {"'X", "'Z"};
  for (int f = 1; f < factor && f <= 2; f++) {
    for (size_t i = 0; i < originals; i++) {
      std::string v = words[i] + suffixes[f - 1];
      size_t& n = per_key[Key_Of(v)];
      if (!Word_Ok(v) || n >= 3000 || !seen.insert(v).second) continue;
      n++;
      words.push_back(v);
    }
  }
  std::vector<bool> is_extra(words.size(), false);
  size_t step = extra > 0 ? words.size() / extra : 0;
  size_t taken = 0;
  for (size_t i = 0; extra > 0 && i < words.size() && taken < extra; i += step) {
    size_t j = i;
    while (j < words.size() && (is_extra[j] || per_key[Key_Of(words[j])] >= 1400)) j++;
    if (j >= words.size()) break;
    is_extra[j] = true;
    taken++;
  }
  std::ofstream m(main_out), e(extra_out);
  for (size_t i = 0; i < words.size(); i++) (is_extra[i] ? e : m) << words[i] << "\n";
  size_t biggest = 0;
  for (const auto& [k, n] : per_key) biggest = n > biggest ? n : biggest;
  std::cerr << "benchprep: " << words.size() - taken << " words in the dictionary, " << taken
            << " to append, largest bucket " << biggest << "\n";
  return 0;
}

static int Wear(const char* data_file, const char* extra_list, long kill_every) {
  std::fstream f(data_file, std::ios::in | std::ios::out | std::ios::binary);
  if (!f || kill_every <= 0) {
    std::cerr << "benchprep: cannot open " << data_file << "\n";
    return 1;
  }
  std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (data.size() < 256) return 1;
  uint32_t unsorted = 0;
  for (int i = 0; i < 4; i++) unsorted |= static_cast<uint32_t>(static_cast<uint8_t>(data[252 + i])) << (8 * i);
  size_t end = 256 + static_cast<size_t>(unsorted);
  long record = 0, killed = 0;
  for (size_t pos = 256; pos < end && pos < data.size();) {
    size_t n = static_cast<uint8_t>(data[pos]);
    if (++record % kill_every == 0) {
      for (size_t k = 1; k <= n; k++) data[pos + k] = '\xFF';
      killed++;
    }
    pos += 1 + n;
  }
  std::ifstream in(extra_list);
  std::string w;
  while (std::getline(in, w)) {
    if (w.empty() || w.size() > 255) continue;
    data.push_back(static_cast<char>(w.size()));
    data += w;
  }
  f.clear();
  f.seekp(0);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) return 1;
  std::cout << killed << "\n";
  return 0;
}

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "words" && argc == 7) {
    return Make_Words(argv[2], std::atoi(argv[3]), std::strtoul(argv[4], nullptr, 10), argv[5], argv[6]);
  }
  if (cmd == "wear" && argc == 5) return Wear(argv[2], argv[3], std::strtol(argv[4], nullptr, 10));
  std::cerr << "usage: benchprep words SOURCE FACTOR EXTRA MAIN_OUT EXTRA_OUT\n"
               "       benchprep wear DATA_FILE EXTRA_LIST KILL_EVERY\n";
  return 2;
}
