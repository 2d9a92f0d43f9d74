// Clock services of the host: name buffers on clock nets, the static-timing mode of the
// timing-driven compilation, and the static timing analysis object that knows the base clocks.
//
// Base clocks (SUTIL_SSC::create_base_clock_oterm_list): the clocks the timing constraints of the
// stand-in define. The ini key tdc_clock_pins names the clock pins (a comma-separated list of
// input pin names); without it every input pin whose output reaches a clock input (a register's
// clock, a cell's input of port type 7, 33, 34 or 69) through combinational logic, buffers and
// clock cells is a clock, as an analysis without constraints derives them (the gating inputs of a
// gated clock among them). Then every output of port type 22 of a PLL. Each in node-list order.
#pragma once

#include "gw_export.h"

#include <vector>

#include "cdb_sgate_sys.h"

class CMP_FACADE;

// Puts a plain buffer behind oterm: the buffer takes over every fanout of oterm (inversions kept)
// and is added to the netlist. The buffer's output carries the name of the net: oterm's instance
// name when it has one, else the path of oterm's node; the buffer node is named after it with
// "~name_buffer". Returns the buffer (null for a terminal without a node).
GW_HOST_API CDB_SGATE_BUFFER* sutil_insert_name_buffer(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST* netlist,
                                                       int segment);

// The accessories of the timing-driven compilation: whether static timing analysis (STA) mode is
// on. It is on when set here or when the ini switch tdc_sta_mode is on.
class GW_HOST_API TDC_ACCESSORIES {
 public:
  bool is_sta_mode() const;
  void set_sta_mode(bool on) { m_sta_mode = on; }

 private:
  bool m_sta_mode = false;
};
GW_HOST_API TDC_ACCESSORIES* tdc_get_accessories();

// One static timing analysis of a netlist. While an object lives, m_in_use is set (at most one
// at a time); the construction fails (m_in_use stays clear) without a netlist or facade, or when
// the host was told to fail it (s_fail_construction, for tests).
class GW_HOST_API SUTIL_SSC {
 public:
  SUTIL_SSC(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
            int delay_model, const void* clock_pairs, bool read_constraints);
  ~SUTIL_SSC();
  SUTIL_SSC(const SUTIL_SSC&) = delete;
  SUTIL_SSC& operator=(const SUTIL_SSC&) = delete;

  static bool is_in_use() { return m_in_use; }
  // Appends the base clocks (see above) to list; false when the analysis did not start.
  bool create_base_clock_oterm_list(std::vector<CDB_SGATE_OTERM*>* list) const;
  // The end-of-pass hook of the timing analysis: the stand-in only counts the calls.
  static void ssc_debug_trip(CMP_FACADE* facade, CDB_SGATE_NETLIST* netlist);
  static unsigned debug_trip_count() { return s_debug_trips; }

  static bool m_in_use;
  static bool s_fail_construction;

 private:
  CDB_SGATE_NETLIST* m_netlist = nullptr;
  bool m_started = false;
  static unsigned s_debug_trips;
};
