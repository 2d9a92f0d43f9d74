// Majority and XOR extraction: small AND/OR cones that compute the majority of three signals
// become 3-input majority LUTs, ripple chains of such LUTs with their sum XORs become ADD
// operators, and small cones that compute an XOR of two or three signals become one XOR gate.
#include "opt_comb_arith.h"

#include <algorithm>
#include <vector>

#include "bdd_sgate.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_operator.h"
#include "sutil_01tbl.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_yynet.h"

namespace {

// Row r of the table is bit r of the mask, so bits 3, 5, 6 and 7 are set: the rows 011, 101, 110
// and 111, in which at least two inputs are 1.
constexpr uint64_t k_maj3_mask = 0xE8;
constexpr unsigned k_max_gate_inputs = 20;
// A walk that reaches this many LUTs is given up, which also ends the walk if the majority LUTs
// form a loop.
constexpr unsigned k_max_chain = 1000;

bool is_and_or(const CDB_SGATE_NODE* node) {
  if (node->get_sgate_type() != CDB_SGATE_COMB_ENUM) return false;
  const CDB_COMB_TYPE t = static_cast<const CDB_SGATE_COMB*>(node)->get_comb_type();
  return t == CDB_COMB_AND || t == CDB_COMB_OR;
}

bool is_xor_gate(const CDB_SGATE_NODE* node) {
  return node->get_sgate_type() == CDB_SGATE_COMB_ENUM &&
         static_cast<const CDB_SGATE_COMB*>(node)->get_comb_type() == CDB_COMB_XOR;
}

// Inputs of a LUT that are connected and that its mask reads.
unsigned count_used_lut_inputs(const CDB_SGATE_NODE* node) {
  const CDB_LUTMASK& mask = static_cast<const CDB_SGATE_LUT*>(node)->get_lut_mask();
  unsigned used = 0;
  // The terminal count and the mask's input count are both bounds, because either may be the
  // smaller.
  for (unsigned i = 0; i < node->get_input_count() && i < mask.get_num_inputs(); ++i)
    if (cdb_is_connected(node->get_input_term(i)) && !mask.is_independent_of(i)) ++used;
  return used;
}

bool is_maj3_lut(const CDB_SGATE_NODE* node) {
  if (!node || !sutil_is_a_lut(node)) return false;
  const CDB_LUTMASK& mask = static_cast<const CDB_SGATE_LUT*>(node)->get_lut_mask();
  // 0xE8E8 is the 3-input table 0xE8 repeated for both values of a fourth input, so that input has
  // no effect. The count then demands that the three inputs the mask does read are all connected.
  return (mask.get_value() & 0xffff) == 0xe8e8 && count_used_lut_inputs(node) == 3;
}

bool is_dff_din(const CDB_SGATE_ITERM* t) {
  const CDB_SGATE_NODE* n = t->get_my_node();
  // Only the data pin qualifies; a signal entering the register's clock, enable or clear does not.
  return n && n->get_sgate_type() == CDB_SGATE_DFF_ENUM && n->get_input_term(CDB_DFF_D) == t;
}

// The single fanout of the output enters a carry-sum cell.
bool feeds_csum(const CDB_SGATE_OTERM* o) {
  return o->has_fanout_exactly(1) && o->first_fanout()->get_my_node()->get_sgate_type() == CDB_SGATE_CSUM_ENUM;
}

// Builds the table of ab + ac + bc, with leaf i complemented where bit i of inverted_leaves is
// set. For 0 the result is the 0xE8 table; for 1 it is !a b + !a c + bc, true in rows 2, 4, 6 and
// 7, which is 0xD4.
SUTIL_01TBL maj3_table(unsigned inverted_leaves) {
  SUTIL_01TBL x[3];
  for (unsigned i = 0; i < 3; ++i) {
    x[i] = SUTIL_01TBL(3);
    x[i].variable(i);
    if (inverted_leaves & (1u << i)) x[i].inv();
  }
  SUTIL_01TBL t = x[0];
  t.and_with(x[1]);
  SUTIL_01TBL t2 = x[0];
  t2.and_with(x[2]);
  SUTIL_01TBL t3 = x[1];
  t3.and_with(x[2]);
  t.or_with(t2);
  t.or_with(t3);
  return t;
}

// The connected, uninverted inputs of a majority LUT.
std::vector<CDB_SGATE_ITERM*> maj3_inputs(CDB_SGATE_NODE* lut) {
  std::vector<CDB_SGATE_ITERM*> ins;
  // Inversion is not tested here, so callers that need plain inputs check is_inverted themselves.
  for (CDB_SGATE_ITERM* t : lut->iterms())
    if (t && cdb_is_connected(t)) ins.push_back(t);
  return ins;
}

// Whether the signal on t reaches it, through comb logic, from one of the nodes. A search that
// grows past its budget counts as reaching them.
bool reads_any(const CDB_SGATE_ITERM* t, const std::vector<const CDB_SGATE_NODE*>& nodes) {
  if (!t->get_source()) return false;
  constexpr size_t k_budget = 4096;
  std::vector<const CDB_SGATE_NODE*> stack{t->get_source()->get_my_node()};
  std::vector<const CDB_SGATE_NODE*> seen;
  while (!stack.empty()) {
    const CDB_SGATE_NODE* n = stack.back();
    stack.pop_back();
    // The match is tested before the register stop below, and the driver of t itself is tested
    // too, so a direct connection to one of the nodes counts as reaching it.
    if (std::find(nodes.begin(), nodes.end(), n) != nodes.end()) return true;
    if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
    seen.push_back(n);
    if (seen.size() > k_budget) return true;
    // A register or latch breaks the combinational path. An adder whose operand is its own
    // registered sum, as in an accumulator, is therefore still allowed.
    if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM || n->get_sgate_type() == CDB_SGATE_LATCH_ENUM) continue;
    for (const CDB_SGATE_ITERM* in : n->iterms())
      if (in && in->get_source()) stack.push_back(in->get_source()->get_my_node());
  }
  return false;
}

}  // namespace

