// MUX sticks and OR sticks to selectors. A MUX stick is a priority chain of 2:1 MUXes, each MUX's
// output feeding the data input that the MUX before it passes when its select is 0; an OR stick is
// a chain of two-input ORs over AND terms (select AND data). Where the select lines cannot be 1
// two at a time the priority does not matter and the stick is a selector. Sticks whose selects
// are outputs of one decoder convert directly; the others go to the one-hot run search.
#include <ctime>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "opt_msgs.h"
#include "opt_op_decsel.h"
#include "opt_op_decsel_int.h"
#include "opt_operator.h"
#include "plat_proc.h"
#include "sutil_adder.h"
#include "sutil_decsel.h"
#include "sutil_ops.h"

namespace {

// A connected, uninverted input driven by the (uninverted) output of a 2:1 MUX that has exactly
// one fanout.
bool is_chained(const CDB_SGATE_ITERM* t) {
  // A second reader would still need the inner MUX, and an inversion on the way would have to be
  // carried into all data below it, so either ends the chain. So does an input without a source,
  // such as a constant.
  if (!t || !t->get_source() || t->is_inverted()) return false;
  const CDB_SGATE_OTERM* src = t->get_source();
  return sutil_is_a_mux(src->get_my_node()) && src->has_fanout_exactly(1) && !src->is_inverted();
}

CDB_SGATE_ITERM* mux_in(CDB_SGATE_NODE* mux, unsigned i) { return mux->get_input_term(i); }

// Gives null for a missing input as well as for one without a source;
// decoder_mux_stick_to_selector ends its run on that null.
CDB_SGATE_NODE* driver_node(const CDB_SGATE_ITERM* t) {
  return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
}

bool single_fanout(const CDB_SGATE_NODE* node) {
  return node && node->get_single_oterm() && node->get_single_oterm()->has_fanout_exactly(1);
}

// The node the output's only fanout belongs to, or null.
CDB_SGATE_NODE* only_fanout_node(const CDB_SGATE_NODE* node) {
  if (!single_fanout(node)) return nullptr;
  return node->get_single_oterm()->first_fanout()->get_my_node();
}

// The stick from the head, MUX by MUX through data input 0, each MUX normalised first.
struct STICK {
  // The three vectors run in parallel from the head down: entry i holds a MUX, its select and the
  // data it passes when that select is 1. A lower index has the higher priority.
  std::vector<CDB_SGATE_NODE*> m_muxes;
  std::vector<CDB_SGATE_ITERM*> m_sels;
  std::vector<CDB_SGATE_ITERM*> m_dats;
  // What the stick passes when no select is active: data input 0 of the deepest MUX.
  CDB_SGATE_ITERM* m_default = nullptr;
};

// The MUXes are rewritten during the walk and stay so even if the stick is not converted, but each
// rewrite keeps the MUX's function. The decoder form wants uninverted selects, because a decoder
// output must be read in true form. The other form wants the chain on data input 0 and lets
// selects be inverted.
STICK walk_stick(CDB_SGATE_NODE* head, bool decoder_form) {
  STICK s;
  CDB_SGATE_NODE* mux = head;
  for (;;) {
    CDB_SGATE_ITERM* sel = mux_in(mux, CDB_MUX_SEL);
    CDB_SGATE_ITERM* d0 = mux_in(mux, CDB_MUX_D0);
    CDB_SGATE_ITERM* d1 = mux_in(mux, CDB_MUX_D1);
    if (decoder_form) {
      // MUX(!s, d0, d1) equals MUX(s, d1, d0), so dropping the inversion and exchanging the data
      // cancel each other.
      if (sel->is_inverted()) {
        sel->set_inverted(false);
        sutil_swap_iterm_connections(d0, d1);
      }
    } else if (is_chained(d1) && !is_chained(d0)) {
      // With the chain on input 1 alone, flipping the select and exchanging the data brings it to
      // input 0. If both inputs are chained, nothing is exchanged: input 0 is followed and input 1
      // is data.
      sel->toggle_inverted();
      sutil_swap_iterm_connections(d0, d1);
    }
    s.m_muxes.push_back(mux);
    s.m_sels.push_back(sel);
    s.m_dats.push_back(d1);
    // Tested after the exchange, since d0 may have another source by now.
    if (!is_chained(d0)) {
      s.m_default = d0;
      return s;
    }
    mux = d0->get_source()->get_my_node();
  }
}

// The end of a candidate stick without a decoder: the subsequence search when the stick is long
// enough, then the time it took.
template <class SEARCH>
int search_if_long_enough(bool long_enough, int min_length, bool verbose, uint64_t t0, int pairs, SEARCH&& search) {
  // A skipped stick gives 0, which convert_candidate_sticks adds up as nothing converted.
  int result = 0;
  if (!long_enough) {
    if (verbose) opt_debug("Skipping mux stick due to minimum length requirement of %d", min_length);
  } else {
    result = search();
  }
  if (verbose)
    opt_debug("Spent %d ms for candidate stick of length %d", static_cast<int>(plat_ticks_ms() - t0), pairs);
  return result;
}

// Converts the candidate stick at every head (convert returns the selectors it made), sweeps
// when it made any, and reports.
template <class CONVERT>
void convert_candidate_sticks(const std::vector<CDB_SGATE_NODE*>& heads, CDB_SGATE_NETLIST* netlist,
                              OPT_CONE_TABLE_CACHE* cache, bool verbose, std::time_t started, CONVERT&& convert) {
  int converted = 0, tried = 0;
  for (CDB_SGATE_NODE* head : heads) {
    converted += convert(head);
    ++tried;
  }
  // The sweep waits for the end of the loop, since heads still points to gates that it could
  // delete.
  if (tried != 0 && converted != 0) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  if (verbose) opt_print_table_cache_stats(cache);
  opt_debug("Converted %d 2:1 MUX sticks w/o decoders to selectors in %d seconds. Tried %d MUX sticks", converted,
            static_cast<int>(std::time(nullptr) - started), tried);
}

}  // namespace

