// The cone cache of the ODC engine: structural keys of a gate and its nearest fan-in gates, and
// whether the rewriting of the first gate that showed a key changed anything.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_rtl_odc.h"
#include "sutil_ops.h"

namespace {

// The number means something only next to the gate type: 0 stands for types without a subtype, and
// enum values of different types can coincide. build stores both, and cmp_gate compares the type
// first.
int32_t subtype_of(const CDB_SGATE_NODE* n) {
  switch (n->get_sgate_type()) {
    case CDB_SGATE_BUFFER_ENUM:
      return static_cast<int32_t>(static_cast<const CDB_SGATE_BUFFER*>(n)->get_buffer_type());
    case CDB_SGATE_COMB_ENUM:
      return static_cast<int32_t>(static_cast<const CDB_SGATE_COMB*>(n)->get_comb_type());
    case CDB_SGATE_LUT_ENUM:
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<const CDB_SGATE_LUT*>(n)->get_lut_mask().get_value()));
    case CDB_SGATE_OPERATOR_ENUM:
      return static_cast<int32_t>(static_cast<const CDB_SGATE_OPERATOR*>(n)->get_oper_type());
    default:
      return 0;
  }
}

// The representative terminal as the region marks use it (the state machine's first state for a
// state node); the key only compares representatives of the cone's own gates.
CDB_SGATE_OTERM* representative(CDB_SGATE_OTERM* o) { return RTL_ODC::get_req_oterm(o); }

// The position of a state node in its state machine's state list (the list's size when absent).
uint32_t state_position(const CDB_SGATE_NODE* n) {
  CDB_SGATE_HIERARCHY* hier = n->get_netlist() ? n->get_netlist()->m_hierarchy : nullptr;
  if (!hier) return 0;
  for (CDB_STATE_MACHINE* m : hier->get_machines()) {
    const std::vector<CDB_SGATE_NODE*>& states = m->get_states();
    for (uint32_t i = 0; i < states.size(); ++i)
      if (states[i] == n) return i;
  }
  return 0;
}

}  // namespace

// Fills the key from the leading gates of the cone. Gates are named by their position in the cone,
// not by pointer or name, so cones from different places in the netlist can get equal keys. The
// order of the cone is therefore part of the key.
void OPT_ODC_CONE::build(const std::vector<CDB_SGATE_OTERM*>& cone, int max_size) {
  // A negative max_size takes the whole cone. With 10 terminals and max_size 4, only the first
  // four become gates of the key.
  const size_t n = max_size < 0 ? cone.size() : std::min(cone.size(), static_cast<size_t>(max_size));
  m_gates.assign(n, OPT_ODC_GATE());
  m_checksum = 0;
  std::vector<CDB_SGATE_OTERM*> support;
  std::vector<CDB_SGATE_OTERM*> reps(n);
  // The representatives are gathered before any input is looked at, because a gate may read one
  // that stands later in the cone.
  for (size_t k = 0; k < n; ++k) reps[k] = representative(cone[k]);
  for (size_t k = 0; k < n; ++k) {
    const CDB_SGATE_NODE* node = cone[k]->get_my_node();
    OPT_ODC_GATE& g = m_gates[k];
    g.m_type = node->get_sgate_type();
    g.m_subtype = subtype_of(node);
    g.m_num_inputs = node->get_input_count();
    g.m_num_outputs = node->get_output_count();
    for (unsigned i = 0; i < node->get_input_count(); ++i) {
      const CDB_SGATE_ITERM* t = node->get_input_term(i);
      OPT_ODC_GATE_OTERM r;
      // External refs 0, 1 and 2 are ground, VCC and unconnected. Internal refs also start at 0,
      // so m_external must tell ref 1 as VCC from ref 1 as the second gate.
      if (!t || !t->is_connected()) {
        r.m_ref = 2;
        r.m_external = true;
      } else if (t->is_vcc_or_gnd()) {
        r.m_ref = t->is_vcc() ? 1 : 0;
        r.m_external = true;
      } else {
        CDB_SGATE_OTERM* s = t->get_source();
        CDB_SGATE_OTERM* rep = representative(s);
        size_t at = n;
        for (size_t j = 0; j < n && at == n; ++j)
          if (reps[j] == rep) at = j;
        if (at < n) {
          r.m_ref = static_cast<uint32_t>(at);
          // The match was made on the representative, which several states can share, so the port
          // has to say which one is read.
          const CDB_SGATE_NODE* sn = s->get_my_node();
          r.m_port = sutil_is_a_state_buffer(sn) ? state_position(sn) : s->get_port_index();
          r.m_inverted = t->is_inverted();
        } else {
          size_t j = cone.size();
          for (size_t p = 0; p < cone.size() && j == cone.size(); ++p)
            if (cone[p] == s) j = p;
          if (j == cone.size()) {
            j = support.size();
            support.push_back(s);
          }
          r.m_ref = static_cast<uint32_t>(j + 3);
          r.m_external = true;
          r.m_inverted = t->is_inverted();
        }
      }
      g.m_inputs.push_back(r);
    }
    // The added ones keep a zero field from wiping out the product: subtype 0, one output, two
    // inputs and type 3 give 1 * 2 * 3 * 4 = 24.
    const uint32_t term = (static_cast<uint32_t>(g.m_subtype) + 1u) * (g.m_num_outputs + 1) * (g.m_num_inputs + 1) *
                          (static_cast<uint32_t>(g.m_type) + 1u);
    // The sum is made in uint32_t, where overflow wraps by definition. It ignores the order of the
    // gates, so equal checksums do not prove equal cones.
    m_checksum = static_cast<int32_t>(static_cast<uint32_t>(m_checksum) + term);
  }
  m_num_internal = static_cast<uint32_t>(n);
  m_num_support = static_cast<uint32_t>(support.size());
  m_hits = 0;
  m_success = false;
}

