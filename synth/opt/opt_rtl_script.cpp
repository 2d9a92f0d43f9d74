// The RTL script engine (being filled in: this first version only lets callers build against it).
#include "opt_rtl_script.h"

#include "msg_internal_error.h"

static const char* const script_names[] = {
    "STANDARD",     "FASTER",           "FAST",         "WYSIWYG",     "WYS_PLUS",
    "WYS_PLUS_SUBNET", "MINIMAL",       "PTERM",        "REVISIT_PASS", "FINAL_PASS",
    "SINGLE_HIER",  "SINGLE_HIER_SIMGEN", "MUX_CONVERT", "FUNC_SIM",    "FROM_ARRAY",
    "STRIP_LOGIC",  "SCRIPT_PARALLEL",
};

RTL_SCRIPT::RTL_SCRIPT()
    : m_netlist(nullptr), m_elab_info(nullptr), m_facade(nullptr), m_hierarchy(nullptr),
      m_family_info(nullptr), m_operator(nullptr), m_adder(nullptr), m_odc(nullptr),
      m_xor_optimizer(nullptr), m_mux_xform(nullptr), m_dff_signal_ctx(nullptr),
      m_counter_inferencer(nullptr), m_ram_inferencer(nullptr), m_rom_inferencer(nullptr),
      m_mac_inferencer(nullptr), m_dsp_inferencer(nullptr), m_dsp_wys(nullptr),
      m_shift_reg_inferencer(nullptr), m_inference_msgs(nullptr), m_mls(nullptr),
      m_delay_expert(nullptr), m_skip_until_stop_parallel(0), m_parallel_start_usec(0),
      m_parallel_start_gates(0), m_loop_head(-1), m_loop_pass(0), m_sweep_after_each_step(0),
      m_in_flag_block(0), m_flag_value(0), m_which_script(0), m_run_flag(1), m_dazo_retry_ok(0),
      m_parallel_bins_open(0) {}

RTL_SCRIPT::~RTL_SCRIPT() = default;

const char* RTL_SCRIPT::get_script_name(int which_script) {
  OPT_ASSERT(which_script >= 0);
  OPT_ASSERT(which_script < static_cast<int>(sizeof(script_names) / sizeof(script_names[0])));
  return script_names[which_script];
}

bool RTL_SCRIPT::process_script(CDB_SGATE_NETLIST*, CDB_SGATE_HIERARCHY*, BASEX_ELABORATE_INFO*,
                                CMP_FACADE*, RTL_SCRIPT_KIND, const RTL_SCRIPT_STEP*, int,
                                const RTL_SCRIPT_STEP*, const RTL_SCRIPT_STEP*) {
  return m_run_flag;
}
