// The carry mapper of the pellmar architecture: ADD operators become chains of pellmar arithmetic
// cells (two LUT halves per adder bit in front of a hard adder, a carry chain and a
// shared-arithmetic chain), with synchronous load and clear packed into register cells, ternary
// adders, input logic folded into the cells' masks, carry-sum translation, carry legality,
// chain de-skew and compare-select chains.
#pragma once

#include <cstdint>
#include <vector>

#include "cfg_ini.h"
#include "mem_tracked.h"
#include "opt_msgs.h"
#include "rtl_family_info.h"

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OPER_PORT_ENTRY;
class CDB_SGATE_OTERM;
class CDB_SGATE_WYSIWYG;
class CMP_FACADE;

// Lower table (bits 0-15) passes port 15, upper table (bits 32-47) the complement of port 17.
constexpr uint64_t RTL_PLM_PLAIN_ADD_MASK = 0x000000FF0000FF00ull;
// Ternary cell: lower table XOR of ports 13, 14, 15; upper table their majority (mode 118).
constexpr uint64_t RTL_PLM_TERNARY_MASK = 0x0000FCC00000C33Cull;
constexpr uint64_t RTL_PLM_ONES_MASK = 0x000000000000FFFFull;   // 1 + 1: sum = carry in, carry 1
constexpr uint64_t RTL_PLM_ZEROS_MASK = 0x0000FFFF00000000ull;  // 0 + 0: sum = carry in, carry 0
constexpr uint64_t RTL_PLM_COMPARE_MASK = 0xF0F0F0F0AAAAAAAAull;
constexpr unsigned RTL_PLM_MODE_FILLER = 121;

// A cut of a cone: up to four distinct leaves, filled from leaf 0; no leaves stands for a constant.
struct RTL_FOUR_CUT_INFO {
  CDB_SGATE_OTERM* m_leaf[4] = {nullptr, nullptr, nullptr, nullptr};
  RTL_FOUR_CUT_INFO* m_next = nullptr;
};

// One reading of a register's D cone as SCLR ? 0 : (SLD ? SDATA : DIN). A term with a null source
// is a constant: VCC when not inverted, GND when inverted.
struct RTL_SEC_SOLUTION {
  CDB_SGATE_OTERM* sclr_src = nullptr;
  uint8_t sclr_invert = true;
  uint8_t sclr_dont_care = false;
  CDB_SGATE_OTERM* sload_src = nullptr;
  uint8_t sload_invert = true;
  uint8_t sload_dont_care = false;
  CDB_SGATE_OTERM* sdata_src = nullptr;
  uint8_t sdata_invert = false;
  uint8_t sdata_dont_care = false;
  CDB_SGATE_OTERM* din_src = nullptr;
  uint8_t din_invert = false;
  uint8_t din_dont_care = false;
  CDB_SGATE_NODE* owner = nullptr;
  RTL_SEC_SOLUTION* next = nullptr;
};

// The inputs of one adder bit (half an element) for a cut of each operand.
struct RTL_HALF_CELL_CUT_INFO {
  CDB_SGATE_OTERM* m_shared[3] = {nullptr, nullptr, nullptr};
  uint8_t m_in_cut0[3] = {false, false, false};
  uint8_t m_in_cut1[3] = {false, false, false};
  CDB_SGATE_OTERM* m_private0 = nullptr;  // port 15
  CDB_SGATE_OTERM* m_private1 = nullptr;  // port 17
  RTL_HALF_CELL_CUT_INFO* m_next = nullptr;
};

// The inputs of a whole element (two cells).
struct RTL_FULL_CELL_CUT_INFO {
  CDB_SGATE_OTERM* m_shared0 = nullptr;
  CDB_SGATE_OTERM* m_shared1 = nullptr;
  CDB_SGATE_OTERM* m_top_c = nullptr;
  CDB_SGATE_OTERM* m_bottom_c = nullptr;
  CDB_SGATE_OTERM* m_top_d = nullptr;
  CDB_SGATE_OTERM* m_top_f = nullptr;
  CDB_SGATE_OTERM* m_bottom_d = nullptr;
  CDB_SGATE_OTERM* m_bottom_f = nullptr;
  RTL_FULL_CELL_CUT_INFO* m_next = nullptr;
};

// Process-wide record counts (debug log only; untouched when synthesis runs in parallel).
struct RTL_PLM_RECORD_STATS {
  unsigned m_cuts_created = 0, m_cuts_deleted = 0;
  unsigned m_sols_created = 0, m_sols_deleted = 0;
  unsigned m_half_created = 0, m_half_deleted = 0;
  unsigned m_full_created = 0, m_full_deleted = 0;
};
RTL_PLM_RECORD_STATS& rtl_plm_record_stats();

