// A client of Enchant's public interface that uses it from several threads at once, as
// a desktop program may: each thread has its own broker and asks for a dictionary (two
// tags in turn), then checks, suggests and adds words for the session many times over.
// Usage: enchant_threads TAG1 TAG2 LATE: LATE is a word that the caller adds to both
// dictionaries while the threads run (kxdict add), which each thread must come to see as
// known (the dictionaries are read again in all threads at once). Every answer is
// compared with the one expected for the test dictionaries of tests/enchant_test.sh;
// exit 0 when all agree, 1 otherwise.
#include <enchant.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Threads = 8;
constexpr int RoundsAfter = 200;  // rounds once LATE is known
constexpr auto Deadline = std::chrono::seconds(30);

const char* Late = nullptr;

std::atomic<int> Failures{0};

void Fail(int id, const std::string& what) {
  if (Failures.fetch_add(1) < 20) std::fprintf(stderr, "thread %d: %s\n", id, what.c_str());
}

void Run(int id, const char* tag) {
  EnchantBroker* broker = enchant_broker_init();
  EnchantDict* dict = enchant_broker_request_dict(broker, tag);
  if (dict == nullptr) {
    const char* e = enchant_broker_get_error(broker);
    Fail(id, std::string("no dictionary ") + tag + ": " + (e ? e : "(no error)"));
    enchant_broker_free(broker);
    return;
  }
  struct Case {
    const char* Word;
    int Known;  // enchant_dict_check: 0 known, 1 unknown
  };
  const Case cases[] = {{"hello", 0}, {"World", 0}, {"wrld", 1}, {"well-known", 0},
                        {"ÉCLAIR", 0}, {"éclair", 0}, {"don’t", 0}, {"qwxz", 1}};
  // Each thread accepts a word of its own for its session: known to it alone.
  std::string own = "zq" + std::string(1, static_cast<char>('a' + id)) + "own";
  auto start = std::chrono::steady_clock::now();
  int after = -1;  // rounds since LATE became known
  for (int round = 0; after < RoundsAfter; round++) {
    if (std::chrono::steady_clock::now() - start > Deadline) {
      Fail(id, std::string(Late) + " never became known");
      break;
    }
    if (after >= 0) {
      after++;
    } else if (enchant_dict_check(dict, Late, -1) == 0) {
      after = 0;
    }
    for (const Case& c : cases) {
      int got = enchant_dict_check(dict, c.Word, -1);
      if (got != c.Known) Fail(id, std::string(c.Word) + ": check gave " + std::to_string(got));
    }
    size_t n = 0;
    char** suggs = enchant_dict_suggest(dict, "wrld", -1, &n);
    if (n == 0 || suggs == nullptr || std::strcmp(suggs[0], "world") != 0) {
      Fail(id, "wrld: first suggestion is not world");
    }
    if (suggs != nullptr) enchant_dict_free_string_list(dict, suggs);
    int before = enchant_dict_check(dict, own.c_str(), -1);
    if (round == 0 && before != 1) Fail(id, own + ": known before it was added");
    if (round == 100) enchant_dict_add_to_session(dict, own.c_str(), -1);
    if (round > 100 && before != 0) Fail(id, own + ": not known after it was added");
  }
  enchant_broker_free_dict(broker, dict);
  enchant_broker_free(broker);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: enchant_threads TAG1 TAG2 LATE\n");
    return 2;
  }
  Late = argv[3];
  std::vector<std::thread> threads;
  for (int i = 0; i < Threads; i++) threads.emplace_back(Run, i, argv[1 + i % 2]);
  for (std::thread& t : threads) t.join();
  if (Failures.load() != 0) {
    std::fprintf(stderr, "%d wrong answers\n", Failures.load());
    return 1;
  }
  std::printf("%d threads: every answer as expected\n", Threads);
  return 0;
}