// With side set, the chain must sit on the data input that passes when the select line is 0: input
// 0 for an uninverted select, input 1 for an inverted one. Without side either will do, as
// walk_stick can flip the select. The deepest MUX of a stick has no chained input and so is no
// link.
bool opt_is_mux_stick_link(CDB_SGATE_NODE* node, bool decoder, bool side) {
  if (!sutil_is_a_mux(node)) return false;
  const bool c0 = is_chained(mux_in(node, CDB_MUX_D0));
  const bool c1 = is_chained(mux_in(node, CDB_MUX_D1));
  if (!c0 && !c1) return false;
  CDB_SGATE_ITERM* sel = mux_in(node, CDB_MUX_SEL);
  if (decoder && !sutil_is_a_decode_op(driver_node(sel))) return false;
  if (!side) return true;
  return (!sel->is_inverted() && c0) || (sel->is_inverted() && c1);
}

// ---------------------------------------------------------------------------------------------
// Sticks over one decoder
// ---------------------------------------------------------------------------------------------

// Cost: O(pairs^2) for the repeat test plus the completion's O(outputs * pairs).
int RTL_OPERATOR::decoder_mux_stick_to_selector(CDB_SGATE_NODE* head_mux, CDB_SGATE_NETLIST* netlist) {
  // All or nothing: the stick converts just when its selects are different, uninverted outputs of
  // one decoder and cover enough of its outputs. The result, 1 or 0, is the number of selectors
  // made.
  OPT_ASSERT(netlist);
  OPT_ASSERT(sutil_is_a_mux (head_mux));
  const bool tight = cfg_is_on("opt_tight_selector_rules", false);
  STICK s = walk_stick(head_mux, true);
  CDB_SGATE_NODE* dec = nullptr;
  unsigned good = 0;
  for (CDB_SGATE_ITERM* t : s.m_sels) {
    CDB_SGATE_NODE* node = driver_node(t);
    // The first good select fixes dec. The run ends at a select without a source, an inverted one,
    // one from another kind of gate or one from a second decoder.
    if (!node || t->is_inverted() || !sutil_is_a_decode_op(node) || (dec && node != dec)) break;
    dec = node;
    ++good;
  }
  if (m_verbose && good != 0)
    opt_debug("Found %d good bits of MUX stick at UID %s", static_cast<int>(good), head_mux->get_debug_name().c_str());
  const unsigned pairs = static_cast<unsigned>(s.m_sels.size());
  // With 6 MUXes and 5 good selects this returns 0; the good part is not converted by itself.
  if (!dec || good != pairs) return 0;
  CDB_SGATE_OPER_PORT_ENTRY* dec_out = dec->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O);
  const unsigned w = dec_out->get_width();
  // More than half of the outputs must be tested, 5 for a decoder of 8. Without the tight rules
  // the demand stops at 50, so a decoder of 256 needs 50 instead of 129.
  unsigned threshold = w / 2 + 1;
  if (!tight && threshold > 50) threshold = 50;
  if (pairs < threshold) return 0;
  // Different outputs of a decoder exclude each other, but two MUXes on the same output do not: in
  // the stick the upper one wins, while in a selector both data would be active.
  for (unsigned i = 0; i < pairs; ++i)
    for (unsigned j = i + 1; j < pairs; ++j)
      if (s.m_sels[i]->get_source() == s.m_sels[j]->get_source()) return 0;
  opt_debug_level(3, "  MUX stick is converting to sel.  %d of %d bits", static_cast<int>(pairs), static_cast<int>(w));
  if (FILE* f = opt_mux_data_file()) {
    std::fprintf(f, "Converted MUX stick %s to selector. Data-width %d\n", head_mux->get_string_hpath().c_str(),
                 static_cast<int>(pairs));
    opt_debug("CORVANE: Converted MUX stick %s to selector. Data-width %d", head_mux->get_string_hpath().c_str(),
              static_cast<int>(pairs));
  }
  CDB_SGATE_OPERATOR* sel = opt_create_select_op(&s.m_sels, &s.m_dats, head_mux, netlist);
  CDB_SGATE_OTERM* head_out = head_mux->get_single_oterm();
  opt_adopt_as_seen(sel->get_single_oterm(), head_out);
  sel->get_single_oterm()->swap_instance_name(head_out);
  // For a code whose output no MUX tests, the stick passes its default, while the pairs made so
  // far have no active select. With 5 of 8 outputs tested that concerns three codes, so the
  // default is handed over along with the decoder's outputs.
  opt_complete_selector_from_decoder(sel, dec_out, s.m_default);
  // Ordering follows the completion, so that it works on the finished set of pairs.
  opt_order_selector_by_decoder(dec, sel);
  return 1;
}

