// Cells from cone BDDs (see bdd_cells.h).
#include "bdd_cells.h"

#include <algorithm>

#include "cdb_wysiwyg_cells.h"
#include "msg_internal_error.h"
#include "sutil_netlist.h"

namespace {

// Input i is tagged with code k_port_dataa + i, so six LUT inputs take 12 to 17 and the g input of
// the seven-input cell takes 18; the sum relies on the codes being consecutive.
constexpr unsigned k_port_dataa = 12;
constexpr unsigned k_port_combout = 9;

// Works from the function's own dependent variables, not from the support list, so unused support
// signals get no input. The mask is filled by evaluating fn once per row, and what is the error
// text for too many inputs.
CDB_SGATE_OTERM* make_lut(const BDD_WBDD& fn, const std::vector<CDB_SGATE_OTERM*>& support,
                          CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* naming_node, unsigned max_inputs,
                          const char* what, FILE* log) {
  std::vector<int> vars;
  fn.build_support(vars);
  // The sorted order decides which variable becomes which LUT input. Both the mask rows and the
  // input terminals below index this vector, so they must use the same order.
  std::sort(vars.begin(), vars.end());
  // Checked before the mask loop: with at most six variables there are at most 64 rows, which is
  // what a uint64_t mask holds.
  if (vars.size() > max_inputs) MSG_INTERNAL_ERROR::report(what, "BDD", __FILE__, __LINE__);
  for (int v : vars)
    if (v < 0 || static_cast<size_t>(v) >= support.size() || !support[v])
      MSG_INTERNAL_ERROR::report("BDD variable without a support signal", "BDD", __FILE__, __LINE__);
  const unsigned n = static_cast<unsigned>(vars.size());
  uint64_t mask = 0;
  // A row numbers the LUT inputs, a minterm the BDD variables. With vars {1, 3}, row 2 raises
  // input 1 only, giving minterm 8, and a true fn there sets mask bit 2. A constant fn has no
  // variables and fills just row 0.
  for (uint64_t row = 0; row < (uint64_t(1) << n); ++row) {
    uint64_t minterm = 0;
    for (unsigned i = 0; i < n; ++i)
      if ((row >> i) & 1) minterm |= uint64_t(1) << vars[i];
    if (bdd_eval_minterm(fn, minterm)) mask |= uint64_t(1) << row;
  }
  auto* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(n, mask));
  sutil_create_synthesized_name(lut, naming_node, "lut");
  netlist->add_node(lut, true);
  for (unsigned i = 0; i < n; ++i) {
    auto* t = new CDB_SGATE_ITERM(lut);
    lut->set_input_term(t, i);
    t->set_port_type(k_port_dataa + i);
    // The signal is looked up through vars[i], since input i stands for that variable and not for
    // support entry i.
    support[vars[i]]->insert_fanout(t);
    t->set_inverted(false);
  }
  CDB_SGATE_OTERM* out = lut->get_output_term(0);
  if (log) std::fprintf(log, "    built %u input LUT\n", n);
  return out;
}

// A LUT over the given inputs, in order (input i reads inputs[i], not inverted).
CDB_SGATE_OTERM* lut_over(uint64_t mask, const std::vector<CDB_SGATE_OTERM*>& inputs, CDB_SGATE_NETLIST* netlist,
                          CDB_SGATE_NODE* naming_node, const char* suffix) {
  // The mask is one 64-bit word, so the caller may pass at most six inputs; the MUXes here need 3
  // or 6.
  const unsigned n = static_cast<unsigned>(inputs.size());
  auto* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(n, mask));
  sutil_create_synthesized_name(lut, naming_node, suffix);
  netlist->add_node(lut, true);
  for (unsigned i = 0; i < n; ++i) {
    auto* t = new CDB_SGATE_ITERM(lut);
    lut->set_input_term(t, i);
    t->set_port_type(k_port_dataa + i);
    inputs[i]->insert_fanout(t);
    t->set_inverted(false);
  }
  return lut->get_output_term(0);
}

