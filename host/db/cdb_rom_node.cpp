/*
 * Copies ROM nodes, reads their contents into bit vectors and replaces them by trees of 2:1 MUXes.
 * For the replacement, each data bit's column of the contents becomes a truth table over the
 * address inputs, which TABLE_BUILDER splits in halves from the highest address bit down. Equal
 * halves and repeated subtrees are folded, so a column may end as a plain constant. The ROM's
 * fanouts then move to the tree or are tied, and the ROMs are destroyed last.
 */
#include "cdb_rom_node.h"

#include <functional>
#include <map>
#include <tuple>

#include "cdb_component.h"
#include "msg_internal_error.h"

CDB_SGATE_NODE* CDB_SGATE_SYNC_ROM::clone_node_shape() const {
  auto* copy = new CDB_SGATE_SYNC_ROM(m_name.c_str(), m_address_width, m_data_width);
  copy->m_not_coefficient = m_not_coefficient;
  copy->m_contents = m_contents;
  copy_base_to(copy);
  return copy;
}

CDB_SGATE_SYNC_ROM* cdb_cast_to_rom(CDB_SGATE_NODE* n) { return dynamic_cast<CDB_SGATE_SYNC_ROM*>(n); }

const CDB_SGATE_SYNC_ROM* cdb_cast_to_rom(const CDB_SGATE_NODE* n) {
  return dynamic_cast<const CDB_SGATE_SYNC_ROM*>(n);
}

bool cdb_set_ram_content(const CDB_SGATE_NODE* ram, WTL_BOOL_VECTOR* bits, unsigned first_word, unsigned last_word,
                         const HDB_ACTION_PT*) {
  const CDB_SGATE_SYNC_ROM* rom = cdb_cast_to_rom(ram);
  if (!rom || !bits || last_word < first_word) return false;
  // Taken in 64 bits, since the full range of word numbers has 2^32 words and would wrap to 0.
  const uint64_t depth = uint64_t{last_word} - first_word + 1;
  const unsigned width = rom->get_data_width();
  if (depth * width > bits->size()) return false;
  for (uint64_t i = 0; i < depth; ++i) {
    const uint64_t word = first_word + i < rom->m_contents.size() ? rom->m_contents[first_word + i] : 0;
    for (unsigned j = 0; j < width; ++j)
      bits->set(static_cast<uint32_t>(j * depth + i), j < 64 && ((word >> j) & 1));
  }
  return true;
}

namespace {

// A signal of the table tree: a constant or an output.
struct TABLE_SIGNAL {
  CDB_SGATE_OTERM* m_oterm = nullptr;
  bool m_value = false;
  // Orders signals as map keys; std::less gives pointers to unrelated objects a total order.
  bool operator<(const TABLE_SIGNAL& o) const {
    return m_oterm != o.m_oterm ? std::less<CDB_SGATE_OTERM*>()(m_oterm, o.m_oterm) : m_value < o.m_value;
  }
  bool operator==(const TABLE_SIGNAL& o) const { return m_oterm == o.m_oterm && m_value == o.m_value; }
};

void drive(CDB_SGATE_ITERM* t, const TABLE_SIGNAL& s) {
  if (s.m_oterm) s.m_oterm->insert_fanout(t);
  else t->set_constant(s.m_value);
}

class TABLE_BUILDER {
 public:
  TABLE_BUILDER(CDB_SGATE_NETLIST* nl, const std::vector<const CDB_SGATE_ITERM*>& select) : m_nl(nl), m_select(select) {}

