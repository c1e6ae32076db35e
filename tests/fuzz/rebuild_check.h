// One rebuild on arbitrary index and data bytes, and the check of what it left behind.
// Shared by the fuzz target and the test that replays its corpus.
//
// What must hold, whatever the input:
// - a complete run leaves a well-formed pair (every bucket sorted, of its own key, no
//   killed or empty record, index records consistent with the buckets, the words without
//   a bucket after them as the unsorted area) and the old pair as the backups;
// - any other end leaves the old pair untouched, and an exit code other than 0 is the
//   number in the "Runtime error" line.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/dosfile.h"
#include "common/runstop.h"
#include "sorter/lexorder.h"

namespace rebuildcheck {

namespace fs = std::filesystem;

inline void Put(const fs::path& p, const std::string& bytes) {
  std::ofstream o(p, std::ios::binary | std::ios::trunc);
  o << bytes;
}

inline std::string Get(const fs::path& p) {
  std::ifstream i(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(i)), std::istreambuf_iterator<char>());
}

// "C:\..." for a host directory, with a trailing backslash.
inline std::string Dos_Dir(const fs::path& host) {
  std::string r = "C:";
  for (char c : host.string()) r.push_back(c == '/' ? '\\' : c);
  return r + "\\";
}

// A KELVX.CFG whose dictionary directory field holds dict_dir.
inline void Put_Config(const fs::path& file, const std::string& dict_dir) {
  std::string cfg(ConfigRecordSize, '\0');
  cfg[DictionaryDirOffset] = static_cast<char>(dict_dir.size());
  cfg.replace(DictionaryDirOffset + 1, dict_dir.size(), dict_dir);
  Put(file, cfg);
}

inline int32_t Le32_At(const std::string& s, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; i++) u |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
  return static_cast<int32_t>(u);
}

// The slot of a record's key, -1 when the key is not three capital letters.
inline int32_t Slot_Of_Word(const std::string& w) {
  std::string k = w;
  while (k.size() < 3) k += 'A';
  for (int i = 0; i < 3; i++) {
    if (k[i] < 'A' || k[i] > 'Z') return -1;
  }
  return (k[0] - 'A') * 676 + (k[1] - 'A') * 26 + (k[2] - 'A');
}

inline bool All_FF(const std::string& w) { return w.find_first_not_of('\xFF') == std::string::npos; }

// The problems of a rebuilt pair ("" when there are none); words counts its records.
inline std::string Check_Rebuilt(const std::string& idx, const std::string& dat,
                                 const std::string& old_dat, long& words,
                                 std::vector<std::string>* word_list = nullptr) {
  words = 0;
  if (word_list != nullptr) word_list->clear();
  if (idx.size() != 4u * 17576) return "index size " + std::to_string(idx.size());
  if (dat.size() < 256) return "data file shorter than its header";
  if (old_dat.compare(0, 252, dat, 0, 252) != 0) return "header bytes 0..251 changed";
  int64_t up = Le32_At(dat, 252);
  int64_t area = static_cast<int64_t>(dat.size()) - 256;
  if (up < 0 || up > area) return "unsorted offset outside the data area";
  // The bucket area: records whose slots never decrease, sorted within a slot.
  std::vector<int32_t> first(17576, -1);  // each slot's first record (positions below 2 GiB)
  std::string prev;
  int32_t prev_slot = -1;
  int64_t pos = 0;
  int64_t pad_at = -1;
  while (pos < area) {
    uint8_t n = static_cast<uint8_t>(dat[256 + pos]);
    if (n == 0 || n > 35) return "record length " + std::to_string(n) + " at " + std::to_string(pos);
    if (pos + 1 + n > area) return "record cut short at " + std::to_string(pos);
    std::string w = dat.substr(256 + pos + 1, n);
    // The one killed record a rebuild keeps: 01 FF just before an unsorted area that
    // would otherwise begin at a marker value (0, 16777216, 436866419).
    bool pad = n == 1 && pos + 2 == up && (pos == 0 || pos == 16777216 || pos == 436866419);
    if (pad && All_FF(w)) {
      pad_at = pos;
      pos += 2;
      continue;
    }
    if (All_FF(w)) return "killed record at " + std::to_string(pos);
    int32_t slot = Slot_Of_Word(w);
    if (pos < up) {
      if (slot < 0) return "word without a bucket in the bucket area: " + w;
      if (slot < prev_slot) return "buckets out of order at " + w;
      if (slot == prev_slot && w < prev) return "bucket not sorted at " + w;
      if (first[slot] < 0) first[slot] = static_cast<int32_t>(pos);
      prev = w;
      prev_slot = slot;
    } else if (slot >= 0) {
      return "word with a bucket in the unsorted area: " + w;
    }
    words++;
    if (word_list != nullptr) word_list->push_back(w);
    pos += 1 + n;
  }
  if (pos != area) return "records run past the end";
  // Index records: the bucket's first record, or -1 or the start of the next bucket (or
  // the end of the bucket area) for a slot without words.
  int64_t next_start = pad_at >= 0 ? pad_at : up;
  for (int32_t s = 17575; s >= 0; s--) {
    int32_t v = Le32_At(idx, 4u * static_cast<uint32_t>(s));
    if (first[s] >= 0) {
      if (v != first[s]) return "slot " + std::to_string(s) + " does not name its bucket";
      next_start = first[s];
    } else if (v != -1 && v != next_start) {
      return "slot " + std::to_string(s) + " without words names " + std::to_string(v);
    }
  }
  return "";
}