// Heads are collected first and converted afterwards, so the walk over the node list does not meet
// nodes that the conversion adds. A MUX is no head if its single reader is a link whose select
// comes from the same decoder, as the stick then starts further up.
void RTL_OPERATOR::mux_sticks_to_selectors(CDB_SGATE_NETLIST* netlist) {
  std::vector<CDB_SGATE_NODE*> heads;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    if (!opt_is_mux_stick_link(node, true, true)) continue;
    CDB_SGATE_NODE* next = only_fanout_node(node);
    if (next && opt_is_mux_stick_link(next, true, true) &&
        driver_node(mux_in(node, CDB_MUX_SEL)) == driver_node(mux_in(next, CDB_MUX_SEL)))
      continue;
    heads.push_back(node);
  }
  int count = 0;
  for (CDB_SGATE_NODE* head : heads) count += decoder_mux_stick_to_selector(head, netlist);
  if (count != 0) {
    netlist->prepare_for_use();
    netlist->sweep();
    opt_debug("Converted %d 2:1 MUX sticks to selectors", count);
  }
}

// ---------------------------------------------------------------------------------------------
// Sticks without decoders
// ---------------------------------------------------------------------------------------------

int RTL_OPERATOR::candidate_mux_stick_to_selectors(CDB_SGATE_NODE* head_mux, CDB_SGATE_NETLIST* netlist,
                                                   OPT_CONE_TABLE_CACHE* cache) {
  const int min_length = opt_ini_text_value("opt_min_stick_length", 3);
  OPT_ASSERT(netlist);
  OPT_ASSERT(sutil_is_a_mux (head_mux));
  const uint64_t t0 = m_verbose ? plat_ticks_ms() : 0;
  STICK s = walk_stick(head_mux, false);
  const int pairs = static_cast<int>(s.m_sels.size());
  if (m_verbose) opt_debug("Candidate stick at mux %s has length %d", head_mux->get_debug_name().c_str(), pairs);
  // A stick of n MUXes chooses among n + 1 data, counting the default, hence the + 1: with the
  // limit at 3, two MUXes are enough.
  return search_if_long_enough(pairs + 1 >= min_length, min_length, m_verbose, t0, pairs, [&] {
    return stick_subsequences_to_selectors(head_mux, netlist, &s.m_muxes, &s.m_sels, &s.m_dats, cache);
  });
}

