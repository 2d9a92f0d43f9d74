// The host's timing estimator and its table timing model, with the cell-type queries they answer
// and the small netlist queries of the timing-driven passes.
//
// The table model gives the delay of a cell (by atom type, from an input port to an output port)
// and of the interconnect between two cells. The estimator is one process-wide object: it is
// initialised for a netlist (or reused when it already is), synced to the netlist after edits,
// and then gives the slack and slack ratio of every connection. Delays are those of the table:
// every logic node (comb gate, LUT, 2:1 MUX, operator, WYSIWYG comb cell) costs the LUT cell
// delay plus one interconnect delay; buffers, carry-sum cells and pins cost none. Registers,
// latches, state nodes, RAMs and pins start and end paths, as in the static timing analysis
// (sutil_timing.h). The estimator cannot be initialised without a facade or a netlist, or for a
// netlist with a combinational cycle.
#pragma once

#include "gw_export.h"
#include "sutil_events.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CMP_FACADE;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;

// Unified cell types: 0 for a node that is no atom of the family, CSU_UNIFIED_LUT for a LUT
// sgate, CSU_UNIFIED_LCELL_COMB for a normal logic-cell comb WYSIWYG.
constexpr unsigned CSU_UNIFIED_NONE = 0;
constexpr unsigned CSU_UNIFIED_LUT = 1;
constexpr unsigned CSU_UNIFIED_LCELL_COMB = 2;
// The basic type of LUT atoms.
constexpr unsigned CSU_ATOM_BASIC_LUT = 219;

GW_HOST_API unsigned csu_get_unified_wys_type(const CDB_SGATE_NODE* node, int mode);
// The atom type of a unified type (the table model's key).
GW_HOST_API unsigned cdb_get_atom_type(unsigned unified_type);

class GW_HOST_API CSU_FAM_MGR {
 public:
  // CSU_ATOM_BASIC_LUT for the LUT-like unified types, 0 otherwise.
  unsigned get_atom_basic_type(unsigned unified_type) const;
};
GW_HOST_API CSU_FAM_MGR* csu_get_global_fam_mgr();

// A cell-delay query: atom type, input port index (-1: any), input port type, output port type
// (DB_MAX_OUTPUT_PORT_TYPE: any), output port type of the path; the answer goes to m_delay.
struct CSU_CELL_TIMING_ELEMENT {
  int32_t m_atom_type;
  int32_t m_in_index;
  int32_t m_in_port;
  int32_t m_out_any;
  int32_t m_out_port;
  int32_t m_delay;
};
// An interconnect-delay query: from (atom type, output port) to (atom type, input port).
struct CSU_IC_TIMING_ELEMENT {
  int32_t m_from_atom;
  int32_t m_from_port;
  int32_t m_to_atom;
  int32_t m_to_port;
  int32_t m_delay;
};

class GW_HOST_API SUTIL_TOBRIN_TIMING_MODEL {
 public:
  // Delays of the table in picoseconds: a LUT cell 300, one interconnect 200; a cell the table
  // does not hold has delay 0. Returns whether the table holds the cell.
  bool get_cell_delay(CSU_CELL_TIMING_ELEMENT* element) const;
  bool get_ic_delay(CSU_IC_TIMING_ELEMENT* element) const;
  static constexpr int32_t LUT_CELL_DELAY = 300;
  static constexpr int32_t IC_DELAY = 200;
};

// The model of a model type for the netlist (type 0 is the table model); one per process.
GW_HOST_API SUTIL_TOBRIN_TIMING_MODEL* sutil_get_or_create_tobrin_timing_model(int model_type, CMP_FACADE* facade,
                                                                                CDB_SGATE_HIERARCHY* hierarchy,
                                                                                CDB_SGATE_NETLIST* netlist);

class GW_HOST_API SUTIL_TOBRIN_ESTIMATOR {
 public:
  void set_timing_model(SUTIL_TOBRIN_TIMING_MODEL* model) { m_model = model; }
  SUTIL_TOBRIN_TIMING_MODEL* get_timing_model() const { return m_model; }
  // Takes the netlist as it now is (after edits); the slacks are stale until the next estimation.
  void sync_to_netlist(CDB_SGATE_NETLIST* netlist, int mode);
  // Computes the slacks of every connection; false for a netlist with a combinational cycle.
  bool run_timing_estimation(CDB_SGATE_NETLIST* netlist, void* hooks);
  // Of the last estimation; a connection it did not see has infinite slack and ratio 1.
  int32_t get_slack_of_connection(const CDB_SGATE_ITERM* iterm) const;
  float get_slack_ratio_of_connection(const CDB_SGATE_ITERM* iterm) const;
  // The largest arrival of the last estimation.
  int64_t get_critical_delay() const { return m_critical; }

 private:
  struct TIMING {
    int32_t m_slack;
    float m_ratio;
  };
  SUTIL_TOBRIN_TIMING_MODEL* m_model = nullptr;
  CDB_SGATE_NETLIST* m_netlist = nullptr;
  std::unordered_map<const CDB_SGATE_ITERM*, TIMING> m_timing;
  int64_t m_critical = 0;
};

// The estimator: initialised (or reused when it already is) for the netlist; false when it
// cannot be (see the head of this file).
GW_HOST_API bool sutil_initialize_or_reuse_tobrin_estimator(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                                            CDB_SGATE_NETLIST* netlist);
GW_HOST_API bool sutil_is_tobrin_estimator_initialized();
// The single estimator (it exists whether initialised or not).
GW_HOST_API SUTIL_TOBRIN_ESTIMATOR* sutil_get_tobrin_estimator();
// Back to not initialised, without model.
GW_HOST_API void sutil_cleanup_tobrin_estimator();

// Whether the output of the node depends on the input: for a LUT (and a logic-cell WYSIWYG with
// a LUT mask) whether the mask depends on the input's position; any other node's outputs depend on
// all its inputs. An input that is not the node's own does not count.
GW_HOST_API bool sutil_oterm_depends_on_iterm(const CDB_SGATE_NODE* node, const CDB_SGATE_OTERM* oterm,
                                              const CDB_SGATE_ITERM* iterm, bool check_lut_mask, bool strict);

// Printable names of port types, and the port types of register terminals by index.
class GW_HOST_API DBS_TRANSLATOR {
 public:
  // "DATAA", "CLK", ... for the known input port types, "PORT<n>" for others.
  static const char* get_debug_string_name(unsigned input_port_type);
  // "COMBOUT", "REGOUT", ... for the known output port types, "OPORT<n>" for others.
  static const char* get_output_debug_string_name(unsigned output_port_type);
  // The port type of register input i (0 D = DATAIN, 1 CLK, 2 ACLR, 3 PRESET, 4 ENA, 5 ADATA,
  // 6 ALOAD, 7 SCLR, 8 SLOAD) and of register output i (REGOUT).
  static unsigned get_input_port_enum(unsigned index);
  static unsigned get_output_port_enum(unsigned index);
};