// Puts a new majority LUT over the three leaves and moves root's fanouts to it. The old cone stays
// in the netlist without readers at its root; opt_extract_maj3 isolates it afterwards. Majority is
// symmetric, so the order of the leaves does not matter.
CDB_SGATE_OTERM* opt_create_maj3_lut(const std::vector<CDB_SGATE_OTERM*>* support, CDB_SGATE_NETLIST* netlist,
                                     CDB_SGATE_OTERM* root) {
  OPT_ASSERT(support->size() == 3);
  auto* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(3, k_maj3_mask));
  sutil_create_synthesized_name(lut, root->get_my_node(), "m");
  netlist->add_node(lut, true);
  for (CDB_SGATE_OTERM* leaf : *support) {
    CDB_SGATE_ITERM* in = lut->create_input_term();
    leaf->insert_fanout(in);
    in->set_inverted(false);
  }
  CDB_SGATE_OTERM* out = lut->get_output_term(0);
  out->adopt_fanouts(root, false);
  return out;
}

// Returns the complement of oterm as a signal of its own. The inversion sits on the buffer's
// input, which lets opt_create_maj3_lut keep all its LUT inputs uninverted and use the one mask
// 0xE8.
CDB_SGATE_OTERM* opt_insert_inverting_buffer(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST* netlist) {
  auto* buf = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_SOFT);
  sutil_create_synthesized_name(buf, oterm->get_my_node(), "and");
  netlist->add_node(buf, true);
  CDB_SGATE_ITERM* in = buf->get_input_term(0);
  oterm->insert_fanout(in);
  in->set_inverted(true);
  return buf->get_output_term(0);
}

// Follows a carry to the next majority LUT. XOR readers are passed over as possible sum gates and
// LUTs with another function are ignored, but an inverted reader, any other kind of gate or a
// third fanout ends the chain, since the carry is then needed in a form or place an adder cannot
// give.
CDB_SGATE_OTERM* opt_next_maj3_in_chain(CDB_SGATE_OTERM* maj) {
  OPT_ASSERT(sutil_is_a_lut(maj->get_my_node()));
  if (maj->get_fanout_count() >= 3) return nullptr;
  CDB_SGATE_OTERM* next = nullptr;
  for (CDB_SGATE_ITERM* t : maj->fanouts()) {
    if (t->is_inverted()) return nullptr;
    CDB_SGATE_NODE* n = t->get_my_node();
    if (is_xor_gate(n)) continue;
    if (!sutil_is_a_lut(n)) return nullptr;
    if (is_maj3_lut(n)) next = n->get_output_term(0);
  }
  return next;
}

