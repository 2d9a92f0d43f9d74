// Decoder recognition in AND/OR logic: AND gates over the same n signals in different polarities
// (or OR gates, their complements) are outputs of one decoder. The candidates are sorted so that
// gates over the same sources come together, duplicates are merged, and every run of gates over
// the same sources that uses enough of the 2^n combinations becomes one DECODE operator.
#include <algorithm>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "opt_msgs.h"
#include "opt_op_decsel.h"
#include "opt_op_decsel_int.h"
#include "sutil_ops.h"

namespace {

struct DEC_THRESHOLDS {
  unsigned m_outputs = 0;       // wanted outputs of a run
  unsigned m_per_polarity = 0;  // wanted fanouts of each polarity of every source
};

DEC_THRESHOLDS decoder_thresholds(unsigned num_ins, bool tight) {
  const uint32_t num_outs = uint32_t(1) << num_ins;
  DEC_THRESHOLDS t;
  t.m_outputs = num_ins == 2 ? 3 : 66 * num_outs / 100;
  t.m_per_polarity = 30 * num_outs / 100;
  if (!tight && t.m_outputs > 50) {
    t.m_outputs = 50;
    t.m_per_polarity = 0;
  }
  return t;
}

// Scratch word values of a source terminal during one search.
constexpr int32_t SCRATCH_UNTESTED = 0;
constexpr int32_t SCRATCH_FAILED = 1;
constexpr int32_t SCRATCH_PASSED = 2;

void check_candidate_input(const CDB_SGATE_ITERM* iterm_a, const CDB_SGATE_ITERM* iterm_b) {
  OPT_ASSERT(cdb_is_connected (iterm_a));
  OPT_ASSERT(cdb_is_connected (iterm_b));
  OPT_ASSERT(!iterm_a->is_vcc_or_gnd());
  OPT_ASSERT(!iterm_b->is_vcc_or_gnd());
}

// The sources' order: rank first, then the source's node id and terminal, so that different
// sources of the same rank never count as one.
int compare_sources(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b) {
  if (a == b) return 0;
  const uint32_t ra = a->get_rank();
  const uint32_t rb = b->get_rank();
  if (ra == 0 || rb == 0) opt_debug("Warning zero rank in sort");
  if (ra != rb) return ra < rb ? -1 : 1;
  const uint32_t ia = a->get_my_node() ? a->get_my_node()->get_id() : 0;
  const uint32_t ib = b->get_my_node() ? b->get_my_node()->get_id() : 0;
  if (ia != ib) return ia < ib ? -1 : 1;
  if (a->get_port_type() != b->get_port_type()) return a->get_port_type() < b->get_port_type() ? -1 : 1;
  if (a->get_port_index() != b->get_port_index()) return a->get_port_index() < b->get_port_index() ? -1 : 1;
  return a < b ? -1 : 1;
}

}  // namespace

bool opt_oterm_lacks_fanout(CDB_SGATE_OTERM* oterm, int min_total, int min_uninverted, int min_inverted) {
  OPT_ASSERT(oterm);
  if (static_cast<int64_t>(oterm->get_fanout_count()) < min_total) return true;
  if (min_uninverted == 0 && min_inverted == 0) return false;
  int uninverted = 0;
  int inverted = 0;
  for (CDB_SGATE_ITERM* f : oterm->fanouts()) {
    if (f->is_inverted())
      ++inverted;
    else
      ++uninverted;
    if (uninverted >= min_uninverted && inverted >= min_inverted) return false;
  }
  return uninverted < min_uninverted || inverted < min_inverted;
}

unsigned opt_and_or_polarity_code(CDB_SGATE_NODE* sgate) {
  OPT_ASSERT(sgate->get_number_of_fanin() <= 16);
  unsigned code = 0;
  for (CDB_SGATE_ITERM* iterm : sgate->iterms()) {
    OPT_ASSERT(cdb_is_connected(iterm));
    code = (code << 1) | (iterm->is_inverted() ? 0u : 1u);
  }
  return code;
}

bool opt_gates_have_same_sources(CDB_SGATE_NODE* sgate_a, CDB_SGATE_NODE* sgate_b) {
  OPT_ASSERT(sgate_a && sgate_b);
  const unsigned n = std::min(sgate_a->get_number_of_fanin(), sgate_b->get_number_of_fanin());
  for (unsigned i = 0; i < n; ++i) {
    CDB_SGATE_ITERM* iterm_a = sgate_a->get_input_term(i);
    CDB_SGATE_ITERM* iterm_b = sgate_b->get_input_term(i);
    check_candidate_input(iterm_a, iterm_b);
    if (iterm_a->get_source() != iterm_b->get_source()) return false;
  }
  return true;
}

