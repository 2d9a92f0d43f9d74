// The netlist's high-speed register set, instance-name ids, and the ranking of a netlist from
// its pins (CDB_SGATE_NETLIST::dfs).
//
// An instance-name id is a 32-bit number that stands for a name's text: names with the same text
// have the same id in the whole process, so two terminals that carry copies of one name are told
// apart from two that carry different names without comparing texts. No name has id 0.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <map>

#include "cdb_sgate_sys.h"

// What the set knows of one register: whether it starts (source) or ends (destination) a
// timing-critical path.
struct CDB_SGATE_HIGH_SPEED_REGISTER {
  bool m_is_high_speed_source = false;
  bool m_is_high_speed_destination = false;
};

// Registers by instance-name id (ordered, so that walks over the set repeat exactly).
class GW_HOST_API CDB_SGATE_HIGH_SPEED_REGISTERS {
 public:
  // Enters the id (0 is ignored) with the flags; flags already set stay set.
  void add(uint32_t id, bool source, bool destination);
  // The record of the id, or null.
  const CDB_SGATE_HIGH_SPEED_REGISTER* find(uint32_t id) const;
  unsigned size() const { return static_cast<unsigned>(m_registers.size()); }
  const std::map<uint32_t, CDB_SGATE_HIGH_SPEED_REGISTER>& registers() const { return m_registers; }

 private:
  std::map<uint32_t, CDB_SGATE_HIGH_SPEED_REGISTER> m_registers;
};

// The id of a name's text; 0 for a null name.
GW_HOST_API uint32_t cdb_instance_name_id(const HDB_INSTANCE_NAME* name);
// Whether the two names are the same name: both present with the same text.
GW_HOST_API bool cdb_same_instance_name(const HDB_INSTANCE_NAME* a, const HDB_INSTANCE_NAME* b);
