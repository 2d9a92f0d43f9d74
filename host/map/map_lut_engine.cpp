// The cut-based LUT mapping engine behind every annotator (see map_lut.h for the overview).
//
// 1. Subject graph. The netlist's combinational logic is read, in topological order, into a graph
//    of two-input AND and XOR nodes over literals (node, complement), with constant propagation
//    and structural hashing. A comb gate that already is such a node is kept as the node's gate;
//    every other mappable gate is replaced by the node gates (new two-input comb gates) that compute
//    it, and its fanouts move to them. Boundaries become leaf nodes (CIs).
// 2. Cuts. Each node keeps its C best cuts of at most K leaves, merged from its fanins' cuts and
//    trivial cuts, dominated cuts dropped. Costs per cut: delay (one more than its latest leaf) and
//    area flow (LUT cost plus the leaves' area flows shared by their estimated fanouts).
// 3. Passes. A depth-oriented pass chooses the fastest cut of every node; required times from the
//    resulting cover bound the later passes in speed mode. Area-flow passes choose the cut of least
//    area flow that meets the required time; exact-area passes take each node's cut out of the cover,
//    measure the exact area each candidate would add (reference counting through the cover) and keep
//    the cheapest. Fanout estimates blend the structural fanout with the cover's references.
// 4. Result. The cover's roots get the flag; every node's FTM_INFO gets its chosen cut.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "gen_debug.h"
#include "map_lut.h"
#include "rtl_host_calls.h"

namespace {

constexpr uint32_t LIT_FALSE = 0;
constexpr uint32_t LIT_TRUE = 1;
inline uint32_t lit_node(uint32_t l) { return l >> 1; }
inline bool lit_compl(uint32_t l) { return l & 1u; }
inline uint32_t make_lit(uint32_t n, bool c) { return (n << 1) | (c ? 1u : 0u); }

enum SUBJ_KIND : uint8_t { SK_CONST = 0, SK_CI = 1, SK_AND = 2, SK_XOR = 3 };

constexpr int32_t DELAY_INF = 1 << 29;

// ---------------------------------------------------------------------------------------------
// Subject graph
// ---------------------------------------------------------------------------------------------

class SUBJECT_GRAPH {
 public:
  std::vector<uint8_t> m_kind;
  std::vector<uint32_t> m_fan0, m_fan1;
  std::vector<CDB_SGATE_OTERM*> m_oterm;  // set for CIs at once, for gates at writeback
  std::vector<uint8_t> m_phase;           // read value of m_oterm = node function XOR phase
  std::vector<CDB_SGATE_NODE*> m_reused;  // the kept netlist gate of a node, or null

  explicit SUBJECT_GRAPH(size_t expected) {
    reserve(expected);
    push(SK_CONST, 0, 0);
    size_t cap = 1024;
    while (cap < 2 * expected + 16) cap <<= 1;
    m_table.assign(cap, 0);
  }

  uint32_t size() const { return static_cast<uint32_t>(m_kind.size()); }

  uint32_t add_ci(CDB_SGATE_OTERM* oterm) {
    uint32_t n = push(SK_CI, 0, 0);
    m_oterm[n] = oterm;
    return n;
  }

  uint32_t make_and(uint32_t a, uint32_t b) {
    if (a > b) std::swap(a, b);
    if (a == LIT_FALSE) return LIT_FALSE;
    if (a == LIT_TRUE) return b;
    if (a == b) return a;
    if ((a ^ b) == 1u) return LIT_FALSE;
    return make_lit(lookup_or_add(SK_AND, a, b, nullptr), false);
  }
  uint32_t make_or(uint32_t a, uint32_t b) { return make_and(a ^ 1u, b ^ 1u) ^ 1u; }
  uint32_t make_xor(uint32_t a, uint32_t b) {
    bool c = lit_compl(a) != lit_compl(b);
    a &= ~1u;
    b &= ~1u;
    if (a > b) std::swap(a, b);
    if (a == LIT_FALSE) return b ^ (c ? 1u : 0u);
    if (a == b) return c ? LIT_TRUE : LIT_FALSE;
    return make_lit(lookup_or_add(SK_XOR, a, b, nullptr), c);
  }
  uint32_t make_mux(uint32_t s, uint32_t d1, uint32_t d0) {
    if (d0 == d1) return d0;
    if (s == LIT_TRUE) return d1;
    if (s == LIT_FALSE) return d0;
    if ((d0 ^ d1) == 1u) return make_xor(s, d0);
    return make_or(make_and(s, d1), make_and(s ^ 1u, d0));
  }

  // Whether make_and / make_xor of the two literals would make no new node (a constant, an operand
  // or an existing node), and the literal it would give.
  bool probe_and(uint32_t a, uint32_t b, uint32_t* lit) const {
    if (a > b) std::swap(a, b);
    if (a == LIT_FALSE || (a ^ b) == 1u) *lit = LIT_FALSE;
    else if (a == LIT_TRUE) *lit = b;
    else if (a == b) *lit = a;
    else if (uint32_t n = find(SK_AND, a, b)) *lit = make_lit(n, false);
    else return false;
    return true;
  }
  bool probe_xor(uint32_t a, uint32_t b, uint32_t* lit) const {
    const uint32_t c = (lit_compl(a) != lit_compl(b)) ? 1u : 0u;
    a &= ~1u;
    b &= ~1u;
    if (a > b) std::swap(a, b);
    if (a == LIT_FALSE) *lit = b ^ c;
    else if (a == b) *lit = c;
    else if (uint32_t n = find(SK_XOR, a, b)) *lit = make_lit(n, c != 0);
    else return false;
    return true;
  }

