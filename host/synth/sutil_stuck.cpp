#include "sutil_stuck.h"

#include <algorithm>
#include <unordered_map>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bdd_sgate.h"
#include "cdb_sgate_sys.h"
#include "gen_debug.h"
#include "rtl_host_calls.h"
#include "sutil_01tbl.h"

namespace {

constexpr unsigned STUCK_MAX_CONE_NODES = 256;

// Nodes whose outputs are functions of their inputs that the cone evaluator knows.
bool stuck_expandable(const CDB_SGATE_NODE* n) {
  switch (n->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_LUT_ENUM:
    case CDB_SGATE_MUX_ENUM:
    case CDB_SGATE_BUFFER_ENUM:
    case CDB_SGATE_CSUM_ENUM:
      return true;
    case CDB_SGATE_OPERATOR_ENUM:
      return cdb_oper_kind_has_function(
          const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator()->get_oper_type());
    default:
      return false;
  }
}

// The value a register input reads when it is not driven: tied inputs their constant, unconnected
// ones their inactive level.
enum class READ { CONST0, CONST1, DRIVEN };
READ read_kind(const CDB_SGATE_ITERM* t, bool inactive_one) {
  if (!t || !t->is_connected()) return inactive_one ? READ::CONST1 : READ::CONST0;
  if (!t->get_source()) return t->is_vcc() ? READ::CONST1 : READ::CONST0;
  return READ::DRIVEN;
}

struct CANDIDATE {
  CDB_SGATE_NODE* m_reg;
  std::vector<CDB_SGATE_OTERM*> m_leaves;
  SUTIL_01TBL m_next;  // next state over the leaves
  bool m_ok = false;   // the cone could be evaluated
};

// A set of a few hundred pointers at most, emptied by forgetting only what went in: the cone walk
// below runs once per register candidate and must not cost a walk of a big table or an
// allocation per member.
class SMALL_POINTER_SET {
 public:
  void clear() {
    for (size_t i : m_used) m_slots[i] = nullptr;
    m_used.clear();
  }
  bool contains(const void* p) const { return m_slots[slot_of(p)] == p; }
  // False when p was there already.
  bool insert(const void* p) {
    const size_t i = slot_of(p);
    if (m_slots[i] == p) return false;
    m_slots[i] = p;
    m_used.push_back(i);
    return true;
  }

 private:
  static constexpr size_t k_slots = 2048;  // more than four times the members the walk allows
  size_t slot_of(const void* p) const {
    const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 3) * 0x9e3779b97f4a7c15ull;
    size_t i = static_cast<size_t>(h >> 40) & (k_slots - 1);
    while (m_slots[i] && m_slots[i] != p) i = (i + 1) & (k_slots - 1);
    return i;
  }
  std::vector<const void*> m_slots = std::vector<const void*>(k_slots, nullptr);
  std::vector<size_t> m_used;
};

