// Counter inference: a bank of registers that an ADD (or ADDSUB) feeds back to itself, bit by bit,
// through optional count-enable, synchronous-load, set and clear logic becomes one counter
// component created through the host.
#pragma once

#include <cstdint>
#include <vector>

class BASEX_ELABORATE_INFO;
class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;
class CMP_FACADE;
class MSG_POST;

// Counter-inference state, one per script run.
class OPT_COUNTER_INFERENCER {
 public:
  OPT_COUNTER_INFERENCER();
  ~OPT_COUNTER_INFERENCER();
  OPT_COUNTER_INFERENCER(const OPT_COUNTER_INFERENCER&) = delete;
  OPT_COUNTER_INFERENCER& operator=(const OPT_COUNTER_INFERENCER&) = delete;

  // Replaces every register bank that counts through an ADD or ADDSUB by a counter component and
  // adds message 19001 for each to the list. Does nothing while synthesis runs in parallel.
  void infer_counters(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                      std::vector<MSG_POST*>* messages);

  uint32_t m_num_counters = 0;  // counters inferred in the script run; read by the inference report

 private:
  // The five signals found on one bit's feedback path.
  struct STAGES {
    CDB_SGATE_ITERM* m_cnt_en = nullptr;
    CDB_SGATE_ITERM* m_load = nullptr;
    CDB_SGATE_ITERM* m_load_data = nullptr;
    CDB_SGATE_ITERM* m_set = nullptr;
    CDB_SGATE_ITERM* m_clear = nullptr;
  };

  void reset();
  bool match_counter(CDB_SGATE_NODE* op);
  void normalise_count_enables();
  bool match_counter_dff(CDB_SGATE_NODE* reg, bool first);
  bool match_feedback_path(CDB_SGATE_OTERM* out_bit, CDB_SGATE_NODE* reg, bool first);
  bool follow_path(CDB_SGATE_ITERM* fanout, CDB_SGATE_NODE* reg);
  bool match_count_enable_mux(CDB_SGATE_NODE* mux, CDB_SGATE_ITERM* in, CDB_SGATE_NODE* reg);
  bool match_load_mux(CDB_SGATE_NODE* mux, CDB_SGATE_ITERM* in);
  bool match_set_or(CDB_SGATE_NODE* gate, CDB_SGATE_ITERM* in);
  bool match_clear_and(CDB_SGATE_NODE* gate, CDB_SGATE_ITERM* in);
  bool match_register_bit(CDB_SGATE_ITERM* operand, CDB_SGATE_OTERM* out_bit, bool first);
  void create_counter_component();
  void report_counter(CDB_SGATE_NODE* component, unsigned width);

  CDB_SGATE_NETLIST* m_netlist = nullptr;
  BASEX_ELABORATE_INFO* m_elab_info = nullptr;
  CMP_FACADE* m_facade = nullptr;
  std::vector<MSG_POST*>* m_inference_msgs = nullptr;
  std::vector<CDB_SGATE_OTERM*> m_orphan_dff_oterms;
  std::vector<CDB_SGATE_NODE*> m_counter_dff_vec;
  CDB_SGATE_ITERM* m_clock_iterm = nullptr;
  CDB_SGATE_ITERM* m_clk_en_iterm = nullptr;
  CDB_SGATE_ITERM* m_aclr_iterm = nullptr;
  CDB_SGATE_ITERM* m_aset_iterm = nullptr;
  CDB_SGATE_ITERM* m_aload_iterm = nullptr;
  CDB_SGATE_ITERM* m_adata_iterm = nullptr;
  CDB_SGATE_NODE* m_counter_op = nullptr;
  bool m_count_down = false;
  STAGES m_stage;  // of the current bit
  CDB_SGATE_ITERM* m_cnt_en_iterm = nullptr;
  CDB_SGATE_ITERM* m_sload_iterm = nullptr;
  CDB_SGATE_ITERM* m_sset_iterm = nullptr;
  CDB_SGATE_ITERM* m_sclr_iterm = nullptr;
  CDB_SGATE_ITERM* m_cnt_en2_iterm = nullptr;
  CDB_SGATE_ITERM* m_bit_load_data_iterm = nullptr;
  std::vector<CDB_SGATE_ITERM*> m_data_iterm_vec;
  CDB_SGATE_ITERM* m_updown_iterm = nullptr;
};
