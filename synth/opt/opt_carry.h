// The carry mapper of the one-bit and two-bit carry families.
#pragma once

#include <cstdint>
#include <vector>

#include "cfg_ini.h"
#include "mem_tracked.h"
#include "opt_msgs.h"
#include "rtl_family_info.h"
#include "cdb_sgate_sys.h"

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CMP_FACADE;
struct RTL_CARRY_CELL_INPUTS;

// The script steps build one on the heap with the run's facade, run one pass and delete it.
class RTL_CARRY {
 public:
  explicit RTL_CARRY(CMP_FACADE* facade)
      : m_mega_dump(cfg_is_on("rtl_mega_dump", false)),
        m_debug(opt_load_options().m_rtl_verbose),
        m_fam_info(mem_new_object<RTL_FAMILY_INFO>(MEM_SITE_HERE("OPT"), facade)),
        m_facade(facade) {}
  ~RTL_CARRY() {
    mem_delete_object(m_fam_info);
    m_fam_info = nullptr;
  }
  RTL_CARRY(const RTL_CARRY&) = delete;
  RTL_CARRY& operator=(const RTL_CARRY&) = delete;

  void process_adders(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);
  void process_compsels(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, bool use_plm);
  void process_31_muxes(CDB_SGATE_NETLIST* netlist);

  // Compare-select recognition and conversion.
  bool recognize_compsel(CDB_SGATE_NODE* comp, std::vector<CDB_SGATE_NODE*>* regs, CDB_SGATE_ITERM** sclrn,
                         CDB_SGATE_NETLIST* netlist);
  bool compsel_bank_packs(CDB_SGATE_NODE* comp, std::vector<CDB_SGATE_NODE*>* regs, CDB_SGATE_ITERM* sclrn);
  void compsel_to_viterbi_cells(CDB_SGATE_NODE* comp, std::vector<CDB_SGATE_NODE*>* regs,
                                CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* sclrn);
  void remove_single_carries(CDB_SGATE_NETLIST* netlist);

