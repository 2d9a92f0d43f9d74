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

// DSP inference.
void OPT_MAC_INFERENCER::infer_macs(BASEX_ELABORATE_INFO*, CDB_SGATE_NETLIST*, CMP_FACADE*,
                                    RTL_FAMILY_INFO*, std::vector<MSG_POST*>*)
    OPT_PENDING_VOID("OPT_MAC_INFERENCER::infer_macs")
void opt_dsp_infer_dsp_blocks(OPT_DSP_INFERENCER*, BASEX_ELABORATE_INFO*, CDB_SGATE_NETLIST*,
                              CMP_FACADE*, RTL_FAMILY_INFO*, std::vector<MSG_POST*>*)
    OPT_PENDING_VOID("opt_dsp_infer_dsp_blocks")
