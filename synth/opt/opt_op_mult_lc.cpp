// Multipliers to logic: a multiplier operator becomes an array of two-input AND gates (the partial
// products) and a tree of ADD operators that sums them; the adders go to the carry mapping later.
// A signed multiplier's operands are first extended to the product width, and its last partial is
// minus the sign bit times B, built by a last-word adder. On families that add three operands in
// one carry chain the levels after the first add triples as two chained adders, and the new
// adders are offered to the pellmar carry mapper's ternary-adder replacement.
//
// Partial products travel as one list of output terminals (each partial LSB first) with a start,
// a length and a shift per partial, in rising shift order; every level builds a new list.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_add.h"
#include "opt_op_mult.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "opt_plm_carry.h"
#include "rtl_family_info.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

#define OPT_MULT_CHECK(cond, text)                                          \
  do {                                                                      \
    if (!(cond)) MSG_INTERNAL_ERROR::report((text), "OPT", __FILE__, __LINE__); \
  } while (0)

namespace {

using OTERM_LIST = std::vector<CDB_SGATE_OTERM*>;
using INT_LIST = std::vector<int32_t>;

// One level's partial-product list.
struct PP_LIST {
  OTERM_LIST m_oterms;
  INT_LIST m_start, m_len, m_shift;

  void add_partial(int32_t start, int32_t shift) {
    m_start.push_back(start);
    m_shift.push_back(shift);
    m_len.push_back(static_cast<int32_t>(m_oterms.size()) - start);
  }
};

// The checks both trees make of the list handed to them; the number of partials.
unsigned check_partials(const OTERM_LIST* pp_oterms, const INT_LIST* pp_start, const INT_LIST* pp_len,
                        const INT_LIST* pp_shift) {
  OPT_ASSERT(pp_oterms && pp_start && pp_len && pp_shift);
  const size_t num_partials = pp_start->size();
  OPT_MULT_CHECK(num_partials > 0, "num_partials > 0");
  OPT_MULT_CHECK(num_partials == pp_len->size(), "num_partials == pp_len->size()");
  OPT_MULT_CHECK(num_partials == pp_shift->size(), "num_partials == pp_shift->size()");
  const int64_t expected = int64_t{pp_start->back()} + pp_len->back();
  if (static_cast<int64_t>(pp_oterms->size()) != expected) {
    opt_debug("I got passed %d oterms", static_cast<int>(pp_oterms->size()));
    opt_debug("To source %d partials", static_cast<int>(num_partials));
    opt_debug("I was expecting %d oterms", static_cast<int>(expected));
    OPT_MULT_CHECK(false, "Illegal input to MULT add_tree");
  }
  // Every partial must lie inside the list (a start or length outside it would read past it).
  for (size_t i = 0; i < num_partials; ++i)
    OPT_MULT_CHECK((*pp_start)[i] >= 0 && (*pp_len)[i] >= 0 &&
                       int64_t{(*pp_start)[i]} + (*pp_len)[i] <= static_cast<int64_t>(pp_oterms->size()),
                   "Illegal input to MULT add_tree");
  opt_debug("%d partials", static_cast<int>(num_partials));
  return static_cast<unsigned>(num_partials);
}

// Copies partial i of the old list, unchanged, to the end of the new one.
void copy_partial(const OTERM_LIST& bits, const INT_LIST& start, const INT_LIST& len, const INT_LIST& shift,
                  unsigned i, PP_LIST* next) {
  const int32_t new_start = static_cast<int32_t>(next->m_oterms.size());
  for (int32_t k = 0; k < len[i]; ++k) next->m_oterms.push_back(bits[start[i] + k]);
  next->add_partial(new_start, shift[i]);
}

// The low bits of partial a below the shift of the next operand pass to the new list unchanged;
// a's start and length move past them.
void let_bits_fall_through(const OTERM_LIST& bits, int32_t fall, int32_t* a_start, int32_t* a_len, PP_LIST* next) {
  opt_debug(" %d bits fall through", fall);
  if (fall <= 0) return;
  OPT_MULT_CHECK(fall <= *a_len, "fall <= a_len");
  for (int32_t k = 0; k < fall; ++k) next->m_oterms.push_back(bits[*a_start + k]);
  *a_start += fall;
  *a_len -= fall;
}

// Partials a and b (a's shift not above b's) as one new partial with a's shift.
void merge_pair(OTERM_LIST* bits, const INT_LIST& start, const INT_LIST& len, const INT_LIST& shift, unsigned a,
                unsigned b, PP_LIST* next, CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist, bool sign_extend) {
  OPT_MULT_CHECK(shift[a] <= shift[b], "a_shift <= b_shift");
  opt_debug(" %d and %d merging", static_cast<int>(a), static_cast<int>(b));
  const int32_t new_start = static_cast<int32_t>(next->m_oterms.size());
  int32_t a_start = start[a], a_len = len[a];
  let_bits_fall_through(*bits, shift[b] - shift[a], &a_start, &a_len, next);
  opt_debug(" %d bits + %d bits adder", a_len, len[b]);
  opt_build_partial_adder(bits, a_start, a_len, start[b], len[b], &next->m_oterms, name_gate, netlist, sign_extend,
                          true);
  next->add_partial(new_start, shift[a]);
}

// The last partial (shift 0) onto the product port: product bit j with fanout takes partial bit j,
// or constant 0 above the partial. Partial bits at and above the product width stay unused.
void map_last_partial(const PP_LIST& last, CDB_SGATE_OPER_PORT_ENTRY* port_o, bool sign_extend, bool ternary_tree) {
  OPT_ASSERT(port_o);
  const unsigned length = static_cast<unsigned>(last.m_len[0]);
  const unsigned wo = port_o->get_width();
  if (length < wo) {
    if (ternary_tree) {
      opt_debug("Partial width is %d multiplier out width is %d", static_cast<int>(length), static_cast<int>(wo));
      opt_debug("Padding with GND outputs");
    } else {
      OPT_MULT_CHECK(!sign_extend, "!sign_extend");
    }
  }
  for (unsigned j = 0; j < wo; ++j) {
    CDB_SGATE_OTERM* out = port_o->get_oterm(j);
    if (!out || !out->has_fanout()) continue;
    if (j < length) {
      last.m_oterms[last.m_start[0] + j]->adopt_fanouts(out, false);
    } else {
      out->set_all_fanouts_constant(false);
    }
  }
}

// Drives the operand port's bits 0..len-1 by bits[start..start+len), uninverted, and the bits
// above by the top bit (sign_extend) or leaves them GND.
void drive_operand(CDB_SGATE_OPER_PORT_ENTRY* port, const OTERM_LIST& bits, int32_t start, int32_t len,
                   bool sign_extend) {
  const unsigned width = port->get_width();
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_OTERM* src = nullptr;
    if (static_cast<int32_t>(i) < len) src = bits[start + i];
    else if (sign_extend && len > 0) src = bits[start + len - 1];
    if (!src) continue;
    CDB_SGATE_ITERM* iterm = port->get_iterm(i);
    OPT_MULT_CHECK(iterm->is_gnd(), "iterm->is_gnd()");
    src->insert_fanout(iterm);
  }
}

