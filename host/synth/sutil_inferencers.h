// The host's RAM, ROM and shift-register inferencers, as the script engine and its memory steps
// drive them, and the host operations of the resource-aware memory flow.
//
// The stand-in recognises no memory structures in logic: its inferencers find the RAM sgates that
// are already in the netlist, keep the counts the library saves, zeroes and restores around every
// script run, and infer and convert nothing. What they are asked and what they answer is
// recorded in the host call log (rtl_host_calls_made).
#pragma once

#include "gw_export.h"

#include <map>
#include <vector>

class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CMP_FACADE;
class MSG_POST;
class RTL_FAMILY_INFO;

// One candidate of the resource-aware flow: a group of registers that could become a RAM, a ROM
// or a shift register.
struct INFER_MEMORY_CANDIDATE {
  enum KIND { RAM, ROM, SHIFT_REGISTER } m_kind = RAM;
  std::vector<CDB_SGATE_NODE*> m_nodes;
  bool m_infer = false;  // chosen to be converted
};
using INFER_CANDIDATE_LIST = std::vector<INFER_MEMORY_CANDIDATE>;

// The ROM inferencer's map of ROM contents by address, which it may hand to the shift-register
// inferencer; whoever is given it back frees it with infer_delete_rom_map.
struct INFER_ROM_MAP {
  std::map<unsigned, std::vector<bool>> m_contents;
};
GW_HOST_API void infer_delete_rom_map(INFER_ROM_MAP* map);

using INFER_MESSAGES = std::vector<MSG_POST*>;

class GW_HOST_API INFER_RAM_INFERENCER {
 public:
  virtual ~INFER_RAM_INFERENCER() = default;

  void set_single_hierarchy_mode(bool on) { m_single_hierarchy = on; }
  bool is_single_hierarchy_mode() const { return m_single_hierarchy; }
  unsigned get_rtl_ram_block_count() const { return m_rtl_ram_blocks; }
  void set_rtl_ram_block_count(unsigned n) { m_rtl_ram_blocks = n; }
  unsigned get_vrfx_ram_block_count() const { return m_vrfx_ram_blocks; }
  void set_vrfx_ram_block_count(unsigned n) { m_vrfx_ram_blocks = n; }

  // Notes the synchronous RAMs (sgate type 46) of the netlist; returns how many.
  virtual unsigned find_sync_rams(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                                  CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                  RTL_FAMILY_INFO* family_info);
  // Infers RAMs from registers (registers only for dff_only), appending one info message per
  // RAM to messages; returns how many.
  virtual unsigned infer_rams(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                              CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                              RTL_FAMILY_INFO* family_info, INFER_MESSAGES* messages, bool dff_only);
  // Converts the RAM nodes into the device's RAM blocks (the simulation-netlist form with
  // simgen); the count of converted blocks is the vrfx count. False when a conversion fails.
  virtual bool convert_ram_nodes(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                                 CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                 RTL_FAMILY_INFO* family_info, bool simgen);

  // The candidate list of the resource-aware flow (null: none).
  void set_candidate_list(INFER_CANDIDATE_LIST* candidates) { m_candidates = candidates; }
  INFER_CANDIDATE_LIST* get_candidate_list() const { return m_candidates; }
  // RAMs that were found but not inferred.
  const std::vector<CDB_SGATE_NODE*>& get_uninferred_rams() const { return m_uninferred; }
  // The synchronous RAMs the last find_sync_rams noted.
  const std::vector<CDB_SGATE_NODE*>& get_sync_rams() const { return m_sync_rams; }

 private:
  bool m_single_hierarchy = false;
  unsigned m_rtl_ram_blocks = 0;
  unsigned m_vrfx_ram_blocks = 0;
  INFER_CANDIDATE_LIST* m_candidates = nullptr;
  std::vector<CDB_SGATE_NODE*> m_uninferred;
  std::vector<CDB_SGATE_NODE*> m_sync_rams;
};

class GW_HOST_API INFER_ROM_INFERENCER {
 public:
  virtual ~INFER_ROM_INFERENCER();

  unsigned get_rom_block_count() const { return m_rom_blocks; }
  void set_rom_block_count(unsigned n) { m_rom_blocks = n; }

  virtual unsigned infer_roms(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                              CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                              RTL_FAMILY_INFO* family_info, INFER_MESSAGES* messages);
  virtual bool convert_rom_nodes(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                                 CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                 RTL_FAMILY_INFO* family_info);

  // The ROM map, when ROM inference made one (still owned by the inferencer).
  INFER_ROM_MAP* get_rom_map() const { return m_rom_map; }
  // Hands the map over to the caller (null when there is none).
  INFER_ROM_MAP* release_rom_map();
  void set_candidate_list(INFER_CANDIDATE_LIST* candidates) { m_candidates = candidates; }
  INFER_CANDIDATE_LIST* get_candidate_list() const { return m_candidates; }

 private:
  unsigned m_rom_blocks = 0;
  INFER_ROM_MAP* m_rom_map = nullptr;
  INFER_CANDIDATE_LIST* m_candidates = nullptr;
};

class GW_HOST_API INFER_SHIFT_REG_INFERENCER {
 public:
  virtual ~INFER_SHIFT_REG_INFERENCER();

  unsigned get_shift_reg_count() const { return m_shift_regs; }
  void set_shift_reg_count(unsigned n) { m_shift_regs = n; }

  // Infers shift registers (critical outputs only with crit_oterms; the simulation-netlist form
  // with simgen), appending one info message per shift register; returns how many.
  virtual unsigned infer_shift_regs(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                                    CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                    RTL_FAMILY_INFO* family_info, INFER_MESSAGES* messages,
                                    bool crit_oterms, bool simgen);

  // Takes over a ROM map released by the ROM inferencer; it is freed with this inferencer unless
  // it is released again.
  void set_rom_map(INFER_ROM_MAP* map) { m_rom_map = map; }
  // Gives back the map it was handed, for the caller to free (null when it has none).
  INFER_ROM_MAP* release_rom_map();
  void set_candidate_list(INFER_CANDIDATE_LIST* candidates) { m_candidates = candidates; }
  INFER_CANDIDATE_LIST* get_candidate_list() const { return m_candidates; }

 private:
  unsigned m_shift_regs = 0;
  INFER_ROM_MAP* m_rom_map = nullptr;
  INFER_CANDIDATE_LIST* m_candidates = nullptr;
};

GW_HOST_API INFER_RAM_INFERENCER* infer_create_ram_inferencer();
GW_HOST_API INFER_ROM_INFERENCER* infer_create_rom_inferencer();
GW_HOST_API INFER_SHIFT_REG_INFERENCER* infer_create_shift_reg_inferencer();

// The resource-aware decision over all candidates (the stand-in has no device resources to
// weigh: every candidate is kept as logic), the plain marking of every candidate for RAM, the
// conversion of the chosen candidates, and the report of RAMs that were not inferred.
GW_HOST_API void opt_decide_candidates_to_infer_resource_aware(INFER_CANDIDATE_LIST& candidates,
                                                   CDB_SGATE_NETLIST* netlist,
                                                   RTL_FAMILY_INFO* family_info, CMP_FACADE* facade,
                                                   CDB_SGATE_HIERARCHY* hierarchy);
GW_HOST_API void opt_mark_all_candidates_for_ram(INFER_CANDIDATE_LIST& candidates);
// Returns how many candidates were converted.
GW_HOST_API unsigned opt_convert_candidates(INFER_CANDIDATE_LIST& candidates);
GW_HOST_API void opt_report_uninferred_rams(const std::vector<CDB_SGATE_NODE*>& rams);