// Collects the leaves of the cones behind the given inputs, expanding `depth` gates deep; fails
// when more than 16 leaves (or too many gates) are met. The walk goes a step at a time so that
// several walks, one per register, can wait for memory at once: the registers' cones are far
// apart in a large netlist, and each step of one walk reads what the step before found (a source,
// its node, the node's input terminals). Each step fetches what the walk's next step reads, and
// the other walks take their steps meanwhile. A walk's own steps come in the same order as in one
// walk alone, so its outcome does not depend on the others.
class CONE_WALK {
 public:
  void start(std::initializer_list<const CDB_SGATE_ITERM*> inputs, int depth, std::vector<CDB_SGATE_OTERM*>* leaves) {
    m_seen.clear();
    m_leaf_set.clear();
    m_leaves = leaves;
    for (const CDB_SGATE_OTERM* o : *leaves) m_leaf_set.insert(o);
    m_work.clear();
    for (const CDB_SGATE_ITERM* t : inputs)
      if (t && t->get_source()) push({t->get_source(), depth});
    m_visited = 0;
    m_phase = PHASE::TAKE;
    m_ok = false;
  }
  // One step; false when the walk has ended (ok() then tells how).
  bool step() {
    switch (m_phase) {
      case PHASE::TAKE:
        for (;;) {
          if (m_work.empty()) {
            m_ok = true;
            return false;
          }
          m_item = m_work.back();
          m_work.pop_back();
          if (m_leaf_set.contains(m_item.o)) continue;
          m_node = m_item.o->get_my_node();
          __builtin_prefetch(m_node);
          m_phase = PHASE::LOOK;
          return true;
        }
      case PHASE::LOOK:
        if (m_item.depth <= 0 || !stuck_expandable(m_node)) {
          m_leaf_set.insert(m_item.o);
          m_leaves->push_back(m_item.o);
          if (m_leaves->size() > SUTIL_01TBL::MAX_VARS) return false;
          m_phase = PHASE::TAKE;
          return true;
        }
        if (!m_seen.insert(m_node)) {
          m_phase = PHASE::TAKE;
          return true;
        }
        if (++m_visited > STUCK_MAX_CONE_NODES) return false;
        for (const CDB_SGATE_ITERM* t : m_node->iterms()) __builtin_prefetch(t);
        m_phase = PHASE::EXPAND;
        return true;
      case PHASE::EXPAND:
        for (CDB_SGATE_ITERM* t : m_node->iterms())
          if (t && t->get_source()) push({t->get_source(), m_item.depth - 1});
        m_phase = PHASE::TAKE;
        return true;
    }
    return false;
  }
  bool ok() const { return m_ok; }

 private:
  struct ITEM {
    CDB_SGATE_OTERM* o;
    int depth;
  };
  enum class PHASE { TAKE, LOOK, EXPAND };
  void push(const ITEM& item) {
    __builtin_prefetch(item.o);
    m_work.push_back(item);
  }
  SMALL_POINTER_SET m_seen, m_leaf_set;
  std::vector<ITEM> m_work;
  std::vector<CDB_SGATE_OTERM*>* m_leaves = nullptr;
  ITEM m_item{nullptr, 0};
  CDB_SGATE_NODE* m_node = nullptr;
  unsigned m_visited = 0;
  PHASE m_phase = PHASE::TAKE;
  bool m_ok = false;
};

// How many registers' cone walks run side by side.
constexpr size_t STUCK_WALKS = 8;

// The table an input reads over the leaves.
SUTIL_01TBL input_table(const CDB_SGATE_ITERM* t, bool inactive_one, const std::vector<CDB_SGATE_OTERM*>& leaves) {
  const unsigned n = static_cast<unsigned>(leaves.size());
  READ r = read_kind(t, inactive_one);
  if (r != READ::DRIVEN) return SUTIL_01TBL(n, r == READ::CONST1);
  SUTIL_01TBL tbl = sutil_cone_01tbl(t->get_source(), leaves);
  if (t->is_inverted()) tbl.inv();
  return tbl;
}

// Whether the register's asynchronous controls keep its output at v.
bool async_keeps(const CDB_SGATE_NODE* reg, bool v) {
  const CDB_SGATE_ITERM* aclr = reg->get_input_term(CDB_DFF_ACLR);
  const CDB_SGATE_ITERM* preset = reg->get_input_term(CDB_DFF_PRESET);
  const CDB_SGATE_ITERM* aload = reg->get_input_term(CDB_DFF_ALOAD);
  const CDB_SGATE_ITERM* adata = reg->get_input_term(CDB_DFF_ADATA);
  // The output is aclr ? 0 : preset ? 1 : aload ? load data : state.
  if (v) {
    if (read_kind(aclr, false) != READ::CONST0) return false;
  } else {
    if (read_kind(aclr, false) == READ::CONST1) return true;  // held low for good
    if (read_kind(preset, false) != READ::CONST0) return false;
  }
  READ al = read_kind(aload, false);
  if (al == READ::CONST0) return true;
  return read_kind(adata, false) == (v ? READ::CONST1 : READ::CONST0);
}

bool powers_up_at(const CDB_SGATE_NODE* reg, bool v) {
  const CDB_SGATE_DFF* d = const_cast<CDB_SGATE_NODE*>(reg)->cast_to_dff();
  bool high = d->powers_up_high() && !d->power_up_dont_care();
  return high == v;
}

