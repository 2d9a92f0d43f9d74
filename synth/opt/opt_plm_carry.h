// The carry mapper of the pellmar architecture.
#pragma once

#include <cstdint>

#include "cfg_ini.h"
#include "mem_tracked.h"
#include "opt_msgs.h"
#include "rtl_family_info.h"

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CMP_FACADE;

class RTL_PLM_CARRY {
 public:
  explicit RTL_PLM_CARRY(CMP_FACADE* facade)
      : m_mega_dump(cfg_is_on("rtl_mega_dump", false)),
        m_debug(opt_load_options().m_rtl_verbose),
        m_fam_info(mem_new_object<RTL_FAMILY_INFO>(MEM_SITE_HERE("OPT"), facade)),
        m_facade(facade) {}
  ~RTL_PLM_CARRY() {
    mem_delete_object(m_fam_info);
    m_fam_info = nullptr;
  }
  RTL_PLM_CARRY(const RTL_PLM_CARRY&) = delete;
  RTL_PLM_CARRY& operator=(const RTL_PLM_CARRY&) = delete;

  void process_adders(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
  void process_secs(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
  void process_cells(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
  bool unskew_chains(CDB_SGATE_NETLIST* netlist);
  // The number of one-bit ADD operators made.
  int translate_csum_buffers(CDB_SGATE_NETLIST* netlist);

  uint8_t m_mega_dump;                       // ini rtl_mega_dump at construction
  uint8_t m_debug;                           // load-time option rtl_verbose
  RTL_FAMILY_INFO* m_fam_info;               // owned
  CDB_SGATE_HIERARCHY* m_hierarchy = nullptr;  // not owned
  CMP_FACADE* m_facade;                      // not owned
};