// The two-operand adder of opt_build_partial_adder; the new adder.
CDB_SGATE_NODE* build_partial_adder(OTERM_LIST* bits, int a_start, int a_len, int b_start, int b_len,
                                    OTERM_LIST* result, CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist,
                                    bool sign_extend, bool buffer_outputs) {
  OPT_ASSERT(bits && result && name_gate && netlist);
  OPT_ASSERT(a_len >= 0 && b_len >= 0 && a_start >= 0 && b_start >= 0);
  OPT_ASSERT(static_cast<size_t>(a_start) + a_len <= bits->size() && static_cast<size_t>(b_start) + b_len <= bits->size());
  const unsigned width = static_cast<unsigned>(std::max(a_len, b_len)) + 1;
  opt_debug("Building adder of width %d", static_cast<int>(width));
  CDB_SGATE_NODE* adder = opt_create_adder_operator(name_gate, width, netlist);
  CDB_SGATE_OPERATOR* op = adder->cast_to_operator();
  drive_operand(op->get_port(CDB_OPER_PORT_TYPE_A), *bits, a_start, a_len, sign_extend);
  drive_operand(op->get_port(CDB_OPER_PORT_TYPE_B), *bits, b_start, b_len, sign_extend);
  CDB_SGATE_OPER_PORT_ENTRY* po = op->get_port(CDB_OPER_PORT_TYPE_O);
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_OTERM* sum = po->get_oterm(i);
    result->push_back(buffer_outputs ? opt_insert_buffer_after(sum, name_gate, netlist) : sum);
  }
  return adder;
}

