// Shift operators (kinds 4 to 7; port 0 fill bit, 1 data, 3 output, 5 distance): recognition of
// rotators built of N:1 mux operators, narrowing of distance ports, lowering to muxes, and
// one-hot rotates turned into decoders. The pass-context operations are declared in
// opt_operator.h.
#pragma once

#include <vector>

class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;

// Rotator recognition: orders and tests on N:1 mux operators.
bool opt_mux_select_less(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b);
bool opt_mux_data_less(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b);
bool rtl_muxes_use_same_select(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b);
bool opt_mux_group_less(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b);
// Data bit i of b has the source of data bit (i + k) mod width of a, for every i.
bool mux_data_match_ror(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b, unsigned k);
// Fills slot k of the solution with a mux of the group that sees the head's data rotated by k;
// the number of slots filled.
unsigned opt_find_ror_solution(CDB_SGATE_NODE* head, const std::vector<CDB_SGATE_NODE*>& group,
                               std::vector<CDB_SGATE_NODE*>* solution, unsigned n);
// Replaces the muxes of a full solution by one rotate-right operator.
void opt_build_ror_operator(const std::vector<CDB_SGATE_NODE*>& solution, CDB_SGATE_NETLIST* netlist);

// Distance narrowing.
bool opt_shrink_shift_distance(CDB_SGATE_NODE* shifter, CDB_SGATE_NETLIST* netlist);

// One-hot rotates to decoders: the number of shift operators replaced.
int opt_one_hot_shifts_to_decoders(CDB_SGATE_NETLIST* netlist);
void opt_convert_shift_op_to_decoder(CDB_SGATE_NODE* shifter, CDB_SGATE_NETLIST* netlist);

// Rotates whose distance is wider than ceil(log2 n) + 2 bits: lowering them as one n:1 mux per
// output would need 2^d data inputs, so they are lowered as stages instead.
bool opt_rotate_needs_stages(CDB_SGATE_NODE* shifter);
// Lowers a rotate as one stage of n 2:1 MUXes per distance bit, stage k rotating by 2^k mod n
// under distance bit k (stages that rotate by whole turns or whose bit is GND are left out):
// exact for every width and linear in the distance width. The rotate is left without fanout.
void opt_rotate_to_mux_stages(CDB_SGATE_NODE* shifter, CDB_SGATE_NETLIST* netlist);