  // Node of (kind, a, b) when one exists, else a new node whose gate is `gate`. *created tells
  // which. a and b are normalised (a < b; for XOR both uncomplemented).
  uint32_t lookup_or_add(uint8_t kind, uint32_t a, uint32_t b, CDB_SGATE_NODE* gate, bool* created = nullptr) {
    uint64_t h = hash(kind, a, b);
    size_t mask = m_table.size() - 1;
    size_t i = static_cast<size_t>(h) & mask;
    while (uint32_t n = m_table[i]) {
      if (m_kind[n] == kind && m_fan0[n] == a && m_fan1[n] == b) {
        if (created) *created = false;
        return n;
      }
      i = (i + 1) & mask;
    }
    uint32_t n = push(kind, a, b);
    m_reused[n] = gate;
    m_table[i] = n;
    if (created) *created = true;
    if (2 * static_cast<size_t>(size()) > m_table.size()) rehash();
    return n;
  }

 private:
  std::vector<uint32_t> m_table;

  // The node (kind, a, b) (normalised operands), or 0 when there is none.
  uint32_t find(uint8_t kind, uint32_t a, uint32_t b) const {
    const size_t mask = m_table.size() - 1;
    for (size_t i = static_cast<size_t>(hash(kind, a, b)) & mask; uint32_t n = m_table[i]; i = (i + 1) & mask)
      if (m_kind[n] == kind && m_fan0[n] == a && m_fan1[n] == b) return n;
    return 0;
  }

  void reserve(size_t n) {
    m_kind.reserve(n);
    m_fan0.reserve(n);
    m_fan1.reserve(n);
    m_oterm.reserve(n);
    m_phase.reserve(n);
    m_reused.reserve(n);
  }
  uint32_t push(uint8_t kind, uint32_t a, uint32_t b) {
    m_kind.push_back(kind);
    m_fan0.push_back(a);
    m_fan1.push_back(b);
    m_oterm.push_back(nullptr);
    m_phase.push_back(0);
    m_reused.push_back(nullptr);
    return size() - 1;
  }
  static uint64_t hash(uint8_t kind, uint32_t a, uint32_t b) {
    uint64_t h = (static_cast<uint64_t>(a) << 32) ^ b ^ (static_cast<uint64_t>(kind) << 62);
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 32;
    return h;
  }
  void rehash() {
    std::vector<uint32_t> old;
    old.swap(m_table);
    m_table.assign(old.size() * 2, 0);
    size_t mask = m_table.size() - 1;
    for (uint32_t n : old) {
      if (!n) continue;
      size_t i = static_cast<size_t>(hash(m_kind[n], m_fan0[n], m_fan1[n])) & mask;
      while (m_table[i]) i = (i + 1) & mask;
      m_table[i] = n;
    }
  }
};

// Buffers the mapping sees through: plain and soft buffers with one input and one output.
bool map_is_wire_buffer(const CDB_SGATE_NODE* node) {
  if (node->get_sgate_type() != CDB_SGATE_BUFFER_ENUM) return false;
  unsigned t = static_cast<const CDB_SGATE_BUFFER*>(node)->get_buffer_type();
  return (t == CDB_BUFFER_PLAIN || t == CDB_BUFFER_SOFT) && node->get_input_count() == 1 &&
         node->get_output_count() == 1;
}

// Reads the netlist into the subject graph.
class SUBJECT_BUILDER {
 public:
  // Gates of more than lut_size inputs share the two-input logic the graph already holds (reduce).
  SUBJECT_BUILDER(CDB_SGATE_NETLIST* netlist, SUBJECT_GRAPH& graph, unsigned lut_size)
      : m_netlist(netlist), m_graph(graph), m_lut_size(lut_size) {
    m_gate_lit.assign(netlist->next_id() + 1, 0);
    m_state.assign(netlist->next_id() + 1, 0);
  }

  // The mappable gates in the order they were read (drivers first).
  std::vector<CDB_SGATE_NODE*> m_order;

  void build() {
    for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it) {
      CDB_SGATE_NODE* n = *it;
      if (map_is_mappable_gate(n) && m_state[n->get_id()] == 0) visit(n);
    }
  }

  // The literal a non-inverted input would read from the terminal.
  uint32_t oterm_lit(CDB_SGATE_OTERM* o) {
    CDB_SGATE_NODE* n = o->get_my_node();
    if (n && n->get_netlist() == m_netlist && map_is_mappable_gate(n))
      return m_gate_lit[n->get_id()] ^ (o->is_inverted() ? 1u : 0u);
    auto found = m_ci.find(o);
    if (found != m_ci.end()) return make_lit(found->second, false);
    uint32_t ci = m_graph.add_ci(o);
    m_ci.emplace(o, ci);
    return make_lit(ci, false);
  }

  // Literal of the value a mappable gate drives (before its output inversion).
  uint32_t gate_lit(const CDB_SGATE_NODE* n) const { return m_gate_lit[n->get_id()]; }
  const std::unordered_map<CDB_SGATE_OTERM*, uint32_t>& cis() const { return m_ci; }

 private:
  CDB_SGATE_NETLIST* m_netlist;
  SUBJECT_GRAPH& m_graph;
  unsigned m_lut_size;
  std::vector<uint32_t> m_gate_lit;
  std::vector<uint8_t> m_state;  // 0 new, 1 on the stack, 2 done
  std::unordered_map<CDB_SGATE_OTERM*, uint32_t> m_ci;

  bool is_pending_driver(const CDB_SGATE_ITERM* t) const {
    if (!t || !t->get_source()) return false;
    CDB_SGATE_NODE* src = t->get_source()->get_my_node();
    return src && src->get_netlist() == m_netlist && map_is_mappable_gate(src) &&
           m_state[src->get_id()] != 2;
  }