CDB_SGATE_BUFFER* new_soft_buffer(CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(name_gate && netlist);
  auto* buf = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_SOFT, true);
  sutil_create_synthesized_name(buf, name_gate, "buf");
  netlist->add_node(buf, true);
  if (!buf->get_input_term(0)) buf->create_input_term();
  if (!buf->get_output_term(0)) buf->create_output_term();
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Gates and adders of the tree
// ---------------------------------------------------------------------------------------------

CDB_SGATE_OTERM* opt_insert_buffer_after(CDB_SGATE_OTERM* oterm, CDB_SGATE_NODE* name_gate,
                                         CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(oterm);
  CDB_SGATE_BUFFER* buf = new_soft_buffer(name_gate, netlist);
  CDB_SGATE_OTERM* out = buf->get_output_term(0);
  out->adopt_fanouts(oterm, false);
  oterm->insert_fanout(buf->get_input_term(0));
  return out;
}

CDB_SGATE_OTERM* opt_create_gnd_buffer(CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_BUFFER* buf = new_soft_buffer(name_gate, netlist);
  buf->get_input_term(0)->set_gnd();
  return buf->get_output_term(0);
}

CDB_SGATE_OTERM* opt_create_partial_product_and(CDB_SGATE_ITERM* a_bit, CDB_SGATE_ITERM* b_bit,
                                                CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(a_bit && b_bit && name_gate && netlist);
  auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND, true);
  sutil_create_synthesized_name(gate, name_gate, "and");
  opt_add_comb_input(gate, a_bit->get_source(), a_bit->is_inverted());
  opt_add_comb_input(gate, b_bit->get_source(), b_bit->is_inverted());
  netlist->add_node(gate, true);
  return gate->get_output_term(0);
}

void opt_build_partial_adder(std::vector<CDB_SGATE_OTERM*>* bits, int a_start, int a_len, int b_start, int b_len,
                             std::vector<CDB_SGATE_OTERM*>* result, CDB_SGATE_NODE* name_gate,
                             CDB_SGATE_NETLIST* netlist, bool sign_extend, bool buffer_outputs) {
  build_partial_adder(bits, a_start, a_len, b_start, b_len, result, name_gate, netlist, sign_extend, buffer_outputs);
}

