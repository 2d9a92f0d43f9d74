// Template-library containers: small vector, node-list iterator, memory pool, lite hash set and map,
// chained hash map, bit vector, and the host's bucket sizing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "msg_internal_error.h"
#include "wtl_bool_vector_sys.h"
#include "wtl_bunched_list_sys.h"
#include "wtl_hash_lite_sys.h"
#include "wtl_hash_set_lite_sys.h"
#include "wtl_hash_sys.h"
#include "wtl_mem_pool_sys.h"
#include "wtl_sizing.h"
#include "wtl_small_vector_sys.h"

namespace {

// Objects whose addresses serve as pointer keys and list entries.
std::vector<int>& storage() {
  // The vector is built on first use and is not resized afterwards, so an element's address stays
  // valid and distinct for the whole run.
  static std::vector<int> s(20000);
  return s;
}
// Equal indexes give equal pointers, which is what lets the tests compare entries by index.
// Nothing checks i, so callers must stay below 20000.
int* obj(size_t i) { return &storage()[i]; }

// The hashing rules, written out independently of the headers.
uint32_t ref_hash(unsigned k) { return k; }
// Example: 0x300000010 splits into hi = 3 and lo = 0x10, giving (3 >> 1) ^ (0x10 << 1) = 1 ^ 0x20
// = 0x21. The lowest bit of hi and the highest bit of lo drop out, so some different addresses
// share a hash.
uint32_t ref_hash(const void* p) {
  uint64_t v = reinterpret_cast<uintptr_t>(p);
  uint32_t hi = static_cast<uint32_t>(v >> 32), lo = static_cast<uint32_t>(v);
  return (hi >> 1) ^ (lo << 1);
}

// Trial division up to the square root. The 64-bit type keeps d * d from overflowing for divisors
// near 65536, which the largest 32-bit sizes reach.
bool is_prime(uint64_t n) {
  if (n < 2) return false;
  for (uint64_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Bucket sizing
// ---------------------------------------------------------------------------------------------

TEST(WtlSizing, InitialPrimeAndGrowthLimit) {
  // 61 is prime and larger than 60, yet the answer is 67: sizes come from a ladder of chosen
  // primes, not from the nearest prime. The limit is 4 * 67 / 5 = 53 after truncation, and growth
  // by half asks for 67 + 33 = 100 and lands on 101.
  EXPECT_EQ(wtl_hash_lite_get_next_prime(60), 67u);
  EXPECT_EQ(wtl_hash_growth_limit(67), 53u);
  EXPECT_EQ(wtl_hash_lite_50_percent_increase_size(67), 101u);
}

// The requests rise through the list, so comparing each answer with the one before it is enough to
// show that a larger request does not get a smaller prime.
TEST(WtlSizing, LadderIsPrimeMonotoneAndGrowsByHalf) {
  unsigned prev = 0;
  for (unsigned n : {0u, 1u, 2u, 10u, 60u, 61u, 67u, 68u, 1000u, 65536u, 1000000u, 123456789u, 4000000000u}) {
    unsigned p = wtl_hash_lite_get_next_prime(n);
    EXPECT_TRUE(is_prime(p)) << n;
    EXPECT_GE(p, n);
    EXPECT_GE(p, prev);
    prev = p;
  }
  // Follows the chain of sizes a growing table would take, starting at the initial 67. Each step
  // must add at least half and stay below double, and both growth functions must agree along the
  // way.
  for (unsigned n = 67; n < 1000000000u; n = wtl_hash_lite_50_percent_increase_size(n)) {
    unsigned g = wtl_hash_lite_50_percent_increase_size(n);
    EXPECT_TRUE(is_prime(g));
    EXPECT_GE(uint64_t(g), uint64_t(n) + n / 2);
    EXPECT_LT(uint64_t(g), 2 * uint64_t(n));
    EXPECT_EQ(wtl_hash_50_percent_increase_size(n), g);
  }
  // Half of one truncates to zero, so adding n / 2 alone would leave a one-bucket table at one
  // bucket for good.
  EXPECT_GT(wtl_hash_50_percent_increase_size(1), 1u);
  // 4294967291 is the largest prime that fits 32 bits. At the top of the range the answer is
  // therefore smaller than the request.
  EXPECT_EQ(wtl_hash_lite_get_next_prime(4294967295u), 4294967291u);
}

// ---------------------------------------------------------------------------------------------
// Small vector
// ---------------------------------------------------------------------------------------------

using SVEC = WTL_SMALL_VECTOR<int*>;

// Tells the in-place form from the heap form: in-place elements lie within the bytes of the vector
// object itself, heap elements do not. The end of the range is exclusive.
bool inside(const SVEC& v, const void* p) {
  auto a = reinterpret_cast<const char*>(&v), q = static_cast<const char*>(p);
  return q >= a && q < a + sizeof(v);
}

TEST(WtlSmallVector, LayoutIsCountThenThreeSlots) {
  EXPECT_EQ(sizeof(SVEC), sizeof(void*) * 4);
}

TEST(WtlSmallVector, ThreeElementsStayInPlace) {
  SVEC v;
  for (int i = 0; i < 3; ++i) v.push_back(obj(i));
  EXPECT_EQ(v.size(), 3u);
  EXPECT_TRUE(inside(v, v.begin()));
  EXPECT_EQ(v.end(), v.begin() + 3);
  EXPECT_EQ(v[2], obj(2));
  // Indexing must give a reference to the slot itself, so its address equals the one reached from
  // begin().
  EXPECT_EQ(&v[2], v.begin() + 2);
}

TEST(WtlSmallVector, InPlaceIndexThreeOrMoreIsInternalError) {
  // The in-place check compares the index with the fixed capacity of three and not with the
  // element count, so the outcome has to be the same for zero to three elements.
  for (int n = 0; n <= 3; ++n) {
    SVEC v;
    for (int i = 0; i < n; ++i) v.push_back(obj(i));
    for (size_t idx : {size_t(3), size_t(4), size_t(1000)}) {
      // A plain exception check would not see the text, so the exception is caught here to compare
      // its condition and facility.
      try {
        (void)v[idx];
        ADD_FAILURE() << "no internal error for index " << idx << " of " << n;
      } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
        EXPECT_EQ(e.condition(), "_Off < MAX_LOCAL_SIZE");
        EXPECT_EQ(e.facility(), "OPT");
      }
    }
  }
}

TEST(WtlSmallVector, FourthElementSpillsToHeap) {
  SVEC v;
  for (int i = 0; i < 4; ++i) v.push_back(obj(i));
  EXPECT_EQ(v.size(), 4u);
  EXPECT_FALSE(inside(v, v.begin()));
  EXPECT_EQ(v[3], obj(3));  // no internal error once spilled
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v.begin()[i], obj(i));
  // Further growth moves within the heap form, and the elements already stored must keep their
  // values and order.
  for (int i = 4; i < 100; ++i) v.push_back(obj(i));
  ASSERT_EQ(v.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(v[i], obj(i));
  // Shrinking back below four keeps the heap form; the size still comes from the heap range.
  v.resize(2);
  EXPECT_EQ(v.size(), 2u);
  EXPECT_FALSE(inside(v, v.begin()));
  // Unlike resize, clear gives up the heap form, so begin() points into the object again.
  v.clear();
  EXPECT_EQ(v.size(), 0u);
  EXPECT_TRUE(inside(v, v.begin()));
}

// Random edits against std::vector, through the in-place and the spilled form.
TEST(WtlSmallVector, MatchesStdVectorOnRandomEdits) {
  // The fixed seed makes a failing sequence repeatable.
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    SVEC v;
    std::vector<int*> ref;
    for (int op = 0; op < 60; ++op) {
      // Two of the seven values push, so the vector tends to grow past three elements and the
      // edits reach both storage forms. An erase or pop drawn for an empty vector does nothing.
      int what = rng() % 7;
      // Drawing from just 50 objects makes duplicates common, which matters for removal by value.
      int* x = obj(rng() % 50);
      if (what <= 1) {
        v.push_back(x);
        ref.push_back(x);
      } else if (what == 2) {
        // The extra one allows a position equal to the size, which inserts at the end.
        size_t at = rng() % (ref.size() + 1);
        v.insert_at(at, x);
        ref.insert(ref.begin() + at, x);
      } else if (what == 3 && !ref.empty()) {
        size_t at = rng() % ref.size();
        v.erase_at(at);
        ref.erase(ref.begin() + at);
      } else if (what == 4) {
        // Removal by value takes out just the first match and reports whether there was one, so
        // later duplicates must stay.
        auto it = std::find(ref.begin(), ref.end(), x);
        EXPECT_EQ(v.erase_value(x), it != ref.end());
        if (it != ref.end()) ref.erase(it);
      } else if (what == 5 && !ref.empty()) {
        v.pop_back();
        ref.pop_back();
      } else if (what == 6 && rng() % 8 == 0) {
        // Copies out and assigns back, which must leave the contents unchanged whichever form the
        // vector is in.
        SVEC copy(v);
        v = copy;
      }
      ASSERT_EQ(v.size(), ref.size());
      ASSERT_TRUE(std::equal(v.begin(), v.end(), ref.begin(), ref.end()));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Node list and its iterator
// ---------------------------------------------------------------------------------------------

using LIST = WTL_BUNCHED_LIST<int>;

std::vector<int*> walk_forward(const LIST& l) {
  std::vector<int*> out;
  for (auto it = l.begin(); it != l.end(); ++it) out.push_back(*it);
  return out;
}
// The walk starts by stepping back from the end, which must land on the last live entry. Stepping
// back from the first one yields the end position again, so a single sentinel stops both
// directions.
std::vector<int*> walk_backward(const LIST& l) {
  std::vector<int*> out;
  auto it = l.end();
  for (--it; it != l.end(); --it) out.push_back(*it);
  return out;
}

struct LIST_CASE {
  const char* name;
  size_t entries;
  std::vector<std::pair<size_t, size_t>> deleted;  // [from, to) ranges of entry indexes
};

class WtlBunchedListWalk : public ::testing::TestWithParam<LIST_CASE> {};

TEST_P(WtlBunchedListWalk, VisitsLiveEntriesInOrderBothWays) {
  const LIST_CASE& c = GetParam();
  LIST l;
  std::vector<int**> slots;
  // The returned slot address is the handle for a later erase, so slots must stay where they are
  // while the list grows.
  for (size_t i = 0; i < c.entries; ++i) slots.push_back(l.push_back(obj(i)));
  std::vector<bool> dead(c.entries);
  for (auto [a, b] : c.deleted)
    for (size_t i = a; i < b; ++i) {
      l.erase_slot(slots[i]);
      dead[i] = true;
    }
  std::vector<int*> live;
  for (size_t i = 0; i < c.entries; ++i)
    if (!dead[i]) live.push_back(obj(i));
  // The count, the forward walk and the backward walk must all leave out deleted entries, even
  // where a whole bunch holds nothing else.
  EXPECT_EQ(l.live_count(), live.size());
  EXPECT_EQ(walk_forward(l), live);
  std::vector<int*> back(live.rbegin(), live.rend());
  EXPECT_EQ(walk_backward(l), back);
}

// A bunch holds 100 entries, and the cases sit on that boundary. For example, deleting 95 to 304
// empties the end of the first bunch, all of the second and third, and the start of the fourth, so
// a step from entry 94 has to pass two dead bunches to reach 305.
INSTANTIATE_TEST_SUITE_P(
    Cases, WtlBunchedListWalk,
    ::testing::Values(LIST_CASE{"Empty", 0, {}}, LIST_CASE{"One", 1, {}},
                      LIST_CASE{"LastBunchFull", 200, {}}, LIST_CASE{"OneBunchFull", 100, {}},
                      LIST_CASE{"OneIntoThirdBunch", 201, {}},
                      LIST_CASE{"MiddleBunchAllDeleted", 300, {{100, 200}}},
                      LIST_CASE{"FirstBunchAllDeleted", 250, {{0, 100}}},
                      LIST_CASE{"LastBunchAllDeleted", 300, {{200, 300}}},
                      LIST_CASE{"TwoBunchesDeletedAcrossBoundary", 420, {{95, 305}}},
                      LIST_CASE{"EverythingDeleted", 230, {{0, 230}}},
                      LIST_CASE{"Scattered", 350, {{0, 1}, {99, 101}, {199, 200}, {349, 350}}}),
    [](const ::testing::TestParamInfo<LIST_CASE>& i) { return std::string(i.param.name); });

TEST(WtlBunchedList, FullLastBunchEndsAfterHundredthSlot) {
  LIST l;
  for (int i = 0; i < 200; ++i) l.push_back(obj(i));
  // An exactly full last bunch reports 100 used slots, not zero, and no empty bunch is started
  // ahead of need.
  EXPECT_EQ(l.last_used(), 100u);
  auto it = l.begin();
  for (int i = 0; i < 199; ++i) ++it;
  EXPECT_EQ(*it, obj(199));
  EXPECT_EQ(it.slot(), &l.last_bunch()->m_slot[99]);
  // Entry 199 sits in the final slot of the final bunch. The step from it must give the end
  // position, whose slot is null, rather than the address just behind the array.
  ++it;
  EXPECT_TRUE(it == l.end());
  EXPECT_EQ(it.slot(), nullptr);
}

TEST(WtlBunchedList, PostIncrementReturnsOldPosition) {
  LIST l;
  for (int i = 0; i < 5; ++i) l.push_back(obj(i));
  auto it = l.begin();
  // The old position is returned as a separate iterator, so moving the original on does not
  // disturb it.
  auto old = it++;
  EXPECT_EQ(*old, obj(0));
  EXPECT_EQ(*it, obj(1));
}

TEST(WtlBunchedList, PreDecrementFromEndAndBeforeFirst) {
  LIST l;
  int** s = nullptr;
  for (int i = 0; i < 150; ++i) s = l.push_back(obj(i));
  l.erase_slot(s);  // the last entry is deleted: stepping back from the end skips it
  auto it = l.end();
  --it;
  EXPECT_EQ(*it, obj(148));
  // Moving back from the first entry gives a null slot, the same state as the end position.
  auto first = l.begin();
  --first;
  EXPECT_EQ(first.slot(), nullptr);  // null before the first node
  LIST empty;
  // With no bunches there is nothing to step back to, so the iterator stays at the end.
  auto e = empty.end();
  --e;
  EXPECT_TRUE(e == empty.end());
}

// Entries added while a walk is on: from the last used slot (a new bunch starts), from the middle
// of a part-used last bunch (its used part grows behind the walk), and enough to fill that bunch
// and start two more. Every one is visited, in order.
TEST(WtlBunchedList, EntriesAddedDuringWalkAreVisited) {
  struct GROW {
    int m_entries;  // before the walk
    int m_at;       // added when the walk reaches this entry
    int m_added;
  };
  for (const GROW g : {GROW{100, 99, 1}, GROW{60, 30, 5}, GROW{60, 59, 1}, GROW{160, 100, 250}}) {
    LIST l;
    for (int i = 0; i < g.m_entries; ++i) l.push_back(obj(i));
    std::vector<int*> seen;
    // The end is fetched anew for each comparison, and entries are added before the step forward.
    // That is why an addition made at the last entry is still picked up.
    for (auto it = l.begin(); it != l.end(); ++it) {
      seen.push_back(*it);
      // Entries are distinct and the added ones have higher indexes, so this matches once and the
      // list is extended a single time.
      if (*it == obj(g.m_at))
        for (int k = 0; k < g.m_added; ++k) l.push_back(obj(g.m_entries + k));
    }
    std::vector<int*> all;
    for (int i = 0; i < g.m_entries + g.m_added; ++i) all.push_back(obj(i));
    EXPECT_EQ(seen, all) << g.m_entries << " " << g.m_at;
  }
}

TEST(WtlBunchedList, CompactKeepsOrderAndReportsNewSlots) {
  LIST l;
  std::vector<int**> slots;
  for (int i = 0; i < 330; ++i) slots.push_back(l.push_back(obj(i)));
  // Deletes 110 of the 330 entries, in all four bunches, leaving 220 live ones.
  for (int i = 0; i < 330; i += 3) l.erase_slot(slots[i]);
  std::vector<int*> before = walk_forward(l);
  size_t fixed = 0;
  // The callback gets each live entry with its new slot, so an owner can update the address it
  // kept. The addresses in slots are stale once compaction has run.
  l.compact([&](int* v, int** slot) {
    EXPECT_EQ(*slot, v);
    ++fixed;
  });
  EXPECT_EQ(fixed, before.size());
  EXPECT_EQ(l.dead_count(), 0u);
  EXPECT_EQ(walk_forward(l), before);
  // 220 live entries leave 20 in the last bunch. A remainder of zero would mean a full bunch,
  // hence the switch to 100.
  EXPECT_EQ(l.last_used(), before.size() % 100 ? before.size() % 100 : 100);
}

TEST(WtlBunchedList, MatchesModelOnRandomEdits) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    LIST l;
    std::vector<int**> slots;
    std::vector<int*> model;  // live entries in order, null for deleted
    int n = 0;
    for (int op = 0; op < 600; ++op) {
      // An empty list forces a push because there is nothing to delete. Otherwise about two draws
      // in three push, so the list grows over several bunches.
      if (slots.empty() || rng() % 3) {
        slots.push_back(l.push_back(obj(n)));
        model.push_back(obj(n));
        ++n;
      } else {
        // The slot may already be deleted. Erasing it again must not change what the walks return,
        // just as the model entry simply stays null.
        size_t k = rng() % slots.size();
        l.erase_slot(slots[k]);
        model[k] = nullptr;
      }
    }
    std::vector<int*> live;
    for (int* p : model)
      if (p) live.push_back(p);
    ASSERT_EQ(walk_forward(l), live);
    ASSERT_EQ(walk_backward(l), std::vector<int*>(live.rbegin(), live.rend()));
  }
}

// ---------------------------------------------------------------------------------------------
// Memory pool
// ---------------------------------------------------------------------------------------------

std::vector<const WTL_MEM_BLOCK*> blocks_of(const WTL_MEM_POOL& p) {
  // Follows the next links from the head, so the result has the pool's search order, not the order
  // in which blocks were created.
  std::vector<const WTL_MEM_BLOCK*> v;
  for (const WTL_MEM_BLOCK* b = p.first_block(); b; b = b->m_next) v.push_back(b);
  return v;
}
std::vector<uint32_t> free_of(const WTL_MEM_POOL& p) {
  std::vector<uint32_t> v;
  for (const WTL_MEM_BLOCK* b : blocks_of(p)) v.push_back(b->m_free_bytes);
  return v;
}

// Behind the head: blocks with more than the threshold free in decreasing order, then the nearly full.
void expect_block_order(const WTL_MEM_POOL& p) {
  std::vector<uint32_t> f = free_of(p);
  // Once a nearly full block has been seen, the ones behind it must be nearly full too. Their
  // order among themselves is not checked.
  bool in_tail = false;
  for (size_t i = 1; i < f.size(); ++i) {
    if (f[i] <= WTL_MEM_POOL::NEARLY_FULL) in_tail = true;
    else {
      ASSERT_FALSE(in_tail) << "block " << i << " with " << f[i] << " free behind a nearly full one";
      // The head is the block in use and may have any amount free, so the ordering is compared
      // from the third block on.
      if (i > 1) {
        ASSERT_GE(f[i - 1], f[i]) << "block " << i;
      }
    }
  }
  // An empty pool must report a null last block. Otherwise the stored tail has to match the block
  // actually reached through the links.
  auto bl = blocks_of(p);
  ASSERT_EQ(bl.empty() ? nullptr : bl.back(), p.last_block());
}

TEST(WtlMemPool, RequestsRoundUpToEightAndAlign) {
  WTL_MEM_POOL p(256);
  char* a = static_cast<char*>(p.allocate(9));
  char* b = static_cast<char*>(p.allocate(9));
  // Nine bytes round up to 16, and the second request follows the first directly in the same
  // block.
  EXPECT_EQ(b - a, 16);
  EXPECT_EQ(p.bytes_used(), 32u);
  std::mt19937 rng(3);
  size_t want = 32;
  for (int i = 0; i < 2000; ++i) {
    // Sizes run from 1 to 300, so early requests may exceed the 256-byte block size and mix
    // single-request blocks with shared ones.
    size_t n = 1 + rng() % 300;
    void* q = p.allocate(n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 8, 0u);
    // Writing all requested bytes lets a memory checker notice a result that reaches past its
    // block.
    std::memset(q, 0xab, n);
    // Usage counts rounded sizes: 9 adds 16, 16 adds 16 and 17 adds 24.
    want += (n + 7) / 8 * 8;
  }
  EXPECT_EQ(p.bytes_used(), want);
  expect_block_order(p);
}

TEST(WtlMemPool, RequestOfBlockSizeOrMoreGetsExactBlockAndKeepsLadder) {
  // 256 is the boundary case, equal to the block size, and 5000 lies well above it. Both are
  // multiples of 8, so rounding does not blur the exact block size.
  for (uint32_t n : {256u, 5000u}) {
    WTL_MEM_POOL p(256);
    p.allocate(8);
    // The countdown is taken after the first ordinary block exists, so any change seen later comes
    // from the large request.
    uint8_t countdown = p.countdown();
    void* big = p.allocate(n);
    EXPECT_EQ(p.current_block_size(), 256u);
    EXPECT_EQ(p.countdown(), countdown);
    const WTL_MEM_BLOCK* tail = p.last_block();
    EXPECT_EQ(tail->m_data, big);
    EXPECT_EQ(tail->m_free_bytes, 0u);
    EXPECT_EQ(p.bytes_reserved(), 256u + n);
    EXPECT_EQ(p.first_block()->m_free_bytes, 248u);  // the block in use stays in front
  }
}

TEST(WtlMemPool, BlockSizesDoubleEveryFourthBlockUpTo4096) {
  for (uint32_t start : {256u, 512u}) {
    WTL_MEM_POOL p(start);
    std::vector<size_t> sizes;
    size_t reserved = 0;
    while (sizes.size() < 24) {
      size_t blocks = p.block_count();
      // A request of 200 is below each block size in the ladder, so no exact-size block disturbs
      // it. A 256-byte block holds one such request and a 512-byte block two, and a size is
      // recorded only when the block count changes.
      p.allocate(200);
      if (p.block_count() != blocks) {
        sizes.push_back(p.bytes_reserved() - reserved);
        reserved = p.bytes_reserved();
      }
    }
    std::vector<size_t> want;
    // Starting at 256 this gives four blocks each of 256, 512, 1024 and 2048, then eight of 4096.
    // Starting at 512 the cap is reached one step sooner.
    for (size_t s = start; want.size() < 24; s = std::min<size_t>(2 * s, 4096))
      for (int k = 0; k < 4 && want.size() < 24; ++k) want.push_back(s);
    EXPECT_EQ(sizes, want) << start;
  }
}

TEST(WtlMemPool, SecondBlockServesWhatTheFirstCannot) {
  WTL_MEM_POOL p(256);
  p.allocate(200);  // A: 56 free
  p.allocate(100);  // 104 bytes; B: 152 free, in front; A behind
  const WTL_MEM_BLOCK* b = p.first_block();
  EXPECT_EQ(free_of(p), (std::vector<uint32_t>{152, 56}));
  p.allocate(96);   // from B
  p.allocate(64);   // C: 192, in front; B reinserted in front of A (equal free bytes)
  EXPECT_EQ(free_of(p), (std::vector<uint32_t>{192, 56, 56}));
  EXPECT_EQ(blocks_of(p)[1], b);
  const WTL_MEM_BLOCK* c = p.first_block();
  p.allocate(200);  // D, the fourth 256-byte block: 56 in front, C reinserted second
  EXPECT_EQ(free_of(p), (std::vector<uint32_t>{56, 192, 56, 56}));
  EXPECT_EQ(p.current_block_size(), 512u);
  // 150 rounds to 152. D has 56 free and C has 192, so C serves it and keeps 40.
  p.allocate(150);  // D cannot, C can: C becomes the head and D goes behind it
  EXPECT_EQ(p.first_block(), c);
  EXPECT_EQ(free_of(p), (std::vector<uint32_t>{40, 56, 56, 56}));
  // 600 is above the current block size of 512, so it gets its own block and the head is left
  // alone although that could not have served it either.
  p.allocate(600);  // a block of its own, full: to the tail
  EXPECT_EQ(free_of(p), (std::vector<uint32_t>{40, 56, 56, 56, 0}));
  p.allocate(40);   // the head is used up but stays the head
  EXPECT_EQ(free_of(p), (std::vector<uint32_t>{0, 56, 56, 56, 0}));
  p.allocate(48);   // the second serves; the old head goes to the tail as nearly full
  EXPECT_EQ(free_of(p), (std::vector<uint32_t>{8, 56, 56, 0, 0}));
  // C, with nothing left, goes behind the 600-byte block that was already full, so nearly full
  // blocks are appended at the very end.
  EXPECT_EQ(p.last_block(), c);
  expect_block_order(p);
}

TEST(WtlMemPool, CreateAndDestroy) {
  // A pool made by create is ended by destroy, and p must not be used after that.
  WTL_MEM_POOL* p = WTL_MEM_POOL::create(512);
  for (int i = 0; i < 100; ++i) p->allocate(24);
  EXPECT_EQ(p->bytes_used(), 2400u);
  p->destroy();  // frees every block; the leak checker of the sanitizer build watches this
}

// ---------------------------------------------------------------------------------------------
// Hash tables: an exact model of bucket placement, growth and rehash order
// ---------------------------------------------------------------------------------------------

// Chains with their heads first. Lite tables grow when the count passes 80 % of the buckets, to the
// lite growth size of the bucket count; the chained map grows when (n / 4) * 5 exceeds the buckets.
template <class K>
struct ORDER_MODEL {
  // Selects the growth rule applied in insert. Placement and rehash order are the same for both
  // kinds of table.
  bool chained;
  uint32_t buckets;
  uint32_t count = 0;
  // Inserts that met an occupied bucket since the last rehash. Only the chained map's tests
  // compare it.
  uint32_t collisions = 0;
  std::vector<std::deque<K>> chain;

  ORDER_MODEL(bool is_chained, uint32_t initial) : chained(is_chained), buckets(initial), chain(initial) {}
  // Multiplying in 64 bits avoids overflow for large bucket counts. 67 buckets give 268 / 5 = 53.
  uint32_t limit() const { return uint32_t(uint64_t(4) * buckets / 5); }
  bool contains(K k) const {
    const auto& c = chain[ref_hash(k) % buckets];
    return std::find(c.begin(), c.end(), k) != c.end();
  }
  bool insert(K k) {
    if (contains(k)) return false;
    auto& c = chain[ref_hash(k) % buckets];
    // The bucket is examined before the key goes in, so the first key of a bucket does not count
    // as a collision.
    if (!c.empty()) ++collisions;
    c.push_front(k);
    ++count;
    // Growth is decided after the key is linked, so the new key takes part in the rehash. With 67
    // buckets the count of 54 passes 53 and the table goes to 101.
    if (!chained && count > limit()) rehash(wtl_hash_lite_50_percent_increase_size(buckets));
    // The division comes first and truncates: 51 keys give 60, 52 give 65. The new size is derived
    // from that scaled count and not from the present bucket count.
    if (chained && (count / 4) * 5 > buckets) rehash(wtl_hash_50_percent_increase_size((count / 4) * 5));
    return true;
  }
  // Old chains are read from the head and each key is pushed to the front, so keys that stay
  // together change order. Keys 0 and 6767 share bucket 0 of both 67 and 101: the chain 6767, 0
  // becomes 0, 6767. A table that relinks in another way would fail the order comparisons.
  void rehash(uint32_t n) {
    std::vector<std::deque<K>> fresh(n);
    for (auto& c : chain)
      for (K k : c) fresh[ref_hash(k) % n].push_front(k);
    chain.swap(fresh);
    buckets = n;
    // Keys that meet while being relinked are not counted, so the number restarts from zero.
    collisions = 0;
  }
  std::vector<K> order() const {
    std::vector<K> v;
    for (auto& c : chain) v.insert(v.end(), c.begin(), c.end());
    return v;
  }
};

template <class T>
std::vector<unsigned> keys_in_order(const T& t) {
  std::vector<unsigned> v;
  for (auto it = t.begin(); it != t.end(); ++it) v.push_back(it->m_key);
  return v;
}
template <class K>
std::vector<K> set_in_order(const WTL_HASH_SET_LITE<K>& s) {
  return std::vector<K>(s.begin(), s.end());
}

// ---------------------------------------------------------------------------------------------
// Lite hash set
// ---------------------------------------------------------------------------------------------

TEST(WtlHashSetLite, NewSetHasInitialSizeAndNoStorage) {
  WTL_HASH_SET_LITE<unsigned> s;
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.bucket_count(), 67u);
  EXPECT_EQ(s.growth_limit(), 53u);
  // Storage is created late, so lookup and iteration have to cope with a set that has no pool yet.
  EXPECT_EQ(s.pool(), nullptr);
  EXPECT_TRUE(s.begin() == s.end());
  EXPECT_FALSE(s.contains(5));
}

TEST(WtlHashSetLite, FiftyFourthKeyRehashes) {
  WTL_HASH_SET_LITE<unsigned> s;
  for (unsigned k = 0; k < 53; ++k) EXPECT_TRUE(s.insert(k * 7));
  // A duplicate is refused and does not count towards the limit: the set stays at 53 keys and 67
  // buckets.
  EXPECT_FALSE(s.insert(0));
  EXPECT_EQ(s.bucket_count(), 67u);
  EXPECT_TRUE(s.insert(1000));
  EXPECT_EQ(s.size(), 54u);
  EXPECT_EQ(s.bucket_count(), 101u);
  // 4 * 101 / 5 = 80.8, truncated to 80.
  EXPECT_EQ(s.growth_limit(), 80u);
  EXPECT_EQ(s.pool()->first_block() != nullptr, true);
}

TEST(WtlHashSetLite, IterationIsBucketOrderThenNewestFirst) {
  WTL_HASH_SET_LITE<unsigned> s;
  for (unsigned k : {5u, 72u, 3u, 139u, 66u}) s.insert(k);  // 5, 72 and 139 share bucket 5
  EXPECT_EQ(set_in_order(s), (std::vector<unsigned>{3, 139, 72, 5, 66}));
}

TEST(WtlHashSetLite, PointerKeysHashHighAndLowWords) {
  WTL_HASH_SET_LITE<int*> s;
  ORDER_MODEL<int*> m(false, 67);
  for (size_t i = 0; i < 500; ++i) {
    // The largest index is 499 * 37 = 18463, so the remainder never wraps and all 500 keys are
    // distinct. They are enough to force several rehashes.
    int* p = obj(i * 37 % 20000);
    EXPECT_EQ(s.insert(p), m.insert(p));
  }
  EXPECT_EQ(s.bucket_count(), m.buckets);
  EXPECT_EQ(set_in_order(s), m.order());
}

// The key hash is one formula on every target: a pointer of 32 bits has no high word, a wider
// key folds its high word in. The table holds the hashes, so 32-bit and 64-bit builds agree.
TEST(WtlHashKeys, SameHashOnEveryPointerWidth) {
  struct ROW {
    uint64_t key;
    uint32_t hash;
  };
  // The rows include keys whose only set bit is shifted out: 0x80000000 loses the top bit of the
  // low word and 0x100000000 the lowest bit of the high word, so both hash to 0. For
  // 0x00007F12345678A0 the parts are 0x3F89 and 0x68ACF140, which combine to 0x68ACCEC9.
  const ROW rows[] = {
      {0x0, 0x0},
      {0x1, 0x2},
      {0x80000000, 0x0},
      {0x12345678, 0x2468ACF0},
      {0xFFFFFFFF, 0xFFFFFFFE},
      {0x100000000, 0x0},
      {0x300000010, 0x21},
      {0xFFFFFFFFFFFFFFFF, 0x80000001},
      {0x00007F12345678A0, 0x68ACCEC9},
      {0x0000555555555550, 0xAAAA800A},
  };
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(wtl_hash_word(r.key), r.hash);
    EXPECT_EQ(WTL_HASH_KEY_TRAITS<uint64_t>::hash(r.key), r.hash);
    // A pointer holds the key when the key fits the target's pointers.
    if (r.key <= std::numeric_limits<uintptr_t>::max()) {
      int* p = reinterpret_cast<int*>(static_cast<uintptr_t>(r.key));
      EXPECT_EQ(WTL_HASH_KEY_TRAITS<int*>::hash(p), r.hash);
    }
  }
  // Keys of 32 bits or fewer hash to themselves.
  EXPECT_EQ(WTL_HASH_KEY_TRAITS<unsigned>::hash(0x80000001u), 0x80000001u);
  EXPECT_EQ(WTL_HASH_KEY_TRAITS<uint16_t>::hash(uint16_t(0xFFFF)), 0xFFFFu);
}