// The next state of a candidate over the leaves of its cone (collected).
void evaluate(CANDIDATE& c) {
  const CDB_SGATE_NODE* r = c.m_reg;
  const CDB_SGATE_ITERM* ena = r->get_input_term(CDB_DFF_ENA);
  const CDB_SGATE_ITERM* sclr = r->get_input_term(CDB_DFF_SCLR);
  const CDB_SGATE_ITERM* sload = r->get_input_term(CDB_DFF_SLOAD);
  const CDB_SGATE_ITERM* ldata = r->get_input_term(CDB_DFF_ADATA);
  const CDB_SGATE_ITERM* d = r->get_input_term(CDB_DFF_D);
  const std::vector<CDB_SGATE_OTERM*>& L = c.m_leaves;
  const unsigned nv = static_cast<unsigned>(L.size());
  SUTIL_01TBL q(nv);
  q.variable(0);
  if (r->get_single_oterm()->is_inverted()) q.inv();  // the state behind the output inversion
  SUTIL_01TBL te = input_table(ena, true, L), tc = input_table(sclr, false, L);
  SUTIL_01TBL ts = input_table(sload, false, L), tl = input_table(ldata, false, L);
  SUTIL_01TBL td = input_table(d, false, L);
  // next = !ena ? state : sclr ? 0 : sload ? load data : d
  SUTIL_01TBL loaded = (ts & tl) | (~ts & td);
  loaded &= ~tc;
  c.m_next = (te & loaded) | (~te & q);
  c.m_ok = true;
}

// The cone walks of the thread, kept between calls (their sets are a few pages each). Reached
// through a call of its own: the address of a thread's storage costs a library call each time it
// is worked out, and the compiler otherwise works it out again at every use in the walk's loop.
[[gnu::noinline]] std::vector<CONE_WALK>& kept_walks() {
  thread_local std::vector<CONE_WALK> walks(STUCK_WALKS);
  return walks;
}

// Finds the registers stuck at v and ties their fanouts; returns how many had fanout.
int find_stuck(CDB_SGATE_NETLIST* netlist, bool v, int depth) {
  // The netlist counts its nodes by type: without registers there is nothing to look for, and the
  // walk ends at the last one (the sorts by topological order put registers at the front).
  const size_t registers = netlist->get_node_count_of_type(CDB_SGATE_DFF_ENUM);
  if (registers == 0) return 0;
  std::vector<CANDIDATE> cands;
  size_t registers_seen = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list() && registers_seen < registers; ++it) {
    CDB_SGATE_NODE* n = *it;
    if (n->get_sgate_type() != CDB_SGATE_DFF_ENUM) continue;
    ++registers_seen;
    if (!n->get_single_oterm()) continue;
    if (!powers_up_at(n, v) || !async_keeps(n, v)) continue;
    if (!cdb_is_connected(n->get_input_term(CDB_DFF_D))) continue;
    cands.push_back(CANDIDATE{n, {}, SUTIL_01TBL(), false});
  }
  if (cands.empty()) return 0;
  std::unordered_map<const CDB_SGATE_OTERM*, size_t> index;  // register output -> candidate
  for (size_t i = 0; i < cands.size(); ++i) index[cands[i].m_reg->get_single_oterm()] = i;

  // The cones are collected a few registers at a time, their walks side by side, then evaluated
  // in order; neither changes the netlist.
  std::vector<CONE_WALK>& walks = kept_walks();
  for (size_t first = 0; first < cands.size(); first += STUCK_WALKS) {
    const size_t count = std::min(STUCK_WALKS, cands.size() - first);
    bool running[STUCK_WALKS] = {};
    for (size_t k = 0; k < count; ++k) {
      CANDIDATE& c = cands[first + k];
      CDB_SGATE_NODE* r = c.m_reg;
      c.m_leaves.push_back(r->get_single_oterm());
      walks[k].start({r->get_input_term(CDB_DFF_ENA), r->get_input_term(CDB_DFF_SCLR),
                      r->get_input_term(CDB_DFF_SLOAD), r->get_input_term(CDB_DFF_ADATA),
                      r->get_input_term(CDB_DFF_D)},
                     depth, &c.m_leaves);
      running[k] = true;
    }
    for (bool any = true; any;) {
      any = false;
      for (size_t k = 0; k < count; ++k)
        if (running[k]) any = (running[k] = walks[k].step()) || any;
    }
    for (size_t k = 0; k < count; ++k)
      if (walks[k].ok()) evaluate(cands[first + k]);
  }

  // The largest set of candidates that keep each other at v: drop any whose next state can leave
  // v while every member holds v, until none is dropped.
  std::vector<char> member(cands.size());
  for (size_t i = 0; i < cands.size(); ++i) member[i] = cands[i].m_ok;
  bool dropped = true;
  while (dropped) {
    dropped = false;
    for (size_t i = 0; i < cands.size(); ++i) {
      if (!member[i]) continue;
      const CANDIDATE& c = cands[i];
      SUTIL_01TBL t = c.m_next;
      for (unsigned k = 0; k < c.m_leaves.size(); ++k) {
        auto f = index.find(c.m_leaves[k]);
        if (f == index.end() || !member[f->second]) continue;
        // A member's output shows v through its own inversion.
        bool seen = v != c.m_leaves[k]->is_inverted();
        t = t.cofactor(k, seen);
      }
      if (v ? !t.is_vcc() : !t.is_gnd()) {
        member[i] = 0;
        dropped = true;
      }
    }
  }
  int found = 0;
  for (size_t i = 0; i < cands.size(); ++i) {
    if (!member[i]) continue;
    CDB_SGATE_OTERM* o = cands[i].m_reg->get_single_oterm();
    if (!o->has_fanout()) continue;
    o->set_all_fanouts_constant(v != o->is_inverted());
    ++found;
  }
  return found;
}

}  // namespace