void opt_build_triple_partial_adder(std::vector<CDB_SGATE_OTERM*>* bits, int a_start, int a_len, int b_start,
                                    int b_len, int c_start, int c_len, int c_offset,
                                    std::vector<CDB_SGATE_OTERM*>* result, CDB_SGATE_NODE* name_gate,
                                    CDB_SGATE_NETLIST* netlist, bool sign_extend) {
  OPT_ASSERT(bits && result && name_gate && netlist);
  OPT_ASSERT(a_len >= 0 && b_len >= 0 && c_len >= 0 && c_offset >= 0);
  // a, then b padded with constant 0 up to the top of the shifted c.
  OTERM_LIST work(bits->begin() + a_start, bits->begin() + a_start + a_len);
  work.insert(work.end(), bits->begin() + b_start, bits->begin() + b_start + b_len);
  const int b_padded = std::max(b_len, c_len + c_offset);
  for (int k = b_len; k < b_padded; ++k) work.push_back(opt_create_gnd_buffer(name_gate, netlist));
  OTERM_LIST y;
  build_partial_adder(&work, 0, a_len, a_len, b_padded, &y, name_gate, netlist, sign_extend, false);
  const int y_len = static_cast<int>(y.size());
  // Y, then c shifted up by c_offset constant-0 bits.
  for (int k = 0; k < c_offset; ++k) y.push_back(opt_create_gnd_buffer(name_gate, netlist));
  y.insert(y.end(), bits->begin() + c_start, bits->begin() + c_start + c_len);
  OTERM_LIST w;
  CDB_SGATE_NODE* second =
      build_partial_adder(&y, 0, y_len, y_len, c_len + c_offset, &w, name_gate, netlist, sign_extend, false);
  opt_debug("UID %s is intended to smell like triple add", second->get_debug_name().c_str());
  for (CDB_SGATE_OTERM* sum : w) result->push_back(opt_insert_buffer_after(sum, name_gate, netlist));
  opt_debug("Triple added [%d] [%d] -> [%d] + [%d] -> [%d]", a_len, b_len, y_len, c_len, static_cast<int>(w.size()));
}

void opt_build_last_word_adder(std::vector<CDB_SGATE_OTERM*>* last_word, std::vector<CDB_SGATE_OTERM*>* result,
                               CDB_SGATE_ITERM* cin, CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(last_word && result);
  OPT_ASSERT(cin && cdb_is_connected(cin));
  OPT_ASSERT(name_gate && netlist);
  const unsigned width = static_cast<unsigned>(last_word->size()) + 1;
  OPT_ASSERT(width > 1);
  opt_debug("Building last word adder of width %d", static_cast<int>(width));
  CDB_SGATE_OPERATOR* adder = opt_create_adder_operator(name_gate, width, netlist)->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* pa = adder->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = adder->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* po = adder->get_port(CDB_OPER_PORT_TYPE_O);
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* a = pa->get_iterm(i);
    OPT_ASSERT(a->is_gnd());
    (*last_word)[std::min(i, width - 2)]->insert_fanout(a);
  }
  CDB_SGATE_ITERM* b0 = pb->get_iterm(0);
  OPT_ASSERT(b0->is_gnd());
  sutil_copy_fanin(cin, b0);
  for (unsigned i = 0; i < width; ++i) result->push_back(po->get_oterm(i));
}

// ---------------------------------------------------------------------------------------------
// Adder trees
// ---------------------------------------------------------------------------------------------

// The first level adds pairs of partials (a last odd one is carried over), with every sum behind
// soft buffers; the next levels are ternary on families that add three operands in one chain,
// pairwise otherwise. The last partial drives the product port.
void RTL_OPERATOR::mult_add_tree(std::vector<CDB_SGATE_OTERM*>* pp_oterms, std::vector<int32_t>* pp_start,
                                 std::vector<int32_t>* pp_len, std::vector<int32_t>* pp_shift,
                                 CDB_SGATE_OPER_PORT_ENTRY* port_o, CDB_SGATE_NODE* name_gate,
                                 CDB_SGATE_NETLIST* netlist, bool sign_extend, bool ternary) {
  const unsigned n = check_partials(pp_oterms, pp_start, pp_len, pp_shift);
  PP_LIST next;
  unsigned i = 0;
  for (; i + 1 < n; i += 2)
    merge_pair(pp_oterms, *pp_start, *pp_len, *pp_shift, i, i + 1, &next, name_gate, netlist, sign_extend);
  if (i < n) copy_partial(*pp_oterms, *pp_start, *pp_len, *pp_shift, i, &next);
  opt_debug("Merged down to %d partials", static_cast<int>(next.m_start.size()));
  if (next.m_start.size() == 1) {
    map_last_partial(next, port_o, sign_extend, false);
  } else if (ternary) {
    mult_add_tree_triples(&next.m_oterms, &next.m_start, &next.m_len, &next.m_shift, port_o, name_gate, netlist,
                          sign_extend);
  } else {
    mult_add_tree(&next.m_oterms, &next.m_start, &next.m_len, &next.m_shift, port_o, name_gate, netlist, sign_extend,
                  false);
  }
}

