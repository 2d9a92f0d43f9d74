// The RTL operator pass context. RTL_OPERATOR carries what the operator and clean-up passes share
// (verbose flag, family record, hierarchy and facade of the run, and the working state of ADDSUB
// inference); the passes of the RTL optimiser and of the arithmetic and mux subsystems are its
// operations or free functions taking it first. RTL_ADDER adds the state of adder-tree balancing.
//
// Who builds one: the scripted run (default-constructed, for the netlist fix-ups and the lowering
// after the script), the script engine (one RTL_OPERATOR with family record and hierarchy and one
// RTL_ADDER from hierarchy and facade, for one script run), and passes that need a context of
// their own for the clean-ups they call (default-constructed on the stack). Every pointer is
// borrowed; the context owns only its containers.
//
// Other developers add the declarations of their own members in one marked block each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <queue>
#include <vector>

#include "opt_msgs.h"

struct ADDER_TREE;
class ALGS_ARITH_MGR;
class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OPERATOR;
class CDB_SGATE_OPER_PORT_ENTRY;
class CDB_SGATE_OTERM;
class CMP_FACADE;
class RTL_FAMILY_INFO;
class SUTIL_DELAY_EXPERT;
class SUTIL_01TBL;
struct OPT_CONE_TABLE_CACHE;
struct OPERAND;

class RTL_OPERATOR {
 public:
  // Verbose flag from rtl_verbose; no family record, hierarchy, facade or netlist; counters 0;
  // containers empty; the selector flags set.
  RTL_OPERATOR() : m_verbose(opt_load_options().m_rtl_verbose) {}
  // The same with the run's hierarchy and facade kept.
  RTL_OPERATOR(CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade)
      : m_verbose(opt_load_options().m_rtl_verbose), m_hierarchy(hierarchy), m_facade(facade) {}
  // Frees the containers; nothing pointed to is freed.
  virtual ~RTL_OPERATOR() = default;
  RTL_OPERATOR(const RTL_OPERATOR&) = delete;
  RTL_OPERATOR& operator=(const RTL_OPERATOR&) = delete;