int sutil_find_stuck_low_qfbk(CDB_SGATE_NETLIST* netlist, int effort) {
  rtl_host_record_call("sutil_find_stuck_low_qfbk");
  return find_stuck(netlist, false, effort);
}

int sutil_find_stuck_hi_qfbk(CDB_SGATE_NETLIST* netlist, int effort) {
  rtl_host_record_call("sutil_find_stuck_hi_qfbk");
  return find_stuck(netlist, true, effort);
}

void sutil_find_stuck_hi_or_latch(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("sutil_find_stuck_hi_or_latch");
  int found = find_stuck(netlist, true, 16);
  // A latch that is never transparent and never preset keeps its power-up low level (a clear
  // only drives it low again).
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (n->get_sgate_type() != CDB_SGATE_LATCH_ENUM) continue;
    CDB_SGATE_OTERM* o = n->get_single_oterm();
    if (!o || !o->has_fanout()) continue;
    if (read_kind(n->get_input_term(1), false) != READ::CONST0) continue;
    if (read_kind(n->get_input_term(3), false) != READ::CONST0) continue;
    o->set_all_fanouts_constant(o->is_inverted());
    ++found;
  }
  if (found > 0) {
    msg_local_debug("SUTIL", 2, "Found %d stuck registers and latches", found);
    netlist->prepare_for_use();
    netlist->sweep();
  }
}

void opt_look_for_bad_enas(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("opt_look_for_bad_enas");
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (n->get_sgate_type() != CDB_SGATE_DFF_ENUM) continue;
    CDB_SGATE_ITERM* ena = n->get_input_term(CDB_DFF_ENA);
    if (ena && ena->is_vcc()) {
      ena->disconnect_from_source();
      ena->set_inverted(false);
    }
  }
}

void sutil_find_dff_rings(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("sutil_find_dff_rings");
  // With no gate expanded, a register's next state can only be held by other registers read
  // directly: rings of registers (and registers reading themselves) that power up alike.
  int low = find_stuck(netlist, false, 0);
  int high = find_stuck(netlist, true, 0);
  if (low + high > 0) {
    msg_local_debug("SUTIL", 2, "Found %d DFFs in DFF rings", low + high);
    netlist->prepare_for_use();
    netlist->sweep();
  }
}