// Levels that add three partials at a time (two chained adders the ternary-adder replacement
// recognises); one or two partials left over are carried over, exactly two are added as a pair.
void RTL_OPERATOR::mult_add_tree_triples(std::vector<CDB_SGATE_OTERM*>* pp_oterms, std::vector<int32_t>* pp_start,
                                         std::vector<int32_t>* pp_len, std::vector<int32_t>* pp_shift,
                                         CDB_SGATE_OPER_PORT_ENTRY* port_o, CDB_SGATE_NODE* name_gate,
                                         CDB_SGATE_NETLIST* netlist, bool sign_extend) {
  const unsigned n = check_partials(pp_oterms, pp_start, pp_len, pp_shift);
  const INT_LIST& start = *pp_start;
  const INT_LIST& len = *pp_len;
  const INT_LIST& shift = *pp_shift;
  PP_LIST next;
  if (n == 2) {
    merge_pair(pp_oterms, start, len, shift, 0, 1, &next, name_gate, netlist, sign_extend);
  } else {
    unsigned i = 0;
    for (; n - i >= 3; i += 3) {
      const unsigned a = i, b = i + 1, c = i + 2;
      opt_debug(" %d and %d and %d merging", static_cast<int>(a), static_cast<int>(b), static_cast<int>(c));
      OPT_MULT_CHECK(shift[a] <= shift[b], "a_shift <= b_shift");
      OPT_MULT_CHECK(shift[b] <= shift[c], "b_shift <= c_shift");
      const int32_t new_start = static_cast<int32_t>(next.m_oterms.size());
      int32_t a_start = start[a], a_len = len[a];
      let_bits_fall_through(*pp_oterms, shift[b] - shift[a], &a_start, &a_len, &next);
      opt_debug(" %d bits + %d bits + %d bits adder", a_len, len[b], len[c]);
      opt_build_triple_partial_adder(pp_oterms, a_start, a_len, start[b], len[b], start[c], len[c], shift[c] - shift[b],
                                     &next.m_oterms, name_gate, netlist, sign_extend);
      next.add_partial(new_start, shift[a]);
    }
    const unsigned left = n - i;
    if (left > 0) {
      OPT_MULT_CHECK(left == 1 || left == 2, "num_partials == 1 || num_partials == 2");
      for (; i < n; ++i) copy_partial(*pp_oterms, start, len, shift, i, &next);
    }
  }
  opt_debug("Merged down to %d partials", static_cast<int>(next.m_start.size()));
  if (next.m_start.size() == 1) {
    map_last_partial(next, port_o, sign_extend, true);
  } else {
    mult_add_tree_triples(&next.m_oterms, &next.m_start, &next.m_len, &next.m_shift, port_o, name_gate, netlist,
                          sign_extend);
  }
}

// ---------------------------------------------------------------------------------------------
// Multipliers
// ---------------------------------------------------------------------------------------------