void RTL_OPERATOR::mux_sticks_wo_decoders_to_selectors(CDB_SGATE_NETLIST* netlist) {
  // One cache is shared by all the heads of this pass and ends with it.
  OPT_CONE_TABLE_CACHE cache;
  const std::time_t started = std::time(nullptr);
  opt_debug("Fishing for selectors from mux sticks that are not fed by decoders");
  std::vector<CDB_SGATE_NODE*> heads;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    if (!sutil_is_a_mux(node)) continue;
    if (!is_chained(mux_in(node, CDB_MUX_D0)) && !is_chained(mux_in(node, CDB_MUX_D1))) continue;
    // A MUX whose single reader is a link itself lies inside a longer stick. Side is left off in
    // this test, because these sticks may chain through either data input.
    if (opt_is_mux_stick_link(only_fanout_node(node), false, false)) continue;
    heads.push_back(node);
  }
  if (m_verbose) opt_debug("Found %d candidates for selector recognition", static_cast<int>(heads.size()));
  convert_candidate_sticks(heads, netlist, &cache, m_verbose, started, [&](CDB_SGATE_NODE* head) {
    return candidate_mux_stick_to_selectors(head, netlist, &cache);
  });
}

// ---------------------------------------------------------------------------------------------
// OR sticks
// ---------------------------------------------------------------------------------------------

bool opt_is_data_source_gate(CDB_SGATE_NODE* node) {
  // Logic gates, MUXes, operators and the like count as possible select logic, and null as no
  // source at all. A type not listed in the switch counts as a data source.
  if (!node) return false;
  switch (node->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_MUX_ENUM:
    case CDB_SGATE_CSUM_ENUM:
    case CDB_SGATE_OPERATOR_ENUM:
    case CDB_SGATE_LUT_ENUM:
      return false;
    case CDB_SGATE_BUFFER_ENUM:
      return node->cast_to_buffer()->get_buffer_type() == CDB_BUFFER_VCC_LCELL;
    default:
      return true;
  }
}

// Tells data from select by the drivers: the input fed by a data source gate is the data. The AND
// may be rewired in place, so that on success the data is on input 0 and the select on input 1. On
// false both results are null.
bool opt_split_and_term(CDB_SGATE_NODE* and_gate, CDB_SGATE_ITERM** dat_iterm, CDB_SGATE_ITERM** sel_iterm) {
  *dat_iterm = nullptr;
  *sel_iterm = nullptr;
  if (!sutil_is_a_two_and(and_gate)) return false;
  CDB_SGATE_ITERM* a = and_gate->get_input_term(0);
  CDB_SGATE_ITERM* b = and_gate->get_input_term(1);
  if (!a->get_source() || !b->get_source()) return false;
  const bool data_a = opt_is_data_source_gate(a->get_source()->get_my_node());
  const bool data_b = opt_is_data_source_gate(b->get_source()->get_my_node());
  if (!data_a && !data_b) return false;
  // Also done when both sides are data sources: AND(r1, r2) becomes AND(r2, r1), with r2 as the
  // data and r1 as the select.
  if (data_b) sutil_swap_iterm_connections(a, b);
  *dat_iterm = a;
  *sel_iterm = b;
  return true;
}

// One input continues the chain and the other is a term. The deepest OR, over two ANDs, is no link
// and so starts no stick by itself. Fanouts are not looked at here;
// candidate_or_stick_to_selectors tests them on its walk.
bool opt_is_or_stick_link(CDB_SGATE_NODE* node) {
  if (!sutil_is_a_two_or(node)) return false;
  CDB_SGATE_ITERM* a = node->get_input_term(0);
  CDB_SGATE_ITERM* b = node->get_input_term(1);
  if (!a->get_source() || !b->get_source() || a->is_inverted() || b->is_inverted()) return false;
  CDB_SGATE_NODE* na = a->get_source()->get_my_node();
  CDB_SGATE_NODE* nb = b->get_source()->get_my_node();
  return (sutil_is_a_or(na) && sutil_is_a_two_and(nb)) || (sutil_is_a_or(nb) && sutil_is_a_two_and(na));
}

