// 2:1 MUX restructuring: the transform state of a script run and the 2:1 MUX passes.
#pragma once

#include <cstdint>

#include <vector>

class BASEX_ELABORATE_INFO;
class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;
class CDB_SGATE_WYSIWYG;
class CMP_FACADE;

// 2:1 MUX transform state; the script engine zero-fills it for every run.
class OPT_MUX_XFORM {
 public:
  void merge_mux_of_muxes(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist);
  // Priority chains of three 2:1 MUXes become seven-input LUT cells; the number converted.
  int prio_muxes_to_lut7(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, unsigned family);

  CDB_SGATE_NETLIST* m_netlist = nullptr;        // the netlist of the last merge
  BASEX_ELABORATE_INFO* m_elab_info = nullptr;   // its elaboration information
  uint32_t m_num_merged_21mux_inputs = 0;  // read by the inference report
};

// --- 2:1 MUX triples, AND-OR groups, mux decomposition (opt_mux_triples.cpp) ---
// Three 2:1 MUXes forming a 4:1 multiplexer (a head over two MUXes on one select) become one 4:1
// mux operator (ini rtl_21mux_thru_fanout: shared children are cloned first).
void opt_merge_21mux_triples(CDB_SGATE_NETLIST* netlist);
// Whether the head and its two child MUXes form a triple; the test may clone children and move
// inversions (keeping the function) even when it fails.
bool opt_find_21mux_triple(CDB_SGATE_NODE* head, bool thru_fanout, CDB_SGATE_NETLIST* netlist,
                           CDB_SGATE_NODE** d1_child, CDB_SGATE_NODE** d0_child);
// A new 4:1 mux operator whose inputs copy the given ones, named after the model.
CDB_SGATE_NODE* opt_create_41mux_op(CDB_SGATE_ITERM* sel0, CDB_SGATE_ITERM* sel1, CDB_SGATE_ITERM* d0,
                                    CDB_SGATE_ITERM* d1, CDB_SGATE_ITERM* d2, CDB_SGATE_ITERM* d3,
                                    CDB_SGATE_NODE* model, CDB_SGATE_NETLIST* netlist);
// s.x + !s.y (two-input ANDs under a two-input OR) becomes s ? x : y; with allow_fanout the ANDs
// may feed other gates too. Whether a group was converted.
bool opt_convert_and_or_groups_to_21mux(CDB_SGATE_NETLIST* netlist, bool allow_fanout);
// An AND or OR of two AND/OR gates that share an input is brought into OR-of-ANDs form where it
// can be; whether a gate was rewritten.
bool opt_demorgan_and_or_group(CDB_SGATE_NODE* comb);
// The OR computes select ? d1 : d0 over two two-input ANDs; the three inputs are returned.
bool opt_match_and_or_mux(CDB_SGATE_NODE* head_or, CDB_SGATE_ITERM** select, CDB_SGATE_ITERM** d0,
                          CDB_SGATE_ITERM** d1, bool allow_fanout);
// The mux operator becomes a tree of 2:1 MUXes (split on the top select first); the root takes
// the operator's names and fanouts, the old operators are left for the sweep.
void opt_decompose_mux_op(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* mux_op);
// Pushes a data signal common to a head MUX's child MUXes above them; at most one rewrite per
// three gates of the netlist at entry. The number of rewrites.
int opt_push_up_mux_common_data(CDB_SGATE_NETLIST* netlist);
bool opt_push_up_common_data_at_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
// s ? OP(x, z) : OP(x, y) becomes OP(x, s ? z : y); the number of rewrites.
int opt_push_comb_pair_through_mux(CDB_SGATE_NETLIST* netlist);
bool opt_push_comb_pair_at_mux(CDB_SGATE_NODE* muxie, CDB_SGATE_NETLIST* netlist);
// New 2:1 MUXes over copies of three inputs, or over three sources (missing ones read GND).
CDB_SGATE_NODE* opt_create_21mux_from_iterms(CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* sel, CDB_SGATE_ITERM* d0,
                                             CDB_SGATE_ITERM* d1);
CDB_SGATE_NODE* opt_create_21mux_from_oterms(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OTERM* sel, CDB_SGATE_OTERM* d0,
                                             bool d0_inverted, CDB_SGATE_OTERM* d1);
// Two MUXes that differ in exactly one of d0, d1, select; the differing pair is returned.
bool opt_muxes_differ_in_one_input(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b, CDB_SGATE_ITERM** iterm_a,
                                   CDB_SGATE_ITERM** iterm_b);
// s ? M(.., y, ..) : M(.., x, ..) of single-fanout children becomes M(.., s ? y : x, ..); the
// dead child's output goes to the kill list.
bool opt_merge_mux_of_muxes_at(CDB_SGATE_NODE* head, std::vector<CDB_SGATE_OTERM*>* kill_list);

// A priority chain of n MUXes from the head down its d0 inputs (a head may be flipped to follow
// its other data input): the selects and d1 inputs from the head on, and the last MUX's d0.
bool opt_collect_prio_mux_chain(OPT_MUX_XFORM* xform, CDB_SGATE_NODE* head_mux, unsigned how_many_muxies,
                                std::vector<CDB_SGATE_ITERM*>* selects, std::vector<CDB_SGATE_ITERM*>* d1s,
                                CDB_SGATE_ITERM** last_d0);
// Seven untied inputs driven by seven different output terminals.
bool opt_prio_chain_inputs_distinct(const std::vector<CDB_SGATE_ITERM*>& selects,
                                    const std::vector<CDB_SGATE_ITERM*>& d1s, CDB_SGATE_ITERM* last_d0);
// The seven-input LUT cell of a chain of three; it takes over the head's fanouts.
CDB_SGATE_WYSIWYG* opt_build_prio_mux_lut7(CDB_SGATE_NODE* head_mux, CDB_SGATE_NETLIST* netlist,
                                           const std::vector<CDB_SGATE_ITERM*>* selects,
                                           const std::vector<CDB_SGATE_ITERM*>* d1s, CDB_SGATE_ITERM* last_d0,
                                           unsigned family);