// Counts the LUTs from maj onward, maj included, without asking for sum XORs. The result is thus
// only an upper bound on the bits opt_maj3_chain_to_adder can use. A chain of k_max_chain or more
// gives 0, which the caller's minimum of 3 rejects.
unsigned opt_maj3_chain_length(CDB_SGATE_OTERM* maj) {
  unsigned count = 1;
  for (CDB_SGATE_OTERM* cur = opt_next_maj3_in_chain(maj); cur; cur = opt_next_maj3_in_chain(cur))
    if (++count >= k_max_chain) return 0;
  return count;
}

CDB_SGATE_OTERM* opt_find_maj3_sum_xor(CDB_SGATE_OTERM* maj) {
  CDB_SGATE_NODE* lut = maj->get_my_node();
  std::vector<CDB_SGATE_ITERM*> ins = maj3_inputs(lut);
  if (ins.size() != 3) return nullptr;
  CDB_SGATE_OTERM* least = nullptr;
  for (CDB_SGATE_ITERM* t : ins) {
    if (t->is_inverted() || !t->get_source()) return nullptr;
    // An XOR that reads all three signals is among the fanouts of each of them, so it is enough to
    // search the shortest of the three fanout lists.
    if (!least || t->get_source()->get_fanout_count() < least->get_fanout_count()) least = t->get_source();
  }
  for (CDB_SGATE_ITERM* f : least->fanouts()) {
    CDB_SGATE_NODE* x = f->get_my_node();
    // Exactly three inputs are required: a wider XOR would add a signal that is not part of this
    // bit's sum.
    if (f->is_inverted() || !is_xor_gate(x) || x->get_input_count() != 3) continue;
    // The sum must come out of the XOR as it is computed.
    if (x->get_output_term(0)->is_inverted()) continue;
    bool covers = true;
    for (CDB_SGATE_ITERM* t : ins) {
      bool seen = false;
      for (CDB_SGATE_ITERM* xi : x->iterms()) seen |= xi && sutil_same_source(t, xi);
      covers &= seen;
    }
    if (covers) return x->get_output_term(0);
  }
  return nullptr;
}

void opt_get_maj3_data_inputs(CDB_SGATE_NODE* maj_lut, CDB_SGATE_OTERM* carry, CDB_SGATE_ITERM** a,
                              CDB_SGATE_ITERM** b) {
  OPT_ASSERT(sutil_is_a_lut(maj_lut));
  std::vector<CDB_SGATE_ITERM*> ins = maj3_inputs(maj_lut);
  const unsigned real_sigs = static_cast<unsigned>(ins.size());
  OPT_ASSERT(real_sigs == 3);
  bool exclude_seen = false;
  std::vector<CDB_SGATE_ITERM*> data;
  for (CDB_SGATE_ITERM* t : ins) {
    // Only the first terminal on the carry is dropped. If the carry enters the LUT twice, the
    // second one is returned as data, and the reads_any test in opt_maj3_chain_to_adder then ends
    // the chain before this bit.
    if (!exclude_seen && !t->is_inverted() && t->get_source() == carry) {
      exclude_seen = true;
      continue;
    }
    data.push_back(t);
  }
  OPT_ASSERT(exclude_seen);
  *a = data[0];
  *b = data[1];
}

