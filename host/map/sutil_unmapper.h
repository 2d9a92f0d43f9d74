// The WYSIWYG unmapper: device cells, and on request LUTs and 2:1 MUXes, back to plain logic with
// the same function (the functions of cdb_wysiwyg_cells.h).
//
// - A combinational cell becomes LUTs over its inputs: a logic cell's LUT, the carry and sum of a
//   one-bit arithmetic cell (with its invert-A input and carry-in default), the four operand tables,
//   sums and carries of a two-bit cell, the LUT (a seven-input cell's extra input through a three-input
//   selecting LUT), sum, carry and shared-arithmetic outputs of a six-input cell. Only outputs that
//   are read are built. A cell's register (output 10, or 249 for the second bit) becomes a plain
//   register with the cell's clock, enable, clears, presets and loads, load data and power-up
//   level, named as the cell's register was (sim_register_name), so registers match by name.
//   The cell's outputs hand their fanouts and instance names to the new drivers and the cell is
//   deleted. Cells of unknown kinds are left as they are.
// - LUTs (without protection flags) become sums of products of AND and OR comb gates (an XOR gate
//   for a parity function, a wire or a constant when the mask says so); 2:1 MUXes become
//   (s AND d1) OR (NOT s AND d0).
// - Plain and soft buffers can be bypassed.
// New logic gets transient mapping records when the gate it replaces had them. Inputs of new
// gates are always driven or tied.
#pragma once

#include "gw_export.h"

#include <cstdint>

#include "cdb_sgate_sys.h"

struct SUTIL_UNMAP_STATS {
  unsigned m_cells = 0;      // cells unmapped
  unsigned m_registers = 0;  // plain registers made for cell registers
  unsigned m_luts = 0;       // LUTs turned into comb gates
  unsigned m_muxes = 0;      // 2:1 MUXes turned into comb gates
  unsigned m_buffers = 0;    // buffers bypassed
  unsigned m_gates_made = 0;
};

class GW_HOST_API SUTIL_WYSIWYG_UNMAPPER {
 public:
  // result_form 1: cells become LUTs; 0: cells become comb gates. The other arguments are
  // accepted as the callers pass them.
  SUTIL_WYSIWYG_UNMAPPER(bool a, bool b, bool c, bool d, int result_form, bool e, bool f, unsigned device_family);

  // Unmaps every cell of the netlist that the host knows; with luts also every unprotected LUT,
  // with muxes every 2:1 MUX, with buffers the plain and soft buffers are bypassed; without
  // registers, cells with a register are left whole. Returns whether anything changed.
  bool unmap_netlist(CDB_SGATE_NETLIST* netlist, bool luts, bool muxes, bool buffers, bool registers, bool, bool);
  // One cell; false when its kind is unknown (it is left as it is).
  bool unmap_cell(CDB_SGATE_WYSIWYG* cell, bool registers = true);
  // One LUT or one 2:1 MUX to comb gates.
  void unmap_lut(CDB_SGATE_LUT* lut);
  void unmap_mux(CDB_SGATE_MUX* mux);

  // The two halves of unmap_netlist: every known cell; LUTs, MUXes and buffers as asked.
  bool unmap_cells(CDB_SGATE_NETLIST* netlist, bool registers);
  bool unmap_logic(CDB_SGATE_NETLIST* netlist, bool luts, bool muxes, bool buffers);

  const SUTIL_UNMAP_STATS& get_stats() const { return m_stats; }

 private:
  int m_result_form;
  SUTIL_UNMAP_STATS m_stats;
};

// The host's unmapping pass: WYSIWYG cells (when wys is set), LUTs and 2:1 MUXes into plain logic,
// cell registers into plain registers. Returns whether anything changed.
GW_HOST_API bool sutil_unmap_netlist(CDB_SGATE_NETLIST* netlist, bool wys, bool luts, bool muxes, bool registers, bool, bool);
