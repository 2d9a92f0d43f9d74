// The carry mapper of the one-bit and two-bit carry families.
#pragma once

#include <cstdint>

#include "cfg_ini.h"
#include "mem_tracked.h"
#include "opt_msgs.h"
#include "rtl_family_info.h"

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CMP_FACADE;

// The script steps build one on the heap with the run's facade, run one pass and delete it.
class RTL_CARRY {
 public:
  explicit RTL_CARRY(CMP_FACADE* facade)
      : m_mega_dump(cfg_is_on("rtl_mega_dump", false)),
        m_debug(opt_load_options().m_rtl_verbose),
        m_fam_info(mem_new_object<RTL_FAMILY_INFO>(MEM_SITE_HERE("OPT"), facade)),
        m_facade(facade) {}
  ~RTL_CARRY() {
    mem_delete_object(m_fam_info);
    m_fam_info = nullptr;
  }
  RTL_CARRY(const RTL_CARRY&) = delete;
  RTL_CARRY& operator=(const RTL_CARRY&) = delete;

  void process_adders(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
  void process_compsels(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, bool use_plm);
  void process_31_muxes(CDB_SGATE_NETLIST* netlist);
  void remove_single_carries(CDB_SGATE_NETLIST* netlist);

  uint8_t m_mega_dump;                       // ini rtl_mega_dump at construction
  uint8_t m_debug;                           // load-time option rtl_verbose
  RTL_FAMILY_INFO* m_fam_info;               // owned
  CDB_SGATE_HIERARCHY* m_hierarchy = nullptr;  // not owned
  CMP_FACADE* m_facade;                      // not owned
};
