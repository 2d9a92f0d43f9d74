// Clock-network synthesis, clock-mux locking and gated-clock conversion.
//
// opt_clock_network_synthesis (the step protect_clock) finds the clock network of a netlist,
// keeps clock-generating registers from being merged, puts name buffers where clock nets reach
// register clock pins, names, reports, decomposes and locks clock multiplexers and, on the first
// call of a script, converts gated clocks into base clocks with clock enables.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_ITERM;
class CDB_SGATE_OTERM;
class CDB_SGATE_LUT;
class CDB_SGATE_COMB;
class CDB_SGATE_WYSIWYG_RAM_BLOCK;
class CMP_FACADE;

using OPT_CLOCK_NETWORK = std::vector<CDB_SGATE_NODE*>;

void opt_clock_network_synthesis(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                                 CMP_FACADE* facade, bool first_call);

// Identification of the clock network (marks live in the aux word of each node's first output).
void opt_identify_clock_network(CDB_SGATE_NETLIST* netlist, OPT_CLOCK_NETWORK* network);
void opt_add_clock_fanouts(CDB_SGATE_OTERM* start, OPT_CLOCK_NETWORK* network);
void opt_add_clock_fanins(CDB_SGATE_OTERM* start, OPT_CLOCK_NETWORK* network);
bool opt_is_allowed_in_clock_network(CDB_SGATE_NODE* node);
void opt_protect_clock_network_boundary(CDB_SGATE_NETLIST* netlist, OPT_CLOCK_NETWORK* network);

// Clock-mux locking. Inversion code: 1 inverts the LUT output, 2 its data0 input, 4 its data1.
bool opt_protect_clock_muxes(CDB_SGATE_NETLIST* netlist, OPT_CLOCK_NETWORK* network, bool balance);
bool opt_is_protectable_clock_mux(CDB_SGATE_NODE* node, bool* root = nullptr);
CDB_SGATE_LUT* opt_lock_clock_mux_into_lut(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* mux, unsigned code);
CDB_SGATE_LUT* opt_convert_mux_to_lut(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* mux, unsigned lut_size);

// Gated-clock conversion.
using OPT_ENABLE_TERMS = std::vector<std::pair<CDB_SGATE_ITERM*, bool>>;  // (input, active high)

struct OPT_GATED_CLOCK_INFO {
  CDB_SGATE_NODE* m_gate = nullptr;
  CDB_SGATE_ITERM* m_clk_iterm = nullptr;
  bool m_off_value = false;
  OPT_ENABLE_TERMS m_enable_terms;
  bool m_inverted = false;
  CDB_SGATE_OTERM* m_base_clock = nullptr;
  bool m_eff_off_value = false;
  bool m_eff_inverted = false;
  std::vector<CDB_SGATE_NODE*> m_registers;
};

struct OPT_GATED_CLOCK_MSG {
  CDB_SGATE_OTERM* m_base_clock = nullptr;
  CDB_SGATE_OTERM* m_gated_clock = nullptr;
  uint32_t m_result = 0;
  std::vector<CDB_SGATE_NODE*> m_offending;
};

bool opt_convert_gated_clock(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                             OPT_CLOCK_NETWORK* network);
bool opt_has_gated_clock_conversion_assignment(const OPT_CLOCK_NETWORK* network);
bool opt_get_base_clocks_from_sta(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                                  std::vector<CDB_SGATE_OTERM*>* base_clocks);
unsigned opt_find_gated_clocks_of_base_clock(CDB_SGATE_OTERM* base_clock, std::vector<CDB_SGATE_NODE*>* gates,
                                             CDB_SGATE_NETLIST* netlist);
unsigned opt_convert_a_gated_clock_tree(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* root, CDB_SGATE_OTERM* base_clock,
                                        std::vector<CDB_SGATE_NODE*>* gates, CDB_SGATE_NODE** bad,
                                        CDB_SGATE_NODE** bad_dest);
bool opt_is_supported_gated_clock_gate(CDB_SGATE_NODE* gate, CDB_SGATE_ITERM* clk_iterm);
void opt_analyze_a_gated_clock(OPT_GATED_CLOCK_INFO* info);
bool opt_ram_has_in_use_clock_enable(CDB_SGATE_WYSIWYG_RAM_BLOCK* ram, CDB_SGATE_ITERM* clk_iterm);
bool opt_ram_port_group_uses_clock_enable(CDB_SGATE_WYSIWYG_RAM_BLOCK* ram, CDB_SGATE_ITERM* clk_iterm, unsigned f1,
                                          unsigned f2, unsigned f3, unsigned f4, unsigned port);
bool opt_ram_output_group_uses_clock_enable(CDB_SGATE_WYSIWYG_RAM_BLOCK* ram, CDB_SGATE_ITERM* clk_iterm,
                                            unsigned port);

// Rewiring, messages and the report.
CDB_SGATE_COMB* opt_create_gated_clock_enable(const OPT_ENABLE_TERMS* terms);
void opt_convert_gated_clock_registers(CDB_SGATE_OTERM* ena, CDB_SGATE_OTERM* base_clk, CDB_SGATE_NODE* gate,
                                       const std::vector<CDB_SGATE_NODE*>* registers, bool inverted,
                                       CDB_SGATE_NETLIST* netlist);
void opt_post_conversion_msg_and_report(const std::vector<OPT_GATED_CLOCK_MSG*>* records, CMP_FACADE* facade);

// The report table and its columns.
constexpr const char* OPT_GATED_CLOCK_TABLE = "Gated Clock Conversion Details";