TEST(WtlHashSetLite, ClearKeepsNodesBucketsAndPool) {
  WTL_HASH_SET_LITE<unsigned> s;
  for (unsigned k = 0; k < 100; ++k) s.insert(k);
  uint32_t buckets = s.bucket_count();
  EXPECT_GT(buckets, 67u);
  // Taken before the clear, so the later comparisons show whether refilling drew anything new from
  // the pool.
  size_t used = s.pool()->bytes_used(), reserved = s.pool()->bytes_reserved();
  s.clear();
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.bucket_count(), buckets);
  EXPECT_FALSE(s.contains(5));
  EXPECT_TRUE(s.begin() == s.end());
  for (unsigned k = 500; k < 600; ++k) EXPECT_TRUE(s.insert(k));  // all from the free list
  EXPECT_EQ(s.pool()->bytes_used(), used);
  EXPECT_EQ(s.pool()->bytes_reserved(), reserved);
  s.insert(600);  // the free list is used up
  EXPECT_GT(s.pool()->bytes_used(), used);
  for (unsigned k = 500; k <= 600; ++k) EXPECT_TRUE(s.contains(k));
  EXPECT_FALSE(s.contains(5));
}

TEST(WtlHashSetLite, ClearOfNewSetCreatesStorage) {
  WTL_HASH_SET_LITE<unsigned> s;
  // Clearing a set that has no storage yet sets it up, whereas construction alone does not.
  s.clear();
  ASSERT_NE(s.pool(), nullptr);
  EXPECT_EQ(s.bucket_count(), 67u);
  EXPECT_TRUE(s.insert(1));
}