// An n:1 MUX of the cofactors of fn by its lowest select_count dependent variables, in place of
// output: cofactor i sets select j to bit j of i; the MUX LUT reads the cofactors, then the selects.
void use_mux_of_luts(const BDD_WBDD& fn, CDB_SGATE_OTERM* output, const std::vector<CDB_SGATE_OTERM*>& support,
                     CDB_SGATE_NETLIST* netlist, unsigned select_count, FILE* log) {
  if (!output || !output->get_my_node()) MSG_INTERNAL_ERROR::report("output", "BDD", __FILE__, __LINE__);
  std::vector<int> vars;
  fn.build_support(vars);
  std::sort(vars.begin(), vars.end());
  // One select admits 1 to 7 variables, two selects 2 to 8. Once the selects are fixed at most six
  // variables remain, so each cofactor fits make_lut's limit.
  if (vars.size() < select_count || vars.size() > 6 + select_count)
    MSG_INTERNAL_ERROR::report("pellmar MUX of 6-LUTs: wrong number of dependent variables", "BDD", __FILE__,
                               __LINE__);
  for (int v : vars)
    if (v < 0 || static_cast<size_t>(v) >= support.size() || !support[v])
      MSG_INTERNAL_ERROR::report("BDD variable without a support signal", "BDD", __FILE__, __LINE__);
  BDD_WBDD_MGR* mgr = fn.get_manager();
  CDB_SGATE_NODE* naming = output->get_my_node();
  const unsigned ways = 1u << select_count;
  std::vector<CDB_SGATE_OTERM*> mux_inputs;
  for (unsigned i = 0; i < ways; ++i) {
    // Each pass starts from the whole fn and fixes all selects. For i = 2 with two selects,
    // vars[0] becomes false and vars[1] true.
    BDD_WBDD part = fn;
    for (unsigned j = 0; j < select_count; ++j)
      part = part.Compose(((i >> j) & 1) ? mgr->true_bdd() : mgr->false_bdd(), vars[j]);
    // A cofactor may depend on fewer variables than fn, even none; make_lut sizes each data LUT by
    // its own support.
    mux_inputs.push_back(make_lut(part, support, netlist, naming, 6, "pellmar MUX data of more than six inputs", log));
  }
  // The selects follow the data inputs, so in a mask row they are the bits from position ways
  // upward.
  for (unsigned j = 0; j < select_count; ++j) mux_inputs.push_back(support[vars[j]]);
  uint64_t mask = 0;
  for (uint64_t row = 0; row < (uint64_t(1) << mux_inputs.size()); ++row) {
    // The bits above the data inputs give the selected way. For 2:1, row 6 (110) picks way 1,
    // whose bit is 1, while row 5 (101) picks way 1 and finds 0; the full mask is 0xCA.
    const unsigned pick = static_cast<unsigned>(row >> ways);
    if ((row >> pick) & 1) mask |= uint64_t(1) << row;
  }
  CDB_SGATE_OTERM* out = lut_over(mask, mux_inputs, netlist, naming, "mux");
  if (log) std::fprintf(log, "    built %u:1 MUX of LUTs\n", ways);
  // Done last, once the MUX output exists to take over the readers; the naming above still used
  // the old output's node.
  out->adopt_fanouts(output, false);
}

}  // namespace

// Follows one path from the root of fn to a constant, picking the child by the variable's bit in
// minterm. The shift needs variable numbers below 64.
bool bdd_eval_minterm(const BDD_WBDD& fn, uint64_t minterm) {
  BDD_WBDD f = fn;
  while (!f.is_constant()) f = ((minterm >> f.variable()) & 1) ? f.high_child() : f.low_child();
  return f.is_true();
}

CDB_SGATE_OTERM* bdd_make_pellmar_6lut(const BDD_WBDD& fn, const std::vector<CDB_SGATE_OTERM*>& support,
                                       CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* naming_node, FILE* log) {
  return make_lut(fn, support, netlist, naming_node, 6, "pellmar 6-LUT of more than six inputs", log);
}

CDB_SGATE_OTERM* bdd_make_tarnwick_4lut(const BDD_WBDD& fn, const std::vector<CDB_SGATE_OTERM*>& support,
                                        CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* naming_node, FILE* log) {
  return make_lut(fn, support, netlist, naming_node, 4, "tarnwick 4-LUT of more than four inputs", log);
}