// Runs LexOrder in-process on the given pair in root (which must exist and be empty),
// and returns the problems found ("" when there are none). Leaves the current directory
// and the environment as it found them.
inline std::string Rebuild_And_Check(const std::string& idx, const std::string& dat,
                                     const fs::path& root) {
  fs::path dict = root / "dict", cfg = root / "cfg", work = root / "work";
  fs::create_directories(dict);
  fs::create_directories(cfg);
  fs::create_directories(work);
  Put_Config(cfg / "KELVX.CFG", Dos_Dir(dict));
  Put(dict / "KX_DIC.IDX", idx);
  Put(dict / "KX_DIC.DAT", dat);

  const char* k = std::getenv("KELVX");
  std::string old_kelvx = k != nullptr ? k : "";
  setenv("KELVX", cfg.c_str(), 1);
  fs::path old_cwd = fs::current_path();
  fs::current_path(work);
  std::string out;
  std::string* old_capture = OutCapture;
  bool old_throws = StopThrows;
  OutCapture = &out;
  StopThrows = true;
  Reset_Sorter();
  Reset_Config();
  Sorter.KeyFd = -1;
  int code;
  try {
    code = LexOrder_Main();
  } catch (const ProgramExit& e) {
    code = e.Code;
  }
  Reset_Sorter();
  Reset_Config();
  OutCapture = old_capture;
  StopThrows = old_throws;
  fs::current_path(old_cwd);
  if (k != nullptr) setenv("KELVX", old_kelvx.c_str(), 1); else unsetenv("KELVX");

  std::string problem;
  bool complete = out.find("New dictionary datafiles created") != std::string::npos;
  if (code == 0 && complete) {
    long words = 0;
    problem = Check_Rebuilt(Get(dict / "KX_DIC.IDX"), Get(dict / "KX_DIC.DAT"), dat, words);
    if (problem.empty() && Get(dict / "KX_IDX.BAK") != idx) problem = "index backup differs";
    if (problem.empty() && Get(dict / "KX_DAT.BAK") != dat) problem = "data backup differs";
    if (problem.empty() && out.find(" " + std::to_string(words) + " words processed in ") ==
                               std::string::npos) {
      problem = "report line does not count the words written";
    }
    if (problem.empty() && (fs::exists(work / "$KX_DIC.IDX") || fs::exists(work / "$KX_DIC.DAT"))) {
      problem = "temporaries left behind";
    }
  } else {
    if (Get(dict / "KX_DIC.IDX") != idx || Get(dict / "KX_DIC.DAT") != dat) {
      problem = "a stopped run changed the old pair";
    } else if (fs::exists(dict / "KX_IDX.BAK") || fs::exists(dict / "KX_DAT.BAK")) {
      problem = "a stopped run made backups";
    } else if (code != 0) {
      std::string line = "Runtime error " + std::to_string(code) + " at ";
      size_t at = out.rfind(line);
      if (at == std::string::npos || out.back() != '\n' || out.find('\n', at) != out.size() - 1) {
        problem = "exit code " + std::to_string(code) + " without its error line";
      }
    }
  }
  fs::remove_all(dict);
  fs::remove_all(cfg);
  fs::remove_all(work);
  return problem;
}

// The fuzz input: a byte k, then (k & 127) index entries of six bytes (slot, two bytes
// little-endian modulo 17576; value, four bytes); everything after them is the data
// file. The index holds -1 elsewhere; when k >= 128 it is cut to (k - 128) * 550 bytes.
inline void Decode_Input(const uint8_t* p, size_t n, std::string& idx, std::string& dat) {
  idx.assign(4u * 17576, '\xFF');
  size_t at = 0;
  unsigned k = n > 0 ? p[at++] : 0;
  for (unsigned e = 0; e < (k & 127) && at + 6 <= n; e++, at += 6) {
    unsigned slot = (p[at] | p[at + 1] << 8) % 17576;
    for (int b = 0; b < 4; b++) idx[4 * slot + b] = static_cast<char>(p[at + 2 + b]);
  }
  if (k >= 128) idx.resize((k - 128) * 550u);
  dat.assign(reinterpret_cast<const char*>(p) + std::min(at, n), n - std::min(at, n));
}

}  // namespace rebuildcheck
