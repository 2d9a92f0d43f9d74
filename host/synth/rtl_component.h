// Host calls that create library-function components for the passes (cdb_component.h): create a
// component modelled on a node, set its parameters, connect its inputs and outputs, put a gate on
// one of its inputs; and the netlist helpers the counter inference walks with (two-input OR and
// AND equivalents, killing the orphaned cone of a replaced output).
#pragma once

#include "gw_export.h"

#include "cdb_sgate_sys.h"

class BASEX_ELABORATE_INFO;
class CMP_FACADE;

// A new component of the given component type, named after the model (its name text and a
// synthesised instance name "<model path>~component<n>"); not yet in any netlist. The flag is
// kept for the host's form of the call.
GW_HOST_API CDB_SGATE_NODE* rtl_create_component_instance(BASEX_ELABORATE_INFO* elab_info, CMP_FACADE* facade,
                                              CDB_SGATE_NODE* model, unsigned component_type, bool flag);
GW_HOST_API void rtl_set_component_int_parameter(CDB_SGATE_NODE* component, const char* name, int value);
GW_HOST_API void rtl_set_component_string_parameter(CDB_SGATE_NODE* component, const char* name, const char* value);
// The same setters in the host's form that names the elaboration info.
GW_HOST_API void rtl_set_component_int_parameter(CDB_SGATE_NODE* component, BASEX_ELABORATE_INFO* elab_info,
                                                 const char* name, int value);
GW_HOST_API void rtl_set_component_string_parameter(CDB_SGATE_NODE* component, BASEX_ELABORATE_INFO* elab_info,
                                                    const char* name, const char* value);
// A new, unconnected input terminal of the port bit (the bit must have none yet).
GW_HOST_API CDB_SGATE_ITERM* rtl_create_component_iterm(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NODE* component,
                                                        const char* port, bool bus, unsigned bit);
// A new output terminal of the port bit without fanouts (the bit must have none yet).
GW_HOST_API CDB_SGATE_OTERM* rtl_component_create_output(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NODE* component,
                                                         const char* port, bool bus, unsigned bit);

// Ignore modes of rtl_connect_iterm_source_to_component: which sources leave the port bit
// without a terminal (it then reads its default).
enum RTL_COMPONENT_IGNORE_MODE : int {
  RTL_COMPONENT_CONNECT_CONSTANTS = 0,  // only a missing or unconnected source
  RTL_COMPONENT_IGNORE_GND = 1,         // also a source tied to GND
  RTL_COMPONENT_IGNORE_VCC = 2,         // also a source tied to VCC
};
// Connects a new input of the component (port bit `bit` of a bus when `bus` is set, else the
// scalar port) to what `source` reads: its driver or constant and its inversion. Returns the new
// input terminal, or null when the ignore mode leaves the port bit unconnected. A port bit that
// already has a terminal is an internal error.
GW_HOST_API CDB_SGATE_ITERM* rtl_connect_iterm_source_to_component(BASEX_ELABORATE_INFO* elab_info,
                                                       const CDB_SGATE_ITERM* source, CDB_SGATE_NODE* component,
                                                       const char* port, int ignore_mode, bool bus, unsigned bit);
// Output bit `bit` of the component's port (created when missing) takes over every fanout of
// `old_oterm`, so that each still reads the same value, and the name that value went by (the old
// output's instance name, else its node's instance name or name text).
GW_HOST_API CDB_SGATE_OTERM* rtl_component_output_adopt_fanouts(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_OTERM* old_oterm,
                                                    CDB_SGATE_NODE* component, const char* port, bool bus,
                                                    unsigned bit);
// Puts a new comb gate of the type in front of `iterm`: its inputs read what `iterm` read and what
// `second` reads, its output drives `iterm` (uninverted). The gate joins the netlist; returns it.
GW_HOST_API CDB_SGATE_NODE* rtl_insert_comb_gate_on_iterm(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                                              CDB_SGATE_ITERM* iterm, const CDB_SGATE_ITERM* second,
                                              CDB_COMB_TYPE type);

// Whether the node, with its one uninverted output, computes the OR (AND) of two of its input
// terminals exactly as they read: a two-input OR (AND) comb gate, or a 2:1 MUX with data 1 tied
// to VCC (an OR of data 0 and the select) or data 0 tied to GND (an AND of the select and data 1).
// The two inputs are returned in a and b.
GW_HOST_API bool rtl_node_is_2_input_or_equivalent(const CDB_SGATE_NODE* node, CDB_SGATE_ITERM** a, CDB_SGATE_ITERM** b);
GW_HOST_API bool rtl_node_is_2_input_and_equivalent(const CDB_SGATE_NODE* node, CDB_SGATE_ITERM** a, CDB_SGATE_ITERM** b);

// Destroys the node of `oterm` when it has no fanout, and then, transitively, every driver left
// without fanout that is plain logic (no pin, register or component). Only for use when no walk
// of the node list is in progress.
GW_HOST_API void sutil_kill_orphaned_gates(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST* netlist, bool verbose);