CDB_SGATE_OTERM* bdd_try_pellmar7_cell(const BDD_WBDD& fn, CDB_SGATE_OTERM* head,
                                       const std::vector<CDB_SGATE_OTERM*>& support, CDB_SGATE_NETLIST* netlist,
                                       DEV_FAMILY_ENUM family, FILE* log) {
  (void)family;
  // All the refusals come before a cell is created, so a null result leaves the netlist as it was.
  if (support.size() != 7) return nullptr;
  for (CDB_SGATE_OTERM* s : support)
    if (!s) return nullptr;
  std::vector<int> vars;
  fn.build_support(vars);
  for (int v : vars)
    if (v < 0 || v >= 7) return nullptr;
  // The truth table over the seven variables.
  bool tt[128];
  // Tabulating once makes the search below plain array lookups instead of repeated BDD walks.
  for (unsigned m = 0; m < 128; ++m) tt[m] = bdd_eval_minterm(fn, m);
  // True when, with variable fixed held at value, flipping var never changes the table. Minterms
  // with var already set are skipped because they are compared from their partner with var clear.
  auto independent = [&](unsigned fixed, bool value, unsigned var) {
    for (unsigned m = 0; m < 128; ++m) {
      if (((m >> fixed) & 1) != unsigned(value) || ((m >> var) & 1)) continue;
      if (tt[m] != tt[m | (1u << var)]) return false;
    }
    return true;
  };
  for (unsigned e = 0; e < 7; ++e)
    for (unsigned c = 0; c < 7; ++c) {
      if (c == e) continue;
      for (unsigned g = 0; g < 7; ++g) {
        if (g == e || g == c) continue;
        // A variable fn ignores passes either test. For fn = x0 ? x2 : x1, the search stops at e =
        // 0, c = 1, g = 2, leaving variables 3 to 6 for the other ports.
        if (!independent(e, false, g) || !independent(e, true, c)) continue;
        unsigned rest[4], k = 0;
        for (unsigned v = 0; v < 7; ++v)
          if (v != e && v != c && v != g) rest[k++] = v;
        // Rows (a, b, c', d, e, f) with c' the c signal while e is 0 and the g signal while e is 1.
        uint64_t mask = 0;
        for (unsigned row = 0; row < 64; ++row) {
          // Row bit 2 stands for g or c depending on row bit 4. The signal not read stays 0 in m,
          // which is allowed because the tests above proved fn ignores it there. With e = 0, c =
          // 1, g = 2, row 20 gives m = 5 and row 4 gives m = 2.
          const unsigned bit_e = (row >> 4) & 1, bit_c = (row >> 2) & 1;
          unsigned m = 0;
          if (row & 1) m |= 1u << rest[0];
          if ((row >> 1) & 1) m |= 1u << rest[1];
          if ((row >> 3) & 1) m |= 1u << rest[2];
          if ((row >> 5) & 1) m |= 1u << rest[3];
          if (bit_e) m |= 1u << e;
          if (bit_c) m |= 1u << (bit_e ? g : c);
          if (tt[m]) mask |= uint64_t(1) << row;
        }
        auto* cell = new CDB_SGATE_WYSIWYG(nullptr, 0);
        cell->set_mode(CDB_WYS_MODE_LUT7);
        cell->set_lut_mask(mask);
        sutil_create_synthesized_name(cell, head ? head->get_my_node() : nullptr, "lut7");
        netlist->add_node(cell, true);
        // Must match the row bits above: rest[0] to rest[3] are row bits 0, 1, 3 and 5, that is
        // ports a, b, d and f.
        const unsigned role[7] = {rest[0], rest[1], c, rest[2], e, rest[3], g};  // ports a..g
        for (unsigned p = 0; p < 7; ++p) {
          CDB_SGATE_ITERM* t = cell->fetch_create_iterm(k_port_dataa + p);
          support[role[p]]->insert_fanout(t);
          t->set_inverted(false);
        }
        CDB_SGATE_OTERM* out = cell->fetch_create_oterm(k_port_combout);
        if (log) std::fprintf(log, "    built 7 input cell\n");
        return out;
      }
    }
  return nullptr;
}

void bdd_use_pellmar_66mux(const BDD_WBDD& fn, CDB_SGATE_OTERM* output, const std::vector<CDB_SGATE_OTERM*>& support,
                           CDB_SGATE_NETLIST* netlist, FILE* log) {
  use_mux_of_luts(fn, output, support, netlist, 1, log);
}

void bdd_use_pellmar_6666mux(const BDD_WBDD& fn, CDB_SGATE_OTERM* output, const std::vector<CDB_SGATE_OTERM*>& support,
                             CDB_SGATE_NETLIST* netlist, FILE* log) {
  use_mux_of_luts(fn, output, support, netlist, 2, log);
}