  // Depth-first, drivers before the gates they feed; a driver met again while still open closes
  // a combinational cycle.
  void visit(CDB_SGATE_NODE* root) {
    struct FRAME {
      CDB_SGATE_NODE* m_node;
      unsigned m_next;
    };
    std::vector<FRAME> stack{FRAME{root, 0}};
    m_state[root->get_id()] = 1;
    while (!stack.empty()) {
      FRAME& f = stack.back();
      if (f.m_next < f.m_node->get_input_count()) {
        CDB_SGATE_ITERM* t = f.m_node->get_input_term(f.m_next++);
        if (!is_pending_driver(t)) continue;
        CDB_SGATE_NODE* src = t->get_source()->get_my_node();
        if (m_state[src->get_id()] == 1)
          MSG_INTERNAL_ERROR::report("LUT mapping met a combinational cycle", "MAP", __FILE__, __LINE__);
        m_state[src->get_id()] = 1;
        stack.push_back(FRAME{src, 0});
        continue;
      }
      CDB_SGATE_NODE* n = f.m_node;
      stack.pop_back();
      m_gate_lit[n->get_id()] = convert(n);
      m_state[n->get_id()] = 2;
      m_order.push_back(n);
    }
  }

  uint32_t iterm_lit(const CDB_SGATE_ITERM* t) {
    if (!t) return LIT_FALSE;
    if (CDB_SGATE_OTERM* src = t->get_source()) return oterm_lit(src) ^ (t->is_inverted() ? 1u : 0u);
    if (t->is_tied()) return t->is_inverted() ? LIT_FALSE : LIT_TRUE;
    return LIT_FALSE;  // an unconnected input reads 0
  }

  // Reduction of a literal list by a two-input operator, as a balanced tree. A gate wider than a
  // LUT first combines the pairs the subject graph already holds (repeatedly, so that a chain built
  // elsewhere is found again whole): such a gate needs intermediate products as LUT roots anyway,
  // and one that exists already costs nothing more. An all-ones test over a counter's carry chain
  // then reads the chain's carries instead of a second, differently shaped AND tree that no cut
  // can relate to the chain. A gate that fits one LUT keeps its balanced tree: its shape matters
  // little to the cover, and sharing there gives the other gates' nodes fanout that LUTs could
  // otherwise have absorbed by duplication.
  template <class OP, class PROBE>
  uint32_t reduce(std::vector<uint32_t> lits, uint32_t empty, OP op, PROBE probe) {
    if (lits.empty()) return empty;
    // The search looks at every pair, so very wide gates only try it on their first operands.
    constexpr size_t k_share_window = 32;
    for (bool merged = lits.size() > m_lut_size; merged && lits.size() > 1;) {
      merged = false;
      const size_t w = std::min(lits.size(), k_share_window);
      for (size_t i = 0; i < w && !merged; ++i)
        for (size_t j = i + 1; j < w && !merged; ++j) {
          uint32_t lit;
          if (!probe(lits[i], lits[j], &lit)) continue;
          lits[i] = lit;
          lits.erase(lits.begin() + static_cast<long>(j));
          merged = true;
        }
    }
    while (lits.size() > 1) {
      std::vector<uint32_t> next;
      next.reserve((lits.size() + 1) / 2);
      for (size_t i = 0; i + 1 < lits.size(); i += 2) next.push_back(op(lits[i], lits[i + 1]));
      if (lits.size() & 1) next.push_back(lits.back());
      lits.swap(next);
    }
    return lits[0];
  }
  uint32_t reduce_and(const std::vector<uint32_t>& lits) {
    return reduce(
        lits, LIT_TRUE, [&](uint32_t x, uint32_t y) { return m_graph.make_and(x, y); },
        [&](uint32_t x, uint32_t y, uint32_t* r) { return m_graph.probe_and(x, y, r); });
  }

  uint32_t convert(CDB_SGATE_NODE* n) {
    switch (n->get_sgate_type()) {
      case CDB_SGATE_COMB_ENUM:
        return convert_comb(static_cast<CDB_SGATE_COMB*>(n));
      case CDB_SGATE_LUT_ENUM:
        return convert_lut(static_cast<CDB_SGATE_LUT*>(n));
      case CDB_SGATE_MUX_ENUM:
        return m_graph.make_mux(iterm_lit(n->get_input_term(CDB_MUX_SEL)),
                                iterm_lit(n->get_input_term(CDB_MUX_D1)),
                                iterm_lit(n->get_input_term(CDB_MUX_D0)));
      default:
        return iterm_lit(n->get_input_term(0));  // a wire buffer
    }
  }

  uint32_t convert_comb(CDB_SGATE_COMB* g) {
    std::vector<uint32_t> lits;
    std::vector<const CDB_SGATE_ITERM*> terms;
    for (CDB_SGATE_ITERM* t : g->iterms())
      if (t) {
        lits.push_back(iterm_lit(t));
        terms.push_back(t);
      }
    const CDB_COMB_TYPE type = g->get_comb_type();
    // A two-input gate over two different non-constant signals is a subject node itself: keep it.
    if (lits.size() == 2 && terms[0]->get_source() && terms[1]->get_source() &&
        lit_node(lits[0]) != lit_node(lits[1]) && lit_node(lits[0]) != 0 && lit_node(lits[1]) != 0) {
      uint32_t a = lits[0], b = lits[1];
      const bool out_inv = g->get_single_oterm()->is_inverted();
      uint8_t kind = SK_AND;
      bool negate = false;  // the gate computes the complement of the node
      if (type == CDB_COMB_OR) {
        a ^= 1u;
        b ^= 1u;
        negate = true;
      } else if (type == CDB_COMB_INV) {
        negate = true;
      } else if (type == CDB_COMB_XOR) {
        kind = SK_XOR;
        negate = lit_compl(a) != lit_compl(b);
        a &= ~1u;
        b &= ~1u;
      }
      if (a > b) std::swap(a, b);
      bool created = false;
      uint32_t node = m_graph.lookup_or_add(kind, a, b, g, &created);
      if (created) {
        m_graph.m_oterm[node] = g->get_single_oterm();
        m_graph.m_phase[node] = (negate != out_inv) ? 1 : 0;
      }
      return make_lit(node, negate);
    }
    switch (type) {
      case CDB_COMB_AND:
        return reduce_and(lits);
      case CDB_COMB_OR:  // NOT of the AND of the complements
        for (uint32_t& l : lits) l ^= 1u;
        return reduce_and(lits) ^ 1u;
      case CDB_COMB_XOR:
        return reduce(
            lits, LIT_FALSE, [&](uint32_t x, uint32_t y) { return m_graph.make_xor(x, y); },
            [&](uint32_t x, uint32_t y, uint32_t* r) { return m_graph.probe_xor(x, y, r); });
      default:  // inverter, NAND; empty = 0
        if (lits.empty()) return LIT_FALSE;
        return reduce_and(lits) ^ 1u;
    }
  }

