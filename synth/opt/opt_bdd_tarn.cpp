// Cone resynthesis for four-input LUT devices: from the outputs towards the inputs, the largest
// cone of at most 7 (then 6, 5, 4) signals behind each LUT is cut out and its BDD built; a function
// of four or fewer real inputs becomes one 4-LUT, one of 5 to 7 inputs a bridge of two 4-LUTs in
// which LUT X feeds input 1 of LUT Y. The two masks of a bridge are solved exactly: their 32 bits
// are BDD variables, and the condition that Y(X) equals the cone function for every input is
// quantified over the inputs; any satisfying assignment is a pair of masks.
// Reads opt_tarn_bdd_debug.
#include <chrono>
#include <cstdio>
#include <vector>

#include "bdd_cells.h"
#include "bdd_sgate.h"
#include "bdd_wbdd.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_bdd.h"
#include "opt_msgs.h"
#include "sutil_arith.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_stats.h"

// The do/while wrapper makes the check one statement, so it can stand as the unbraced else branch
// in bridge() without swallowing a following line.
#define TARN_ASSERT(cond, text) \
  do {                          \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "opt_bdd", __LINE__); \
  } while (0)

namespace {

constexpr unsigned k_port_dataa = 12;

// The two LUTs of a bridge: X over four signals, Y over three signals and X on its input 1.
struct BRIDGE_SPLIT {
  // x[k] is the support index of the signal on X's input k, so its value becomes bit k of the
  // index into X's mask.
  unsigned x[4];
  unsigned y[3];  // Y's inputs 0, 2 and 3
};

// Input i of the new LUT is bit i of the mask index, so the order of in[] must be the order the
// mask was solved for. The entries of in[] must be non-null; they may have other readers already.
CDB_SGATE_LUT* make_bridge_lut(uint64_t mask, CDB_SGATE_OTERM* const in[4], CDB_SGATE_NETLIST* netlist,
                               CDB_SGATE_NODE* naming) {
  auto* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(4, mask));
  netlist->add_node(lut, true);
  for (unsigned i = 0; i < 4; ++i) {
    auto* t = new CDB_SGATE_ITERM(lut);
    lut->set_input_term(t, i);
    t->set_port_type(k_port_dataa + i);
  }
  for (unsigned i = 0; i < 4; ++i) {
    CDB_SGATE_ITERM* t = lut->get_input_term(i);
    in[i]->insert_fanout(t);
    // The masks are solved over the plain signal values. An inverted input would make the LUT read
    // a different mask bit.
    t->set_inverted(false);
  }
  sutil_create_synthesized_name(lut, naming, "six");
  return lut;
}

// The splits of n signals in enumeration order.
std::vector<BRIDGE_SPLIT> bridge_splits(unsigned n) {
  std::vector<BRIDGE_SPLIT> out;
  // Writes the indices below n that are not in `used`, in ascending order; `into` must have room
  // for n minus the number of used ones.
  auto rest = [n](std::initializer_list<unsigned> used, unsigned* into) {
    unsigned k = 0;
    for (unsigned v = 0; v < n; ++v) {
      bool taken = false;
      for (unsigned u : used) taken = taken || u == v;
      if (!taken) into[k++] = v;
    }
  };
  if (n == 5) {
    // a and b go to both LUTs and p to Y alone. The first split is a=0, b=1, p=2, which gives X
    // the signals 0, 1, 3, 4 and Y the signals 0, 1, 2.
    for (unsigned a = 0; a <= 3; ++a)
      for (unsigned b = a + 1; b <= 4; ++b)
        for (unsigned p = 0; p <= 4; ++p) {
          if (p == a || p == b) continue;
          BRIDGE_SPLIT s{};
          unsigned de[2];
          rest({a, b, p}, de);
          s.x[0] = a, s.x[1] = b, s.x[2] = de[0], s.x[3] = de[1];
          s.y[0] = a, s.y[1] = b, s.y[2] = p;
          out.push_back(s);
        }
  } else if (n == 6) {
    for (unsigned a = 0; a <= 5; ++a)
      for (unsigned p = 0; p <= 5; ++p) {
        if (p == a) continue;
        for (unsigned q = p + 1; q <= 5; ++q) {
          if (q == a) continue;
          BRIDGE_SPLIT s{};
          unsigned def[3];
          rest({a, p, q}, def);
          s.x[0] = a, s.x[1] = def[0], s.x[2] = def[1], s.x[3] = def[2];
          s.y[0] = a, s.y[1] = p, s.y[2] = q;
          out.push_back(s);
        }
      }
  } else if (n == 7) {
    for (unsigned p = 0; p <= 6; ++p)
      for (unsigned q = p + 1; q <= 6; ++q)
        for (unsigned r = q + 1; r <= 6; ++r) {
          BRIDGE_SPLIT s{};
          rest({p, q, r}, s.x);
          s.y[0] = p, s.y[1] = q, s.y[2] = r;
          out.push_back(s);
        }
  }
  return out;
}