namespace {

// The widths of a multiplier's ports, all present and above 0.
void check_mult_ports(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b,
                      CDB_SGATE_OPER_PORT_ENTRY* port_o, CDB_SGATE_NODE* mult, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(port_a && port_b && port_o);
  OPT_ASSERT(port_a->get_width() > 0 && port_b->get_width() > 0 && port_o->get_width() > 0);
  OPT_ASSERT(mult && netlist);
}

// One partial per A bit 0..rows-1: A[i] AND every B bit, shift i.
void build_and_rows(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b, unsigned rows,
                    CDB_SGATE_NODE* mult, CDB_SGATE_NETLIST* netlist, PP_LIST* pp) {
  const unsigned wb = port_b->get_width();
  for (unsigned i = 0; i < rows; ++i) {
    CDB_SGATE_ITERM* a = port_a->get_iterm(i);
    OPT_ASSERT(cdb_is_connected(a));
    const int32_t start = static_cast<int32_t>(pp->m_oterms.size());
    for (unsigned j = 0; j < wb; ++j) {
      CDB_SGATE_ITERM* b = port_b->get_iterm(j);
      OPT_ASSERT(cdb_is_connected(b));
      pp->m_oterms.push_back(opt_create_partial_product_and(a, b, mult, netlist));
    }
    pp->add_partial(start, static_cast<int32_t>(i));
  }
}

// Widens an operand port to the product width with copies of its top bit.
void sign_extend_port(CDB_SGATE_OPER_PORT_ENTRY* port, unsigned wo) {
  for (unsigned w = port->get_width(); w < wo; ++w) sutil_copy_fanin(port->get_iterm(w - 1), port->create_iterm(w));
}

}  // namespace

void RTL_OPERATOR::build_unsigned_mult(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b,
                                       CDB_SGATE_OPER_PORT_ENTRY* port_o, CDB_SGATE_NODE* mult,
                                       CDB_SGATE_NETLIST* netlist, bool ternary) {
  check_mult_ports(port_a, port_b, port_o, mult, netlist);
  const unsigned wa = port_a->get_width(), wb = port_b->get_width();
  opt_debug("Building %d by %d AND gates...", static_cast<int>(wa), static_cast<int>(wb));
  PP_LIST pp;
  build_and_rows(port_a, port_b, wa, mult, netlist, &pp);
  opt_debug("Building %d word adder tree...", static_cast<int>(wa));
  mult_add_tree(&pp.m_oterms, &pp.m_start, &pp.m_len, &pp.m_shift, port_o, mult, netlist, false, ternary);
}

// Two's complement: with both operands extended to the product width, A = sum of A[i]·2^i for
// i < wa-1, minus s·2^(wa-1) for the sign bit s. The last partial is -s·B = s ? ~B + 1 : 0.
void RTL_OPERATOR::build_signed_mult(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b,
                                     CDB_SGATE_OPER_PORT_ENTRY* port_o, CDB_SGATE_NODE* mult,
                                     CDB_SGATE_NETLIST* netlist, bool ternary) {
  check_mult_ports(port_a, port_b, port_o, mult, netlist);
  const unsigned wo = port_o->get_width();
  sign_extend_port(port_a, wo);
  sign_extend_port(port_b, wo);
  const unsigned wa = port_a->get_width(), wb = port_b->get_width();
  opt_debug("Building %d by %d AND gates...", static_cast<int>(wa - 1), static_cast<int>(wb));
  PP_LIST pp;
  build_and_rows(port_a, port_b, wa - 1, mult, netlist, &pp);
  OPT_MULT_CHECK(pp.m_oterms.size() == static_cast<size_t>(wa - 1) * wb, "pp_oterms.size() == ((width_a -1)* width_b)");
  opt_debug("Building special signed last word ...");
  CDB_SGATE_ITERM* sign = port_a->get_iterm(wa - 1);
  OPT_ASSERT(cdb_is_connected(sign));
  OTERM_LIST last_word;
  for (unsigned j = 0; j < wb; ++j) {
    CDB_SGATE_ITERM* b = port_b->get_iterm(j);
    OPT_ASSERT(cdb_is_connected(b));
    // The B bit is read inverted for this gate only.
    b->toggle_inverted();
    last_word.push_back(opt_create_partial_product_and(sign, b, mult, netlist));
    b->toggle_inverted();
  }
  const int32_t start = static_cast<int32_t>(pp.m_oterms.size());
  opt_build_last_word_adder(&last_word, &pp.m_oterms, sign, mult, netlist);
  pp.add_partial(start, static_cast<int32_t>(wa - 1));
  OPT_MULT_CHECK(pp.m_oterms.size() == static_cast<size_t>(wa) * wb + 1, "pp_oterms.size() == (width_a * width_b + 1)");
  opt_debug("Building %d word adder tree...", static_cast<int>(wa));
  mult_add_tree(&pp.m_oterms, &pp.m_start, &pp.m_len, &pp.m_shift, port_o, mult, netlist, true, ternary);
}