  // Shannon decomposition of the mask over the input literals, splitting on the highest variable
  // the function depends on; equal subfunctions are built once.
  uint32_t convert_lut(CDB_SGATE_LUT* lut) {
    const unsigned n = lut->get_lut_mask().get_num_inputs();
    std::vector<uint32_t> vars(n);
    for (unsigned i = 0; i < n; ++i) vars[i] = iterm_lit(lut->get_input_term(i));
    uint64_t full = n >= 6 ? ~0ull : ((1ull << (1u << n)) - 1);
    uint64_t tt = lut->get_lut_mask().get_value() & full;
    // Constant inputs fold into the table first.
    for (unsigned i = 0; i < n; ++i)
      if (lit_node(vars[i]) == 0) tt = cofactor(tt, i, vars[i] == LIT_TRUE, n);
    std::unordered_map<uint64_t, uint32_t> memo;
    return decompose(tt, n, vars, memo);
  }

  static uint64_t var_mask(unsigned i) {
    static const uint64_t masks[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                      0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
    return masks[i];
  }
  static uint64_t replicate(uint64_t tt, unsigned n) {
    for (unsigned w = 1u << n; w < 64; w <<= 1) tt |= tt << w;
    return tt;
  }
  // The cofactor at x_i = v, as a table over the same n variables (independent of x_i).
  static uint64_t cofactor(uint64_t tt, unsigned i, bool v, unsigned n) {
    uint64_t full = replicate(tt & (n >= 6 ? ~0ull : ((1ull << (1u << n)) - 1)), n);
    uint64_t m = var_mask(i);
    unsigned s = 1u << i;
    uint64_t r = v ? ((full & m) | ((full & m) >> s)) : ((full & ~m) | ((full & ~m) << s));
    return n >= 6 ? r : (r & ((1ull << (1u << n)) - 1));
  }

  uint32_t decompose(uint64_t tt, unsigned n, const std::vector<uint32_t>& vars,
                     std::unordered_map<uint64_t, uint32_t>& memo) {
    const uint64_t full = n >= 6 ? ~0ull : ((1ull << (1u << n)) - 1);
    tt &= full;
    if (tt == 0) return LIT_FALSE;
    if (tt == full) return LIT_TRUE;
    auto hit = memo.find(tt);
    if (hit != memo.end()) return hit->second;
    int top = -1;
    for (int i = static_cast<int>(n) - 1; i >= 0; --i)
      if (cofactor(tt, i, false, n) != cofactor(tt, i, true, n)) {
        top = i;
        break;
      }
    uint32_t result;
    if (top < 0) {
      result = LIT_FALSE;  // not reached: a non-constant table depends on some variable
    } else {
      uint64_t f0 = cofactor(tt, top, false, n), f1 = cofactor(tt, top, true, n);
      uint32_t x = vars[top];
      if ((f0 ^ f1) == full) {
        result = m_graph.make_xor(x, decompose(f0, n, vars, memo));
      } else {
        uint32_t l0 = decompose(f0, n, vars, memo);
        uint32_t l1 = decompose(f1, n, vars, memo);
        result = m_graph.make_mux(x, l1, l0);
      }
    }
    memo.emplace(tt, result);
    return result;
  }
};

// ---------------------------------------------------------------------------------------------
// Cuts
// ---------------------------------------------------------------------------------------------

struct CUT {
  uint32_t m_leaf[MAP_MAX_CUT_SIZE];
  uint8_t m_size = 0;
  uint64_t m_sign = 0;
  int32_t m_delay = 0;
  float m_flow = 0;
  float m_area = 0;
};

inline uint64_t leaf_sign(uint32_t n) { return 1ull << (n % 64); }

// Bits set in a word (SWAR, so that no library call is made per merge).
inline int bit_count(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// Merges two sorted leaf lists; false when the union has more than k leaves.
bool merge_cuts(const CUT& a, const CUT& b, unsigned k, CUT& out) {
  unsigned i = 0, j = 0, s = 0;
  while (i < a.m_size || j < b.m_size) {
    uint32_t x;
    if (j >= b.m_size || (i < a.m_size && a.m_leaf[i] < b.m_leaf[j])) {
      x = a.m_leaf[i++];
    } else if (i >= a.m_size || b.m_leaf[j] < a.m_leaf[i]) {
      x = b.m_leaf[j++];
    } else {
      x = a.m_leaf[i++];
      ++j;
    }
    if (s == k) return false;
    out.m_leaf[s++] = x;
  }
  out.m_size = static_cast<uint8_t>(s);
  out.m_sign = a.m_sign | b.m_sign;
  return true;
}

// Every leaf of a is a leaf of b.
bool cut_subset(const CUT& a, const CUT& b) {
  if (a.m_size > b.m_size || (a.m_sign & b.m_sign) != a.m_sign) return false;
  unsigned j = 0;
  for (unsigned i = 0; i < a.m_size; ++i) {
    while (j < b.m_size && b.m_leaf[j] < a.m_leaf[i]) ++j;
    if (j == b.m_size || b.m_leaf[j] != a.m_leaf[i]) return false;
    ++j;
  }
  return true;
}

bool same_cut(const CUT& a, const CUT& b) {
  return a.m_size == b.m_size && a.m_sign == b.m_sign &&
         std::equal(a.m_leaf, a.m_leaf + a.m_size, b.m_leaf);
}

enum PASS_KIND { PASS_DEPTH, PASS_FLOW, PASS_EXACT };

class MAPPER_CORE {
 public:
  MAPPER_CORE(const SUBJECT_GRAPH& g, const MAP_ANNOTATE_OPTIONS& opt)
      : m_g(g), m_opt(opt), m_n(g.size()) {
    m_k = std::clamp(opt.m_max_cut_size, 2u, MAP_MAX_LUT_INPUTS);
    m_slots = opt.m_keep_all_cuts ? 32u : std::clamp(opt.m_cuts_per_node, 1u, 32u);
    for (unsigned i = 0; i <= MAP_MAX_CUT_SIZE; ++i) m_cost[i] = static_cast<float>(opt.m_lut_cost[i]);
    m_cuts.resize(static_cast<size_t>(m_n) * m_slots);
    m_count.assign(m_n, 0);
    m_best.resize(m_n);
    m_has_best.assign(m_n, 0);
    m_arrival.assign(m_n, 0);
    m_required.assign(m_n, DELAY_INF);
    m_nref.assign(m_n, 0);
    m_est.assign(m_n, 1.0f);
    m_map_ref.assign(m_n, 0);
    m_is_co.assign(m_n, 0);
    m_support.resize(m_n);
    m_has_support.assign(m_n, 0);
    m_seeds.resize(m_n);
  }

  bool is_gate(uint32_t n) const { return m_g.m_kind[n] == SK_AND || m_g.m_kind[n] == SK_XOR; }

  void set_co(uint32_t n) { m_is_co[n] = 1; }
  void set_arrival(uint32_t n, int32_t a) { m_arrival[n] = a; }
  void add_seed(uint32_t n, const CUT& c) { m_seeds[n].push_back(c); }

  void run() {
    for (uint32_t n = 0; n < m_n; ++n) {
      if (!is_gate(n)) continue;
      ++m_nref[lit_node(m_g.m_fan0[n])];
      ++m_nref[lit_node(m_g.m_fan1[n])];
    }
    for (uint32_t n = 0; n < m_n; ++n) {
      if (m_is_co[n]) ++m_nref[n];
      m_est[n] = std::max(1.0f, static_cast<float>(m_nref[n]));
    }
    compute_supports();
    run_pass(PASS_DEPTH);
    update_cover();
    for (unsigned i = 0; i < m_opt.m_area_flow_passes; ++i) {
      run_pass(PASS_FLOW);
      update_cover();
    }
    for (unsigned i = 0; i < m_opt.m_exact_area_passes; ++i) {
      run_pass(PASS_EXACT);
      update_cover();
    }
  }

  const CUT& best(uint32_t n) const { return m_best[n]; }
  bool in_cover(uint32_t n) const { return is_gate(n) && m_map_ref[n] > 0; }
  int32_t depth() const { return m_depth; }
  double area() const { return m_area; }
  unsigned cut_count(uint32_t n) const { return m_count[n]; }
  const CUT& cut(uint32_t n, unsigned i) const { return m_cuts[static_cast<size_t>(n) * m_slots + i]; }

 private:
  const SUBJECT_GRAPH& m_g;
  const MAP_ANNOTATE_OPTIONS& m_opt;
  uint32_t m_n;
  unsigned m_k;
  unsigned m_slots;
  float m_cost[MAP_MAX_CUT_SIZE + 1];
  std::vector<CUT> m_cuts;
  std::vector<uint8_t> m_count;
  std::vector<CUT> m_best;
  std::vector<uint8_t> m_has_best;
  std::vector<int32_t> m_arrival;
  std::vector<int32_t> m_required;
  std::vector<uint32_t> m_nref;
  std::vector<float> m_est;
  std::vector<uint32_t> m_map_ref;
  std::vector<uint8_t> m_is_co;
  std::vector<CUT> m_support;
  std::vector<uint8_t> m_has_support;
  std::vector<std::vector<CUT>> m_seeds;
  std::vector<CUT> m_cand;
  int32_t m_depth = 0;
  double m_area = 0;
  bool m_constrained = false;

  float leaf_flow(uint32_t l) const { return is_gate(l) ? m_best[l].m_flow / m_est[l] : 0.0f; }
  int32_t leaf_delay(uint32_t l) const { return is_gate(l) ? m_best[l].m_delay : m_arrival[l]; }

  void evaluate(CUT& c) const {
    int32_t d = 0;
    float f = m_cost[c.m_size];
    for (unsigned i = 0; i < c.m_size; ++i) {
      d = std::max(d, leaf_delay(c.m_leaf[i]));
      f += leaf_flow(c.m_leaf[i]);
    }
    c.m_delay = d + 1;
    c.m_flow = f;
  }

  static CUT trivial(uint32_t n) {
    CUT c;
    c.m_leaf[0] = n;
    c.m_size = 1;
    c.m_sign = leaf_sign(n);
    return c;
  }

  // The structural support of every cone output with at most K leaves.
  void compute_supports() {
    std::vector<uint32_t> mark(m_n, 0);
    uint32_t stamp = 0;
    std::vector<uint32_t> stack;
    for (uint32_t root = 0; root < m_n; ++root) {
      if (!m_is_co[root] || !is_gate(root)) continue;
      ++stamp;
      CUT c;
      bool ok = true;
      stack.assign(1, root);
      mark[root] = stamp;
      while (!stack.empty() && ok) {
        uint32_t n = stack.back();
        stack.pop_back();
        for (uint32_t f : {lit_node(m_g.m_fan0[n]), lit_node(m_g.m_fan1[n])}) {
          if (mark[f] == stamp) continue;
          mark[f] = stamp;
          if (is_gate(f)) {
            stack.push_back(f);
          } else if (c.m_size == m_k) {
            ok = false;
            break;
          } else {
            c.m_leaf[c.m_size++] = f;
          }
        }
      }
      if (!ok) continue;
      std::sort(c.m_leaf, c.m_leaf + c.m_size);
      for (unsigned i = 0; i < c.m_size; ++i) c.m_sign |= leaf_sign(c.m_leaf[i]);
      m_support[root] = c;
      m_has_support[root] = 1;
    }
  }

  // The candidate list is the node's cut set in the pass's priority order, at most m_slots long;
  // a cut that another kept cut dominates (a subset of its leaves) is not kept.
  void consider(CUT& c, PASS_KIND pass, int32_t req) {
    evaluate(c);
    if (pass == PASS_EXACT) {
      c.m_area = cut_ref(c);
      cut_deref(c);
    }
    if (m_cand.size() >= m_slots && !better(c, m_cand.back(), pass, req)) return;
    for (const CUT& k : m_cand)
      if (cut_subset(k, c)) return;
    size_t w = 0;
    for (size_t i = 0; i < m_cand.size(); ++i)
      if (!cut_subset(c, m_cand[i])) m_cand[w++] = m_cand[i];
    m_cand.resize(w);
    size_t pos = m_cand.size();
    while (pos > 0 && better(c, m_cand[pos - 1], pass, req)) --pos;
    m_cand.insert(m_cand.begin() + static_cast<long>(pos), c);
    if (m_cand.size() > m_slots) m_cand.pop_back();
  }

  void enumerate(uint32_t n, PASS_KIND pass, int32_t req) {
    m_cand.clear();
    const uint32_t a = lit_node(m_g.m_fan0[n]), b = lit_node(m_g.m_fan1[n]);
    CUT ta = trivial(a), tb = trivial(b);
    const unsigned na = is_gate(a) ? m_count[a] : 0, nb = is_gate(b) ? m_count[b] : 0;
    CUT merged;
    if (m_has_best[n]) {
      merged = m_best[n];
      consider(merged, pass, req);
    }
    if (m_has_support[n]) {
      merged = m_support[n];
      consider(merged, pass, req);
    }
    for (const CUT& s : m_seeds[n]) {
      merged = s;
      consider(merged, pass, req);
    }
    for (unsigned i = 0; i <= na; ++i) {
      const CUT& ca = i < na ? cut(a, i) : ta;
      for (unsigned j = 0; j <= nb; ++j) {
        const CUT& cb = j < nb ? cut(b, j) : tb;
        if (bit_count(ca.m_sign | cb.m_sign) > static_cast<int>(m_k)) continue;
        if (!merge_cuts(ca, cb, m_k, merged)) continue;
        consider(merged, pass, req);
      }
    }
  }

  // Priority order of a cut set. Depth pass: delay, then area flow, then size. Area passes: cuts
  // meeting the required time first, then exact area (exact pass), area flow, delay, size.
  bool better(const CUT& x, const CUT& y, PASS_KIND pass, int32_t req) const {
    if (pass == PASS_DEPTH) {
      if (x.m_delay != y.m_delay) return x.m_delay < y.m_delay;
      if (std::fabs(x.m_flow - y.m_flow) > 1e-4f) return x.m_flow < y.m_flow;
      return x.m_size < y.m_size;
    }
    bool xv = x.m_delay <= req, yv = y.m_delay <= req;
    if (xv != yv) return xv;
    if (!xv && x.m_delay != y.m_delay) return x.m_delay < y.m_delay;
    if (pass == PASS_EXACT && std::fabs(x.m_area - y.m_area) > 1e-4f) return x.m_area < y.m_area;
    if (std::fabs(x.m_flow - y.m_flow) > 1e-4f) return x.m_flow < y.m_flow;
    if (x.m_delay != y.m_delay) return x.m_delay < y.m_delay;
    return x.m_size < y.m_size;
  }

  float cut_ref(const CUT& c) {
    float a = m_cost[c.m_size];
    for (unsigned i = 0; i < c.m_size; ++i) {
      uint32_t l = c.m_leaf[i];
      if (is_gate(l) && m_map_ref[l]++ == 0) a += cut_ref(m_best[l]);
    }
    return a;
  }
  float cut_deref(const CUT& c) {
    float a = m_cost[c.m_size];
    for (unsigned i = 0; i < c.m_size; ++i) {
      uint32_t l = c.m_leaf[i];
      if (is_gate(l) && --m_map_ref[l] == 0) a += cut_deref(m_best[l]);
    }
    return a;
  }

  void run_pass(PASS_KIND pass) {
    for (uint32_t n = 0; n < m_n; ++n) {
      if (!is_gate(n)) continue;
      const bool mapped = m_map_ref[n] > 0;
      if (pass == PASS_EXACT && mapped) cut_deref(m_best[n]);
      const int32_t req = m_constrained ? m_required[n] : DELAY_INF;
      enumerate(n, pass, req);
      std::copy(m_cand.begin(), m_cand.end(), m_cuts.begin() + static_cast<long>(n) * m_slots);
      m_count[n] = static_cast<uint8_t>(m_cand.size());
      m_best[n] = m_cand[0];
      m_has_best[n] = 1;
      if (pass == PASS_EXACT && mapped) cut_ref(m_best[n]);
    }
  }

  // References of the cover from the cone outputs, its depth and area, the fanout estimates, and
  // the required times of the next pass.
  void update_cover() {
    std::fill(m_map_ref.begin(), m_map_ref.end(), 0);
    int32_t depth = 0;
    for (uint32_t n = 0; n < m_n; ++n)
      if (m_is_co[n]) {
        ++m_map_ref[n];
        if (is_gate(n)) depth = std::max(depth, m_best[n].m_delay);
        else depth = std::max(depth, m_arrival[n]);
      }
    double area = 0;
    for (uint32_t n = m_n; n-- > 0;) {
      if (!is_gate(n) || m_map_ref[n] == 0) continue;
      area += m_cost[m_best[n].m_size];
      for (unsigned i = 0; i < m_best[n].m_size; ++i) ++m_map_ref[m_best[n].m_leaf[i]];
    }
    m_area = area;
    if (!m_target_set) {
      m_target_set = true;
      m_depth_target = depth;
      if (m_opt.m_balanced) m_depth_target += std::max<int32_t>(1, depth / 4);
      m_depth_target += static_cast<int32_t>(m_opt.m_depth_slack);
    }
    m_depth = depth;
    for (uint32_t n = 0; n < m_n; ++n)
      m_est[n] = std::max(1.0f, (2.0f * m_est[n] + static_cast<float>(m_map_ref[n])) / 3.0f);
    m_constrained = m_opt.m_speed || m_opt.m_balanced;
    if (!m_constrained) return;
    std::fill(m_required.begin(), m_required.end(), DELAY_INF);
    for (uint32_t n = 0; n < m_n; ++n)
      if (m_is_co[n]) m_required[n] = std::max(m_depth_target, is_gate(n) ? 0 : m_arrival[n]);
    for (uint32_t n = m_n; n-- > 0;) {
      if (!is_gate(n) || m_map_ref[n] == 0) continue;
      for (unsigned i = 0; i < m_best[n].m_size; ++i) {
        uint32_t l = m_best[n].m_leaf[i];
        m_required[l] = std::min(m_required[l], m_required[n] - 1);
      }
    }
  }

  bool m_target_set = false;
  int32_t m_depth_target = 0;
};

}  // namespace

bool map_is_mappable_gate(const CDB_SGATE_NODE* node) {
  switch (node->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM:
      return node->get_output_count() == 1;
    case CDB_SGATE_LUT_ENUM:
      return node->get_output_count() == 1 && (node->m_lut_flags & 0x07) == 0 &&
             static_cast<const CDB_SGATE_LUT*>(node)->get_lut_mask().get_num_inputs() <= 6;
    case CDB_SGATE_MUX_ENUM:
      return node->get_output_count() == 1;
    case CDB_SGATE_BUFFER_ENUM:
      return map_is_wire_buffer(node);
    default:
      return false;
  }
}

bool map_annotate_netlist(CDB_SGATE_NETLIST* netlist, uint32_t flag, const MAP_ANNOTATE_OPTIONS& options,
                          MAP_ANNOTATE_STATS* stats_out) {
  CDB_ASSERT(netlist != nullptr);
  MAP_ANNOTATE_STATS stats;
  SUBJECT_GRAPH graph(netlist->get_node_count() * 2 + 16);
  SUBJECT_BUILDER builder(netlist, graph, std::clamp(options.m_max_cut_size, 2u, MAP_MAX_LUT_INPUTS));
  builder.build();
  stats.m_gates_before = static_cast<unsigned>(builder.m_order.size());

  const uint32_t first_new_id = netlist->next_id();
  // Writeback: a comb gate for every node without one, then the replaced gates hand their fanouts
  // to the literals that compute them and go away.
  for (uint32_t n = 1; n < graph.size(); ++n) {
    if (graph.m_kind[n] != SK_AND && graph.m_kind[n] != SK_XOR) continue;
    ++stats.m_subject_nodes;
    if (graph.m_reused[n]) continue;
    auto* gate = new CDB_SGATE_COMB(nullptr, graph.m_kind[n] == SK_AND ? CDB_COMB_AND : CDB_COMB_XOR);
    netlist->add_node(gate);
    for (uint32_t lit : {graph.m_fan0[n], graph.m_fan1[n]}) {
      CDB_SGATE_ITERM* t = gate->create_input_term();
      const uint32_t f = lit_node(lit);
      graph.m_oterm[f]->insert_fanout(t);
      t->set_inverted(lit_compl(lit) != (graph.m_phase[f] != 0));
    }
    graph.m_oterm[n] = gate->get_single_oterm();
    graph.m_phase[n] = 0;
    graph.m_reused[n] = gate;
    ++stats.m_gates_created;
  }
  std::vector<uint8_t> created_gate(netlist->next_id() + 1, 0);
  for (uint32_t n = 1; n < graph.size(); ++n)
    if (graph.m_reused[n]) created_gate[graph.m_reused[n]->get_id()] = 1;
  for (CDB_SGATE_NODE* g : builder.m_order) {
    if (created_gate[g->get_id()]) continue;  // kept as a node gate
    CDB_SGATE_OTERM* o = g->get_single_oterm();
    const uint32_t lit = builder.gate_lit(g) ^ (o->is_inverted() ? 1u : 0u);
    const uint32_t target = lit_node(lit);
    if (target == 0) {
      for (CDB_SGATE_ITERM* t : o->fanouts()) t->set_constant(lit_compl(lit) != t->is_inverted());
    } else {
      CDB_SGATE_OTERM* to = graph.m_oterm[target];
      to->adopt_fanouts(o, lit_compl(lit) != (graph.m_phase[target] != 0));
      CDB_SGATE_NODE* to_node = to->get_my_node();
      if (to_node && to_node->get_id() >= first_new_id &&
          !to_node->get_instance_name() && g->get_instance_name()) {
        to_node->swap_instance_name(g);
        if (!to->get_instance_name()) to->swap_instance_name(o);
      }
    }
    for (CDB_SGATE_OTERM* t : g->oterms())
      if (t) map_ftm_delete_transient_info(t);
    netlist->destroy_node(g);
    ++stats.m_gates_removed;
  }
  if (stats.m_subject_nodes == 0) {
    if (stats_out) *stats_out = stats;
    return false;
  }

  // Cone outputs: node gates read by anything that is not a node gate.
  std::vector<uint8_t> is_node_gate(netlist->next_id() + 1, 0);
  for (uint32_t n = 1; n < graph.size(); ++n)
    if (graph.m_reused[n]) is_node_gate[graph.m_reused[n]->get_id()] = 1;
  MAPPER_CORE core(graph, options);
  std::unordered_map<const CDB_SGATE_OTERM*, uint32_t> index_of;
  for (uint32_t n = 1; n < graph.size(); ++n) {
    index_of.emplace(graph.m_oterm[n], n);
    if (graph.m_kind[n] == SK_CI) {
      if (options.m_arrivals) {
        auto a = options.m_arrivals->find(graph.m_oterm[n]);
        if (a != options.m_arrivals->end()) core.set_arrival(n, a->second);
      }
      continue;
    }
    for (CDB_SGATE_ITERM* t : graph.m_oterm[n]->fanouts()) {
      CDB_SGATE_NODE* m = t->get_my_node();
      if (!m || m->get_netlist() != netlist || !is_node_gate[m->get_id()]) {
        core.set_co(n);
        break;
      }
    }
  }
  // Candidate cuts from earlier work: each must still cut its node off from the rest.
  auto add_seed = [&](uint32_t n, const std::vector<CDB_SGATE_OTERM*>& leaves) {
    if (leaves.empty() || leaves.size() > std::clamp(options.m_max_cut_size, 2u, MAP_MAX_LUT_INPUTS)) return;
    CUT c;
    for (CDB_SGATE_OTERM* o : leaves) {
      auto f = index_of.find(o);
      if (f == index_of.end() || f->second >= n) return;
      c.m_leaf[c.m_size++] = f->second;
    }
    std::sort(c.m_leaf, c.m_leaf + c.m_size);
    if (std::adjacent_find(c.m_leaf, c.m_leaf + c.m_size) != c.m_leaf + c.m_size) return;
    for (unsigned i = 0; i < c.m_size; ++i) c.m_sign |= leaf_sign(c.m_leaf[i]);
    // Validity: every path from n down reaches a leaf before a CI.
    std::vector<uint32_t> stack{n};
    std::vector<uint32_t> seen;
    while (!stack.empty()) {
      uint32_t x = stack.back();
      stack.pop_back();
      for (uint32_t f : {lit_node(graph.m_fan0[x]), lit_node(graph.m_fan1[x])}) {
        if (std::binary_search(c.m_leaf, c.m_leaf + c.m_size, f)) continue;
        if (graph.m_kind[f] != SK_AND && graph.m_kind[f] != SK_XOR) return;
        if (std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
        if (seen.size() > 256) return;
        seen.push_back(f);
        stack.push_back(f);
      }
    }
    core.add_seed(n, c);
  };
  for (uint32_t n = 1; n < graph.size(); ++n) {
    if (graph.m_kind[n] == SK_CI) continue;
    if (options.m_seed_cuts)
      if (const auto* e = options.m_seed_cuts->find(graph.m_oterm[n]))
        for (const auto& leaves : e->m_cuts) add_seed(n, leaves);
    if (options.m_seed_from_annotation)
      if (FTM_INFO* info = graph.m_oterm[n]->get_ftm_info())
        if (info->m_cut_size) add_seed(n, info->get_cut());
  }

  core.run();

  // Results into the terminals.
  if (options.m_export) options.m_export->m_entries.clear();
  for (uint32_t n = 1; n < graph.size(); ++n) {
    if (graph.m_kind[n] == SK_CI) continue;
    CDB_SGATE_OTERM* o = graph.m_oterm[n];
    map_ftm_allocate_transient_info(o);
    FTM_INFO* info = o->get_ftm_info();
    const CUT& c = core.best(n);
    info->m_cut_size = c.m_size;
    info->m_depth = c.m_delay;
    for (unsigned i = 0; i < c.m_size; ++i) info->m_cut[i] = graph.m_oterm[c.m_leaf[i]];
    if (core.in_cover(n)) {
      o->set_flags(o->get_flags() | flag);
      ++stats.m_roots;
    } else {
      o->set_flags(o->get_flags() & ~flag);
    }
    if (options.m_export) {
      MAP_KESTRIN_EXPORTED_CUTSETS::ENTRY e;
      e.m_root = o;
      e.m_cuts.push_back(info->get_cut());
      for (unsigned i = 0; i < core.cut_count(n); ++i) {
        const CUT& k = core.cut(n, i);
        if (same_cut(k, c)) continue;
        std::vector<CDB_SGATE_OTERM*> leaves;
        for (unsigned j = 0; j < k.m_size; ++j) leaves.push_back(graph.m_oterm[k.m_leaf[j]]);
        e.m_cuts.push_back(std::move(leaves));
      }
      options.m_export->m_entries.push_back(std::move(e));
    }
  }
  stats.m_depth = static_cast<unsigned>(core.depth());
  stats.m_area = core.area();
  if (stats_out) *stats_out = stats;
  return true;
}