namespace {

// Inputs from index `from` on of two candidates of the same kind and input count, in the order
// of opt_decoder_candidate_less: -1, 0 or 1.
int compare_candidate_inputs(const CDB_SGATE_NODE* lhs, const CDB_SGATE_NODE* rhs, unsigned from) {
  for (unsigned i = from; i < lhs->get_number_of_fanin(); ++i) {
    CDB_SGATE_ITERM* iterm_a = lhs->get_input_term(i);
    CDB_SGATE_ITERM* iterm_b = rhs->get_input_term(i);
    check_candidate_input(iterm_a, iterm_b);
    const int c = compare_sources(iterm_a->get_source(), iterm_b->get_source());
    if (c != 0) return c;
    if (iterm_a->is_inverted() != iterm_b->is_inverted()) return iterm_a->is_inverted() ? -1 : 1;
  }
  return 0;
}

// A candidate with what the sort compares first: its kind, input count and first input. Sorting
// these in place of the bare gates gives the same order, but most comparisons are settled by the
// entries themselves instead of by reading two gates, their inputs and their sources.
struct DEC_SORT_ENTRY {
  CDB_SGATE_NODE* m_node = nullptr;
  const CDB_SGATE_OTERM* m_source = nullptr;  // of the first input
  uint64_t m_rank_id = 0;                     // the source's rank and node id
  uint64_t m_port = 0;                        // the source's port type and index
  unsigned m_inputs = 0;
  bool m_or = false;
  bool m_inverted = false;                    // the first input's inversion
};

DEC_SORT_ENTRY decoder_sort_entry(CDB_SGATE_NODE* node) {
  DEC_SORT_ENTRY e;
  e.m_node = node;
  if (!node) return e;
  OPT_ASSERT(node->get_sgate_type() == CDB_SGATE_COMB_ENUM);
  const CDB_COMB_TYPE type = node->cast_to_comb()->get_comb_type();
  OPT_ASSERT(type == CDB_COMB_AND || type == CDB_COMB_OR);
  e.m_or = type == CDB_COMB_OR;
  e.m_inputs = node->get_number_of_fanin();
  if (e.m_inputs == 0) return e;
  const CDB_SGATE_ITERM* iterm = node->get_input_term(0);
  check_candidate_input(iterm, iterm);
  const CDB_SGATE_OTERM* src = iterm->get_source();
  const uint32_t rank = src->get_rank();
  if (rank == 0) opt_debug("Warning zero rank in sort");
  const uint32_t id = src->get_my_node() ? src->get_my_node()->get_id() : 0;
  e.m_source = src;
  e.m_rank_id = (uint64_t{rank} << 32) | id;
  e.m_port = (uint64_t{src->get_port_type()} << 32) | src->get_port_index();
  e.m_inverted = iterm->is_inverted();
  return e;
}

bool decoder_sort_less(const DEC_SORT_ENTRY& lhs, const DEC_SORT_ENTRY& rhs) {
  if (!lhs.m_node) return rhs.m_node != nullptr;
  if (!rhs.m_node) return false;
  if (lhs.m_inputs != rhs.m_inputs) return lhs.m_inputs < rhs.m_inputs;
  if (lhs.m_or != rhs.m_or) return !lhs.m_or;
  if (lhs.m_inputs == 0) return false;
  if (lhs.m_source != rhs.m_source) {
    if (lhs.m_rank_id != rhs.m_rank_id) return lhs.m_rank_id < rhs.m_rank_id;
    if (lhs.m_port != rhs.m_port) return lhs.m_port < rhs.m_port;
    return lhs.m_source < rhs.m_source;
  }
  if (lhs.m_inverted != rhs.m_inverted) return lhs.m_inverted;
  return compare_candidate_inputs(lhs.m_node, rhs.m_node, 1) < 0;
}

}  // namespace

