// Host services of the sub-netlist machinery and of its cost model: pin tests, LUT input counts
// and rotations, pellmar comb cells, the compatible-register records of a netlist.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <vector>

#include "cdb_sgate_sys.h"
#include "sutil_carry.h"  // sutil_count_total_fanout, sutil_excise_buffer
#include "sutil_netlist.h"

// Input pin: an I/O node of I/O type 0. Output pin: I/O type 1.
GW_HOST_API bool sutil_is_a_input_pin(const CDB_SGATE_NODE* node);
GW_HOST_API bool sutil_is_a_output_pin(const CDB_SGATE_NODE* node);

// The inputs a LUT's mask depends on that are connected (at most its input count).
GW_HOST_API unsigned sutil_count_used_lut_inputs(const CDB_SGATE_NODE* lut);
// One bits of the LUT's mask over its inputs.
GW_HOST_API unsigned sutil_count_hi_lut_bits(const CDB_LUTMASK& mask);
// A pellmar comb cell: WYSIWYG cell kind 0, or the sea-of-mux library cell (kind 326), which has the
// same six-input LUT model.
GW_HOST_API bool sutil_is_plm_wys_comb(const CDB_SGATE_NODE* node);

// Permutations of six LUT inputs: perm[i] is the old input that becomes input i. A permutation is
// valid when it holds each of 0..n-1 once; an invalid one has perm[0] = 255.
struct SUTIL_LUT_PERM {
  uint8_t m_perm[6] = {255, 255, 255, 255, 255, 255};
  uint8_t& operator[](unsigned i) { return m_perm[i]; }
  uint8_t operator[](unsigned i) const { return m_perm[i]; }
};
GW_HOST_API bool sutil_permutation_is_valid(const SUTIL_LUT_PERM& perm, unsigned n);
// Two six-input LUTs that share exactly four sources (same source, same inversion): perm_a and
// perm_b put the shared ones on inputs 0-3 in the same order and the private ones on 4 and 5.
// Without four shared sources the answer is false and both permutations stay invalid.
GW_HOST_API bool sutil_luts_have_4_shared(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b, SUTIL_LUT_PERM& perm_a,
                              SUTIL_LUT_PERM& perm_b);
// Reorders the LUT's inputs by perm (new input i is old input perm[i]) and its mask with them, so
// the function is unchanged.
GW_HOST_API void sutil_rotate_lut_sgate(CDB_SGATE_NODE* lut, const SUTIL_LUT_PERM& perm);

// Groups of registers of a netlist that may be merged with one another. The stand-in's netlists
// carry no such groups (its register merging needs none), so a clone has nothing to copy; the call
// is kept so that sub-netlists get the parent's records where a host has them.
class GW_HOST_API CDB_SGATE_COMPATIBLE_REGISTERS {
 public:
  static void clone(const CDB_SGATE_NETLIST* from, CDB_SGATE_NETLIST* to);
};

// The gates of a netlist worth a nested script that are not WYSIWYG cells: every node that is
// neither a pin, an I/O buffer, a boundary node nor a WYSIWYG cell, in node-list order.
GW_HOST_API std::vector<CDB_SGATE_NODE*> opt_get_interesting_non_wys_gates(CDB_SGATE_NETLIST* netlist);
class CMP_FACADE;
// Builds the netlist's compatible-register records (the stand-in has none to build).
GW_HOST_API void sutil_ssc_build_comp_reg_info(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                                   bool flag);

// The delay report: the deepest and the average LUT depth from the registers and pins to the
// outputs of a (mapped) netlist, with one debug line under the label.
GW_HOST_API void sutil_dump_delay_info(const CDB_SGATE_NETLIST* netlist, const char* label, double* max_depth, double* avg_depth);

// Comb-cell queries of the cone passes. A q6 comb cell is WYSIWYG cell kind 2. A six-input comb
// cell (pellmar or q6) is in normal mode when it is not in shared-arithmetic mode (118) and none
// of its arithmetic outputs (carry out, sum, shared out) has a fanout. The flags are accepted as
// the callers pass them; they do not change the answer.
GW_HOST_API bool sutil_is_q6_wys_comb(const CDB_SGATE_NODE* node);
GW_HOST_API bool sutil_is_plm_wys_comb_normal(const CDB_SGATE_NODE* node, bool allow_lut7, bool strict);
GW_HOST_API bool sutil_is_q6_wys_comb_normal(const CDB_SGATE_NODE* node, bool strict);

// One carved comb subgraph: its group number, a signature of its cell masks, the signals entering
// it, the first outputs of its members and the member outputs used outside it.
struct OPT_SUBGRAPH_DESCRIPTION {
  int32_t m_group = 0;
  uint64_t m_signature = 0;
  std::vector<CDB_SGATE_OTERM*> m_support;
  std::vector<CDB_SGATE_OTERM*> m_members;
  std::vector<CDB_SGATE_OTERM*> m_outputs;
};

// One cone found by the min-cut search: its output, its volume and the terminals of its cut.
struct OPT_CONE_DESCRIPTION {
  CDB_SGATE_OTERM* m_output = nullptr;
  int m_volume = 0;
  std::vector<CDB_SGATE_OTERM*> m_cut;
};