void OPT_ODC_CONE::print() const {
  opt_debug("Cone checksum %d num support %d num internal %d %s num hits %d", m_checksum,
            static_cast<int>(m_num_support), static_cast<int>(m_num_internal), m_success ? "SUCCESS" : "FAIL",
            static_cast<int>(m_hits));
  for (const OPT_ODC_GATE& g : m_gates) {
    char head[128];
    std::snprintf(head, sizeof head, "   Gate type %d subtype %d, num outputs %d, num inputs %d: ", g.m_type,
                  g.m_subtype, static_cast<int>(g.m_num_outputs), static_cast<int>(g.m_num_inputs));
    std::string line = head;
    // An item [!4.0 sup ] is an inverted read of external ref 4; [2.1 int ] reads port 1 of the
    // gate on the third gate line, as positions count from 0.
    for (const OPT_ODC_GATE_OTERM& r : g.m_inputs) {
      char item[64];
      std::snprintf(item, sizeof item, "[%s%d.%d %s ] ", r.m_inverted ? "!" : "", static_cast<int>(r.m_ref),
                    static_cast<int>(r.m_port), r.m_external ? "sup" : "int");
      line += item;
    }
    opt_debug("%s", line.c_str());
  }
  opt_debug("---------------------------------------------");
}

namespace {

int cmp_input(const OPT_ODC_GATE_OTERM& a, const OPT_ODC_GATE_OTERM& b) {
  if (a.m_ref != b.m_ref) return a.m_ref < b.m_ref ? -1 : 1;
  if (a.m_port != b.m_port) return a.m_port < b.m_port ? -1 : 1;
  if (a.m_external != b.m_external) return a.m_external < b.m_external ? -1 : 1;
  if (a.m_inverted != b.m_inverted) return a.m_inverted < b.m_inverted ? -1 : 1;
  return 0;
}

int cmp_gate(const OPT_ODC_GATE& a, const OPT_ODC_GATE& b) {
  if (a.m_type != b.m_type) return a.m_type < b.m_type ? -1 : 1;
  if (a.m_subtype != b.m_subtype) return a.m_subtype < b.m_subtype ? -1 : 1;
  if (a.m_num_inputs != b.m_num_inputs) return a.m_num_inputs < b.m_num_inputs ? -1 : 1;
  if (a.m_num_outputs != b.m_num_outputs) return a.m_num_outputs < b.m_num_outputs ? -1 : 1;
  // The input counts are equal here, so the count of a bounds both lists. Inputs are compared by
  // position, so swapped inputs make a different key.
  for (uint32_t i = 0; i < a.m_num_inputs; ++i)
    if (int c = cmp_input(a.m_inputs[i], b.m_inputs[i])) return c;
  return 0;
}

}  // namespace