TEST(WtlHashSetLite, MatchesStdSetAndOrderModel) {
  std::mt19937 rng(7);
  WTL_HASH_SET_LITE<unsigned> s;
  std::unordered_set<unsigned> ref;
  ORDER_MODEL<unsigned> m(false, 67);
  for (int op = 0; op < 60000; ++op) {
    // The narrow range in the first half makes repeats and successful lookups common. The wide
    // range in the second half brings in many new keys and pushes the table through more growth.
    unsigned k = rng() % (op < 30000 ? 5000 : 200000);
    int what = rng() % 1000;
    if (what == 0) {
      s.clear();
      ref.clear();
      // The model empties its chains but keeps its bucket count, because clearing this set does
      // not shrink it. Resetting to 67 would break the final order comparison.
      for (auto& c : m.chain) c.clear();
      m.count = 0;
    } else if (what < 600) {
      bool inserted = ref.insert(k).second;
      ASSERT_EQ(s.insert(k), inserted);
      m.insert(k);
    } else {
      ASSERT_EQ(s.contains(k), ref.count(k) != 0);
    }
    ASSERT_EQ(s.size(), ref.size());
  }
  EXPECT_EQ(s.bucket_count(), m.buckets);
  EXPECT_EQ(set_in_order(s), m.order());
}