bool opt_decoder_candidate_less(CDB_SGATE_NODE* lhs, CDB_SGATE_NODE* rhs) {
  if (!lhs) return rhs != nullptr;
  if (!rhs) return false;
  OPT_ASSERT(lhs->get_sgate_type() == CDB_SGATE_COMB_ENUM);
  OPT_ASSERT(rhs->get_sgate_type() == CDB_SGATE_COMB_ENUM);
  const CDB_COMB_TYPE lhs_type = lhs->cast_to_comb()->get_comb_type();
  const CDB_COMB_TYPE rhs_type = rhs->cast_to_comb()->get_comb_type();
  OPT_ASSERT(lhs_type == CDB_COMB_AND || lhs_type == CDB_COMB_OR);
  OPT_ASSERT(rhs_type == CDB_COMB_AND || rhs_type == CDB_COMB_OR);
  const unsigned nl = lhs->get_number_of_fanin();
  const unsigned nr = rhs->get_number_of_fanin();
  if (nl != nr) return nl < nr;
  if (lhs_type != rhs_type) return lhs_type == CDB_COMB_AND;
  return compare_candidate_inputs(lhs, rhs, 0) < 0;
}

void opt_collect_and_or_gates_by_inputs(CDB_SGATE_NETLIST* netlist, unsigned max_ins,
                                        std::vector<std::vector<CDB_SGATE_NODE*>>* by_inputs) {
  by_inputs->assign(max_ins + 1, {});
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* node = *it;
    if (!sutil_is_a_and(node) && !sutil_is_a_or(node)) continue;
    const unsigned n = node->get_number_of_fanin();
    if (n <= max_ins) (*by_inputs)[n].push_back(node);
  }
}

// Cost: one walk of the node list, the fanout test once per source terminal, and sorting the
// candidates (O(c log c) comparisons of n input pairs) once per merge round.
bool opt_recognize_decoders(CDB_SGATE_NETLIST* netlist, unsigned num_ins) {
  OPT_ASSERT(num_ins > 1);
  OPT_ASSERT(num_ins <= 16);
  std::vector<std::vector<CDB_SGATE_NODE*>> by_inputs;
  opt_collect_and_or_gates_by_inputs(netlist, num_ins, &by_inputs);
  return opt_recognize_decoders_among(netlist, num_ins, by_inputs[num_ins]);
}