class RTL_PLM_CARRY {
 public:
  explicit RTL_PLM_CARRY(CMP_FACADE* facade)
      : m_mega_dump(cfg_is_on("rtl_mega_dump", false)),
        m_debug(opt_load_options().m_rtl_verbose),
        m_fam_info(mem_new_object<RTL_FAMILY_INFO>(MEM_SITE_HERE("OPT"), facade)),
        m_facade(facade) {}
  ~RTL_PLM_CARRY() {
    mem_delete_object(m_fam_info);
    m_fam_info = nullptr;
  }
  RTL_PLM_CARRY(const RTL_PLM_CARRY&) = delete;
  RTL_PLM_CARRY& operator=(const RTL_PLM_CARRY&) = delete;

  // The three passes.
  void process_adders(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
  void process_secs(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
  void process_cells(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);

  // Plain adder cells.
  void convert_all_adders(CDB_SGATE_NETLIST* netlist);
  void convert_adder_to_cells(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
  CDB_SGATE_WYSIWYG* make_plain_cell(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OTERM* carry_source, bool carry_invert,
                                     CDB_SGATE_ITERM* addend_a, CDB_SGATE_ITERM* addend_b, CDB_SGATE_OTERM* output);

  // Carry-sum translation and carry legality.
  int translate_csum_buffers(CDB_SGATE_NETLIST* netlist);
  void check_cin_cout(CDB_SGATE_NETLIST* netlist);
  CDB_SGATE_OTERM* opt_plm_add_carry_out_cell(CDB_SGATE_OTERM* carry_out, CDB_SGATE_NETLIST* netlist);
  CDB_SGATE_OTERM* opt_plm_add_carry_in_cell(CDB_SGATE_ITERM* carry_in, CDB_SGATE_NETLIST* netlist);

  // Secondary signals.
  void dispose_presets(CDB_SGATE_NETLIST* netlist);
  RTL_SEC_SOLUTION* find_sec_solutions(CDB_SGATE_NETLIST* netlist);
  unsigned bin_sclr_sload_candidates(RTL_SEC_SOLUTION* list, std::vector<RTL_SEC_SOLUTION*>* bins,
                                     std::vector<unsigned>* bin_members, int fanout_rule);
  unsigned implement_good_sec_bins(unsigned bins_used, std::vector<RTL_SEC_SOLUTION*>* bins,
                                   std::vector<unsigned>* bin_members, CDB_SGATE_NETLIST* netlist);
  unsigned implement_sec_bin(unsigned do_bin, unsigned bins_used, std::vector<RTL_SEC_SOLUTION*>* bins,
                             std::vector<unsigned>* bin_members, CDB_SGATE_NETLIST* netlist);
  CDB_SGATE_WYSIWYG* implement_sec_solution(RTL_SEC_SOLUTION* sol, CDB_SGATE_NETLIST* netlist, bool enable_like);
  void check_bins(unsigned bins_used, std::vector<RTL_SEC_SOLUTION*>* bins, std::vector<unsigned>* bin_members);

  // Ternary adders and shared-arithmetic chains.
  void build_ternary_chain(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OPER_PORT_ENTRY* port_a,
                           CDB_SGATE_OPER_PORT_ENTRY* port_b, CDB_SGATE_OPER_PORT_ENTRY* port_c,
                           CDB_SGATE_OPER_PORT_ENTRY* port_o);
  bool replace_triple_add(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
  void replace_triple_adds(CDB_SGATE_NETLIST* netlist);
  CDB_SGATE_WYSIWYG* make_ternary_cell(CDB_SGATE_NETLIST* netlist, CDB_SGATE_WYSIWYG* prev, CDB_SGATE_ITERM* a,
                                       CDB_SGATE_ITERM* b, CDB_SGATE_ITERM* c);
  bool find_triple_add(CDB_SGATE_NODE* tail, int port_flag, CDB_SGATE_OPER_PORT_ENTRY** out_a,
                       CDB_SGATE_OPER_PORT_ENTRY** out_b, CDB_SGATE_OPER_PORT_ENTRY** out_c);
  bool replace_ab_bit_add(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
  int pull_gates_into_share_chains(CDB_SGATE_NETLIST* netlist);
  int absorb_share_chain(CDB_SGATE_WYSIWYG* head);
  int absorb_to_buddies(CDB_SGATE_WYSIWYG* ble0, CDB_SGATE_WYSIWYG* ble1);
  bool absorb_best_candidate(CDB_SGATE_WYSIWYG* ble0, CDB_SGATE_WYSIWYG* ble1,
                             std::vector<CDB_SGATE_OTERM*>* absorbed0, std::vector<CDB_SGATE_OTERM*>* absorbed1,
                             std::vector<CDB_SGATE_OTERM*>* candidates0,
                             std::vector<CDB_SGATE_OTERM*>* candidates1, int depth);

  // Input absorption.
  void absorb_cell_pair_inputs(CDB_SGATE_WYSIWYG* top, CDB_SGATE_WYSIWYG* bottom, CDB_SGATE_NETLIST* netlist);

  // De-skew.
  bool unskew_chains(CDB_SGATE_NETLIST* netlist);

  // Compare-select chains.
  // False (and nothing changed) when the comparator's carry-in is live.
  bool implement_compsel(CDB_SGATE_NODE* comp, std::vector<CDB_SGATE_NODE*>* regs, CDB_SGATE_NETLIST* netlist,
                         CDB_SGATE_ITERM* sclrn);
  void build_compare_chain(CDB_SGATE_NODE* comp, CDB_SGATE_NETLIST* netlist,
                           std::vector<CDB_SGATE_OTERM*>* a_thru_outputs);
  CDB_SGATE_WYSIWYG* make_compare_cell(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OTERM* carry_source, bool carry_invert,
                                       CDB_SGATE_ITERM* input_a, CDB_SGATE_ITERM* input_b);
  CDB_SGATE_WYSIWYG* make_carry_source_cell(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OTERM* carry_source,
                                            bool carry_invert);

  uint8_t m_mega_dump;                       // ini rtl_mega_dump at construction
  uint8_t m_debug;                           // load-time option rtl_verbose
  RTL_FAMILY_INFO* m_fam_info;               // owned
  CDB_SGATE_HIERARCHY* m_hierarchy = nullptr;  // not owned
  CMP_FACADE* m_facade;                      // not owned
  uint8_t m_bad_chains = false;              // a chain failed the pairing check of the de-skew

 private:
  void dump(CDB_SGATE_NETLIST* netlist, const char* name);
  void work_secs(CDB_SGATE_NETLIST* netlist, int fanout_rule, bool check);
};

// Whether the logic in front of the adder's inputs could be folded into its pellmar cells.
bool opt_plm_adder_can_absorb_inputs(CDB_SGATE_NODE* adder);

// Chain operations of the de-skew.
int opt_plm_first_shared_cell_index(CDB_SGATE_NODE* cell);
CDB_SGATE_WYSIWYG* opt_plm_prepend_chain_cell(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* head,
                                              DEV_FAMILY_ENUM family);
bool opt_plm_check_share_chain(CDB_SGATE_NODE* head);

// Carry-sum translation helpers.
bool opt_iterm_is_carry_driven(const CDB_SGATE_ITERM* iterm);
bool opt_csum_match_inputs(CDB_SGATE_ITERM* c, CDB_SGATE_ITERM* s, CDB_SGATE_ITERM** a, CDB_SGATE_ITERM** b,
                           CDB_SGATE_ITERM** cin, unsigned* mask, CDB_SGATE_NETLIST* netlist);
CDB_SGATE_WYSIWYG* opt_csum_to_lcell(CDB_SGATE_NODE* csum, CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b,
                                     CDB_SGATE_ITERM* cin, unsigned* mask, CDB_SGATE_NETLIST* netlist);
CDB_SGATE_NODE* opt_full_adder_lcell_to_add_bit(CDB_SGATE_NODE* cell, CDB_SGATE_NETLIST* netlist);
void opt_splice_chained_add_bits(CDB_SGATE_NETLIST* netlist);
void opt_short_single_carry_buffers(CDB_SGATE_NETLIST* netlist);

// Shared-arithmetic pulling helpers.
bool opt_plm_buddy_input_pattern(CDB_SGATE_WYSIWYG* ble0, CDB_SGATE_WYSIWYG* ble1,
                                 const std::vector<CDB_SGATE_OTERM*>* absorbed0,
                                 const std::vector<CDB_SGATE_OTERM*>* absorbed1,
                                 std::vector<CDB_SGATE_OTERM*>* candidates0,
                                 std::vector<CDB_SGATE_OTERM*>* candidates1,
                                 std::vector<CDB_SGATE_OTERM*>* input_pattern);
void opt_plm_rewrite_cell_masks(CDB_SGATE_WYSIWYG* cell, CDB_SGATE_OTERM* p0, CDB_SGATE_OTERM* p1,
                                CDB_SGATE_OTERM* p2, CDB_SGATE_OTERM* p3);

// Frees a mapper made on the heap (its family record first).
void opt_delete_plm_carry(RTL_PLM_CARRY* carry);
