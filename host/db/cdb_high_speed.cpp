#include "cdb_high_speed.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

void CDB_SGATE_HIGH_SPEED_REGISTERS::add(uint32_t id, bool source, bool destination) {
  if (id == 0) return;
  CDB_SGATE_HIGH_SPEED_REGISTER& r = m_registers[id];
  r.m_is_high_speed_source = r.m_is_high_speed_source || source;
  r.m_is_high_speed_destination = r.m_is_high_speed_destination || destination;
}

const CDB_SGATE_HIGH_SPEED_REGISTER* CDB_SGATE_HIGH_SPEED_REGISTERS::find(uint32_t id) const {
  auto it = m_registers.find(id);
  return it == m_registers.end() ? nullptr : &it->second;
}

uint32_t cdb_instance_name_id(const HDB_INSTANCE_NAME* name) {
  if (!name) return 0;
  // Ids are handed out in the order texts are first seen; helpers of a parallel run may ask at
  // the same time.
  static std::mutex lock;
  static std::unordered_map<std::string, uint32_t> ids;
  std::lock_guard<std::mutex> guard(lock);
  auto it = ids.try_emplace(name->get_string(), static_cast<uint32_t>(ids.size() + 1)).first;
  return it->second;
}

bool cdb_same_instance_name(const HDB_INSTANCE_NAME* a, const HDB_INSTANCE_NAME* b) {
  return a && b && (a == b || *a == *b);
}

void CDB_SGATE_NETLIST::set_high_speed_registers(CDB_SGATE_HIGH_SPEED_REGISTERS* set) {
  if (set == m_high_speed_registers) return;
  delete m_high_speed_registers;
  m_high_speed_registers = set;
}

void CDB_SGATE_NETLIST::dfs(CDB_IO_TYPE io_type, bool, bool through_registers, bool) {
  std::vector<CDB_SGATE_NODE*> nodes = get_nodes();
  for (CDB_SGATE_NODE* n : nodes)
    for (CDB_SGATE_OTERM* t : n->oterms())
      if (t) t->m_rank = 0;
  // Breadth first, so that each node gets its shortest distance from a pin.
  std::vector<CDB_SGATE_NODE*> level, next;
  auto reach = [&](const CDB_SGATE_NODE* from, uint32_t rank) {
    for (const CDB_SGATE_ITERM* i : from->iterms()) {
      if (!i || !i->get_source()) continue;
      CDB_SGATE_NODE* d = i->get_source()->get_my_node();
      if (d->get_output_count() == 0 || d->get_output_term(0)->m_rank != 0) continue;
      for (CDB_SGATE_OTERM* t : d->oterms())
        if (t) t->m_rank = rank;
      next.push_back(d);
    }
  };
  for (CDB_SGATE_NODE* n : nodes)
    if (const CDB_SGATE_IO* pin = n->cast_to_io(); pin && pin->get_io_type() == io_type) reach(n, 1);
  for (uint32_t rank = 2; !next.empty(); ++rank) {
    level.swap(next);
    next.clear();
    for (CDB_SGATE_NODE* n : level)
      if (through_registers || !cdb_is_sequential(n)) reach(n, rank);
  }
  // The ranks written here are no topological ranks: the next prepare_for_use computes them anew.
  note_edit();
}