int RTL_OPERATOR::candidate_or_stick_to_selectors(CDB_SGATE_NODE* head_or, CDB_SGATE_NETLIST* netlist,
                                                  OPT_CONE_TABLE_CACHE* cache) {
  // The walk takes one pair from each OR on the way down and two from an OR over two terms, which
  // closes the stick. Three ORs can thus give 4 pairs, with ors one entry shorter than sels and
  // dats. A walk that breaks off earlier keeps the pairs it has.
  const int min_length = opt_ini_text_value("opt_min_stick_length", 3);
  OPT_ASSERT(netlist);
  OPT_ASSERT(sutil_is_a_or (head_or));
  const uint64_t t0 = m_verbose ? plat_ticks_ms() : 0;
  std::vector<CDB_SGATE_NODE*> ors;
  std::vector<CDB_SGATE_ITERM*> sels, dats;
  CDB_SGATE_NODE* sgate = head_or;
  for (;;) {
    OPT_ASSERT(sutil_is_a_or(sgate));
    if (sgate->get_input_count() != 2) break;
    CDB_SGATE_ITERM* in_a = sgate->get_input_term(0);
    CDB_SGATE_ITERM* in_b = sgate->get_input_term(1);
    if (!in_a->get_source() || !in_b->get_source() || in_a->is_inverted() || in_b->is_inverted()) break;
    CDB_SGATE_NODE* a = in_a->get_source()->get_my_node();
    CDB_SGATE_NODE* b = in_b->get_source()->get_my_node();
    // Brings the chain to input 0 and the term to input 1, which an OR does not mind. The locals a
    // and b are exchanged along with the connections, so that they still name the drivers of in_a
    // and in_b.
    if (sutil_is_a_or(b) && single_fanout(b)) {
      if (!sutil_is_a_comb(a)) break;
      if (sutil_is_a_and(a) && single_fanout(a)) {
        sutil_swap_iterm_connections(in_a, in_b);
        std::swap(a, b);
      }
    }
    CDB_SGATE_ITERM *dat = nullptr, *sel = nullptr;
    // Each gate taken in must have a single reader; with another one its value would still be
    // needed beside the selector.
    if (sutil_is_a_or(a) && single_fanout(a) && sutil_is_a_and(b) && single_fanout(b)) {
      // An AND with more than two inputs, or one without a data source, ends the stick at this OR.
      if (!opt_split_and_term(b, &dat, &sel)) break;
      sels.push_back(sel);
      dats.push_back(dat);
      ors.push_back(sgate);
      sgate = a;
      continue;
    }
    CDB_SGATE_ITERM *dat_b = nullptr, *sel_b = nullptr;
    // The bottom of the stick. Its pairs are stored just when both terms split, so one good term
    // alone adds nothing.
    if (sutil_is_a_and(a) && single_fanout(a) && sutil_is_a_and(b) && single_fanout(b) &&
        opt_split_and_term(a, &dat, &sel) && opt_split_and_term(b, &dat_b, &sel_b)) {
      sels.push_back(sel);
      dats.push_back(dat);
      sels.push_back(sel_b);
      dats.push_back(dat_b);
      ors.push_back(sgate);
    }
    break;
  }
  const int pairs = static_cast<int>(sels.size());
  if (m_verbose) {
    opt_debug("Candidate stick at or %s %s has length %d with %d selects & datas", head_or->get_debug_name().c_str(),
              head_or->get_string_hpath().c_str(), static_cast<int>(ors.size()), pairs);
    // The index runs over the pairs, and the last can lack an OR of its own, hence the none. The
    // drivers are not null, as opt_split_and_term demands a source on both inputs.
    for (int i = 0; i < pairs; ++i)
      opt_debug("OR[i] = %s, sel[i] = %s, dat[i] = %s",
                i < static_cast<int>(ors.size()) ? ors[static_cast<size_t>(i)]->get_debug_name().c_str() : "none",
                driver_node(sels[static_cast<size_t>(i)])->get_debug_name().c_str(),
                driver_node(dats[static_cast<size_t>(i)])->get_debug_name().c_str());
  }
  // There is no + 1 as for MUX sticks: an OR stick has no default and gives 0 when no term is
  // active.
  return search_if_long_enough(pairs >= min_length, min_length, m_verbose, t0, pairs, [&] {
    return stick_subsequences_to_selectors(head_or, netlist, &ors, &sels, &dats, cache);
  });
}

void RTL_OPERATOR::or_sticks_to_selectors(CDB_SGATE_NETLIST* netlist) {
  OPT_CONE_TABLE_CACHE cache;
  const std::time_t started = std::time(nullptr);
  opt_debug("Fishing for selectors from or sticks");
  std::vector<CDB_SGATE_NODE*> heads;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    if (!opt_is_or_stick_link(node)) continue;
    // An OR whose single reader is a link is left to the stick that starts above it.
    if (opt_is_or_stick_link(only_fanout_node(node))) continue;
    if (m_verbose)
      opt_debug("Candidate or-stick-head %s %s", node->get_debug_name().c_str(), node->get_string_hpath().c_str());
    heads.push_back(node);
  }
  if (m_verbose) opt_debug("Found %d or-candidates for selector recognition", static_cast<int>(heads.size()));
  // Conversion starts after the walk over the node list has ended, so it can add nodes and rewire
  // gates without disturbing that walk.
  convert_candidate_sticks(heads, netlist, &cache, m_verbose, started, [&](CDB_SGATE_NODE* head) {
    return candidate_or_stick_to_selectors(head, netlist, &cache);
  });
}