  // Builds the function of the 2^level entries from lo on, with select input level - 1 choosing
  // the upper half. Entries past the end of the table read 0.
  TABLE_SIGNAL build(const std::vector<bool>& table, size_t lo, unsigned level) {
    if (level == 0) return TABLE_SIGNAL{nullptr, lo < table.size() && table[lo]};
    const size_t half = size_t{1} << (level - 1);
    TABLE_SIGNAL d0 = build(table, lo, level - 1);
    TABLE_SIGNAL d1 = build(table, lo + half, level - 1);
    // This also catches halves that are not constant: m_shared gives equal subtrees the same
    // output, so table 0,1,0,1 needs only the MUX on select 0.
    if (d0 == d1) return d0;
    const CDB_SGATE_ITERM* sel = level - 1 < m_select.size() ? m_select[level - 1] : nullptr;
    if (!sel || !sel->is_connected()) return d0;
    if (!sel->get_source()) return sel->is_vcc() ? d1 : d0;
    // The level belongs to the key because the same two halves under another select input are
    // another function.
    auto key = std::make_tuple(level, d0, d1);
    auto it = m_shared.find(key);
    if (it != m_shared.end()) return it->second;
    auto* mux = new CDB_SGATE_MUX("rom_bit");
    m_nl->add_node(mux, true);
    drive(mux->get_input_term(0), d0);
    drive(mux->get_input_term(1), d1);
    CDB_SGATE_ITERM* s = mux->get_input_term(2);
    sel->get_source()->insert_fanout(s);
    // Must follow insert_fanout, which clears the inversion of the terminal it connects.
    s->set_inverted(sel->is_inverted());
    TABLE_SIGNAL out{mux->get_output_term(0), false};
    m_shared.emplace(key, out);
    return out;
  }

 private:
  CDB_SGATE_NETLIST* m_nl;
  const std::vector<const CDB_SGATE_ITERM*>& m_select;
  std::map<std::tuple<unsigned, TABLE_SIGNAL, TABLE_SIGNAL>, TABLE_SIGNAL> m_shared;
};

}  // namespace

CDB_SGATE_OTERM* cdb_build_table_output(CDB_SGATE_NETLIST* netlist, const std::vector<const CDB_SGATE_ITERM*>& select,
                                        const std::vector<bool>& table, bool* constant) {
  // The smallest tree that holds the table: 5 entries take 3 levels, and entries 5 to 7 read 0.
  unsigned levels = 0;
  while ((size_t{1} << levels) < table.size()) ++levels;
  TABLE_BUILDER b(netlist, select);
  TABLE_SIGNAL s = b.build(table, 0, levels);
  if (constant) *constant = s.m_value;
  return s.m_oterm;
}

bool cdb_netlist_has_rom_nodes(const CDB_SGATE_NETLIST* netlist) {
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (cdb_cast_to_rom(*it)) return true;
  return false;
}

void cdb_lower_rom_nodes(CDB_SGATE_NETLIST* netlist, std::vector<CDB_LOWERED_OUTPUT>* moved) {
  if (!cdb_netlist_has_rom_nodes(netlist)) return;
  std::vector<CDB_SGATE_SYNC_ROM*> roms;
  for (CDB_SGATE_NODE* n : netlist->get_nodes())
    if (CDB_SGATE_SYNC_ROM* r = cdb_cast_to_rom(n)) roms.push_back(r);
  // A ROM may drive another's address in either order: adopt_fanouts moves address inputs and the
  // select inputs of MUXes already built alike.
  for (CDB_SGATE_SYNC_ROM* rom : roms) {
    std::vector<const CDB_SGATE_ITERM*> select;
    for (unsigned k = 0; k < rom->get_read_address_width(); ++k)
      select.push_back(rom->get_iterm_by_type(CDB_ROM_PORT_ADDRESS, k));
    // The trees grow with the words: a ROM of more than 2^20 words has no lowered form.
    CDB_ASSERT(rom->get_read_address_width() <= CDB_ROM_MAX_ADDRESS_WIDTH);
    const size_t depth = size_t{1} << rom->get_read_address_width();
    for (unsigned j = 0; j < rom->get_output_count(); ++j) {
      CDB_SGATE_OTERM* r = rom->get_output_term(j);
      std::vector<bool> table(depth);
      for (size_t i = 0; i < depth && i < rom->m_contents.size(); ++i) table[i] = j < 64 && ((rom->m_contents[i] >> j) & 1);
      bool value = false;
      CDB_SGATE_OTERM* s = cdb_build_table_output(netlist, select, table, &value);
      if (!s) {
        r->set_all_fanouts_constant(value);
        continue;
      }
      // The tree's root is a MUX made for this output alone, never an address signal, so it can
      // take over the fanouts and the name.
      s->adopt_fanouts(r);
      s->swap_instance_name(r);
      if (moved) moved->push_back(CDB_LOWERED_OUTPUT{rom->get_id(), j, s});
    }
  }
  for (CDB_SGATE_SYNC_ROM* rom : roms) netlist->destroy_node(rom);
}