// Bit i of the adder takes dat_a[i], dat_b[i] and sum[i], with bit 0 the lowest. Only the sums and
// the last carry have their fanouts moved; the inner carries need no output because their readers
// are the chain's own gates, which the adder replaces.
void opt_create_adder_for_maj3_chain(CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* cin_iterm,
                                     const std::vector<CDB_SGATE_ITERM*>& dat_a,
                                     const std::vector<CDB_SGATE_ITERM*>& dat_b,
                                     const std::vector<CDB_SGATE_OTERM*>& sum, CDB_SGATE_OTERM* cout) {
  CDB_SGATE_NODE* name_gate = sum.empty() ? nullptr : sum[0]->get_my_node();
  OPT_ASSERT(name_gate);
  const unsigned how_wide = static_cast<unsigned>(sum.size());
  OPT_ASSERT(how_wide > 0);
  OPT_ASSERT(cdb_is_connected(cin_iterm));
  auto* adder = new CDB_SGATE_OPERATOR(name_gate->get_name().c_str(), CDB_OPER_ADDITION);
  netlist->add_node(adder, true);
  CDB_SGATE_OPER_PORT_ENTRY* port_a = adder->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_b = adder->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* port_o = adder->get_port(CDB_OPER_PORT_TYPE_O);
  OPT_ASSERT(port_a && port_b && port_o);
  CDB_SGATE_OPER_PORT_ENTRY* port_cin = adder->get_port(CDB_OPER_PORT_TYPE_CIN);
  CDB_SGATE_OPER_PORT_ENTRY* port_cout = adder->get_port(CDB_OPER_PORT_TYPE_COUT);
  OPT_ASSERT(port_cin && port_cout);
  sutil_copy_fanin(cin_iterm, port_cin->create_iterm(0));
  for (unsigned i = 0; i < how_wide; ++i) {
    sutil_copy_fanin(dat_a[i], port_a->create_iterm(i));
    sutil_copy_fanin(dat_b[i], port_b->create_iterm(i));
    port_o->create_oterm(i)->adopt_fanouts(sum[i], false);
  }
  port_cout->create_oterm(0)->adopt_fanouts(cout, false);
  sutil_create_synthesized_name(adder, name_gate, "add");
}

// Returns the width of the adder made, or 0 if the chain gives fewer than 3 bits. The netlist is
// not touched until the whole chain has been collected, so a return of 0 leaves it as it was.
unsigned opt_maj3_chain_to_adder(CDB_SGATE_NODE* head_lut, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_lut(head_lut));
  const CDB_LUTMASK& mask = static_cast<CDB_SGATE_LUT*>(head_lut)->get_lut_mask();
  OPT_ASSERT((mask.get_value() & 0xffff) == 0xe8e8);
  CDB_SGATE_OTERM* cur = head_lut->get_output_term(0);
  CDB_SGATE_OTERM* sum0 = opt_find_maj3_sum_xor(cur);
  if (!sum0) return 0;
  // Majority and XOR are both symmetric, so on the head any input can serve as carry-in and input
  // 0 is taken. On later bits the carry is fixed by the chain and opt_get_maj3_data_inputs has to
  // find it.
  CDB_SGATE_ITERM* cin = head_lut->get_input_term(0);
  std::vector<CDB_SGATE_ITERM*> dat_a{head_lut->get_input_term(1)};
  std::vector<CDB_SGATE_ITERM*> dat_b{head_lut->get_input_term(2)};
  std::vector<CDB_SGATE_OTERM*> sum{sum0};
  // The gates the adder replaces: a later bit whose data reads one of them would make the adder
  // read its own output, so the chain ends before it.
  std::vector<const CDB_SGATE_NODE*> chain{head_lut, sum0->get_my_node()};
  // Exactly two fanouts means the next majority LUT and its sum XOR, since opt_find_maj3_sum_xor
  // demands an XOR that also reads this carry. With a further reader the carry would have to leave
  // the adder in the middle; here the chain stops instead and the carry becomes cout.
  while (cur->has_fanout_exactly(2)) {
    CDB_SGATE_OTERM* next = opt_next_maj3_in_chain(cur);
    if (!next) break;
    CDB_SGATE_OTERM* next_sum = opt_find_maj3_sum_xor(next);
    if (!next_sum) break;
    CDB_SGATE_ITERM* a = nullptr;
    CDB_SGATE_ITERM* b = nullptr;
    opt_get_maj3_data_inputs(next->get_my_node(), cur, &a, &b);
    // This runs before the bit is added, so chain holds just the lower bits. If, say, bit 2 adds a
    // function of sum bit 0, the adder ends after bit 1, and being under 3 bits it is not built.
    if (reads_any(a, chain) || reads_any(b, chain)) break;
    chain.push_back(next->get_my_node());
    chain.push_back(next_sum->get_my_node());
    dat_a.push_back(a);
    dat_b.push_back(b);
    sum.push_back(next_sum);
    cur = next;
  }
  OPT_ASSERT(dat_a.size() == dat_b.size());
  OPT_ASSERT(dat_a.size() == sum.size());
  // The length test in the caller does not look at sum XORs, data dependencies or the exact fanout
  // of two, so the collected chain can be shorter than it counted.
  if (dat_a.size() < 3) return 0;
  opt_debug("  replacing with %d bit adder", static_cast<int>(dat_a.size()));
  opt_create_adder_for_maj3_chain(netlist, cin, dat_a, dat_b, sum, cur);
  return static_cast<unsigned>(dat_a.size());
}