bool opt_recognize_decoders_among(CDB_SGATE_NETLIST* netlist, unsigned num_ins,
                                  const std::vector<CDB_SGATE_NODE*>& listed) {
  const bool tight = cfg_is_on("opt_tight_decoder_rules", false);
  const bool extra_verbose = cfg_is_on("opt_decsel_extra_verbose", false);
  OPT_ASSERT(num_ins > 1);
  OPT_ASSERT(num_ins <= 16);
  const DEC_THRESHOLDS want = decoder_thresholds(num_ins, tight);
  opt_debug_level(3, "Looking for %d in decoders.  I want %d out, %d pos/neg", static_cast<int>(num_ins),
                  static_cast<int>(want.m_outputs), static_cast<int>(want.m_per_polarity));

  // The AND and OR gates of num_ins inputs among those given, in list order. The scratch words of
  // their sources cache the fanout test below; no other scratch word is read here.
  std::vector<CDB_SGATE_NODE*> gates;
  for (CDB_SGATE_NODE* node : listed) {
    if (!sutil_is_a_and(node) && !sutil_is_a_or(node)) continue;
    if (node->get_number_of_fanin() != num_ins) continue;
    // Decoder outputs are never inverted: a gate whose own output is inverted stays as it is.
    if (!node->get_single_oterm() || node->get_single_oterm()->is_inverted()) continue;
    gates.push_back(node);
    for (CDB_SGATE_ITERM* iterm : node->iterms())
      if (iterm && iterm->get_source()) iterm->get_source()->set_scratch(SCRATCH_UNTESTED);
  }

  std::vector<CDB_SGATE_NODE*> candidates;
  for (CDB_SGATE_NODE* node : gates) {
    bool fails = false;
    for (CDB_SGATE_ITERM* iterm : node->iterms()) {
      OPT_ASSERT(cdb_is_connected(iterm));
      CDB_SGATE_OTERM* src = iterm->get_source();
      if (!src || src->get_scratch() == SCRATCH_FAILED) {
        fails = true;
      } else if (src->get_scratch() == SCRATCH_UNTESTED) {
        const int total = static_cast<int>(want.m_outputs);
        const int pol = static_cast<int>(want.m_per_polarity);
        fails = opt_oterm_lacks_fanout(src, total, pol, pol);
        src->set_scratch(fails ? SCRATCH_FAILED : SCRATCH_PASSED);
      }
      if (fails) break;
    }
    if (!fails) candidates.push_back(node);
  }
  for (CDB_SGATE_NODE* gate : candidates) gate->cast_to_comb()->sort_inputs();
  const uint32_t num_outs = uint32_t(1) << num_ins;
  OPT_ASSERT(num_outs > 2);

  // Ranks order the sources; gates added since the last update have none yet.
  if (!candidates.empty()) netlist->prepare_for_use();

  // The sort keys of the candidates' first inputs stay as they are while the merges below move
  // fanouts; a merged-away candidate only turns null.
  std::vector<DEC_SORT_ENTRY> entries;
  if (candidates.size() > 1) {
    entries.reserve(candidates.size());
    for (CDB_SGATE_NODE* gate : candidates) entries.push_back(decoder_sort_entry(gate));
  }
  for (;;) {
    opt_debug_level(3, "Extracting duplicates ... starting with %d combs", static_cast<int>(candidates.size()));
    if (!entries.empty()) {
      for (size_t i = 0; i < entries.size(); ++i)
        if (!candidates[i]) entries[i].m_node = nullptr;
      std::stable_sort(entries.begin(), entries.end(), decoder_sort_less);
      for (size_t i = 0; i < entries.size(); ++i) candidates[i] = entries[i].m_node;
    }
    unsigned merged = 0;
    CDB_SGATE_NODE* prev = nullptr;
    for (CDB_SGATE_NODE*& entry : candidates) {
      if (!entry) continue;
      CDB_SGATE_NODE* gate = entry;
      if (prev && prev != gate && opt_gates_have_same_sources(prev, gate) &&
          prev->cast_to_comb()->get_comb_type() == gate->cast_to_comb()->get_comb_type() &&
          opt_and_or_polarity_code(prev) == opt_and_or_polarity_code(gate)) {
        prev->get_single_oterm()->adopt_fanouts(gate->get_single_oterm(), false);
        entry = nullptr;
        ++merged;
        if (extra_verbose)
          opt_debug("Merged %s %s with %s %s", prev->get_type_name(), prev->get_debug_name().c_str(),
                    gate->get_type_name(), gate->get_debug_name().c_str());
      } else {
        prev = gate;
      }
    }
    if (merged == 0) break;
  }
  opt_debug_level(3, "There are %d candidate gates for decoders with %d ins", static_cast<int>(candidates.size()),
                  static_cast<int>(num_ins));

  unsigned built = 0;
  for (size_t i = 0; i < candidates.size();) {
    CDB_SGATE_NODE* first = candidates[i];
    if (!first) {
      ++i;
      continue;
    }
    std::vector<CDB_SGATE_NODE*> run{first};
    size_t j = i + 1;
    for (; j < candidates.size(); ++j) {
      CDB_SGATE_NODE* h = candidates[j];
      if (!h) continue;
      if (!opt_gates_have_same_sources(first, h) ||
          first->cast_to_comb()->get_comb_type() != h->cast_to_comb()->get_comb_type())
        break;
      run.push_back(h);
    }
    if (run.size() >= want.m_outputs) {
      const int size = static_cast<int>(run.size());
      opt_debug_level(3, "Yay! This is a decoder with %d outputs used", size);
      CDB_SGATE_OPERATOR* dec = opt_create_decoder_from_gate(first, netlist);
      opt_debug_level(3, "Yay! This is a decoder with %d outputs used. Created %s %s", size, dec->get_type_name(),
                      dec->get_debug_name().c_str());
      CDB_SGATE_OPER_PORT_ENTRY* out = dec->get_port(CDB_OPER_PORT_TYPE_O);
      for (CDB_SGATE_NODE* gate : run) {
        CDB_SGATE_OTERM* oterm = out->get_oterm(opt_and_or_polarity_code(gate));
        OPT_ASSERT(oterm);
        OPT_ASSERT(!oterm->has_fanout());
        oterm->adopt_fanouts(gate->get_single_oterm(), sutil_is_a_or(gate));
        if (extra_verbose) opt_debug(" .. absorbed %s %s", gate->get_type_name(), gate->get_debug_name().c_str());
      }
      ++built;
    }
    i = j;
  }
  if (built != 0) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return built != 0;
}