// Takes the first split for which masks exist and returns Y's output, or null when no split works,
// in which case the netlist is untouched. Moving the readers of `output` is left to the caller.
// Variable i of fn must stand for support term i.
CDB_SGATE_OTERM* bridge(unsigned n, CDB_SGATE_OTERM* output, OPT_BDD_CONE* cone, const BDD_WBDD& fn,
                        BDD_WBDD_MGR* mgr, CDB_SGATE_NETLIST* netlist) {
  const std::vector<CDB_SGATE_OTERM*>& support = cone->m_support_terms;
  TARN_ASSERT(support.size() == n, "support->size() == num_input_sigs");
  // Variables 0 to n-1 are the cone inputs, n to n+15 the bits of Y's mask and n+16 to n+31 those
  // of X's. With n = 5 these are 5 to 20 and 21 to 36, so 37 variables are needed.
  if (mgr->support_size() < static_cast<int>(n + 32)) mgr->raise_num_vars(n + 32);
  std::vector<BDD_WBDD> cubes(size_t(1) << n);
  BDD_WBDD all = mgr->true_bdd();
  for (unsigned i = 0; i < n; ++i) all &= mgr->ithvar(static_cast<int>(i));
  // cubes[m] is true for exactly the input combination m, bit i of m being input i. The cubes do
  // not depend on the split, so they are built once.
  for (unsigned m = 0; m < cubes.size(); ++m) {
    BDD_WBDD c = mgr->true_bdd();
    for (unsigned i = 0; i < n; ++i) c &= ((m >> i) & 1) ? mgr->ithvar(static_cast<int>(i)) : !mgr->ithvar(static_cast<int>(i));
    cubes[m] = c;
  }
  BDD_WBDD sol = mgr->false_bdd();
  BRIDGE_SPLIT taken{};
  for (const BRIDGE_SPLIT& s : bridge_splits(n)) {
    BDD_WBDD p = mgr->false_bdd();
    for (unsigned m = 0; m < cubes.size(); ++m) {
      unsigned ix = 0, iy = 0;
      for (unsigned k = 0; k < 4; ++k) ix |= ((m >> s.x[k]) & 1) << k;
      // Bit 1 of iy stays 0 because that pin carries X's output: entry iy is read when X gives 0
      // and iy|2 when it gives 1. Y signals 1, 0, 1 give iy = 9, so the pair is entries 9 and 11.
      iy |= ((m >> s.y[0]) & 1) << 0;
      iy |= ((m >> s.y[1]) & 1) << 2;
      iy |= ((m >> s.y[2]) & 1) << 3;
      const BDD_WBDD xv = mgr->ithvar(static_cast<int>(n + 16 + ix));
      const BDD_WBDD y0v = mgr->ithvar(static_cast<int>(n + iy));
      const BDD_WBDD y1v = mgr->ithvar(static_cast<int>(n + (iy | 2)));
      // For input m the bridge yields Y's entry iy or iy|2, depending on X's entry ix. The cubes
      // are disjoint, so OR-ing the terms leaves one term in force per input.
      p |= cubes[m] & (((!xv) & y0v) | (xv & y1v));
    }
    const BDD_WBDD e = !(p ^ fn);
    // With the inputs quantified away, q depends on the mask bits alone and is true for the mask
    // pairs that match fn on every input.
    const BDD_WBDD q = e.ForAll(all);
    sol = q.satisfy();
    if (sol != mgr->false_bdd()) {
      taken = s;
      break;
    }
  }
  if (sol == mgr->false_bdd()) return nullptr;
  uint64_t ymask = 0, xmask = 0;
  BDD_WBDD work = sol;
  // The solution is a single path: at each node one child is false and the other leads on. A low
  // step means bit 0, a high step bit 1. Mask bits that do not appear on the path are free and
  // stay 0.
  while (!work.is_constant()) {
    const int var = work.variable();
    int v = 0;
    BDD_WBDD next;
    if (!work.low_child().is_constant()) {
      if (!work.high_child().is_constant()) MSG_INTERNAL_ERROR::report("Neither child is constant?", "OPT", "opt_bdd", __LINE__);
      TARN_ASSERT(work.high_child() == mgr->false_bdd(), "work.high_child() == bm->false_bdd()");
      next = work.low_child();
    } else if (work.low_child() == mgr->false_bdd()) {
      v = 1;
      next = work.high_child();
    } else {
      TARN_ASSERT(work.high_child() == mgr->false_bdd(), "work.high_child() == bm->false_bdd()");
      next = work.high_child();
    }
    TARN_ASSERT(var >= static_cast<int>(n) && var < static_cast<int>(n + 32),
                "n >=num_input_sigs && n < (num_input_sigs+num_lut_x_rom+num_lut_y_rom)");
    if (v == 1) {
      // With n = 5, variable 23 lies past Y's sixteen bits and sets bit 23-5-16 = 2 of X's mask.
      if (var < static_cast<int>(n + 16)) ymask |= uint64_t(1) << (var - n);
      else xmask |= uint64_t(1) << (var - n - 16);
    }
    work = next;
  }
  CDB_SGATE_NODE* naming = output->get_my_node();
  CDB_SGATE_OTERM* xin[4] = {support[taken.x[0]], support[taken.x[1]], support[taken.x[2]], support[taken.x[3]]};
  CDB_SGATE_LUT* x = make_bridge_lut(xmask, xin, netlist, naming);
  CDB_SGATE_OTERM* xout = x->get_output_term(0);
  // X's output sits at position 1, which matches the iy|2 entries of the equation.
  CDB_SGATE_OTERM* yin[4] = {support[taken.y[0]], xout, support[taken.y[1]], support[taken.y[2]]};
  CDB_SGATE_LUT* y = make_bridge_lut(ymask, yin, netlist, naming);
  CDB_SGATE_OTERM* yout = y->get_output_term(0);
  std::vector<BDD_WBDD> heads;
  // The new LUTs are turned back into a BDD and compared with fn. If that build fails, the bridge
  // is kept and just a warning is logged.
  if (!bdd_make_bdds_from_sgate_subnet(mgr, support, {xout, yout}, {yout}, &heads, 20000, false))
    opt_debug("WARNING : Verification BDD exploded.  No confirm");
  else
    TARN_ASSERT(heads[0] == fn, "heads[0] == *fn_bdd");
  return yout;
}

}  // namespace