  // Contexts made on the heap come from the host's tracked allocation and go back to it.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  // --- Mux, selector, decoder and comparator operations ---
  void mux_sweep(CDB_SGATE_NETLIST* netlist);
  void create_constant_muxes(CDB_SGATE_NETLIST* netlist);
  bool push_mux_thru_selectors(CDB_SGATE_NETLIST* netlist);
  bool convert_muxes_to_sops(CDB_SGATE_NETLIST* netlist);
  bool merge_compares_feeding_and2(CDB_SGATE_NETLIST* netlist);
  void recrack_muxes_for_select_fanout(CDB_SGATE_NETLIST* netlist);
  bool absorb_add_offsets_into_mux_selects(CDB_SGATE_NETLIST* netlist);
  bool pull_comb_into_mux_selects(CDB_SGATE_NETLIST* netlist);
  int simplify_silly_comparators(CDB_SGATE_NETLIST* netlist);
  int absorb_21muxes(CDB_SGATE_NETLIST* netlist);
  bool convert_silly_muxes(CDB_SGATE_NETLIST* netlist, bool sweep_nasty_muxes);
  int implement_compares(CDB_SGATE_NETLIST* netlist, bool simple);
  int replace_decoders_with_comb(CDB_SGATE_NETLIST* netlist);
  int replace_selectors_with_comb(CDB_SGATE_NETLIST* netlist);
  void family_aware_mux_cracking(CDB_SGATE_NETLIST* netlist);
  void break_down_mux_ops(CDB_SGATE_NETLIST* netlist, bool limited, uint32_t width);
  void convert_41muxes_to_luts(CDB_SGATE_NETLIST* netlist, unsigned lut_size);
  int simplify_decoder(CDB_SGATE_NODE* decoder, CDB_SGATE_NETLIST* netlist);
  bool equal_comparator_to_logic(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist);
  bool less_than_comparator_to_logic(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist);
  int minimize_selector(CDB_SGATE_NODE* selector, CDB_SGATE_NETLIST* netlist);
  void implement_selector(CDB_SGATE_NODE* selector, CDB_SGATE_NETLIST* netlist);
  bool remove_constant_mux_select_lines(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist,
                                        std::vector<CDB_SGATE_NODE*>* work_list);
  bool small_mux_op_to_logic(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
  int dec_single_output_to_comb(CDB_SGATE_NODE* decoder, CDB_SGATE_NETLIST* netlist);
  void mux_sticks_to_selectors(CDB_SGATE_NETLIST* netlist);
  void sop_cones_to_selectors(CDB_SGATE_NETLIST* netlist);
  void mux_sticks_wo_decoders_to_selectors(CDB_SGATE_NETLIST* netlist);
  void or_sticks_to_selectors(CDB_SGATE_NETLIST* netlist);
  void recognize_decoders_feeding_selectors(CDB_SGATE_NETLIST* netlist);
  bool extract_qfbk_from_muxes(CDB_SGATE_NETLIST* netlist);
  void crack_mux_low_select(CDB_SGATE_NODE* mux);

  // --- Select-fanout recracking, register feedback, MUXes through selectors
  //     (opt_op_mux_recrack.cpp, opt_op_mux_qfbk.cpp, opt_op_decsel_push.cpp) ---
  bool flatten_mux_children(CDB_SGATE_NETLIST* netlist);
  bool extract_qfbk_from_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
  int push_mux_thru_selector(CDB_SGATE_NODE* selector, CDB_SGATE_ITERM* mux_sel, CDB_SGATE_NETLIST* netlist);

  // --- Mux merging, unmapping, select absorption, constant muxes (opt_op_mux_merge.cpp,
  //     opt_op_mux_unmap.cpp, opt_op_mux_select.cpp, opt_op_mux_const.cpp) ---
  int merge_mux_pair_into_mux(CDB_SGATE_NETLIST* netlist);
  int absorb_fanout_side_21muxes(CDB_SGATE_NETLIST* netlist);
  // Wide muxes to trees of 2:1 MUXes, the others to sums of products (timing-driven resynthesis).
  bool unmap_wide_muxes(CDB_SGATE_NETLIST* netlist);
  bool absorb_add_offset_into_mux(CDB_SGATE_NODE* adder, CDB_SGATE_NODE* mux);
  void pull_comb_input_into_mux_select(CDB_SGATE_NODE* mux, CDB_SGATE_NODE* comb_gate, unsigned c, unsigned b,
                                       CDB_SGATE_ITERM* comb_iterm);
  bool try_constant_mux_at_or(CDB_SGATE_NODE* or_gate);
  void build_constant_mux(CDB_SGATE_NODE* or_gate, const std::vector<CDB_SGATE_OTERM*>& signals);
  // A term read inverted (negated) sets the data where the term is false.
  void add_and_term_to_constant_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NODE* term, bool negated);
  void add_decoder_term_to_constant_mux(CDB_SGATE_NODE* mux, CDB_SGATE_ITERM* term_input);
  void add_mux_term_to_constant_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NODE* term, bool negated);
  // The netlist the constant-mux builder adds its muxes to (set by create_constant_muxes).
  CDB_SGATE_NETLIST* m_const_mux_netlist = nullptr;

  // --- Comparators (opt_op_comp.cpp) ---
  bool compare_to_carry_chain(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist);
  CDB_SGATE_OTERM* build_less_than_cell(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_OTERM* carry,
                                        bool carry_inverted, CDB_SGATE_NETLIST* netlist,
                                        CDB_SGATE_NODE* compare, bool last);
  bool clear_compare_vcc_cin(CDB_SGATE_NODE* compare);
  bool remove_compare_sign_extension(CDB_SGATE_NODE* compare);
  bool simplify_comb_fed_by_compare(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist);
  bool simplify_opposite_compares(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist);
  bool simplify_compare_range_in_and(CDB_SGATE_NODE* gate);
  void report_compare_range(CDB_SGATE_NODE* gate, CDB_SGATE_NODE* compare_x, CDB_SGATE_NODE* compare_y);

  // --- Shift operators (opt_op_shift.cpp) ---
  void recognize_shift_ops_of_size(CDB_SGATE_NETLIST* netlist, unsigned n);
  void find_ror_heads_in_group(std::vector<CDB_SGATE_NODE*>& group, unsigned n, CDB_SGATE_NETLIST* netlist);
  bool replace_shift_op_with_muxes(CDB_SGATE_NODE* shifter, CDB_SGATE_NETLIST* netlist, bool use_41_blocks);
  bool shift_op_to_nto1_muxes(CDB_SGATE_NODE* shifter, bool left, bool rotate, CDB_SGATE_NETLIST* netlist);

  // --- N:1 mux operators (opt_op_mux*.cpp) ---
  bool choose_mux_split_select(CDB_SGATE_NODE* mux);
  bool remove_dumb_select_lines(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
  bool two_data_mux_to_lut(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
  int const_64to1_muxes_to_6luts(CDB_SGATE_NETLIST* netlist);
  bool const_mux_fits_6lut(CDB_SGATE_NODE* mux);
  bool crack_one_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
  bool mux81_to_plm_cells(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);

  // --- Selector and decoder lowering (opt_op_decsel.cpp) ---
  bool uniform_data_selector_to_cone(CDB_SGATE_NODE* selector, CDB_SGATE_NETLIST* netlist);
  void selector_to_mux_stick(CDB_SGATE_NODE* selector, CDB_SGATE_NETLIST* netlist);
  bool decoder_worth_protecting(CDB_SGATE_NODE* decoder);
  void decoder_to_generic_comb(CDB_SGATE_NODE* decoder, CDB_SGATE_NETLIST* netlist);
  void decoder_to_lut_comb(CDB_SGATE_NODE* decoder, CDB_SGATE_NETLIST* netlist);
  void reorder_decoder_inputs(CDB_SGATE_NODE* decoder);

  // --- Decoder simplification (opt_op_decsel_build.cpp) ---
  bool decoder_or_to_select_line(CDB_SGATE_NODE* decoder, CDB_SGATE_NODE* or_gate);
  bool decoder_or_to_mux(CDB_SGATE_NODE* decoder, CDB_SGATE_NODE* or_gate, CDB_SGATE_NETLIST* netlist);
  int rewrite_ors_fed_by_decoder(CDB_SGATE_NODE* decoder, CDB_SGATE_NETLIST* netlist);

  // --- Selector recognition (opt_op_decsel_onehot.cpp, _sticks.cpp, _sop.cpp, _fed.cpp, _pairs.cpp) ---
  int stick_subsequences_to_selectors(CDB_SGATE_NODE* head, CDB_SGATE_NETLIST* netlist,
                                      std::vector<CDB_SGATE_NODE*>* muxes, std::vector<CDB_SGATE_ITERM*>* sel_iterms,
                                      std::vector<CDB_SGATE_ITERM*>* dat_iterms, OPT_CONE_TABLE_CACHE* cache);
  void find_one_hot_subsequences(const std::vector<CDB_SGATE_ITERM*>* sel_iterms,
                                 const std::vector<CDB_SGATE_OTERM*>* support, std::vector<uint32_t>* one_hot_start,
                                 std::vector<uint32_t>* one_hot_end, OPT_CONE_TABLE_CACHE* cache);
  int decoder_mux_stick_to_selector(CDB_SGATE_NODE* head_mux, CDB_SGATE_NETLIST* netlist);
  int candidate_mux_stick_to_selectors(CDB_SGATE_NODE* head_mux, CDB_SGATE_NETLIST* netlist,
                                       OPT_CONE_TABLE_CACHE* cache);
  int candidate_or_stick_to_selectors(CDB_SGATE_NODE* head_or, CDB_SGATE_NETLIST* netlist,
                                      OPT_CONE_TABLE_CACHE* cache);
  unsigned count_decoder_sop_leaves(CDB_SGATE_NODE* head, CDB_SGATE_NODE* which_decoder);
  void find_decoder_sop_heads(CDB_SGATE_OTERM* oterm, CDB_SGATE_NODE* decoder, unsigned current, unsigned target,
                              std::vector<CDB_SGATE_NODE*>* solutions);
  void collect_decoder_sop_pairs(CDB_SGATE_NODE* node, std::vector<CDB_SGATE_ITERM*>* sel_iterms,
                                 std::vector<CDB_SGATE_ITERM*>* dat_iterms, CDB_SGATE_NODE* decoder);
  bool decoder_sop_to_selector(CDB_SGATE_NODE* sel_head, CDB_SGATE_NODE* decoder, CDB_SGATE_NETLIST* netlist);
  bool insert_decoder_for_selector(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* sel);
  bool extract_selector_head_muxes(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* sel, std::vector<SUTIL_01TBL>* tables,
                                   std::vector<CDB_SGATE_OTERM*>* support);
  unsigned flatten_or_selects(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist);

  // --- Arithmetic operations ---
  int push_constants_through_adder_chains(CDB_SGATE_NETLIST* netlist);
  bool convert_special_adders(CDB_SGATE_NETLIST* netlist);
  bool merge_mult_twins(CDB_SGATE_NETLIST* netlist);
  CDB_SGATE_NODE* find_mult_twin(CDB_SGATE_NODE* mult, CDB_SGATE_ITERM** sel_iterm, bool* backwards);
  void recognize_shift_ops(CDB_SGATE_NETLIST* netlist);
  int replace_shift_ops(CDB_SGATE_NETLIST* netlist);
  void infer_addsubs(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist);
  void replace_addsubs_with_adders(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist);
  void convert_all_adders_to_logic(CDB_SGATE_NETLIST* netlist);
  bool replace_mult_ops_with_lcs(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
  void mult_op_to_lcs(CDB_SGATE_NODE* mult, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
  int absorb_adder_couts(CDB_SGATE_NETLIST* netlist);
  void convert_silly_adders(CDB_SGATE_NETLIST* netlist);
  int simplify_adder(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
  bool convert_tiny_adder_to_logic(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
  void convert_adder_to_logic(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
  int move_constant_port_to_b(CDB_SGATE_NODE* adder);
  bool restructure_muxed_increment(CDB_SGATE_NODE* adder);
  bool absorb_adder_pair_cin(CDB_SGATE_NODE* adder);

  // --- Multipliers to AND gates and adder trees (opt_op_mult_lc.cpp) ---
  // Partial products: all bits in pp_oterms, each partial LSB first; per partial its start in
  // pp_oterms, its length and the product bit of its bit 0, in rising shift order.
  void build_unsigned_mult(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b,
                           CDB_SGATE_OPER_PORT_ENTRY* port_o, CDB_SGATE_NODE* mult, CDB_SGATE_NETLIST* netlist,
                           bool ternary);
  void build_signed_mult(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b,
                         CDB_SGATE_OPER_PORT_ENTRY* port_o, CDB_SGATE_NODE* mult, CDB_SGATE_NETLIST* netlist,
                         bool ternary);
  void mult_add_tree(std::vector<CDB_SGATE_OTERM*>* pp_oterms, std::vector<int32_t>* pp_start,
                     std::vector<int32_t>* pp_len, std::vector<int32_t>* pp_shift, CDB_SGATE_OPER_PORT_ENTRY* port_o,
                     CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist, bool sign_extend, bool ternary);
  void mult_add_tree_triples(std::vector<CDB_SGATE_OTERM*>* pp_oterms, std::vector<int32_t>* pp_start,
                             std::vector<int32_t>* pp_len, std::vector<int32_t>* pp_shift,
                             CDB_SGATE_OPER_PORT_ENTRY* port_o, CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist,
                             bool sign_extend);

  // --- Adder clean-up (opt_op_add.cpp) ---
  bool work_over_adders(CDB_SGATE_NETLIST* netlist);
  bool ground_invisible_adder_iterms(CDB_SGATE_NODE* adder);
  bool share_equal_high_end_sums(CDB_SGATE_NODE* adder);
  bool remove_add_then_subtract(CDB_SGATE_NODE* adder);
  bool pull_fanout_off_bounded_adders(CDB_SGATE_NETLIST* netlist);
  void collect_ranked_adders(CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_NODE*>& adders);
  uint32_t rank_adder(CDB_SGATE_NODE* adder, uint32_t now_serving);
  void tighten_adder_max_out(CDB_SGATE_NODE* adder);
  bool convert_single_output_adder(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
  CDB_SGATE_NODE* find_addsub_twin(CDB_SGATE_NODE* addsub_a, CDB_SGATE_ITERM** select, bool* backwards);
  bool merge_addsub_twins(CDB_SGATE_NODE* addsub, CDB_SGATE_NETLIST* netlist);
  bool rotate_adder_chain_operands(CDB_SGATE_NODE* adder);
  bool push_constants_into_feeding_adders(CDB_SGATE_NODE* adder);

  // --- ADDSUB inference and replacement (opt_op_add_addsub.cpp) ---
  void reset_addsub_matcher();
  bool try_infer_addsub_at_mux(CDB_SGATE_NODE* mux);
  bool find_adder_and_subtractor(CDB_SGATE_NODE* mux);
  bool check_addsub_widths(CDB_SGATE_NODE* mux);
  bool match_addsub_outputs();
  bool match_addsub_output_mux(CDB_SGATE_NODE* mux, CDB_SGATE_OTERM* adder_bit, CDB_SGATE_OTERM* subtractor_bit);
  bool match_addsub_inputs();
  bool match_addsub_input_bit(unsigned bit, CDB_SGATE_ITERM* adder_a, CDB_SGATE_ITERM* adder_b,
                              CDB_SGATE_ITERM* subtractor_a, CDB_SGATE_ITERM* subtractor_b);
  CDB_SGATE_NODE* create_addsub();
  bool find_muxed_increment(CDB_SGATE_NODE* mux);
  bool is_muxed_increment_adder(CDB_SGATE_NODE* node);
  bool match_increment_outputs(CDB_SGATE_NODE* adder);
  CDB_SGATE_NODE* create_increment_addsub();
  void absorb_adder_into_addsub(CDB_SGATE_NODE* addsub);
  bool match_adder_after_addsub(CDB_SGATE_NODE* addsub, CDB_SGATE_NODE* adder);
  void merge_adder_into_addsub(CDB_SGATE_NODE* addsub, CDB_SGATE_NODE* adder);

  // --- Fields ---
  uint8_t m_verbose;                           // load-time option rtl_verbose
  RTL_FAMILY_INFO* m_fam_info = nullptr;       // the script run's family record, else null
  CDB_SGATE_HIERARCHY* m_hierarchy = nullptr;  // hierarchy of the run
  CMP_FACADE* m_facade = nullptr;              // compiler facade of the run
  CDB_SGATE_NETLIST* m_netlist = nullptr;      // netlist of the current ADDSUB inference
  BASEX_ELABORATE_INFO* m_elab_info = nullptr;  // its elaboration information
  // ADDSUB operators created over the context's whole life; never reset.
  uint32_t m_num_addsubs = 0;
  // The same counter under the name the ADDSUB passes use.
  uint32_t& m_inferred_addsub_count = m_num_addsubs;
  // The current ADDSUB candidate: a 2:1 MUX choosing between an adder and a subtractor.
  CDB_SGATE_OPERATOR* m_adder = nullptr;
  CDB_SGATE_OPERATOR* m_subtractor = nullptr;
  uint32_t m_subtractor_offset = 0;  // 1 when the two output widths differ by one
  uint32_t m_addsub_width = 0;       // the smaller output width
  CDB_SGATE_ITERM* m_addsub_select_iterm = nullptr;
  std::vector<CDB_SGATE_ITERM*> m_addsub_port_a_iterm_vec;
  std::vector<CDB_SGATE_ITERM*> m_addsub_port_b_iterm_vec;
  std::vector<CDB_SGATE_OTERM*> m_output_oterm_vec;
  // ADDSUB inference: the MUXes whose select polarity the current candidate flipped, in order,
  // so that a candidate that fails can flip them back.
  std::vector<CDB_SGATE_NODE*> m_addsub_flipped_muxes;
  // Never cleared: a given-up ADDSUB candidate flips its tested MUX selects back.
  uint8_t m_restore_flipped_selects = 1;
  // Never cleared: selector minimisation keeps a select whose data is ground, and selector
  // lowering gives its OR over the selects one more input tied to VCC.
  uint8_t m_keep_selects_of_zero_data = 1;
  // Output terminal -> value map of the constant-mux builder (cleared and filled there).
  std::map<CDB_SGATE_OTERM*, int32_t> m_oterm_int_map;
  // Never cleared: selector minimisation treats a selector's output as free when none of its
  // selects is active.
  bool m_sel_none_dont_care = true;
};

class RTL_ADDER : public RTL_OPERATOR {
 public:
  RTL_ADDER(CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade) : RTL_OPERATOR(hierarchy, facade) {}
  ~RTL_ADDER() override = default;

  // Rebuilds trees of ADD operators in a balanced order, narrowest operands first, in pairs or
  // three-input packs (opt_op_add_balance.cpp). Always true.
  bool aggressive_adder_balancing(CDB_SGATE_NETLIST* netlist);
  void collect_adder_heads(CDB_SGATE_NETLIST* netlist, std::vector<ADDER_TREE>& trees);
  bool restructure_adder_trees(CDB_SGATE_NETLIST* netlist, std::vector<ADDER_TREE>& trees);
  void extract_operands(CDB_SGATE_NODE* head, std::priority_queue<OPERAND>& queue, int32_t& num_ones);
  CDB_SGATE_NODE* create_binary_adder(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* head, const OPERAND& a,
                                      const OPERAND& b, OPERAND& s);
  void replace_head(CDB_SGATE_NODE* head, CDB_SGATE_NODE* current_head);
  void pack_ternary_adders(CDB_SGATE_NETLIST* netlist, std::vector<ADDER_TREE>& trees);
  // Widens adders so that whole output buses feed whole operand buses (opt_op_add_bus.cpp).
  bool improve_adder_buses(CDB_SGATE_NETLIST* netlist);

  // The widest bus, in bits, that the balancing builds or rebuilds.
  static constexpr uint32_t m_width_threshold = 128;

  // The arithmetic-group manager of one adder-balancing call (created, used and deleted there).
  ALGS_ARITH_MGR* m_arith_mgr = nullptr;
  // The netlist's default delay expert during one restructuring (fetched and deleted there).
  SUTIL_DELAY_EXPERT* m_delay_expert = nullptr;
};

// Netlist fix-ups applied to a fresh netlist before a script and after carry-sum translation.
void opt_rtl_netlist_fixups(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);

// Generic clean-up passes of the RTL optimiser.
void opt_spring_cleaning(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, bool long_run,
                         bool operators_only, bool data_push_up_off);
void exit_process_muxes(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
void opt_pre_exit_cleaning(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
void opt_exit_premux(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
uint32_t special_replacements(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);
void opt_repair_buses(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);
int opt_extract_duplicate_gates(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, bool operators_only);
bool opt_heavy_sweep(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, bool skip_21muxes);
void opt_decsel_recognition(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, bool extra_effort);
void opt_grow_nto1_muxes(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);
// The MUX data file "mux_data[_NN].txt" (NN: the message source id when set): opened "w" the first
// time in the process and "a" after; the handle is null while the file is closed.
void opt_open_mux_data_file();
void opt_close_mux_data_file();
FILE* opt_mux_data_file();
void opt_fold_stuck_operators(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
void opt_bloat_netlist_for_test(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);
int opt_remove_stuck_q_feedback(CDB_SGATE_NETLIST* netlist);
uint32_t opt_functional_math_check(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);

// Single-operator and netlist-wide passes of the arithmetic and mux optimisation that the
// clean-ups call.
int opt_merge_cascaded_adders(CDB_SGATE_NODE* adder);
bool opt_simplify_mult_op(CDB_SGATE_NODE* mult, CDB_SGATE_NETLIST* netlist);
bool opt_minimize_shift_op(CDB_SGATE_NODE* shift, CDB_SGATE_NETLIST* netlist);
bool opt_adder_adds_zero(CDB_SGATE_NODE* adder);
uint32_t opt_get_max_mux_data_width(CDB_SGATE_NETLIST* netlist);
void opt_convert_41muxes_to_sops(CDB_SGATE_NETLIST* netlist);
void opt_dump_muxes(CDB_SGATE_NETLIST* netlist);
int opt_merge_duplicate_mux_ops(CDB_SGATE_NODE* mux);
bool opt_ground_dead_select_pairs(CDB_SGATE_NODE* selector);
bool opt_convert_21mux_op_to_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
bool opt_tie_mux_data_driven_by_select(CDB_SGATE_NODE* mux);
bool opt_reduce_mux_selects(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
bool opt_reduce_decoder_inputs(CDB_SGATE_NODE* decoder, CDB_SGATE_NETLIST* netlist);
// A new 2:1 MUX, a copy of the one driving `fanout`, now drives it (the MUX must have other fanouts).
CDB_SGATE_NODE* opt_clone_21mux_for_fanout(CDB_SGATE_ITERM* fanout, CDB_SGATE_NETLIST* netlist);
