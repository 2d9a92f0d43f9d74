// Passes that script steps reach and that are not built yet. Each writes the debug line
// "pass not built: <name>" and returns false or zero, so that a script runs through every step
// and the debug log says which passes it could not run. A pass leaves this file when it is
// built in its own component.
#include "opt_pending.h"

#include "opt_choice.h"
#include "opt_dff_signal.h"
#include "opt_dsp.h"
#include "opt_dsp_wys.h"
#include "opt_fsyn_resyn.h"
#include "opt_mac.h"
#include "opt_msgs.h"
#include "opt_mux.h"
#include "opt_op_add.h"
#include "opt_op_decsel.h"
#include "opt_op_mux.h"
#include "opt_op_shift.h"
#include "opt_operator.h"
#include "opt_rtl_odc.h"
#include "opt_root.h"
#include "opt_rtl_script.h"
#include "opt_xor.h"

namespace {

bool not_built(const char* name) {
  opt_debug("pass not built: %s", name);
  return false;
}

}  // namespace

#define OPT_PENDING_VOID(name) \
  { not_built(name); }
#define OPT_PENDING_ZERO(name) \
  { return not_built(name) ? 1 : 0; }
#define OPT_PENDING_FALSE(name) \
  { return not_built(name); }

// Timing-driven resynthesis and choice gates.
void opt_offer_choices(CDB_SGATE_NETLIST*, CMP_FACADE*) OPT_PENDING_VOID("opt_offer_choices")
void opt_decide_choices(CDB_SGATE_NETLIST*, int) OPT_PENDING_VOID("opt_decide_choices")
void opt_fix_dazo_choice_fbks(CDB_SGATE_NETLIST*) OPT_PENDING_VOID("opt_fix_dazo_choice_fbks")
void opt_make_dazo_choices(CDB_SGATE_NETLIST*, CMP_FACADE*, CDB_SGATE_HIERARCHY*, uint32_t&)
    OPT_PENDING_VOID("opt_make_dazo_choices")
void opt_splatter(CDB_SGATE_NETLIST*, CMP_FACADE*, bool) OPT_PENDING_VOID("opt_splatter")

// DSP inference.
bool OPT_DSP_WYS::trim_multiplier_results() OPT_PENDING_FALSE("OPT_DSP_WYS::trim_multiplier_results")
bool OPT_DSP_WYS::split_multipliers() OPT_PENDING_FALSE("OPT_DSP_WYS::split_multipliers")
bool OPT_DSP_WYS::fit_mac_resources() OPT_PENDING_FALSE("OPT_DSP_WYS::fit_mac_resources")
bool OPT_DSP_WYS::merge_second_multipliers() OPT_PENDING_FALSE("OPT_DSP_WYS::merge_second_multipliers")
bool OPT_DSP_WYS::pack_triple_preadder_coefs() OPT_PENDING_FALSE("OPT_DSP_WYS::pack_triple_preadder_coefs")
bool OPT_DSP_WYS::infer_chainout() OPT_PENDING_FALSE("OPT_DSP_WYS::infer_chainout")
bool OPT_DSP_WYS::pack_preadders_and_coefficients() OPT_PENDING_FALSE("OPT_DSP_WYS::pack_preadders_and_coefficients")

// Register control signals, power-up and clocks.
void OPT_DFF_SIGNAL_CTX::unmap_clock_enables(bool) OPT_PENDING_VOID("OPT_DFF_SIGNAL_CTX::unmap_clock_enables")
bool OPT_DFF_SIGNAL_CTX::create_bdd_clock_enables(unsigned, bool)
    OPT_PENDING_FALSE("OPT_DFF_SIGNAL_CTX::create_bdd_clock_enables")
void OPT_DFF_SIGNAL_CTX::process_unique_clock_enables(CDB_SGATE_NETLIST*)
    OPT_PENDING_VOID("OPT_DFF_SIGNAL_CTX::process_unique_clock_enables")
void OPT_DFF_SIGNAL_CTX::recognize_dff_sld_sclr(CDB_SGATE_NETLIST*, bool)
    OPT_PENDING_VOID("OPT_DFF_SIGNAL_CTX::recognize_dff_sld_sclr")
// The step stores this answer in the run flag. The pass answers true on every path, so its
// stand-in must too, or every script would stop at its first impl_dff_sld_sclr row.
bool OPT_DFF_SIGNAL_CTX::implement_dff_sld_sclr(CDB_SGATE_NETLIST*, CDB_SGATE_HIERARCHY*, RTL_FAMILY_INFO*) {
  not_built("OPT_DFF_SIGNAL_CTX::implement_dff_sld_sclr");
  return true;
}

// Don't-care and XOR optimisation.
bool opt_widen_and_factor_xors(CDB_SGATE_NETLIST*) OPT_PENDING_FALSE("opt_widen_and_factor_xors")
void opt_xor_factor_xor(OPT_XOR_OPTIMIZER*) OPT_PENDING_VOID("opt_xor_factor_xor")