  // Cells and chains.
  CDB_SGATE_WYSIWYG* make_one_bit_cell(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_OTERM* carry,
                                       bool carry_inverted, CDB_SGATE_ITERM* sload, CDB_SGATE_ITERM* sdata,
                                       CDB_SGATE_ITERM* sclr, CDB_SGATE_NODE* reg, CDB_SGATE_OTERM* add_output,
                                       CDB_SGATE_NETLIST* netlist, bool sum_inverted);
  CDB_SGATE_WYSIWYG* make_two_bit_cell(CDB_SGATE_ITERM* c0, CDB_SGATE_ITERM* c1, CDB_SGATE_ITERM* d0,
                                       CDB_SGATE_ITERM* d1, CDB_SGATE_ITERM* e, CDB_SGATE_ITERM* f,
                                       CDB_SGATE_OTERM* carry, bool carry_inverted, CDB_SGATE_ITERM* sload,
                                       CDB_SGATE_ITERM* sclr, CDB_SGATE_NODE* reg0, CDB_SGATE_NODE* reg1,
                                       CDB_SGATE_OTERM* add_output0, CDB_SGATE_OTERM* add_output1,
                                       CDB_SGATE_NETLIST* netlist);
  void adder_to_one_bit_cells(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
  void adder_to_two_bit_cells(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
  unsigned adders_to_wys(CDB_SGATE_NETLIST* netlist);
  unsigned pull_registers_into_addsubs(CDB_SGATE_NETLIST* netlist);

  // Registers and BUSMUXes behind adders.
  void extract_busmuxes(CDB_SGATE_NETLIST* netlist);
  CDB_SGATE_OPER_PORT_ENTRY* extract_busmux(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NODE* name_gate,
                                            CDB_SGATE_NETLIST* netlist);
  CDB_SGATE_NODE* build_busmux(CDB_SGATE_OTERM* sel_src, bool sel_inverted, CDB_SGATE_OPER_PORT_ENTRY* port1,
                               const std::vector<CDB_SGATE_OTERM*>& port2_sources,
                               const std::vector<bool>& port2_inversions,
                               const std::vector<CDB_SGATE_OTERM*>& old_outputs, CDB_SGATE_NODE* name_gate,
                               CDB_SGATE_NETLIST* netlist);
  void dispose_unwanted_presets(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NETLIST* netlist);
  void fix_pre_clr_ald_cocktails(CDB_SGATE_OPER_PORT_ENTRY* port);
  bool find_register_bank(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_OPER_PORT_ENTRY* data_port,
                          CDB_SGATE_NETLIST* netlist, bool accept_inverted);
  bool unify_register_bank(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_OPER_PORT_ENTRY* data_port,
                           bool accept_inverted);
  bool study_output_side(CDB_SGATE_NODE* adder, CDB_SGATE_ITERM** sload, CDB_SGATE_OPER_PORT_ENTRY** sdata,
                         CDB_SGATE_ITERM** sclr, CDB_SGATE_OPER_PORT_ENTRY** reg_src, CDB_SGATE_NETLIST* netlist);
  unsigned busmuxes_to_enables(CDB_SGATE_NETLIST* netlist);

  // Absorption of input-side logic.
  CDB_LUTMASK cone_mask(CDB_SGATE_OTERM* head, bool inverted, CDB_SGATE_OTERM* l0, CDB_SGATE_OTERM* l1,
                        CDB_SGATE_OTERM* l2, CDB_SGATE_OTERM* l3);
  void rewrite_adder_mask(CDB_SGATE_WYSIWYG* wys, CDB_SGATE_OTERM* new_a, CDB_SGATE_OTERM* new_b,
                          CDB_SGATE_NETLIST* netlist, bool sum_used);
  bool absorb_comb_into_cell(CDB_SGATE_WYSIWYG* wys, CDB_SGATE_NETLIST* netlist, bool sum_used);
  void rewrite_quadrant(unsigned quad, CDB_SGATE_WYSIWYG* wys, RTL_CARRY_CELL_INPUTS* ins);
  bool absorb_into_quadrant(unsigned quad, RTL_CARRY_CELL_INPUTS* ins, CDB_SGATE_WYSIWYG* wys);
  void clip_unused_inputs(CDB_SGATE_WYSIWYG* wys);
  void absorb_input_combs(CDB_SGATE_WYSIWYG* wys);

  // 3:1 MUX registers.
  bool convert_31_mux_dff(CDB_SGATE_NODE* dff, CDB_SGATE_NODE* head_mux, CDB_SGATE_NODE* tail_mux,
                          CDB_SGATE_ITERM* clear, CDB_SGATE_NETLIST* netlist);
  CDB_SGATE_WYSIWYG* make_31_mux_cell(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_ITERM* d,
                                      CDB_SGATE_ITERM* sload, CDB_SGATE_ITERM* sdata, CDB_SGATE_ITERM* clear,
                                      CDB_SGATE_NODE* reg, CDB_SGATE_OTERM** comb_out, CDB_SGATE_NETLIST* netlist);

  // Whether the chain builders take the adder: adders that reached the pass with a live carry-in
  // are left to the lowering; a live carry-in made on the way (an ADDSUB turned into an ADD)
  // starts a one-bit chain when it comes from bit 0 of an operand.
  bool takes_adder(const CDB_SGATE_NODE* adder) const;

  // The register ports of a cell from a register (the one-bit cell's rules).
  void connect_register_ports(CDB_SGATE_WYSIWYG* wys, CDB_SGATE_NODE* reg);

  uint8_t m_mega_dump;                       // ini rtl_mega_dump at construction
  uint8_t m_debug;                           // load-time option rtl_verbose
  RTL_FAMILY_INFO* m_fam_info;               // owned
  CDB_SGATE_HIERARCHY* m_hierarchy = nullptr;  // not owned
  CMP_FACADE* m_facade;                      // not owned
  uint8_t m_quad_masks_built = false;        // set by the first quadrant rewrite
  CDB_LUTMASK m_wire_mask;                   // a quadrant passing its main input (input 3)
  CDB_LUTMASK m_quad_mask[4];                // region masks of the four quadrants
  std::vector<const CDB_SGATE_NODE*> m_left_adders;  // live carry-in on entry, sorted
};