// The digit after 44 is the number of signals that X and Y share: two for 5 inputs, one for 6,
// none for 7.
CDB_SGATE_OTERM* opt_bdd_bridge_44_2(CDB_SGATE_OTERM* output, OPT_BDD_CONE* cone, const BDD_WBDD& fn,
                                     BDD_WBDD_MGR* mgr, CDB_SGATE_NETLIST* netlist) {
  return bridge(5, output, cone, fn, mgr, netlist);
}

CDB_SGATE_OTERM* opt_bdd_bridge_44_1(CDB_SGATE_OTERM* output, OPT_BDD_CONE* cone, const BDD_WBDD& fn,
                                     BDD_WBDD_MGR* mgr, CDB_SGATE_NETLIST* netlist) {
  return bridge(6, output, cone, fn, mgr, netlist);
}

CDB_SGATE_OTERM* opt_bdd_bridge_44_0(CDB_SGATE_OTERM* output, OPT_BDD_CONE* cone, const BDD_WBDD& fn,
                                     BDD_WBDD_MGR* mgr, CDB_SGATE_NETLIST* netlist) {
  return bridge(7, output, cone, fn, mgr, netlist);
}

// Returns true when the cone's output was replaced. Cones with several outputs are refused, and so
// are those with one member, which a new LUT could not make smaller.
bool opt_bdd_remap_small_tarn_cone(const std::vector<OPT_CONE_DESCRIPTION>& descriptions, CDB_SGATE_NETLIST* netlist,
                                   FILE* log, OPT_BDD_CONE* cone) {
  if (!opt_bdd_fill_cone(descriptions, cone)) return false;
  if (cone->m_output_terms.size() != 1 || cone->m_member_terms.size() == 1) return false;
  CDB_SGATE_OTERM* output = cone->m_output_terms[0];
  bool result = false;
  {
    // The BDDs are declared after the manager and are therefore destroyed before it. bridge()
    // raises the number of variables when it needs the mask bits.
    BDD_WBDD_MGR mgr(static_cast<unsigned>(cone->m_support_terms.size()), 1000, 1000, false, false);
    std::vector<BDD_WBDD> table;
    if (!bdd_make_bdds_from_sgate_subnet(&mgr, cone->m_support_terms, cone->m_member_terms, cone->m_output_terms,
                                         &table, 5000, false)) {
      if (log) std::fprintf(log, "BDD was aborted for size at %d nodes\n", mgr.size());
      return false;
    }
    const BDD_WBDD fn = table[0];
    const int s = fn.support_size();
    const size_t m = cone->m_member_terms.size();
    // A replacement must save a LUT: one LUT for at least two members, or a bridge of two for at
    // least three. A cone with m = 2 and s = 5 is dropped here.
    if (!((m >= 2 && s <= 4) || m >= 3)) return false;
    if (log) {
      std::fprintf(log, "Cone headed by %s.%d - %ld members %ld support\n", output->get_my_node()->get_debug_name().c_str(),
                   output->get_port_index(), static_cast<long>(m), static_cast<long>(cone->m_support_terms.size()));
      std::fprintf(log, "    %d real dependent inputs\n", s);
    }
    if (s <= 4) {
      CDB_SGATE_OTERM* fresh = bdd_make_tarnwick_4lut(fn, cone->m_support_terms, netlist, output->get_my_node(), log);
      TARN_ASSERT(fresh != nullptr, "new_oterm != 0");
      fresh->adopt_fanouts(output, false);
      if (log) std::fprintf(log, "  Replaced as 4 LUT\n");
      // The cut must have no input that the function ignores, since bridge() insists that the
      // support size equals its n.
      result = true;
    } else if (s <= 7 && cone->m_support_terms.size() == static_cast<size_t>(s) && m >= 3) {
      static const char* const k_shape[3] = {"44-2", "44-1", "44-0"};
      const char* shape = k_shape[s - 5];
      if (log) std::fprintf(log, "    Trying %s bridge\n", shape);
      CDB_SGATE_OTERM* fresh = s == 5   ? opt_bdd_bridge_44_2(output, cone, fn, &mgr, netlist)
                               : s == 6 ? opt_bdd_bridge_44_1(output, cone, fn, &mgr, netlist)
                                        : opt_bdd_bridge_44_0(output, cone, fn, &mgr, netlist);
      if (fresh) {
        fresh->adopt_fanouts(output, false);
        if (log) std::fprintf(log, "    Replacing with %s bridge\n", shape);
        result = true;
      } else if (log) {
        std::fprintf(log, "    No %s bridge solution\n", shape);
      }
    }
  }
  // Once its readers have moved to the new LUT, the old output is unread and its gates can be
  // detached.
  if (output->get_fanout_count() == 0) sutil_isolate_orphaned_gates(output, netlist, false);
  return result;
}