int opt_maj3_chains_to_adders(const std::vector<CDB_SGATE_OTERM*>& maj_oterms, CDB_SGATE_NETLIST* netlist) {
  int chains = 0;
  int bits = 0;
  for (CDB_SGATE_OTERM* m : maj_oterms) {
    CDB_SGATE_NODE* sgate = m->get_my_node();
    OPT_ASSERT(sutil_is_a_lut(sgate));
    // A head has no plain input from another LUT of the list. In a chain m0, m1, m2 only m0
    // qualifies, so the chain is converted once and from its lowest bit.
    bool head = true;
    for (CDB_SGATE_ITERM* t : sgate->iterms()) {
      if (!t || !t->get_source() || t->is_inverted()) continue;
      CDB_SGATE_OTERM* src = t->get_source();
      if (sutil_is_a_lut(src->get_my_node()) && std::find(maj_oterms.begin(), maj_oterms.end(), src) != maj_oterms.end())
        head = false;
    }
    if (!head || opt_maj3_chain_length(m) < 3) continue;
    const unsigned converted = opt_maj3_chain_to_adder(sgate, netlist);
    ++chains;
    bits += static_cast<int>(converted);
  }
  if (chains > 0) {
    opt_debug("Majority chain to ADD hit %d chains for %d bits", chains, bits);
    netlist->prepare_for_use();
    // The sweep waits until the loop is over: maj_oterms still points into the replaced LUTs while
    // it runs, and their removal would leave dangling pointers.
    netlist->sweep();
    RTL_OPERATOR op;
    op.absorb_adder_couts(netlist);
  }
  return chains;
}

int opt_extract_maj3(CDB_SGATE_NETLIST* netlist) {
  SUTIL_YYNET_MANAGER cuts;
  std::vector<CDB_SGATE_OTERM*> made;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    // The iterator moves on before the body adds gates and isolates old ones.
    CDB_SGATE_NODE* node = *it++;
    if (node->get_input_count() > k_max_gate_inputs || !is_and_or(node)) continue;
    CDB_SGATE_OTERM* root = node->get_output_term(0);
    if (!root || !root->has_fanout()) continue;
    bool carry_context = false;
    if (root->has_fanout_exactly(1)) {
      const CDB_SGATE_NODE* f = root->first_fanout()->get_my_node();
      carry_context = f->get_sgate_type() == CDB_SGATE_CSUM_ENUM ||
                      (f->get_sgate_type() == CDB_SGATE_BUFFER_ENUM &&
                       static_cast<const CDB_SGATE_BUFFER*>(f)->get_buffer_type() == CDB_BUFFER_CARRY);
    }
    std::vector<CDB_SGATE_OTERM*> leaves;
    int volume = 0;
    if (!cuts.sutil_get_largest_volume_mincut_of_size(root, 6, 3, leaves, volume, false, false, false, false)) continue;
    if (leaves.size() != 3 || volume < 5) continue;
    const SUTIL_01TBL table = sutil_cone_01tbl(root, leaves);
    // Leaves may be complemented only where the result enters a carry-sum cell or a carry buffer,
    // as each complement costs an inverting buffer. Pattern 7 also covers an inverted majority,
    // because maj(!a, !b, !c) equals !maj(a, b, c).
    const unsigned patterns = carry_context ? 8 : 1;
    for (unsigned p = 0; p < patterns; ++p) {
      if (table != maj3_table(p)) continue;
      std::vector<CDB_SGATE_OTERM*> support = leaves;
      // Buffers are inserted only after the table has matched. For p = 5, leaves 0 and 2 get one
      // and leaf 1 is used directly.
      for (unsigned i = 0; i < 3; ++i)
        if (p & (1u << i)) support[i] = opt_insert_inverting_buffer(support[i], netlist);
      made.push_back(opt_create_maj3_lut(&support, netlist, root));
      sutil_isolate_orphaned_gates(root, netlist, false);
      break;
    }
  }
  if (!made.empty()) {
    opt_debug("Converted %d random comb cones to majority", static_cast<int>(made.size()));
    // Chains are sought only now because finding their heads needs the complete list of majority
    // LUTs.
    opt_maj3_chains_to_adders(made, netlist);
  }
  return static_cast<int>(made.size());
}