// The checksum and the two counts settle many unequal cones cheaply; gates are compared only when
// those agree. m_hits and m_success take no part, so they can change on a stored cone without
// disturbing the order, while the compared fields must stay as build left them.
bool OPT_ODC_CONE_CMP::operator()(const OPT_ODC_CONE* a, const OPT_ODC_CONE* b) const {
  if (a->m_checksum != b->m_checksum) return a->m_checksum < b->m_checksum;
  if (a->m_num_support != b->m_num_support) return a->m_num_support < b->m_num_support;
  if (a->m_num_internal != b->m_num_internal) return a->m_num_internal < b->m_num_internal;
  for (uint32_t i = 0; i < a->m_num_internal; ++i)
    if (int c = cmp_gate(a->m_gates[i], b->m_gates[i])) return c < 0;
  return false;
}

// The cache owns its cones. Between the loop and the clear it holds dangling pointers, so no
// lookup may come in between.
void RTL_ODC::clear_cone_cache() {
  for (OPT_ODC_CONE* c : m_cone_cache) delete c;
  m_cone_cache.clear();
}

void RTL_ODC::print_cone_cache_stats() const {
  opt_debug("=============================================");
  opt_debug("        Cone cache stats  ");
  opt_debug("=============================================");
  opt_debug(" Number of cones stored      : %d", static_cast<int>(m_cone_cache.size()));
  // An empty cache skips the tables, and with them a division by zero in the average.
  if (!m_cone_cache.empty()) {
    unsigned modified = 0;
    uint64_t hits = 0;
    std::map<uint32_t, uint32_t> num_cones_per_size;
    std::map<uint32_t, uint64_t> sum_hits_per_size;
    std::map<uint32_t, uint32_t> cones_per_hits;
    for (const OPT_ODC_CONE* c : m_cone_cache) {
      modified += c->m_success;
      hits += c->m_hits;
      ++num_cones_per_size[c->m_num_internal];
      sum_hits_per_size[c->m_num_internal] += c->m_hits;
      ++cones_per_hits[c->m_hits];
    }
    opt_debug(" Number of modified cones    : %d", static_cast<int>(modified));
    opt_debug(" Avg number of hits per cone : %.2f",
              static_cast<double>(static_cast<float>(hits) / static_cast<float>(m_cone_cache.size())));
    opt_debug(" --------------------------------------------");
    opt_debug("  Cone size | # cones | avg # hits           ");
    opt_debug(" --------------------------------------------");
    OPT_ASSERT(num_cones_per_size.size() == sum_hits_per_size.size());
    // Both maps received the same keys in the pass above and std::map walks them in ascending
    // order, so the iterators stay on the same size. Three cones of size 4 with 0, 1 and 5 hits
    // print an average of 2.00.
    auto iter_b = sum_hits_per_size.begin();
    for (auto iter_a = num_cones_per_size.begin(); iter_a != num_cones_per_size.end(); ++iter_a, ++iter_b) {
      OPT_ASSERT((*iter_a).first == (*iter_b).first);
      opt_debug("   %3d      |   %5d | %.2f ", static_cast<int>(iter_a->first), static_cast<int>(iter_a->second),
                static_cast<double>(static_cast<float>(iter_b->second) / static_cast<float>(iter_a->second)));
    }
    opt_debug(" --------------------------------------------");
    opt_debug("   # hits | # cones ");
    opt_debug(" --------------------------------------------");
    for (const auto& [h, n] : cones_per_hits) opt_debug("  %5d   | %d ", static_cast<int>(h), static_cast<int>(n));
  }
  opt_debug("=============================================");
}