void opt_bdd_small_tarn_cones(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, bool log) {
  const auto cone_output = [](CDB_SGATE_NODE* head) -> CDB_SGATE_OTERM* {
    // A LUT with one of the three lowest flag bits set does not head a cone.
    if (!sutil_is_a_lut(head) || (head->m_lut_flags & 7)) return nullptr;
    return head->get_output_term(0);
  };
  const auto remap = [&](const std::vector<OPT_CONE_DESCRIPTION>& descriptions, FILE* f, OPT_BDD_CONE* cone) {
    return opt_bdd_remap_small_tarn_cone(descriptions, netlist, f, cone);
  };
  const int redone = opt_bdd_walk_small_cones(netlist, facade, OPT_BDD_CONE_WALK{"tarn_bdd_dump.txt", 4, 4, 4, true}, log,
                                              cone_output, remap);
  opt_debug("Done - Redid %d small Tarnwick cones", redone);
}

void opt_tarnwick_bdd_entry(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, OPTION_ENUM_VALUE option_value) {
  (void)option_value;
  const bool debug = cfg_is_on("opt_tarn_bdd_debug", false);
  const auto start = std::chrono::steady_clock::now();
  opt_debug("Entering Son of MUX LUT Tarnwick...");
  sutil_dump_time();
  // The masks here are built for four inputs, so a different global LUT size is an internal error.
  if (CDB_LUTMASK::max_num_inputs != 4)
    MSG_INTERNAL_ERROR::report("CDB_LUTMASK_MAX_INPUTS == 4", "OPT", "opt_bdd", __LINE__);
  netlist->sweep();
  opt_bdd_small_tarn_cones(netlist, facade, debug);
  opt_bdd_record_luts_in_ftm_info(netlist);
  netlist->sweep();
  sutil_dump_time();
  opt_debug("Spent %d seconds in Son of MUX LUT Tarnwick",
            static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()));
  opt_debug("Netlist statistics after tarn BDD");
  SUTIL_STATS().report_on_netlist(netlist, -1, "POST_BDD", false);
  opt_debug("Leaving Son of MUX LUT Tarnwick.");
}