// Lowers one multiplier that has fanout to AND gates and adders and leaves it without fanout; on
// families with ternary adds, every ADD operator from the node that was last before the build to
// the end of the node list is offered to the pellmar carry mapper's ternary-adder replacement.
void RTL_OPERATOR::mult_op_to_lcs(CDB_SGATE_NODE* mult, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade) {
  OPT_ASSERT(sutil_is_a_mult_op(mult));
  OPT_ASSERT(netlist);
  const bool ternary = facade && DEV_FAMILY_MANAGER::test_trait_of(facade->get_device_family(), DEV_TRAIT_TERNARY_ADDS);
  CDB_NODE_LIST_ITERATOR last = netlist->end_node_list();
  --last;
  if (sutil_op_has_some_fanout(mult)) {
    CDB_SGATE_OPERATOR* op = mult->cast_to_operator();
    CDB_SGATE_OPER_PORT_ENTRY* pa = op->get_port(CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* pb = op->get_port(CDB_OPER_PORT_TYPE_B);
    CDB_SGATE_OPER_PORT_ENTRY* po = op->get_port(CDB_OPER_PORT_TYPE_O);
    if (op->is_signed()) build_signed_mult(pa, pb, po, mult, netlist, ternary);
    else build_unsigned_mult(pa, pb, po, mult, netlist, ternary);
    OPT_MULT_CHECK(!sutil_op_has_some_fanout(mult), "!sutil_op_has_some_fanout (mult)");
  }
  if (!ternary) return;
  RTL_PLM_CARRY carry(facade);
  for (CDB_NODE_LIST_ITERATOR it = last; it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* node = *it;
    if (!sutil_is_a_add_op(node)) continue;
    opt_debug("Looking at new adder UID %s", node->get_debug_name().c_str());
    carry.replace_triple_add(node, netlist);
  }
}

// Every multiplier becomes AND gates and adders (mult_op_to_lcs) and is deleted; multipliers
// without fanout are deleted without being built. The gates that only fed a deleted multiplier
// are cut off for the sweep that follows. The summary line counts the multipliers built. True
// when a multiplier was deleted.
bool RTL_OPERATOR::replace_mult_ops_with_lcs(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade) {
  OPT_ASSERT(netlist);
  int built = 0;
  int deleted = 0;
  for (CDB_NODE_LIST_ITERATOR it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_NODE_LIST_ITERATOR pos = it;
    CDB_SGATE_NODE* mult = *it;
    if (!sutil_is_a_mult_op(mult)) {
      ++it;
      continue;
    }
    if (sutil_op_has_some_fanout(mult)) ++built;
    mult_op_to_lcs(mult, netlist, facade);
    ++deleted;
    OPT_MULT_CHECK(!mult->has_fanout(), "!sutil_op_has_some_fanout (mult)");
    ++it;
    sutil_isolate_orphaned_gates(mult->get_output_term(0), netlist, false);
    netlist->delete_node(pos);
    delete mult;
  }
  if (deleted > 0) {
    netlist->prepare_for_use();
    netlist->sweep();
    opt_debug("Converted %d MULT OP to LC's", built);
  }
  return deleted > 0;
}