TEST(WtlHashSetLite, MoveTakesTheContents) {
  WTL_HASH_SET_LITE<unsigned> a;
  for (unsigned k = 0; k < 80; ++k) a.insert(k);
  WTL_HASH_SET_LITE<unsigned> b(std::move(a));
  EXPECT_EQ(b.size(), 80u);
  EXPECT_TRUE(b.contains(79));
  // The source is left empty but usable, as the following insert shows.
  EXPECT_EQ(a.size(), 0u);
  EXPECT_TRUE(a.insert(3));
  // Assignment replaces the 80 keys held by b with the single key from a.
  b = std::move(a);
  EXPECT_EQ(b.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Lite hash map
// ---------------------------------------------------------------------------------------------

TEST(WtlHashLite, IndexInsertsZeroValues) {
  WTL_HASH_LITE<unsigned, unsigned> uu;
  WTL_HASH_LITE<int*, unsigned> pu;
  WTL_HASH_LITE<unsigned, int*> up;
  // Reading a missing key through the index operator inserts it with a zero value, so even a read
  // changes the table.
  EXPECT_EQ(uu[7], 0u);
  EXPECT_EQ(pu[obj(1)], 0u);
  EXPECT_EQ(up[7], nullptr);
  uu[7] = 3;
  up[7] = obj(2);
  EXPECT_EQ(uu[7], 3u);
  EXPECT_EQ(*up.find(7), obj(2));
  // Unlike indexing, find does not insert, so the size checked next is still one.
  EXPECT_EQ(uu.find(8), nullptr);
  EXPECT_EQ(uu.size(), 1u);
  EXPECT_EQ(uu.pool()->bytes_reserved(), 512u);
}

TEST(WtlHashLite, ValueReferencesSurviveRehash) {
  WTL_HASH_LITE<unsigned, unsigned> m;
  unsigned& first = m[12345];
  first = 99;
  for (unsigned k = 0; k < 53; ++k) m[k] = k + 1;  // 54 keys in all: rehash
  EXPECT_EQ(m.bucket_count(), 101u);
  // Rehashing must relink the existing nodes rather than move them, otherwise references held by
  // callers would dangle.
  EXPECT_EQ(&m[12345], &first);
  EXPECT_EQ(first, 99u);
  for (unsigned k = 0; k < 2000; ++k) m[k] += 1;
  EXPECT_EQ(&m[12345], &first);
  // Key 10 was set to 11 by the first loop and raised by one in the second.
  EXPECT_EQ(m[10], 12u);
}

TEST(WtlHashLite, ClearDropsNodesAndShrinks) {
  WTL_HASH_LITE<int*, unsigned> m;
  for (size_t i = 0; i < 300; ++i) m[obj(i)] = unsigned(i);
  EXPECT_GT(m.bucket_count(), 67u);
  // This clear differs from the set's: the pool goes and the bucket count returns to 67, so
  // references to values obtained earlier must not be used any more.
  m.clear();
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(m.bucket_count(), 67u);
  EXPECT_EQ(m.growth_limit(), 53u);
  EXPECT_EQ(m.pool(), nullptr);
  EXPECT_EQ(m.find(obj(3)), nullptr);
  EXPECT_TRUE(m.begin() == m.end());
  m[obj(3)] = 4;
  EXPECT_EQ(*m.find(obj(3)), 4u);
  m.clear();
  m.clear();  // clearing an empty map is harmless
  EXPECT_EQ(m.size(), 0u);
}

TEST(WtlHashLite, MatchesStdMapAndOrderModel) {
  std::mt19937 rng(9);
  WTL_HASH_LITE<unsigned, unsigned> m;
  std::unordered_map<unsigned, unsigned> ref;
  ORDER_MODEL<unsigned> om(false, 67);
  for (int op = 0; op < 60000; ++op) {
    unsigned k = rng() % (op < 30000 ? 3000 : 100000);
    int what = rng() % 2000;
    if (what == 0) {
      m.clear();
      ref.clear();
      // The map shrinks when cleared, so the model starts again from 67 buckets instead of just
      // emptying its chains.
      om = ORDER_MODEL<unsigned>(false, 67);
    } else if (what < 1000) {
      unsigned v = rng();
      m[k] = v;
      ref[k] = v;
      om.insert(k);
    } else if (what < 1300) {
      // Both maps insert a zero for a missing key here, so the order model has to record the key
      // as well.
      ASSERT_EQ(m[k], ref[k]);
      om.insert(k);
    } else {
      const unsigned* got = m.find(k);
      auto it = ref.find(k);
      ASSERT_EQ(got != nullptr, it != ref.end());
      if (got) {
        ASSERT_EQ(*got, it->second);
      }
    }
    // Checked after each operation, which would expose a find that inserted something.
    ASSERT_EQ(m.size(), ref.size());
  }
  EXPECT_EQ(m.bucket_count(), om.buckets);
  EXPECT_EQ(keys_in_order(m), om.order());
  for (auto& n : m) EXPECT_EQ(n.m_value, ref[n.m_key]);
}

// ---------------------------------------------------------------------------------------------
// Chained hash map
// ---------------------------------------------------------------------------------------------

// Every chain is doubly linked: the head has no previous node and every next link has its back link.
template <class H>
void expect_back_links(const H& h) {
  size_t heads = 0, nodes = 0;
  std::unordered_set<uint32_t> buckets;
  for (auto it = h.begin(); it != h.end(); ++it) {
    ++nodes;
    // Collects the distinct buckets in use, computed with the test's own hash. Matching their
    // number with the number of nodes lacking a previous link shows that no chain has a second
    // head.
    buckets.insert(ref_hash(it->m_key) % h.bucket_count());
    if (!it->m_prev) ++heads;
    if (it->m_next) {
      // Dereferencing the iterator gives the node itself, so its address can be compared with the
      // neighbour's link.
      ASSERT_EQ(it->m_next->m_prev, &*it);
    }
    if (it->m_prev) {
      ASSERT_EQ(it->m_prev->m_next, &*it);
    }
  }
  EXPECT_EQ(nodes, h.size());
  EXPECT_EQ(heads, buckets.size());
}

TEST(WtlHash, CallerChoosesBucketsAndGrowthPoint) {
  WTL_HASH<unsigned, int> h(61);
  EXPECT_EQ(h.bucket_count(), 61u);
  for (unsigned k = 0; k < 51; ++k) h[k] = int(k);
  EXPECT_EQ(h.bucket_count(), 61u);  // (51 / 4) * 5 = 60
  h[51] = 51;                        // (52 / 4) * 5 = 65 > 61
  // The growth request is the scaled count of 65, not the 61 buckets the table had.
  EXPECT_EQ(h.bucket_count(), wtl_hash_50_percent_increase_size(65));
  for (unsigned k = 0; k < 52; ++k) EXPECT_EQ(*h.find(k), int(k));
}

TEST(WtlHash, CollisionsCountInsertsIntoOccupiedBuckets) {
  WTL_HASH<unsigned, int> h(61);
  h[0] = 1;
  h[61] = 2;
  h[122] = 3;
  h[5] = 4;
  // 61 and 122 both fall into bucket 0 behind key 0, which makes two. Key 5 opens a bucket of its
  // own.
  EXPECT_EQ(h.collision_count(), 2u);
  h[61] += 1;  // found: no insert
  EXPECT_EQ(h.collision_count(), 2u);
  EXPECT_EQ(h[61], 3);
  EXPECT_EQ(keys_in_order(h), (std::vector<unsigned>{122, 61, 0, 5}));
  expect_back_links(h);
  // Indexing alone inserts each key. The hundred inserts force a rehash, after which the links in
  // both directions must have been rebuilt.
  for (unsigned k = 1000; k < 1100; ++k) h[k];
  EXPECT_GT(h.bucket_count(), 61u);
  expect_back_links(h);
}

TEST(WtlHash, NewValuesAreZero) {
  WTL_HASH<int*, int*> h(61);
  EXPECT_EQ(h[obj(1)], nullptr);
  h[obj(1)] = obj(2);
  EXPECT_EQ(h[obj(1)], obj(2));
  EXPECT_EQ(h.find(obj(3)), nullptr);
  EXPECT_EQ(h.size(), 1u);
}

TEST(WtlHash, MatchesStdMapOrderModelAndBackLinks) {
  // Small starts make growth happen early: one bucket grows at the 4th key (5 > 1), seven at the
  // 8th (10 > 7) and 61 at the 52nd.
  for (uint32_t initial : {1u, 7u, 61u}) {
    std::mt19937 rng(13 + initial);
    WTL_HASH<int*, unsigned> h(initial);
    std::unordered_map<int*, unsigned> ref;
    ORDER_MODEL<int*> om(true, initial);
    for (int op = 0; op < 30000; ++op) {
      int* k = obj(rng() % 20000);
      if (rng() % 2) {
        unsigned v = rng();
        h[k] = v;
        ref[k] = v;
        om.insert(k);
      } else {
        const unsigned* got = h.find(k);
        auto it = ref.find(k);
        ASSERT_EQ(got != nullptr, it != ref.end());
        if (got) {
        ASSERT_EQ(*got, it->second);
      }
      }
      ASSERT_EQ(h.size(), ref.size());
      // Comparing after each step also proves that the counter restarts when the map rehashes.
      ASSERT_EQ(h.collision_count(), om.collisions);
    }
    EXPECT_EQ(h.bucket_count(), om.buckets);
    std::vector<int*> order;
    for (auto& n : h) order.push_back(n.m_key);
    EXPECT_EQ(order, om.order());
    expect_back_links(h);
  }
}

TEST(WtlHash, ZeroInitialBucketsIsInternalError) {
  // A bucket is found by a remainder, which has no meaning for zero buckets. The extra parentheses
  // keep the comma between the template arguments from splitting the macro's arguments.
  EXPECT_THROW((WTL_HASH<unsigned, int>(0)), MSG_INTERNAL_ERROR_EXCEPTION);
}

// Keys that point to records and compare by the records' contents, as the binning of secondary
// signals keys its map.
struct SOLUTION {
  void* sclr_src;
  bool sclr_invert;
  void* sload_src;
  bool sload_invert;
};
// Both functions read the same four fields. Records that compare equal must hash equal, or a
// lookup would search the wrong bucket.
struct SOLUTION_TRAITS {
  static uint32_t hash(const SOLUTION* s) {
    uint64_t a = reinterpret_cast<uintptr_t>(s->sclr_src), c = reinterpret_cast<uintptr_t>(s->sload_src);
    uint32_t b = s->sclr_invert, d = s->sload_invert;
    // The two flags land in bits 30 and 31, and the pointers are mixed in by exclusive or. When
    // both sources are the same they cancel out and only the flags remain, so such records collide
    // and equal has to tell them apart.
    return (((d * 2) ^ b) << 30) ^ static_cast<uint32_t>((a ^ c) * 4) ^
           ((static_cast<uint32_t>(a >> 32) ^ static_cast<uint32_t>(c >> 32)) & ~1u);
  }
  static bool equal(const SOLUTION* x, const SOLUTION* y) {
    return x->sclr_src == y->sclr_src && x->sclr_invert == y->sclr_invert && x->sload_src == y->sload_src &&
           x->sload_invert == y->sload_invert;
  }
};

TEST(WtlHash, ContentKeysThroughTraits) {
  std::vector<SOLUTION> sols;
  // All records are added before any address is used as a key, because the map holds pointers into
  // this vector and a reallocation would leave them dangling.
  for (int i = 0; i < 400; ++i) sols.push_back({obj(i % 10), i % 2 == 0, obj(i % 7), i % 3 == 0});
  WTL_HASH<const SOLUTION*, int, SOLUTION_TRAITS> bins(61);
  std::vector<int> bin_of(sols.size());
  int next = 0;
  for (size_t i = 0; i < sols.size(); ++i) {
    // The lookup compares contents, so it finds the bin opened by an earlier record at another
    // address. Bins are numbered in order of first appearance.
    int* found = bins.find(&sols[i]);
    if (!found) bins[&sols[i]] = next++;
    bin_of[i] = bins.find(&sols[i]) ? *bins.find(&sols[i]) : -1;
  }
  // The clear source fixes its inversion (both follow i mod 10): 10 x 7 x 2 distinct contents.
  EXPECT_EQ(next, 140);
  // The remainders by 10, 7 and 3 repeat together after 210 records, so 400 records reach each
  // combination.
  EXPECT_EQ(bins.size(), 140u);
  // Compares a sample of pairs, every 37th partner: two records share a bin exactly when their
  // contents are equal.
  for (size_t i = 0; i < sols.size(); ++i)
    for (size_t j = i + 1; j < sols.size(); j += 37)
      EXPECT_EQ(bin_of[i] == bin_of[j], SOLUTION_TRAITS::equal(&sols[i], &sols[j]));
}

// ---------------------------------------------------------------------------------------------
// Bit vector
// ---------------------------------------------------------------------------------------------

WTL_BOOL_VECTOR all_set(uint32_t n) {
  WTL_BOOL_VECTOR v(n);
  for (uint32_t i = 0; i < n; ++i) v.set(i);
  return v;
}

TEST(WtlBoolVector, WholeRangeClearsWholeWords) {
  WTL_BOOL_VECTOR v = all_set(64);
  v.resize(40);  // bits 40..63 stay set in the word array
  WTL_BOOL_VECTOR partial = all_set(64);
  partial.resize(40);
  // A range from zero to the last valid bit is cleared by whole words, while one starting at 1 is
  // cleared bit-exactly: it keeps bit 0 of the first word and takes just the low eight bits, 32 to
  // 39, of the second.
  v.clear_range(0, 39);
  partial.clear_range(1, 39);
  EXPECT_EQ(v.words()[0], 0u);
  EXPECT_EQ(v.words()[1], 0u);  // bits past the last one went too
  EXPECT_EQ(partial.words()[0], 1u);
  EXPECT_EQ(partial.words()[1], 0xFFFFFF00u);  // only up to bit 39
}

TEST(WtlBoolVector, RangeAcrossWordBoundaryTouchesTwoWords) {
  WTL_BOOL_VECTOR v = all_set(96);
  // Both ends are inclusive. Bit 31 is the top bit of word 0 and bit 32 the lowest of word 1.
  v.clear_range(31, 32);
  EXPECT_EQ(v.words()[0], 0x7FFFFFFFu);
  EXPECT_EQ(v.words()[1], 0xFFFFFFFEu);
  EXPECT_EQ(v.words()[2], 0xFFFFFFFFu);
}

TEST(WtlBoolVector, RandomRangesMatchModel) {
  std::mt19937 rng(17);
  for (int round = 0; round < 300; ++round) {
    uint32_t n = 1 + rng() % 300;
    WTL_BOOL_VECTOR v(n);
    std::vector<bool> ref(n);
    for (int op = 0; op < 40; ++op) {
      uint32_t a = rng() % n, b = rng() % n;
      if (a > b) std::swap(a, b);
      if (rng() % 2) {
        for (uint32_t i = a; i <= b; ++i) {
          v.set(i);
          ref[i] = true;
        }
      } else {
        // Random bounds seldom span the whole vector, so one clear in eight is widened to reach
        // the whole-word case.
        if (rng() % 8 == 0) a = 0, b = n - 1;
        v.clear_range(a, b);
        for (uint32_t i = a; i <= b; ++i) ref[i] = false;
      }
    }
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(v.test(i), ref[i]) << n << " bit " << i;
  }
}

TEST(WtlBoolVector, ReserveKeepsBitsAndCount) {
  WTL_BOOL_VECTOR v(40);
  v.set(3);
  v.set(39);
  v.reserve(1000);
  EXPECT_EQ(v.size(), 40u);
  // 1000 bits need 31.25 words of 32 bits, rounded up to 32.
  EXPECT_EQ(v.capacity_words(), 32u);
  EXPECT_TRUE(v.test(3));
  EXPECT_TRUE(v.test(39));
  v.reserve(10);  // smaller: nothing happens
  EXPECT_EQ(v.capacity_words(), 32u);
  // A reserved but unsized vector can be cleared and filled within its words.
  WTL_BOOL_VECTOR r;
  r.reserve(100);
  // Clearing first means the later read of bit 98 does not depend on what the reserved words held.
  r.clear_range(0, 99);
  r.set(99);
  EXPECT_TRUE(r.test(99));
  EXPECT_FALSE(r.test(98));
  EXPECT_EQ(r.size(), 0u);
}

TEST(WtlBoolVector, ResizeClearsAddedBits) {
  WTL_BOOL_VECTOR v = all_set(70);
  // Shrinking may leave old bits in the words, so growing again has to clear bits 5 to 69,
  // including the rest of the first word.
  v.resize(5);
  v.resize(70);
  for (uint32_t i = 0; i < 70; ++i) EXPECT_EQ(v.test(i), i < 5) << i;
  WTL_BOOL_VECTOR copy(v);
  EXPECT_EQ(copy.size(), 70u);
  EXPECT_TRUE(copy.test(4));
  EXPECT_FALSE(copy.test(5));
}

TEST(WtlBoolVector, DestroyLeavesEmptyVector) {
  WTL_BOOL_VECTOR v = all_set(100);
  v.destroy();
  EXPECT_EQ(v.words(), nullptr);
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.capacity_words(), 0u);
  // The vector can be used again after destroy: resizing obtains new words with the bits clear.
  v.resize(10);
  EXPECT_FALSE(v.test(9));
}

TEST(WtlBoolVector, AccessOutsideTheWordsIsInternalError) {
  WTL_BOOL_VECTOR v(40);  // two words
  // Access is bounded by the words held, not by the bit count: 63 lies beyond the 40 bits but
  // inside the second word, while 64 would need a third.
  EXPECT_NO_THROW(v.set(63));
  EXPECT_THROW(v.set(64), MSG_INTERNAL_ERROR_EXCEPTION);
  EXPECT_THROW(v.clear_range(10, 64), MSG_INTERNAL_ERROR_EXCEPTION);
  // A start above the end means there is nothing to clear and is not treated as an error.
  EXPECT_NO_THROW(v.clear_range(20, 10));  // empty range
}

}  // namespace
