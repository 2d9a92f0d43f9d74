// The parts of the choice-gate passes that their files share and the tests drive one by one.
#pragma once

#include <cstdint>
#include <vector>

#include "cdb_sgate_sys.h"
#include "sutil_timing.h"

class SUTIL_DELAY_EXPERT;

// The three ports of a choice gate, checked to be of one width.
struct OPT_CHOICE_PORTS {
  CDB_SGATE_OPER_PORT_ENTRY* a = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* b = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* o = nullptr;
  unsigned width = 0;
};
OPT_CHOICE_PORTS opt_choice_ports(CDB_SGATE_OPERATOR* gate);

// ---- area ----
enum class OPT_CHOICE_AREA { PREFER_A, PREFER_B, UNDECIDED };
// The area cost of one gate on the choice passes' own scale; -1 for a gate it does not price.
int opt_choice_gate_cost(const CDB_SGATE_NODE* gate);
// The sum over the gates; -1 as soon as one is unpriced.
int opt_choice_cone_cost(const std::vector<CDB_SGATE_NODE*>& gates);
// The decision on two cone costs (-1: unpriced).
OPT_CHOICE_AREA opt_choice_area_decision(int cost_a, int cost_b);
// The gates that die when the listed inputs are cut (at most five levels deep); the netlist is
// left as it was.
void opt_choice_fanout_free_cone(std::vector<CDB_SGATE_ITERM*> list, std::vector<CDB_SGATE_NODE*>* fo_free_gates);
OPT_CHOICE_AREA opt_choice_compare_area(CDB_SGATE_OPERATOR* gate);
// One pass of the area resolution over one gate; whether it changed the netlist.
bool opt_choice_resolve_by_area(CDB_SGATE_OPERATOR* choice_gate);
// Whether offer_choices takes the netlist.
bool opt_choice_netlist_qualifies(const CDB_SGATE_NETLIST* netlist);
// Rewires the feedbacks of the register through the choice output onto its own output; walk is
// the mark of this register's data cone.
bool opt_choice_repair_feedbacks(CDB_SGATE_NODE* dff, CDB_SGATE_OTERM* choice_oterm, uint32_t walk);

// ---- DAZO votes (true: side A) ----
// The library-wide verbose flag of DAZO choice resolution (opt_dazo_choice_verbose, read by
// each run of make_dazo_choices).
extern bool g_opt_dazo_choice_verbose;
bool opt_dazo_timing_vote(CDB_SGATE_OPERATOR* gate, const SSC_TIMING_MAP& timing_map, int threshold_slack);
// The balanced delay vote's allowance: how deep side B may be and still win for its area, given
// side A's depth, the threshold delay and the maximum delay.
double opt_dazo_balanced_limit(int da, int threshold_delay, int max_delay);
bool opt_dazo_delay_vote(CDB_SGATE_OPERATOR* gate, SUTIL_DELAY_EXPERT* expert, int lut_delay, int threshold_delay,
                         int max_delay);
bool opt_dazo_register_speed_vote(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OPERATOR* gate, SUTIL_DELAY_EXPERT* expert,
                                  int lut_delay);