// Makes an XOR over all the leaves, two or three of them here, and gives it root's fanouts. It
// ignores any complement of the function; opt_extract_xors adds that on the output.
CDB_SGATE_OTERM* opt_create_xor_gate(const std::vector<CDB_SGATE_OTERM*>* support, CDB_SGATE_NETLIST* netlist,
                                     CDB_SGATE_OTERM* root) {
  auto* x = new CDB_SGATE_COMB(nullptr, CDB_COMB_XOR, true);
  sutil_create_synthesized_name(x, root->get_my_node(), "x");
  netlist->add_node(x, true);
  for (CDB_SGATE_OTERM* leaf : *support) x->insert_unordered_fanin(leaf, false);
  CDB_SGATE_OTERM* out = x->get_output_term(0);
  out->adopt_fanouts(root, false);
  return out;
}

int opt_extract_xors(CDB_SGATE_NETLIST* netlist) {
  SUTIL_YYNET_MANAGER cuts;
  int converted = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    CDB_SGATE_OTERM* root = node->get_output_term(0);
    if (!root || !root->has_fanout()) continue;
    bool candidate = feeds_csum(root);
    // The result may also pass through one register on its way to the carry-sum cell, provided
    // neither the gate nor the register has another reader.
    if (!candidate && root->has_fanout_exactly(1) && is_dff_din(root->first_fanout())) {
      const CDB_SGATE_OTERM* q = root->first_fanout()->get_my_node()->get_output_term(0);
      candidate = q && feeds_csum(q);
    }
    const bool is_mux = sutil_is_a_mux(node);
    candidate = candidate || (is_and_or(node) && node->get_input_count() <= k_max_gate_inputs) || is_mux;
    if (!candidate) continue;
    // Three leaves are tried first, so a 3-input XOR becomes one gate before a 2-input cut at its
    // top is considered.
    for (int size = 3; size >= 2; --size) {
      std::vector<CDB_SGATE_OTERM*> leaves;
      int volume = 0;
      if (!cuts.sutil_get_largest_volume_mincut_of_size(root, 6, size, leaves, volume, false, false, false, false))
        continue;
      // The cone must be larger than its leaf count for the change to pay. The extra test for a
      // MUX matters only at size 2, where it raises the least volume from 3 to 4.
      if (static_cast<int>(leaves.size()) != size || volume <= size || (is_mux && volume <= 3)) continue;
      const SUTIL_01TBL tab = sutil_cone_01tbl(root, leaves);
      bool all_xor = true;
      for (int i = 0; i < size; ++i) all_xor &= tab.is_xor(static_cast<unsigned>(i));
      if (!all_xor) continue;
      // If every input toggles the result, the function is either the parity of the leaves or its
      // complement, so the parity table is built for comparison. With two leaves XOR is 0110 and
      // XNOR is 1001.
      SUTIL_01TBL xtab(static_cast<unsigned>(size));
      for (int i = 0; i < size; ++i) {
        SUTIL_01TBL v(static_cast<unsigned>(size));
        v.variable(static_cast<unsigned>(i));
        xtab.xor_with(v);
      }
      CDB_SGATE_OTERM* out = opt_create_xor_gate(&leaves, netlist, root);
      if (xtab != tab) {
        xtab.inv();
        OPT_ASSERT(tab == xtab);
        out->set_inverted(true);
        // The complement is pushed on to the readers, which leaves the XOR's output plain;
        // opt_find_maj3_sum_xor passes over an XOR whose output is inverted.
        out->move_invert_to_fanouts();
      }
      ++converted;
      break;
    }
  }
  if (converted > 0) opt_debug("Converted %d random comb cones to XOR", converted);
  return converted;
}
