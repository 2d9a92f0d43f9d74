// Template-library containers against their standard counterparts: insert and lookup of the lite
// hash set and map and of the chained hash map against std::unordered_set/map, and push plus walk of
// the small vector against std::vector. Keys come from fixed seeds so runs compare.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "wtl_hash_lite_sys.h"
#include "wtl_hash_set_lite_sys.h"
#include "wtl_hash_sys.h"
#include "wtl_small_vector_sys.h"

namespace {

// Distinct unsigned keys in random order, and as many again that are absent.
struct KEYS {
  std::vector<unsigned> present, absent;
};
// The key sets are built once per n and kept for the life of the process, so benchmarks with the
// same size read identical keys. Callers hold the returned reference across later calls with other
// sizes, which works because std::unordered_map never moves its elements when it rehashes.
const KEYS& unsigned_keys(size_t n) {
  static std::unordered_map<size_t, KEYS> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  std::mt19937 rng(1234);
  // Shared by both loops: a draw already in either list is rejected, which keeps present free of
  // duplicates and absent disjoint from it. The loops need 2n distinct 32-bit values to finish.
  std::unordered_set<unsigned> seen;
  KEYS k;
  while (k.present.size() < n) {
    unsigned v = rng();
    if (seen.insert(v).second) k.present.push_back(v);
  }
  while (k.absent.size() < n) {
    unsigned v = rng();
    if (seen.insert(v).second) k.absent.push_back(v);
  }
  // The reference is to the map's element, not to the local k, which is left moved-from.
  return cache[n] = std::move(k);
}

// Pointer keys: addresses of objects allocated one by one, as netlist terminals are, in random order.
struct PKEYS {
  // Owns the integers that present and absent point to. Moving a PKEYS hands over the unique_ptrs
  // without relocating the integers, so the raw pointers stay valid in the cache.
  std::vector<std::unique_ptr<int>> objects;
  std::vector<int*> present, absent;
};
const PKEYS& pointer_keys(size_t n) {
  static std::unordered_map<size_t, PKEYS> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  PKEYS k;
  // All 2n objects are alive together, so their addresses are distinct. For n = 50, 100 are
  // allocated and the shuffled list is split into 50 present and 50 absent.
  for (size_t i = 0; i < 2 * n; ++i) k.objects.push_back(std::make_unique<int>(int(i)));
  std::vector<int*> all;
  for (auto& o : k.objects) all.push_back(o.get());
  std::mt19937 rng(99);
  // Breaks the link between allocation order and insertion order. The seed fixes the permutation,
  // while the addresses themselves still come from the allocator.
  std::shuffle(all.begin(), all.end(), rng);
  k.present.assign(all.begin(), all.begin() + n);
  k.absent.assign(all.begin() + n, all.end());
  return cache[n] = std::move(k);
}

// ---- sets -------------------------------------------------------------------------------------

void BM_HashSetLite_InsertLookup(benchmark::State& st) {
  const PKEYS& k = pointer_keys(st.range(0));
  for (auto _ : st) {
    // Built inside the loop, so growth from empty and destruction are part of the measured time.
    WTL_HASH_SET_LITE<int*> s;
    for (int* p : k.present) s.insert(p);
    // Ends at n: each present key adds one and the absent keys add nothing. Passing it to
    // DoNotOptimize keeps the lookups from being discarded.
    size_t hits = 0;
    for (int* p : k.present) hits += s.contains(p);
    for (int* p : k.absent) hits += s.contains(p);
    benchmark::DoNotOptimize(hits);
  }
  // Three operations per key: an insert, a lookup that hits and one that misses. An argument of
  // 1000 gives 3000 items per iteration.
  st.SetItemsProcessed(st.iterations() * 3 * st.range(0));
}

void BM_StdUnorderedSet_InsertLookup(benchmark::State& st) {
  const PKEYS& k = pointer_keys(st.range(0));
  for (auto _ : st) {
    std::unordered_set<int*> s;
    for (int* p : k.present) s.insert(p);
    size_t hits = 0;
    for (int* p : k.present) hits += s.count(p);
    for (int* p : k.absent) hits += s.count(p);
    benchmark::DoNotOptimize(hits);
  }
  st.SetItemsProcessed(st.iterations() * 3 * st.range(0));
}

// A set reused per item, cleared between uses: the lite set keeps its nodes.
void BM_HashSetLite_ClearReuse(benchmark::State& st) {
  const PKEYS& k = pointer_keys(st.range(0));
  // Declared outside the loop so that its storage carries over; the first pass clears an empty set
  // and still pays for the initial growth.
  WTL_HASH_SET_LITE<int*> s;
  for (auto _ : st) {
    s.clear();
    for (int* p : k.present) s.insert(p);
    benchmark::DoNotOptimize(s.size());
  }
  // Only inserts are counted, so the cost of clear() is spread over them.
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_StdUnorderedSet_ClearReuse(benchmark::State& st) {
  const PKEYS& k = pointer_keys(st.range(0));
  std::unordered_set<int*> s;
  for (auto _ : st) {
    // Destroys the elements, so the inserts below have to create their nodes again.
    s.clear();
    for (int* p : k.present) s.insert(p);
    benchmark::DoNotOptimize(s.size());
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

// ---- maps -------------------------------------------------------------------------------------

void BM_HashLite_InsertLookup(benchmark::State& st) {
  const KEYS& k = unsigned_keys(st.range(0));
  for (auto _ : st) {
    WTL_HASH_LITE<unsigned, unsigned> m;
    unsigned i = 0;
    for (unsigned key : k.present) m[key] = ++i;
    // The values are 1 to n, so the hits sum to n(n+1)/2: 1275 for 50 keys, but 5,000,050,000 for
    // 100,000, which needs the 64-bit type.
    uint64_t sum = 0;
    // Dereferenced without a null check because each of these keys was just inserted; a miss, as
    // in the next loop, yields a null pointer.
    for (unsigned key : k.present) sum += *m.find(key);
    for (unsigned key : k.absent) sum += m.find(key) != nullptr;
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * 3 * st.range(0));
}

void BM_Hash_InsertLookup(benchmark::State& st) {
  const KEYS& k = unsigned_keys(st.range(0));
  for (auto _ : st) {
    WTL_HASH<unsigned, unsigned> m(61);
    unsigned i = 0;
    for (unsigned key : k.present) m[key] = ++i;
    uint64_t sum = 0;
    for (unsigned key : k.present) sum += *m.find(key);
    for (unsigned key : k.absent) sum += m.find(key) != nullptr;
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * 3 * st.range(0));
}

void BM_StdUnorderedMap_InsertLookup(benchmark::State& st) {
  const KEYS& k = unsigned_keys(st.range(0));
  for (auto _ : st) {
    std::unordered_map<unsigned, unsigned> m;
    unsigned i = 0;
    for (unsigned key : k.present) m[key] = ++i;
    uint64_t sum = 0;
    for (unsigned key : k.present) sum += m.find(key)->second;
    // find() leaves the map unchanged, whereas operator[] would insert the absent keys and turn
    // misses into inserts.
    for (unsigned key : k.absent) sum += m.find(key) != m.end();
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * 3 * st.range(0));
}

void BM_HashLite_PointerKeys(benchmark::State& st) {
  const PKEYS& k = pointer_keys(st.range(0));
  for (auto _ : st) {
    WTL_HASH_LITE<int*, unsigned> m;
    for (int* p : k.present) m[p] += 1;
    uint64_t sum = 0;
    for (int* p : k.present) sum += m[p];
    benchmark::DoNotOptimize(sum);
  }
  // Two operations per key here, as there is no pass over absent keys.
  st.SetItemsProcessed(st.iterations() * 2 * st.range(0));
}

void BM_Hash_PointerKeys(benchmark::State& st) {
  const PKEYS& k = pointer_keys(st.range(0));
  for (auto _ : st) {
    WTL_HASH<int*, int*> m(61);
    // Each key is stored as its own value, so the second loop checks the mapping and its sum comes
    // to n.
    for (int* p : k.present) m[p] = p;
    uint64_t sum = 0;
    for (int* p : k.present) sum += m[p] == p;
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * 2 * st.range(0));
}

void BM_StdUnorderedMap_PointerKeys(benchmark::State& st) {
  const PKEYS& k = pointer_keys(st.range(0));
  for (auto _ : st) {
    std::unordered_map<int*, unsigned> m;
    // A new entry starts at zero, so each distinct key ends at 1 and the sum is n.
    for (int* p : k.present) m[p] += 1;
    uint64_t sum = 0;
    for (int* p : k.present) sum += m[p];
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * 2 * st.range(0));
}

// ---- small vector -----------------------------------------------------------------------------

// Many short lists, as terminal lists are: build them and walk them once.
template <class VEC>
void small_lists(benchmark::State& st) {
  // The pool stays at 1024 keys whatever the argument, which sets the length of each list instead.
  const PKEYS& k = pointer_keys(1024);
  size_t len = st.range(0);
  for (auto _ : st) {
    std::vector<VEC> lists(1024);
    // List i takes len consecutive keys starting at i, wrapping at the end: i = 1023, j = 1 picks
    // key 0. The mask works because the pool size is a power of two, so the two numbers must
    // change together.
    for (size_t i = 0; i < lists.size(); ++i)
      for (size_t j = 0; j < len; ++j) lists[i].push_back(k.present[(i + j) & 1023]);
    // Each key occurs len times across the lists, so an even len cancels to zero; the value
    // matters only as a reason to read every element.
    uintptr_t acc = 0;
    for (const VEC& l : lists)
      for (int* p : l) acc ^= reinterpret_cast<uintptr_t>(p);
    benchmark::DoNotOptimize(acc);
  }
  // One item covers both the push and the visit of an element: length 3 gives 3072 per iteration.
  st.SetItemsProcessed(st.iterations() * 1024 * len);
}

void BM_SmallVector_PushIterate(benchmark::State& st) { small_lists<WTL_SMALL_VECTOR<int*>>(st); }
void BM_StdVector_PushIterate(benchmark::State& st) { small_lists<std::vector<int*>>(st); }

}  // namespace

// Sizes match between each container and its standard counterpart, so results can be compared row
// by row; change them together.
BENCHMARK(BM_HashSetLite_InsertLookup)->Arg(50)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdUnorderedSet_InsertLookup)->Arg(50)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashSetLite_ClearReuse)->Arg(50)->Arg(1000);
BENCHMARK(BM_StdUnorderedSet_ClearReuse)->Arg(50)->Arg(1000);
BENCHMARK(BM_HashLite_InsertLookup)->Arg(50)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Hash_InsertLookup)->Arg(50)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdUnorderedMap_InsertLookup)->Arg(50)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashLite_PointerKeys)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Hash_PointerKeys)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdUnorderedMap_PointerKeys)->Arg(1000)->Arg(100000);
BENCHMARK(BM_SmallVector_PushIterate)->Arg(2)->Arg(3)->Arg(8);
BENCHMARK(BM_StdVector_PushIterate)->Arg(2)->Arg(3)->Arg(8);

BENCHMARK_MAIN();
