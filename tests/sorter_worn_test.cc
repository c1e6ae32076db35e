// LexOrder on a worn dictionary: the editor has killed words here and there inside sorted
// buckets and appended words to the unsorted area. Killed records take no part in the
// order, so a bucket whose live words are in order stays in order with the unsorted words
// merged in, and one whose live words are not is sorted whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/dict_fixture.h"

using namespace dictfx;

namespace {

class LexOrderWorn : public SorterFixture {
 protected:
  uint32_t Seed = 2024;
  uint32_t Next(uint32_t n) {
    Seed = Seed * 1103515245u + 12345u;
    return (Seed >> 16) % n;
  }
  // Words of the bucket MOR: often sharing their first eight characters, now and then
  // with a 0 or a byte above 127, sometimes longer than 35 characters.
  std::string Word() {
    static const std::string tails[] = {"", "E", "EOVER", "EOVERS", "TAL", "TALITY", "TALS",
                                        std::string("\0", 1), "\xE9", "IBUND", "ON"};
    std::string w = "MOR" + tails[Next(11)];
    for (uint32_t k = Next(4); k > 0; k--) w += static_cast<char>('A' + Next(26));
    if (Next(40) == 0) w += std::string(30, 'X');
    return w;
  }
};

struct Case {
  const char* What;
  int Bucket;
  bool InOrder;   // the live words of the old bucket in ascending order
  int Unsorted;
};

TEST_F(LexOrderWorn, KilledWordsAmongTheBucketTakeNoPartInItsOrder) {
  const Case cases[] = {
      {"bucket in order, words killed here and there, unsorted words merged in", 400, true, 120},
      {"bucket in order, words killed here and there, nothing to merge", 400, true, 0},
      {"bucket out of order, words killed here and there", 400, false, 60},
      {"every word of the bucket killed, unsorted words only", 50, true, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> bucket, unsorted;
    for (int i = 0; i < c.Bucket; i++) bucket.push_back(Word());
    std::sort(bucket.begin(), bucket.end());  // std::string compares bytes as unsigned
    if (!c.InOrder) std::swap(bucket[10], bucket[c.Bucket - 10]);
    // Killing keeps the length: the record stays where it was, all 0xFF.
    bool all_killed = c.Bucket == 50;
    for (int i = 0; i < c.Bucket; i++) {
      if (all_killed || Next(7) == 0) bucket[i] = Killed(bucket[i].size());
    }
    for (int i = 0; i < c.Unsorted; i++) unsorted.push_back(i % 5 == 4 ? unsorted[i / 2] : Word());

    DictImage old;
    old.Bucket("MOQ", {Rec("MOQUETTE")});
    old.Index[Slot_Of("MOR")] = static_cast<int32_t>(old.Data.size());
    for (const std::string& w : bucket) old.Raw(Rec(w));
    old.Bucket("MOS", {Rec("MOSS"), Rec(Killed(4)), Rec("MOST")});
    old.Start_Unsorted();
    for (const std::string& w : unsorted) old.Raw(Rec(w));

    std::vector<std::string> live;
    for (const std::string& w : bucket) {
      if (w != Killed(w.size())) live.push_back(w.substr(0, 35));
    }
    for (const std::string& w : unsorted) live.push_back(w.substr(0, 35));
    std::sort(live.begin(), live.end());
    DictImage want;
    want.Bucket("MOQ", {Rec("MOQUETTE")});
    want.Index[Slot_Of("MOR")] = static_cast<int32_t>(want.Data.size());
    for (const std::string& w : live) want.Raw(Rec(w));
    want.Bucket("MOS", {Rec("MOSS"), Rec("MOST")});
    want.Start_Unsorted();

    Install(old);
    ASSERT_EQ(Run(), 0) << Out.substr(Out.size() > 300 ? Out.size() - 300 : 0);
    EXPECT_EQ(Dict("KX_DIC.IDX"), want.Idx());
    EXPECT_EQ(Dict("KX_DIC.DAT"), want.Dat());
  }
}

}  // namespace
