// A gate's own sweep (mls_sweep) and the parent of an instance name.
#include <map>
#include <utility>
#include <vector>

#include "cdb_sgate_sys.h"

std::unique_ptr<HDB_INSTANCE_NAME> HDB_INSTANCE_NAME::get_parent() const {
  const size_t bar = m_text.rfind('|');
  return std::make_unique<HDB_INSTANCE_NAME>(bar == std::string::npos ? std::string() : m_text.substr(0, bar));
}

bool CDB_SGATE_NODE::mls_sweep(bool) { return false; }

bool CDB_SGATE_COMB::mls_sweep(bool) {
  const CDB_COMB_TYPE type = get_comb_type();
  if (type == CDB_COMB_INV) return false;
  CDB_SGATE_OTERM* out = get_single_oterm();
  bool changed = false;
  // Walk a copy: inputs go while we look at them.
  std::vector<CDB_SGATE_ITERM*> ins(m_iterms.begin(), m_iterms.end());
  if (type == CDB_COMB_XOR) {
    // The first input still standing per driver; a second one cancels it.
    std::map<uint64_t, CDB_SGATE_ITERM*> first;
    bool invert = false;
    for (CDB_SGATE_ITERM* t : ins) {
      if (!t) continue;
      CDB_SGATE_OTERM* src = t->get_source();
      if (!src) {
        if (t->is_vcc()) invert = !invert;
        remove_unordered_fanin_term(t);
        changed = true;
        continue;
      }
      // Keyed by the driver's node id and output index, so the pairs do not depend on addresses.
      const uint64_t key = (uint64_t(src->get_my_node()->get_id()) << 32) | src->get_port_index();
      auto it = first.find(key);
      if (it == first.end() || it->second->get_source() != src) {
        first[key] = t;
        continue;
      }
      if (it->second->is_inverted() != t->is_inverted()) invert = !invert;
      remove_unordered_fanin_term(it->second);
      remove_unordered_fanin_term(t);
      first.erase(it);
      changed = true;
    }
    if (out && invert) out->toggle_inverted();
    if (out && m_iterms.size() == 0 && out->has_fanout()) {
      const bool value = out->is_inverted();
      out->set_inverted(false);
      out->set_all_fanouts_constant(value);
      changed = true;
    }
    return changed;
  }
  // AND and OR: the neutral constant goes, and so does a repeat of a signal; the last input stays.
  const bool neutral_vcc = type == CDB_COMB_AND;
  std::map<uint64_t, CDB_SGATE_ITERM*> seen;
  for (CDB_SGATE_ITERM* t : ins) {
    if (!t || m_iterms.size() < 2) continue;
    CDB_SGATE_OTERM* src = t->get_source();
    if (!src) {
      if (t->is_vcc_or_gnd() && t->is_vcc() == neutral_vcc) {
        remove_unordered_fanin_term(t);
        changed = true;
      }
      continue;
    }
    const uint64_t key = (uint64_t(src->get_my_node()->get_id()) << 33) | (uint64_t(src->get_port_index()) << 1) |
                         (t->is_inverted() ? 1u : 0u);
    auto it = seen.find(key);
    if (it != seen.end() && it->second->get_source() == src && it->second->is_inverted() == t->is_inverted()) {
      remove_unordered_fanin_term(t);
      changed = true;
      continue;
    }
    seen[key] = t;
  }
  return changed;
}
