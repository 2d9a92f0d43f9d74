// The stand-in memory inferencers.
#include "sutil_inferencers.h"

#include "cdb_sgate_sys.h"
#include "gen_debug.h"
#include "rtl_host_calls.h"

void infer_delete_rom_map(INFER_ROM_MAP* map) { delete map; }

// The old list is dropped before the null test, so a missing netlist gives 0 and an empty list.
// The noted pointers are not owned and only hold while their nodes exist.
unsigned INFER_RAM_INFERENCER::find_sync_rams(BASEX_ELABORATE_INFO*, CDB_SGATE_NETLIST* netlist, CMP_FACADE*,
                                              CDB_SGATE_HIERARCHY*, RTL_FAMILY_INFO*) {
  rtl_host_record_call("find_sync_rams");
  m_sync_rams.clear();
  if (!netlist) return 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if ((*it)->get_sgate_type() == CDB_SGATE_SYNCHRONOUS_RAM) m_sync_rams.push_back(*it);
  return static_cast<unsigned>(m_sync_rams.size());
}

// Only the log entry differs between the two modes. The arguments are not used, and neither the
// messages nor the block counts change.
unsigned INFER_RAM_INFERENCER::infer_rams(BASEX_ELABORATE_INFO*, CDB_SGATE_NETLIST*, CMP_FACADE*,
                                          CDB_SGATE_HIERARCHY*, RTL_FAMILY_INFO*, INFER_MESSAGES*, bool dff_only) {
  rtl_host_record_call(dff_only ? "infer_rams(dff_only)" : "infer_rams(all)");
  return 0;
}

// Converts nothing and so has no failure to report; true means that the flow can go on, not that
// blocks were made.
bool INFER_RAM_INFERENCER::convert_ram_nodes(BASEX_ELABORATE_INFO*, CDB_SGATE_NETLIST*, CMP_FACADE*,
                                             CDB_SGATE_HIERARCHY*, RTL_FAMILY_INFO*, bool simgen) {
  rtl_host_record_call(simgen ? "convert_ram_nodes(simgen)" : "convert_ram_nodes");
  return true;
}

// Frees a map that was never released; after release_rom_map the pointer is null and the delete
// does nothing.
INFER_ROM_INFERENCER::~INFER_ROM_INFERENCER() { delete m_rom_map; }

unsigned INFER_ROM_INFERENCER::infer_roms(BASEX_ELABORATE_INFO*, CDB_SGATE_NETLIST*, CMP_FACADE*,
                                          CDB_SGATE_HIERARCHY*, RTL_FAMILY_INFO*, INFER_MESSAGES*) {
  rtl_host_record_call("infer_roms");
  return 0;
}

bool INFER_ROM_INFERENCER::convert_rom_nodes(BASEX_ELABORATE_INFO*, CDB_SGATE_NETLIST*, CMP_FACADE*,
                                             CDB_SGATE_HIERARCHY*, RTL_FAMILY_INFO*) {
  rtl_host_record_call("convert_rom_nodes");
  return true;
}

// Clearing the member moves ownership to the caller, and without it the destructor would free the
// map a second time. A second call returns null.
INFER_ROM_MAP* INFER_ROM_INFERENCER::release_rom_map() {
  INFER_ROM_MAP* map = m_rom_map;
  m_rom_map = nullptr;
  return map;
}

// Frees the map received through set_rom_map if no one has taken it back.
INFER_SHIFT_REG_INFERENCER::~INFER_SHIFT_REG_INFERENCER() { delete m_rom_map; }

unsigned INFER_SHIFT_REG_INFERENCER::infer_shift_regs(BASEX_ELABORATE_INFO*, CDB_SGATE_NETLIST*, CMP_FACADE*,
                                                      CDB_SGATE_HIERARCHY*, RTL_FAMILY_INFO*, INFER_MESSAGES*,
                                                      bool crit_oterms, bool simgen) {
  // The two flags choose one of four log texts, so a reader of the call log can tell which variant
  // was asked for.
  rtl_host_record_call(crit_oterms ? (simgen ? "infer_shift_regs(crit_oterms,simgen)" : "infer_shift_regs(crit_oterms)")
                                   : (simgen ? "infer_shift_regs(simgen)" : "infer_shift_regs"));
  return 0;
}

// The map the ROM inferencer handed over (released to this inferencer, which then owns it)
// travels back to the caller, which frees it.
INFER_ROM_MAP* INFER_SHIFT_REG_INFERENCER::release_rom_map() {
  // The same handover as in the ROM inferencer: the member is cleared so that the destructor
  // leaves the map to the caller.
  INFER_ROM_MAP* map = m_rom_map;
  m_rom_map = nullptr;
  return map;
}

// Each of the three creators returns a new object that the caller owns and must delete; the
// virtual destructors allow that through a base pointer.
INFER_RAM_INFERENCER* infer_create_ram_inferencer() { return new INFER_RAM_INFERENCER(); }
INFER_ROM_INFERENCER* infer_create_rom_inferencer() { return new INFER_ROM_INFERENCER(); }
INFER_SHIFT_REG_INFERENCER* infer_create_shift_reg_inferencer() { return new INFER_SHIFT_REG_INFERENCER(); }

// Clears every choice, including those made earlier by opt_mark_all_candidates_for_ram, but leaves
// the kinds alone. When both are called, the later one decides.
void opt_decide_candidates_to_infer_resource_aware(INFER_CANDIDATE_LIST& candidates, CDB_SGATE_NETLIST*,
                                                   RTL_FAMILY_INFO*, CMP_FACADE*, CDB_SGATE_HIERARCHY*) {
  rtl_host_record_call("opt_decide_candidates_to_infer_resource_aware");
  for (INFER_MEMORY_CANDIDATE& c : candidates) c.m_infer = false;
}

// Overwrites the kind as well, so ROM and shift-register candidates also become RAM candidates,
// and their former kind is lost.
void opt_mark_all_candidates_for_ram(INFER_CANDIDATE_LIST& candidates) {
  rtl_host_record_call("opt_mark_all_candidates_for_ram");
  for (INFER_MEMORY_CANDIDATE& c : candidates) {
    c.m_kind = INFER_MEMORY_CANDIDATE::RAM;
    c.m_infer = true;
  }
}

// The result counts conversions, not choices: with two of three candidates chosen, the debug
// message says 2 and the function returns 0. The candidates themselves are not changed.
unsigned opt_convert_candidates(INFER_CANDIDATE_LIST& candidates) {
  rtl_host_record_call("opt_convert_candidates");
  unsigned chosen = 0;
  for (const INFER_MEMORY_CANDIDATE& c : candidates)
    if (c.m_infer) ++chosen;
  // The stand-in has no RAM or ROM blocks to convert chosen candidates into.
  if (chosen) msg_local_debug("SUTIL", 2, "%u memory candidates chosen; the stand-in host converts none", chosen);
  return 0;
}

// Writes one debug message for each RAM and reads its name, so the list may be empty but must hold
// no null pointers.
void opt_report_uninferred_rams(const std::vector<CDB_SGATE_NODE*>& rams) {
  rtl_host_record_call("opt_report_uninferred_rams");
  for (const CDB_SGATE_NODE* ram : rams)
    msg_local_debug("SUTIL", 2, "RAM %s was not inferred", ram->get_debug_name().c_str());
}
