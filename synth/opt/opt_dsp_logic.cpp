// DSP candidates of the older DSP flow and the vexmult_add / vexmult_accum components they become.
//
// A candidate records where recognition found the pipeline registers of its multipliers and
// adders; retime_pipeline_registers moves equal registers between the multiplier sites and the
// first-level adder sites when the family has only one kind, then says whether the candidate
// fits. Register stages are named on the component by register group ("CLOCK<g>", "ACLR<g>").
// Ini switches: opt_dont_retime_mac_pipeline_registers (retiming), opt_allow_loopback_mode
// (loopback detection of a sum of two).
#include "opt_dsp_logic.h"

#include <algorithm>
#include <string>

#include "cdb_component.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "msg_internal_error.h"
#include "msg_service.h"
#include "opt_msgs.h"
#include "rtl_component.h"
#include "rtl_family_info.h"
#include "rtl_host_calls.h"
#include "sutil_adder.h"
#include "sutil_arith.h"
#include "sutil_dsp.h"
#include "sutil_events.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_plm.h"
#include "sutil_rom.h"

namespace {

// Wrapped in do/while so that the check is a single statement and can stand under an unbraced if.
// The text passed in is in most uses the failed condition written out, so the report reads without
// the source at hand.
#define OPT_DSP_CHECK(cond, text)                                            \
  do {                                                                       \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__); \
  } while (0)

bool ini_on(const char* name) { return cfg_is_on(name); }

// Value 2 gives SIGNED and 1 gives UNSIGNED; anything else is reported as an internal error.
const char* representation_text(uint32_t r) {
  OPT_DSP_CHECK(r == 1 || r == 2, "bad operator representation");
  return r == 2 ? "SIGNED" : "UNSIGNED";
}

// Builds the indexed names of parameters and ports: numbered("CLOCK", 2) gives "CLOCK2".
std::string numbered(const char* stem, unsigned n) { return stem + std::to_string(n); }

void set_text(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, const std::string& name, const std::string& value) {
  rtl_set_component_string_parameter(c, e, name.c_str(), value.c_str());
}

// One list for the whole program, built on first use. Entries pile up from component to component
// until opt_clear_packed_registers_report empties it.
std::vector<OPT_PACKED_REGISTER>& packed_report() {
  static std::vector<OPT_PACKED_REGISTER> report;
  return report;
}

// Gives null for an absent O port or a bit past its width, so callers that count bits from another
// width must test the result.
CDB_SGATE_OTERM* root_result(const CDB_SGATE_OPERATOR* op, unsigned i) {
  CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(CDB_OPER_PORT_TYPE_O);
  return p && i < p->get_width() ? p->get_oterm(i) : nullptr;
}

// The add/sub control of an ADDSUB adder reaches its sum unregistered, so registers do not move
// across such an adder.
bool is_addsub(const CDB_SGATE_OPERATOR* op) { return op->get_oper_type() == CDB_OPER_ADDSUB; }

unsigned port_width(const CDB_SGATE_OPERATOR* op, unsigned port) {
  CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(port);
  return p ? p->get_width() : 0;
}

}  // namespace

// The text sits in one buffer per thread, so the pointer holds good until the next call on the
// same thread. Copy it if it has to live longer.
const char* opt_dsp_debug_name(const CDB_SGATE_NODE* node) {
  static thread_local std::string text;
  text = node ? node->get_string_hpath() : std::string("(none)");
  return text.c_str();
}

// Null is refused. A node can be ruled out by the DSP block option set on its name or, for an
// operator, by its dedicated-hardware setting; a node without either passes.
bool opt_dsp_node_allowed(const CDB_SGATE_NODE* node) {
  if (!node) return false;
  // A node the readers left without an instance name goes by its path.
  const HDB_INSTANCE_NAME path(node->get_string_hpath());
  // The path object is declared outside this choice because name may point at it until the option
  // lookup is done.
  const HDB_INSTANCE_NAME* name = node->get_instance_name() ? node->get_instance_name() : &path;
  if (const HDB_BOOL_OPTION* o = HDB_BOOL_OPTION::get_bool_option(name, HDB_OPTION_USE_DSP_BLOCKS))
    if (!o->get_value()) return false;
  const CDB_SGATE_OPERATOR* op = const_cast<CDB_SGATE_NODE*>(node)->cast_to_operator();
  // Nodes that are not operators, such as registers, have no such setting and pass here. For an
  // operator the value 1 is the one that refuses.
  return !op || op->use_dedicated_hardware() != 1;
}

// Two registers share a group when clock, enable and clear all agree. A block register names a
// single group number for all three, so a difference in one of them needs a group of its own.
bool opt_dsp_same_group(const OPT_SECONDARY_SIGNALS& a, const OPT_SECONDARY_SIGNALS& b) {
  auto same = [](const CDB_SGATE_ITERM* x, const CDB_SGATE_ITERM* y) {
    // Two absent controls match, but an absent one never matches a present one. Polarity counts as
    // well: the same net used plain and inverted makes two groups.
    if (!x || !y) return x == y;
    return rtl_iterms_have_same_source(x, y) && x->is_inverted() == y->is_inverted();
  };
  return same(a.clock_iterm, b.clock_iterm) && same(a.ena_iterm, b.ena_iterm) && same(a.clr_iterm, b.clr_iterm);
}

// Decides whether a register can be taken into the block. It needs a clock with a real source, no
// active preset or asynchronous load, and no need to start high; after that either the host's test
// accepts it or the fallback at the end does.
bool opt_dsp_dff_absorbable(const CDB_SGATE_NODE* reg) {
  if (!reg || reg->get_sgate_type() != CDB_SGATE_DFF_ENUM) return false;
  // A control is inactive when the port is missing, unconnected, or has no source and is tied to
  // the given constant. The calls below pass false, so ground is the tie they accept.
  auto inactive = [&](unsigned port, bool value) {
    const CDB_SGATE_ITERM* t = reg->get_input_term(port);
    return !t || !t->is_connected() || (!t->get_source() && (value ? t->is_vcc() : t->is_gnd()));
  };
  const CDB_SGATE_ITERM* clk = reg->get_input_term(CDB_DFF_CLK);
  if (!clk || !clk->get_source() || !inactive(CDB_DFF_PRESET, false) || !inactive(CDB_DFF_ALOAD, false)) return false;
  // The register's clock enable and clear become its group's; what the host's register test
  // refuses besides (synchronous controls, a kept register) keeps it out of the block.
  CDB_SGATE_DFF* dff = const_cast<CDB_SGATE_NODE*>(reg)->cast_to_dff();
  // A register that must power up high is turned down before the host's test is asked; one whose
  // power-up value does not matter may go on.
  if (dff->powers_up_high() && !dff->power_up_dont_care()) return false;
  if (opt_dff_can_be_used_to_infer(reg)) return true;
  // Second chance for a register that the host's test refused: it still qualifies if it may be
  // pruned and uses neither synchronous clear nor synchronous load.
  return dff->prune_allowed() && inactive(CDB_DFF_SCLR, false) && inactive(CDB_DFF_SLOAD, false);
}

OPT_SECONDARY_SIGNALS opt_dsp_dff_signals(const CDB_SGATE_NODE* reg) {
  OPT_SECONDARY_SIGNALS s;
  // Unconnected controls are recorded as null, so two registers that both leave a control open
  // compare equal in opt_dsp_same_group.
  auto live = [](const CDB_SGATE_ITERM* t) { return t && t->is_connected() ? t : nullptr; };
  s.clock_iterm = live(reg->get_input_term(CDB_DFF_CLK));
  s.ena_iterm = live(reg->get_input_term(CDB_DFF_ENA));
  s.clr_iterm = live(reg->get_input_term(CDB_DFF_ACLR));
  return s;
}

// ---------------------------------------------------------------------------------------------
// Register signal groups
// ---------------------------------------------------------------------------------------------

int32_t OPT_DSP_CLOCK_GROUPS::find(const OPT_SECONDARY_SIGNALS& record) const {
  // The index found here is the number that later appears in "CLOCK<g>" and "ACLR<g>" and in the
  // port names made by connect, so entries must keep their places once parameters have been
  // written.
  for (uint32_t i = 0; i < count; ++i)
    if (opt_dsp_same_group(groups[i], record)) return static_cast<int32_t>(i);
  return -1;
}

// A record without a register needs no slot and succeeds at once, as does one already in the
// table. False means that a fifth distinct group was asked for; the table is then unchanged.
bool OPT_DSP_CLOCK_GROUPS::add(const OPT_SECONDARY_SIGNALS& record) {
  if (!opt_dsp_has_register(record) || find(record) >= 0) return true;
  if (count >= 4) return false;
  groups[count++] = record;
  return true;
}

// Stops at the first group that finds no slot, and those added before it stay. With three groups
// held and two new ones coming in, the first takes slot 3 and the second fails, leaving four.
// Merge into a copy if a failure must leave the table as it was.
bool OPT_DSP_CLOCK_GROUPS::merge(const OPT_DSP_CLOCK_GROUPS& other) {
  for (uint32_t i = 0; i < other.count; ++i)
    if (!add(other.groups[i])) return false;
  return true;
}

// Wires group i to clock<i>, ena<i> and aclr<i>. The register parameters carry the same numbers,
// so this must run on the table that the parameters were written from.
void OPT_DSP_CLOCK_GROUPS::connect(CDB_SGATE_NODE* component, BASEX_ELABORATE_INFO* elab_info) const {
  for (uint32_t i = 0; i < count; ++i) {
    rtl_connect_iterm_source_to_component(elab_info, groups[i].clock_iterm, component, numbered("clock", i).c_str(),
                                          RTL_COMPONENT_CONNECT_CONSTANTS, false, 0);
    rtl_connect_iterm_source_to_component(elab_info, groups[i].ena_iterm, component, numbered("ena", i).c_str(),
                                          RTL_COMPONENT_IGNORE_VCC, false, 0);
    rtl_connect_iterm_source_to_component(elab_info, groups[i].clr_iterm, component, numbered("aclr", i).c_str(),
                                          RTL_COMPONENT_IGNORE_GND, false, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Report helpers
// ---------------------------------------------------------------------------------------------

void opt_isolate_orphaned_gates_and_record_dffs(CDB_SGATE_OTERM* oterm, std::vector<CDB_SGATE_NODE*>* dffs,
                                                CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_NODE* start = oterm ? oterm->get_my_node() : nullptr;
  // Nothing is orphaned while the node still has a reader on one of its outputs. For a multi-bit
  // operator this means the cone behind it goes only after the last bit in use has moved away.
  if (!start || start->has_fanout()) return;
  // The registers that lose their last reader with this cone: a node is orphaned when every
  // fanout of it lies on an orphaned node.
  std::vector<CDB_SGATE_NODE*> orphaned{start}, work{start};
  // A linear search is enough to keep a node from entering the work list twice, which also makes
  // the walk end when the logic contains loops.
  auto is_orphaned = [&](const CDB_SGATE_NODE* n) {
    for (const CDB_SGATE_NODE* o : orphaned)
      if (o == n) return true;
    return false;
  };
  while (!work.empty()) {
    CDB_SGATE_NODE* n = work.back();
    work.pop_back();
    // Each node taken from the list looks at all its sources again. A source with two readers is
    // therefore passed over at the first one if the second is still alive, and picked up when the
    // second is orphaned too.
    for (CDB_SGATE_ITERM* t : n->iterms()) {
      CDB_SGATE_NODE* src = t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
      if (!src || is_orphaned(src) || src->get_sgate_type() == CDB_SGATE_IO_ENUM) continue;
      // One reader outside the orphaned set is enough to keep the source, whichever of its outputs
      // that reader is on.
      bool all = true;
      for (CDB_SGATE_OTERM* o : src->oterms())
        for (CDB_SGATE_ITERM* f : o->fanouts())
          if (!is_orphaned(f->get_my_node())) all = false;
      if (!all) continue;
      orphaned.push_back(src);
      work.push_back(src);
      if (src->get_sgate_type() == CDB_SGATE_DFF_ENUM && dffs) dffs->push_back(src);
    }
  }
  // The start node was put on the list directly and so missed the recording inside the loop; if it
  // is a register itself it is added here.
  if (start->get_sgate_type() == CDB_SGATE_DFF_ENUM && dffs) dffs->push_back(start);
  // Comes last because the walk above follows the very connections that this call works on.
  sutil_isolate_orphaned_gates(oterm, netlist, false);
}

// Stores paths as text, one entry per register, so the report does not hold on to the nodes. A
// null kind is stored as empty text.
void opt_update_packed_registers_report(CDB_SGATE_NODE* component, const std::vector<CDB_SGATE_NODE*>* dffs,
                                        const char* kind, CMP_FACADE*) {
  if (!component || !dffs) return;
  for (const CDB_SGATE_NODE* r : *dffs)
    packed_report().push_back(OPT_PACKED_REGISTER{component->get_string_hpath(), r->get_string_hpath(), kind ? kind : ""});
}

// Logs the registers and then empties the list, so the report has to be updated before this is
// called.
void opt_mark_orphaned_dffs(std::vector<CDB_SGATE_NODE*>* dffs) {
  if (!dffs) return;
  for (const CDB_SGATE_NODE* r : *dffs) opt_debug_level(3, "packed register %s", opt_dsp_debug_name(r));
  dffs->clear();
}

// Adds one line per component parameter to the message. Integer parameters are turned into text
// first, because the line takes both of its arguments as strings.
void opt_add_parameter_messages(MSG_POST* msg, const CDB_SGATE_NODE* component) {
  const CDB_SGATE_COMPONENT* c = cdb_cast_to_component(component);
  if (!msg || !c) return;
  for (const CDB_COMPONENT_PARAM& p : c->parameters()) {
    auto* sub = new MSG_I();
    sub->fill_args("Parameter \"%1!s!\" = \"%2!s!\"", p.m_name, p.m_is_int ? std::to_string(p.m_int) : p.m_text);
    msg->add_msg(sub);
  }
}

const std::vector<OPT_PACKED_REGISTER>& opt_packed_registers_report() { return packed_report(); }
void opt_clear_packed_registers_report() { packed_report().clear(); }

// ---------------------------------------------------------------------------------------------
// The base
// ---------------------------------------------------------------------------------------------

OPT_DSP_LOGIC::OPT_DSP_LOGIC(CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b, uint32_t representation,
                             const OPT_DSP_CLOCK_GROUPS& groups)
    : m_root_oper(root),
      m_template_node(root),
      m_representation(representation),
      m_groups(groups),
      m_root_subtracts(rtl_oper_might_be_subtractor(root)),
      m_width_a(width_a),
      m_width_b(width_b) {}

// A candidate can be taken into one larger candidate at most. Once set, the user changes what
// set_component_parameters writes, since some registers are then the user's to describe.
void OPT_DSP_LOGIC::set_user(OPT_DSP_LOGIC* user) {
  OPT_DSP_CHECK(m_user == nullptr, "this->m_user == NULL");
  m_user = user;
}

// A subtracting root has one extra low bit on its output that is not part of the result. An O port
// of 37 bits thus gives a width of 36, and result bit 0 is O bit 1; move_root_outputs applies the
// same shift.
uint32_t OPT_DSP_LOGIC::root_width() const {
  const unsigned w = port_width(m_root_oper, CDB_OPER_PORT_TYPE_O);
  return m_root_subtracts && w > 0 ? w - 1 : w;
}

// The record must already be in the table. A miss means that a register was accepted into the
// candidate without its signals being added to the groups, and is reported as an internal error.
int32_t OPT_DSP_LOGIC::group_of(const OPT_DSP_CLOCK_GROUPS& table, const OPT_SECONDARY_SIGNALS& record) {
  const int32_t g = table.find(record);
  OPT_DSP_CHECK(g >= 0, "signal_index >= 0");
  return g;
}

// Clock and clear get the same number because a group holds both: a record found at index 1 gives
// "CLOCK1" and "ACLR1". Without a register the clear parameter is not written at all.
void OPT_DSP_LOGIC::set_register_param(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, const OPT_DSP_CLOCK_GROUPS& table,
                                       const char* reg, const char* clr, const OPT_SECONDARY_SIGNALS& record) {
  if (!opt_dsp_has_register(record)) {
    set_text(c, e, reg, "UNREGISTERED");
    return;
  }
  const unsigned g = static_cast<unsigned>(group_of(table, record));
  set_text(c, e, reg, numbered("CLOCK", g));
  set_text(c, e, clr, numbered("ACLR", g));
}

// With pair set, the same record goes to multipliers n and n+1. That is how a register behind a
// first-level adder is expressed, as it has no parameter of its own: n = 2 writes
// MULTIPLIER_REGISTER2 and MULTIPLIER_REGISTER3.
void OPT_DSP_LOGIC::set_multiplier_register(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                            const OPT_DSP_CLOCK_GROUPS& table, unsigned n,
                                            const OPT_SECONDARY_SIGNALS& record, bool pair) {
  for (unsigned k = n; k <= (pair ? n + 1 : n); ++k)
    set_register_param(c, e, table, numbered("MULTIPLIER_REGISTER", k).c_str(), numbered("MULTIPLIER_ACLR", k).c_str(),
                       record);
}

// The inner candidate writes group numbers from its own table, but the component's clocks are
// wired from the outer one. Lending it the outer table for the call makes the numbers agree; its
// own is put back afterwards. The outer table must contain each group that the inner candidate
// uses.
void OPT_DSP_LOGIC::set_inner_parameters(OPT_DSP_LOGIC* inner, CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                         const RTL_FAMILY_INFO* f) {
  const OPT_DSP_CLOCK_GROUPS own = inner->m_groups;
  inner->m_groups = m_groups;
  inner->set_component_parameters(c, e, f);
  inner->m_groups = own;
}

void OPT_DSP_LOGIC::set_representations(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e) const {
  set_text(c, e, "REPRESENTATION_A", representation_text(m_representation));
  set_text(c, e, "REPRESENTATION_B", representation_text(m_representation));
}

// Moves the readers of each root output bit to the same result bit of the component, then removes
// what nobody reads any more. Registers that vanish with it are collected over all bits and
// reported together as packed into this component.
void OPT_DSP_LOGIC::move_root_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl,
                                      CMP_FACADE* f) {
  std::vector<CDB_SGATE_NODE*> dffs;
  const unsigned s = m_root_subtracts ? 1 : 0;
  for (unsigned i = 0; i < root_width(); ++i) {
    CDB_SGATE_OTERM* old = root_result(m_root_oper, i + s);
    if (!old) continue;
    rtl_component_output_adopt_fanouts(e, old, c, "result", true, i);
    opt_isolate_orphaned_gates_and_record_dffs(old, &dffs, nl);
  }
  opt_update_packed_registers_report(c, &dffs, "DSP", f);
  opt_mark_orphaned_dffs(&dffs);
}

// Used where the block's result is taken behind registers, not at the root operator. Entry i of
// the list becomes result bit i, so its order matters.
void OPT_DSP_LOGIC::move_register_outputs(const std::vector<CDB_SGATE_OTERM*>& regs, CDB_SGATE_NODE* c,
                                          BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl, CMP_FACADE* f) {
  std::vector<CDB_SGATE_NODE*> dffs;
  for (unsigned i = 0; i < regs.size(); ++i) {
    rtl_component_output_adopt_fanouts(e, regs[i], c, "result", true, i);
    opt_isolate_orphaned_gates_and_record_dffs(regs[i], &dffs, nl);
  }
  opt_update_packed_registers_report(c, &dffs, "DSP", f);
  opt_mark_orphaned_dffs(&dffs);
}

// Turns a finished candidate into a component. Retiming and prepare must be done by now, because
// widths, register records and signal groups are read here as they stand.
void OPT_DSP_LOGIC::create_old_family_component(OPT_DSP_LOGIC* logic, const OPT_DSP_BUILD_CTX& ctx,
                                                std::vector<MSG_POST*>* messages) {
  OPT_DSP_CHECK(!cdb_sgate_synthesis_is_running_in_parallel(),
                "Creating components isn't entirely thread-safe. This was only expected to be called for old families");
  BASEX_ELABORATE_INFO* e = ctx.m_elab_info;
  const bool accum = logic->is_single_multiplier_accumulator();
  // connect_to_next_chain_logic reads this flag later and skips candidates that never became a
  // component.
  logic->m_implemented = true;
  if (logic->m_retimed)
    opt_debug("retimed registers to infer DSP with root oper uid %s", opt_dsp_debug_name(logic->m_root_oper));
  CDB_SGATE_NODE* c = rtl_create_component_instance(
      e, ctx.m_facade, logic->m_template_node,
      accum ? CDB_COMPONENT_TYPE_VEXMULT_ACCUM : CDB_COMPONENT_TYPE_VEXMULT_ADD, false);
  ctx.m_netlist->add_node(c, true);
  rtl_set_component_int_parameter(c, e, "WIDTH_A", static_cast<int>(logic->m_width_a));
  rtl_set_component_int_parameter(c, e, "WIDTH_B", static_cast<int>(logic->m_width_b));
  // A single multiplier with an accumulator gets the accumulator component and its own parameter
  // names; the other candidates, chain adders included, become a multiplier-adder.
  if (accum) {
    rtl_set_component_int_parameter(c, e, "WIDTH_RESULT", static_cast<int>(logic->root_width()));
    logic->set_representations(c, e);
    logic->set_component_parameters(c, e, ctx.m_family_info);
    for (const char* p : {"INPUT_REG_A", "INPUT_REG_B", "ADDNSUB_REG", "ADDNSUB_PIPELINE_REG", "ACCUM_SLOAD_REG",
                          "ACCUM_SLOAD_PIPELINE_REG"})
      set_text(c, e, p, "UNREGISTERED");
  } else {
    rtl_set_component_int_parameter(c, e, "WIDTH_RESULT", static_cast<int>(logic->m_width_result));
    // All four input slots are written whatever the number of multipliers, so that unused ones
    // read UNREGISTERED and are not left unset. Loopback is a case where slot B0 does hold a
    // register.
    for (unsigned n = 0; n < 4; ++n) {
      set_register_param(c, e, logic->m_groups, numbered("INPUT_REGISTER_A", n).c_str(),
                         numbered("INPUT_ACLR_A", n).c_str(), logic->m_input_reg_a[n]);
      set_register_param(c, e, logic->m_groups, numbered("INPUT_REGISTER_B", n).c_str(),
                         numbered("INPUT_ACLR_B", n).c_str(), logic->m_input_reg_b[n]);
    }
    logic->set_component_parameters(c, e, ctx.m_family_info);
    for (const char* p : {"SIGNED_REGISTER_A", "SIGNED_REGISTER_B", "SIGNED_PIPELINE_REGISTER_A",
                          "SIGNED_PIPELINE_REGISTER_B", "ADDNSUB_MULTIPLIER_REGISTER1", "ADDNSUB_MULTIPLIER_REGISTER3",
                          "ADDNSUB_MULTIPLIER_PIPELINE_REGISTER1", "ADDNSUB_MULTIPLIER_PIPELINE_REGISTER3",
                          "ZERO_CHAINOUT_OUTPUT_REGISTER", "ZERO_LOOPBACK_OUTPUT_REGISTER",
                          "ZERO_LOOPBACK_PIPELINE_REGISTER", "ZERO_LOOPBACK_REGISTER"})
      set_text(c, e, p, "UNREGISTERED");
  }
  // The order matters. Inputs and control groups are read from terms of the old operators and
  // registers, and moving the outputs can isolate exactly that logic, so it has to come last.
  logic->connect_component_inputs(c, e, ctx.m_netlist);
  logic->m_groups.connect(c, e);
  logic->connect_component_outputs(c, e, ctx.m_netlist, ctx.m_facade);

  opt_dsp_report_inferred(c, accum, messages);
}

// Runs after the component is complete, so that the message lists its final parameters.
void opt_dsp_report_inferred(CDB_SGATE_NODE* component, bool accum, std::vector<MSG_POST*>* messages) {
  const std::string path = component->get_string_hpath();
  MSG_POST* msg = accum ? opt_msg_vexmult_accum_inferred(path.c_str()) : opt_msg_vexmult_add_inferred(path.c_str());
  sutil_add_location(msg, component);
  opt_add_parameter_messages(msg, component);
  // Without a list to take the message it is deleted here, since nothing else holds it.
  if (messages) messages->push_back(msg);
  else delete msg;
}

// ---------------------------------------------------------------------------------------------
// Sum of two
// ---------------------------------------------------------------------------------------------

OPT_SUM_OF_TWO_MULTIPLIER_ADDER::OPT_SUM_OF_TWO_MULTIPLIER_ADDER(
    CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b, uint32_t representation,
    const OPT_DSP_CLOCK_GROUPS& groups, CDB_SGATE_OPERATOR* mult_a, CDB_SGATE_OPERATOR* mult_b,
    const OPT_SECONDARY_SIGNALS& mult_a_signals, const OPT_SECONDARY_SIGNALS& mult_b_signals, bool truncated,
    bool extended)
    : OPT_DSP_LOGIC(root, width_a, width_b, representation, groups),
      m_mult_a(mult_a),
      m_mult_b(mult_b),
      m_mult_a_signals(mult_a_signals),
      m_mult_b_signals(mult_b_signals),
      m_truncated(truncated),
      m_extended(extended) {
  // This is the width without loopback; prepare replaces it when it finds a loop.
  m_width_result = root_width();
}

// Equal registers on both inputs of an adder act like one register on its output, so the pair can
// move behind the adder when the family has only that site. Both multipliers must have a register
// with matching signals, and the root must be a fixed adder, or nothing moves. The result says
// whether the registers now sit where the family has room for them.
bool OPT_SUM_OF_TWO_MULTIPLIER_ADDER::retime_pipeline_registers(const RTL_FAMILY_INFO* family) {
  const bool mult_sites = family->mac_has_multiplier_pipeline_registers();
  const bool level_sites = family->mac_has_level_one_oper_pipeline_registers();
  if (!ini_on("opt_dont_retime_mac_pipeline_registers") && level_sites && !mult_sites && !is_addsub(m_root_oper) &&
      opt_dsp_has_register(m_mult_a_signals) && opt_dsp_has_register(m_mult_b_signals) &&
      opt_compare_secondary_signals(m_mult_a_signals, m_mult_b_signals)) {
    m_sum_of_two_pipeline_signals = m_mult_a_signals;
    m_mult_a_signals = m_mult_b_signals = OPT_SECONDARY_SIGNALS{};
  }
  if (mult_sites) return true;
  // Without multiplier sites a register left at either multiplier has nowhere to go. This is the
  // case when only one multiplier is registered, when the signals differ, or when the ini switch
  // forbids moving.
  return !opt_dsp_has_register(m_mult_a_signals) && !opt_dsp_has_register(m_mult_b_signals);
}

// Writes the part of the parameters that belongs to one pair of multipliers. p is the position of
// the first one: with p = 2 the registers go to MULTIPLIER_REGISTER2 and 3 and the direction to
// MULTIPLIER3_DIRECTION. The table is passed in because a sum of three or four numbers its groups
// from its own.
void OPT_SUM_OF_TWO_MULTIPLIER_ADDER::set_pair_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                          const RTL_FAMILY_INFO* f, const OPT_DSP_CLOCK_GROUPS& table,
                                                          unsigned p) const {
  if (f->mac_has_multiplier_pipeline_registers()) {
    set_multiplier_register(c, e, table, p, m_mult_a_signals, false);
    set_multiplier_register(c, e, table, p + 1, m_mult_b_signals, false);
  }
  // A fixed adder states its direction as a parameter. For an ADDSUB root it changes at run time,
  // and connect_addnsub wires the control instead.
  if (m_root_oper->get_oper_type() == CDB_OPER_ADDITION)
    set_text(c, e, numbered("MULTIPLIER", p + 1) + "_DIRECTION", m_root_subtracts ? "SUB" : "ADD");
}

void OPT_SUM_OF_TWO_MULTIPLIER_ADDER::set_component_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                               const RTL_FAMILY_INFO* f) {
  rtl_set_component_int_parameter(c, e, "NUMBER_OF_MULTIPLIERS", 2);
  set_representations(c, e);
  if (m_loopback) set_text(c, e, "INPUT_SOURCE_B0", "LOOPBACK");
  set_pair_parameters(c, e, f, m_groups, 0);
  // Under this accumulator the first-level site stays empty, which is why
  // OPT_MULTIPLIER_ADDER_ACCUMULATOR does not let a sum of two move its registers there.
  if (m_user && m_user->is_multiplier_adder_accumulator() && f->mac_has_level_one_oper_pipeline_registers()) {
    set_multiplier_register(c, e, m_groups, 0, OPT_SECONDARY_SIGNALS{}, true);
  } else if (m_user) {
    // A different user describes the register behind this adder itself, so one recorded here would
    // be lost.
    OPT_DSP_CHECK(!opt_dsp_has_register(m_sum_of_two_pipeline_signals),
                  "this->m_sum_of_two_pipeline_signals.clock_iterm == NULL");
  }
  if (!m_user) {
    if (f->mac_has_level_one_oper_pipeline_registers())
      set_multiplier_register(c, e, m_groups, 0, m_sum_of_two_pipeline_signals, true);
    // Standing alone, a sum of two takes in no output register. As part of an accumulator it
    // leaves the parameter to the accumulator, which writes its own register there.
    set_text(c, e, "OUTPUT_REGISTER", "UNREGISTERED");
  }
}

// Operands lie side by side on the wide ports, so multiplier pos starts at bit pos * width. With a
// width A of 18 and p = 2, the second multiplier of the pair is at position 3 and its A bit 0 goes
// to dataa bit 54.
void OPT_SUM_OF_TWO_MULTIPLIER_ADDER::connect_multipliers(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                          unsigned p) const {
  const CDB_SGATE_OPERATOR* mults[2] = {m_mult_a, m_mult_b};
  for (unsigned k = 0; k < 2; ++k) {
    const unsigned pos = p + k;
    CDB_SGATE_OPER_PORT_ENTRY* a = mults[k]->get_port(CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* b = mults[k]->get_port(CDB_OPER_PORT_TYPE_B);
    for (unsigned i = 0; a && i < a->get_width(); ++i)
      rtl_connect_iterm_source_to_component(e, a->get_iterm(i), c, "dataa", 0, true, pos * m_width_a + i);
    // In loopback mode the first B operand comes from the block's own result and takes no place on
    // datab.
    if (m_loopback && pos == 0) continue;
    // The remaining B operands close the gap: with a width B of 18, multiplier 1 starts at datab
    // bit 0 and not at bit 18.
    const unsigned slot = m_loopback ? pos - 1 : pos;
    for (unsigned i = 0; b && i < b->get_width(); ++i)
      rtl_connect_iterm_source_to_component(e, b->get_iterm(i), c, "datab", 0, true, slot * m_width_b + i);
  }
}

// d is the number in the port name: 1 for the first pair and 3 for the second. A root with a fixed
// direction has no control to wire.
void OPT_SUM_OF_TWO_MULTIPLIER_ADDER::connect_addnsub(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, unsigned d) const {
  if (m_root_oper->get_oper_type() != CDB_OPER_ADDSUB) return;
  CDB_SGATE_OPER_PORT_ENTRY* p = m_root_oper->get_port(CDB_OPER_PORT_TYPE_ADDSUB);
  if (p && p->get_width() > 0)
    rtl_connect_iterm_source_to_component(e, p->get_iterm(0), c, numbered("addnsub", d).c_str(), 0, false, 0);
}

void OPT_SUM_OF_TWO_MULTIPLIER_ADDER::connect_component_inputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                               CDB_SGATE_NETLIST*) {
  connect_multipliers(c, e, 0);
  connect_addnsub(c, e, 1);
  // The recorded gate lets the result through when it is 1, while zero_loopback clears it when 1,
  // so the new connection is inverted.
  if (m_zero_loopback_iterm)
    if (CDB_SGATE_ITERM* t = rtl_connect_iterm_source_to_component(e, m_zero_loopback_iterm, c, "zero_loopback", 0,
                                                                   false, 0))
      t->toggle_inverted();
}

void OPT_SUM_OF_TWO_MULTIPLIER_ADDER::connect_component_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                CDB_SGATE_NETLIST* nl, CMP_FACADE* f) {
  move_root_outputs(c, e, nl, f);
}

// One bit of a loop from the root's result back to a multiplier operand: an optional register
// stage, then an optional AND or 2:1 MUX gate stage, then the result bit itself. Bit 0 decides
// which stages the other bits have.
namespace {

// Carries what bit 0 showed over to the other bits. m_first is true while bit 0 is examined, and
// find_loop clears it afterwards; from then on the remaining fields are requirements.
struct LOOP_SHAPE {
  bool m_first = true;
  bool m_reg = false, m_gate = false;
  OPT_SECONDARY_SIGNALS m_reg_signals;
  CDB_SGATE_ITERM* m_gate_iterm = nullptr;
};

// An inverted connection does not count, because the block feeds its result back as it is.
bool reaches(const CDB_SGATE_ITERM* t, const CDB_SGATE_OTERM* target) {
  return t && !t->is_inverted() && t->get_source() == target;
}

// Recognises logic that passes the result bit or forces it to zero: a two-input AND with the
// result on either input, or a mux with ground on D0 and the result on D1. The other AND input or
// the mux select is the gate, and in both forms 1 lets the result through.
bool gate_stage(CDB_SGATE_ITERM* t, const CDB_SGATE_OTERM* target, LOOP_SHAPE* shape) {
  if (!t || t->is_inverted() || !t->get_source()) return false;
  CDB_SGATE_NODE* n = t->get_source()->get_my_node();
  CDB_SGATE_ITERM* gate = nullptr;
  if (sutil_is_a_two_and(n) && !t->get_source()->is_inverted()) {
    if (reaches(n->get_input_term(0), target)) gate = n->get_input_term(1);
    else if (reaches(n->get_input_term(1), target)) gate = n->get_input_term(0);
  } else if (n->get_sgate_type() == CDB_SGATE_MUX_ENUM && !t->get_source()->is_inverted()) {
    // A mux with ground on D1 is flipped first, so that a single pattern covers both arrangements.
    // This edits the netlist, and the flip remains even if the bit turns out not to match.
    if (n->get_input_term(CDB_MUX_D1)->is_gnd()) rtl_flip_mux_sel_polarity(n);
    if (n->get_input_term(CDB_MUX_D0)->is_gnd() && reaches(n->get_input_term(CDB_MUX_D1), target))
      gate = n->get_input_term(CDB_MUX_SEL);
  }
  if (!gate) return false;
  // Bit 0 supplies the gate. The other bits must use the same net in the same polarity, as the
  // block has one zero_loopback input for the whole operand.
  if (shape->m_first) shape->m_gate_iterm = gate;
  else if (!rtl_iterms_have_same_source(gate, shape->m_gate_iterm) ||
           gate->is_inverted() != shape->m_gate_iterm->is_inverted())
    return false;
  return true;
}

// Walks backwards from one operand bit towards its result bit, first over the register and then
// over the gate. A constant or unconnected operand bit has no source and ends the search.
bool loop_bit(CDB_SGATE_ITERM* t, const CDB_SGATE_OTERM* target, LOOP_SHAPE* shape) {
  if (!t || !t->get_source()) return false;
  CDB_SGATE_NODE* n = t->get_source()->get_my_node();
  const bool is_reg = !t->is_inverted() && !t->get_source()->is_inverted() && opt_dsp_dff_absorbable(n);
  // Bit 0 decides whether there is a register. If it had one, each later bit needs one from the
  // same group. If it had none, a register on a later bit is not stepped over, so the bit fails to
  // reach its target below.
  if (shape->m_first ? is_reg : shape->m_reg) {
    if (!is_reg) return false;
    const OPT_SECONDARY_SIGNALS s = opt_dsp_dff_signals(n);
    if (shape->m_first) shape->m_reg = true, shape->m_reg_signals = s;
    else if (!opt_dsp_same_group(s, shape->m_reg_signals)) return false;
    // Carries on from the register's data input. An inversion there would have to be done by logic
    // inside the loop, so it is refused.
    t = n->get_input_term(CDB_DFF_D);
    if (!t || t->is_inverted()) return false;
  }
  // The direct connection counts for bit 0, or for later bits if bit 0 had no gate. A later bit
  // that reaches the result directly while bit 0 was gated falls through and is refused by
  // gate_stage.
  if (reaches(t, target) && (shape->m_first || !shape->m_gate)) return true;
  if (!shape->m_first && !shape->m_gate) return false;
  if (!gate_stage(t, target, shape)) return false;
  // Set only once gate_stage has succeeded for bit 0; from here on the other bits must have the
  // gate too.
  if (shape->m_first) shape->m_gate = true;
  return true;
}

}  // namespace

bool OPT_SUM_OF_TWO_MULTIPLIER_ADDER::find_loop(CDB_SGATE_OPERATOR* mult, unsigned port, OPT_SECONDARY_SIGNALS* reg,
                                                CDB_SGATE_ITERM** gate) {
  const unsigned wo = port_width(m_root_oper, CDB_OPER_PORT_TYPE_O);
  // Loopback is tried only with a B operand of 18 bits and a root output exactly as wide as the
  // full product, for example 36 bits for 18 by 18.
  if (wo != m_width_a + m_width_b || m_width_b != 18) return false;
  CDB_SGATE_OPER_PORT_ENTRY* p = mult->get_port(port);
  // The loop feeds the block's B input: the port must be width B wide.
  if (!p || p->get_width() != m_width_b) return false;
  const unsigned w = p->get_width();
  LOOP_SHAPE shape;
  for (unsigned k = 0; k < w; ++k) {
    // The operand has to be the top part of the result, bit for bit. With both widths at 18,
    // operand bit k must come from output bit 18 + k, so bits 18 to 35 are fed back and the lower
    // half is not.
    if (!loop_bit(p->get_iterm(k), root_result(m_root_oper, m_width_a + m_width_b - w + k), &shape)) return false;
    shape.m_first = false;
  }
  // The loop's register needs a group as well. The table and both results are written after all
  // bits have matched and a slot was found, so a failed attempt leaves the candidate's groups as
  // they were and the next port can be tried.
  OPT_DSP_CLOCK_GROUPS trial = m_groups;
  if (!trial.add(shape.m_reg_signals)) return false;
  m_groups = trial;
  *reg = shape.m_reg_signals;
  *gate = shape.m_gate_iterm;
  return true;
}

// Looks for a loop from the result to one of the four multiplier operands and arranges the
// candidate so that the loop ends at B of the first multiplier, the one place where the component
// takes it. It has to run before the component is built, because the width, the input register and
// the wiring all depend on it.
void OPT_SUM_OF_TWO_MULTIPLIER_ADDER::prepare(const RTL_FAMILY_INFO* family) {
  if (!cfg_is_on("opt_allow_loopback_mode", true) || !family->mac_supports_loopback() ||
      m_root_oper->get_oper_type() != CDB_OPER_ADDITION)
    return;
  m_loopback = false;
  OPT_SECONDARY_SIGNALS reg;
  CDB_SGATE_ITERM* gate = nullptr;
  bool found = false;
  // The tests run in a fixed order and the first match wins, so at most one operand becomes the
  // loopback even if several are fed by the result.
  if (find_loop(m_mult_a, CDB_OPER_PORT_TYPE_A, &reg, &gate)) {
    m_mult_a->swap_port_a_b();
    found = true;
  } else if (find_loop(m_mult_a, CDB_OPER_PORT_TYPE_B, &reg, &gate)) {
    found = true;
  } else if (find_loop(m_mult_b, CDB_OPER_PORT_TYPE_A, &reg, &gate)) {
    // The pipeline records change places along with the multipliers, so that each one still
    // describes the multiplier it was found on.
    std::swap(m_mult_a, m_mult_b);
    std::swap(m_mult_a_signals, m_mult_b_signals);
    m_mult_a->swap_port_a_b();
    found = true;
  } else if (find_loop(m_mult_b, CDB_OPER_PORT_TYPE_B, &reg, &gate)) {
    std::swap(m_mult_a, m_mult_b);
    std::swap(m_mult_a_signals, m_mult_b_signals);
    found = true;
  }
  if (!found) return;
  m_loopback = true;
  // For a width A of 18 this gives 36.
  m_width_result = m_width_a + 18;
  // The loop's register becomes the input register of the first B operand and is written as
  // INPUT_REGISTER_B0. find_loop has already put its signals into m_groups, so the group lookup
  // succeeds.
  m_input_reg_b[0] = reg;
  m_zero_loopback_iterm = gate;
  tag_it(5);
}

// ---------------------------------------------------------------------------------------------
// Sum of three
// ---------------------------------------------------------------------------------------------

OPT_SUM_OF_THREE_MULTIPLIER_ADDER::OPT_SUM_OF_THREE_MULTIPLIER_ADDER(
    CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b, uint32_t representation,
    const OPT_DSP_CLOCK_GROUPS& groups, OPT_SUM_OF_TWO_MULTIPLIER_ADDER* inner, CDB_SGATE_OPERATOR* third,
    const OPT_SECONDARY_SIGNALS& inner_level, const OPT_SECONDARY_SIGNALS& third_pipeline)
    : OPT_DSP_LOGIC(root, width_a, width_b, representation, groups),
      m_inner(inner),
      m_third(third),
      m_inner_level(inner_level),
      m_third_pipeline(third_pipeline) {
  // The width comes from this candidate's own root; the inner sum's width plays no part in the
  // component.
  m_width_result = root_width();
}

bool OPT_SUM_OF_THREE_MULTIPLIER_ADDER::retime_pipeline_registers(const RTL_FAMILY_INFO* family) {
  const bool mult_sites = family->mac_has_multiplier_pipeline_registers();
  const bool level_sites = family->mac_has_level_one_oper_pipeline_registers();
  // These are references into the inner candidate. A move made here changes its records, and
  // set_pair_parameters later reads the changed ones.
  OPT_SECONDARY_SIGNALS& ma = *m_inner->get_mult_a_pipeline_signals();
  OPT_SECONDARY_SIGNALS& mb = *m_inner->get_mult_b_pipeline_signals();
  if (!ini_on("opt_dont_retime_mac_pipeline_registers")) {
    // Registers in front of the inner adder move behind it if both are present and equal, the
    // place behind is free, and the adder has a fixed direction.
    if (level_sites && !mult_sites) {
      if (opt_dsp_has_register(ma) && opt_dsp_has_register(mb) && opt_compare_secondary_signals(ma, mb) &&
          !opt_dsp_has_register(m_inner_level) && !is_addsub(m_inner->get_root())) {
        m_inner_level = ma;
        ma = mb = OPT_SECONDARY_SIGNALS{};
        m_retimed = true;
      }
      // The third multiplier has no first-level adder of its own, so its register crosses no logic
      // and no comparison is needed: it is just named at the other site.
      if (opt_dsp_has_register(m_third_pipeline) && !opt_dsp_has_register(m_third_level)) {
        m_third_level = m_third_pipeline;
        m_third_pipeline = OPT_SECONDARY_SIGNALS{};
        m_retimed = true;
      }
    } else if (mult_sites && !level_sites) {
      if (opt_dsp_has_register(m_inner_level) && !opt_dsp_has_register(ma) && !opt_dsp_has_register(mb)) {
        ma = mb = m_inner_level;
        m_inner_level = OPT_SECONDARY_SIGNALS{};
        m_retimed = true;
      }
      // The same renaming in the other direction for the third multiplier, again only into a free
      // site.
      if (opt_dsp_has_register(m_third_level) && !opt_dsp_has_register(m_third_pipeline)) {
        m_third_pipeline = m_third_level;
        m_third_level = OPT_SECONDARY_SIGNALS{};
        m_retimed = true;
      }
    }
  }
  // What is left at a site that the family does not have makes the candidate unfit. Moves already
  // made are not undone when the answer is false.
  if (!mult_sites && (opt_dsp_has_register(ma) || opt_dsp_has_register(mb) || opt_dsp_has_register(m_third_pipeline)))
    return false;
  if (!level_sites && (opt_dsp_has_register(m_inner_level) || opt_dsp_has_register(m_third_level))) return false;
  return true;
}

void OPT_SUM_OF_THREE_MULTIPLIER_ADDER::set_component_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                 const RTL_FAMILY_INFO* f) {
  rtl_set_component_int_parameter(c, e, "NUMBER_OF_MULTIPLIERS", 3);
  set_representations(c, e);
  // Takes just the pair's parameters from the inner sum, with this candidate's groups, because the
  // inner set_component_parameters would also write a multiplier count of 2.
  m_inner->set_pair_parameters(c, e, f, m_groups, 0);
  if (f->mac_has_multiplier_pipeline_registers()) set_multiplier_register(c, e, m_groups, 2, m_third_pipeline, false);
  if (f->mac_has_level_one_oper_pipeline_registers()) {
    set_multiplier_register(c, e, m_groups, 0, m_inner_level, true);
    // The first-level site covers positions 2 and 3 together, so both get the record although
    // position 3 has no multiplier.
    set_multiplier_register(c, e, m_groups, 2, m_third_level, true);
  }
  if (!m_user) set_text(c, e, "OUTPUT_REGISTER", "UNREGISTERED");
}

void OPT_SUM_OF_THREE_MULTIPLIER_ADDER::connect_component_inputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                 CDB_SGATE_NETLIST*) {
  m_inner->connect_multipliers(c, e, 0);
  CDB_SGATE_OPER_PORT_ENTRY* a = m_third->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* b = m_third->get_port(CDB_OPER_PORT_TYPE_B);
  // The third multiplier sits at position 2: with a width A of 18 its operand starts at dataa bit
  // 36, behind the two of the inner sum.
  for (unsigned i = 0; a && i < a->get_width(); ++i)
    rtl_connect_iterm_source_to_component(e, a->get_iterm(i), c, "dataa", 0, true, 2 * m_width_a + i);
  for (unsigned i = 0; b && i < b->get_width(); ++i)
    rtl_connect_iterm_source_to_component(e, b->get_iterm(i), c, "datab", 0, true, 2 * m_width_b + i);
  m_inner->connect_addnsub(c, e, 1);
}

void OPT_SUM_OF_THREE_MULTIPLIER_ADDER::connect_component_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                  CDB_SGATE_NETLIST* nl, CMP_FACADE* f) {
  move_root_outputs(c, e, nl, f);
}

// ---------------------------------------------------------------------------------------------
// Sum of four
// ---------------------------------------------------------------------------------------------

OPT_SUM_OF_FOUR_MULTIPLIER_ADDER::OPT_SUM_OF_FOUR_MULTIPLIER_ADDER(
    CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b, uint32_t representation,
    const OPT_DSP_CLOCK_GROUPS& groups, OPT_SUM_OF_TWO_MULTIPLIER_ADDER* inner_a,
    OPT_SUM_OF_TWO_MULTIPLIER_ADDER* inner_b, const OPT_SECONDARY_SIGNALS& level_a,
    const OPT_SECONDARY_SIGNALS& level_b)
    : OPT_DSP_LOGIC(root, width_a, width_b, representation, groups),
      m_inner_a(inner_a),
      m_inner_b(inner_b),
      m_level_a(level_a),
      m_level_b(level_b) {
  m_width_result = root_width();
}

// Works on up to three levels: the multiplier registers, those behind the two inner adders, and
// the output register. A register moves only into a free site, and the two halves are handled on
// their own until the output register is involved, which needs both to agree.
bool OPT_SUM_OF_FOUR_MULTIPLIER_ADDER::retime_pipeline_registers(const RTL_FAMILY_INFO* family) {
  const bool mult_sites = family->mac_has_multiplier_pipeline_registers();
  const bool level_sites = family->mac_has_level_one_oper_pipeline_registers();
  OPT_SECONDARY_SIGNALS& ama = *m_inner_a->get_mult_a_pipeline_signals();
  OPT_SECONDARY_SIGNALS& amb = *m_inner_a->get_mult_b_pipeline_signals();
  OPT_SECONDARY_SIGNALS& bma = *m_inner_b->get_mult_a_pipeline_signals();
  OPT_SECONDARY_SIGNALS& bmb = *m_inner_b->get_mult_b_pipeline_signals();
  auto has = [](const OPT_SECONDARY_SIGNALS& s) { return opt_dsp_has_register(s); };
  auto eq = [](const OPT_SECONDARY_SIGNALS& x, const OPT_SECONDARY_SIGNALS& y) {
    return opt_compare_secondary_signals(x, y);
  };
  // Under an accumulator the block's output register is the accumulator's.
  const bool own_output = !m_user || m_user->is_a_chain_adder();
  if (!ini_on("opt_dont_retime_mac_pipeline_registers") && mult_sites != level_sites) {
    if (level_sites) {
      const bool fixed_a = !is_addsub(m_inner_a->get_root()), fixed_b = !is_addsub(m_inner_b->get_root());
      // Each half moves by itself, so one may have its registers shifted while the other keeps
      // them and makes the candidate fail the test at the end.
      if (fixed_a && has(ama) && has(amb) && eq(ama, amb) && !has(m_level_a)) {
        m_level_a = ama;
        ama = amb = OPT_SECONDARY_SIGNALS{};
        m_retimed = true;
      }
      if (fixed_b && has(bma) && has(bmb) && eq(bma, bmb) && !has(m_level_b)) {
        m_level_b = bma;
        bma = bmb = OPT_SECONDARY_SIGNALS{};
        m_retimed = true;
      }
      // Handles two full stages when the first-level sites are already taken. Say all four
      // multipliers have register R1 and both inner adders R2: the moves above find no free site,
      // so R2 goes to the output and R1 takes its place behind the inner adders. The delay stays
      // at two stages. The two halves may differ in R1, but R2 must be equal because there is one
      // output register.
      if (own_output && fixed_a && fixed_b && has(ama) && has(amb) && has(bma) && has(bmb) && has(m_level_a) && has(m_level_b) &&
          !has(m_output_signals) && eq(ama, amb) && eq(bma, bmb) && eq(m_level_a, m_level_b)) {
        m_output_signals = m_level_a;
        m_level_a = ama;
        m_level_b = bma;
        ama = amb = bma = bmb = OPT_SECONDARY_SIGNALS{};
        m_retimed = true;
      }
    } else {
      if (has(m_level_a) && !has(ama) && !has(amb)) {
        ama = amb = m_level_a;
        m_level_a = OPT_SECONDARY_SIGNALS{};
        m_retimed = true;
      }
      if (has(m_level_b) && !has(bma) && !has(bmb)) {
        bma = bmb = m_level_b;
        m_level_b = OPT_SECONDARY_SIGNALS{};
        m_retimed = true;
      }
      // A register still behind an inner adder at this point has no site left in front of it. Both
      // halves can share the output register if their signals are equal; otherwise the level test
      // below turns the candidate down.
      if (own_output && has(m_level_a) && has(m_level_b) && !has(m_output_signals) && eq(m_level_a, m_level_b)) {
        m_output_signals = m_level_a;
        m_level_a = m_level_b = OPT_SECONDARY_SIGNALS{};
        m_retimed = true;
      }
    }
  }
  // Both tests look at what remains after the moves, or at the registers as recognised if the ini
  // switch has turned retiming off.
  if (!mult_sites && (has(ama) || has(amb) || has(bma) || has(bmb))) return false;
  if (!level_sites && (has(m_level_a) || has(m_level_b))) return false;
  return true;
}

void OPT_SUM_OF_FOUR_MULTIPLIER_ADDER::set_component_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                const RTL_FAMILY_INFO* f) {
  rtl_set_component_int_parameter(c, e, "NUMBER_OF_MULTIPLIERS", 4);
  set_representations(c, e);
  // The second pair starts at position 2, so its direction is written as MULTIPLIER3_DIRECTION,
  // and both pairs number their registers from this candidate's groups.
  m_inner_a->set_pair_parameters(c, e, f, m_groups, 0);
  m_inner_b->set_pair_parameters(c, e, f, m_groups, 2);
  if (f->mac_has_level_one_oper_pipeline_registers()) {
    set_multiplier_register(c, e, m_groups, 0, m_level_a, true);
    set_multiplier_register(c, e, m_groups, 2, m_level_b, true);
  }
  // The output register is this sum's own if it stands alone or feeds a chain adder, whose
  // constructor stores the register here.
  if (!m_user || m_user->is_a_chain_adder()) {
    set_register_param(c, e, m_groups, "OUTPUT_REGISTER", "OUTPUT_ACLR", m_output_signals);
  } else {
    // An accumulator writes OUTPUT_REGISTER itself afterwards, so a register recorded here would
    // be overwritten without notice.
    OPT_DSP_CHECK(!opt_dsp_has_register(m_output_signals), "this->m_output_signals.clock_iterm == NULL");
  }
}

void OPT_SUM_OF_FOUR_MULTIPLIER_ADDER::connect_component_inputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                CDB_SGATE_NETLIST*) {
  m_inner_a->connect_multipliers(c, e, 0);
  m_inner_b->connect_multipliers(c, e, 2);
  m_inner_a->connect_addnsub(c, e, 1);
  m_inner_b->connect_addnsub(c, e, 3);
}

void OPT_SUM_OF_FOUR_MULTIPLIER_ADDER::connect_component_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                 CDB_SGATE_NETLIST* nl, CMP_FACADE* f) {
  move_root_outputs(c, e, nl, f);
}

// ---------------------------------------------------------------------------------------------
// Accumulators
// ---------------------------------------------------------------------------------------------

OPT_SINGLE_MULTIPLIER_ACCUMULATOR::OPT_SINGLE_MULTIPLIER_ACCUMULATOR(
    CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b, uint32_t representation,
    const OPT_DSP_CLOCK_GROUPS& groups, CDB_SGATE_OPERATOR* mult, const std::vector<CDB_SGATE_OTERM*>& result_regs,
    const OPT_SECONDARY_SIGNALS& mult_signals, const OPT_SECONDARY_SIGNALS& accumulator_signals, CDB_SGATE_ITERM* load)
    : OPT_DSP_LOGIC(root, width_a, width_b, representation, groups),
      m_mult(mult),
      m_result_regs(result_regs),
      m_mult_signals(mult_signals),
      m_accumulator_signals(accumulator_signals),
      m_load_iterm(load) {
  // The control is recorded only for a root that can change direction at run time; a fixed one is
  // described by ACCUM_DIRECTION instead.
  if (root->get_oper_type() == CDB_OPER_ADDSUB) {
    CDB_SGATE_OPER_PORT_ENTRY* p = root->get_port(CDB_OPER_PORT_TYPE_ADDSUB);
    if (p && p->get_width() > 0) m_addnsub_iterm = p->get_iterm(0);
  }
}

void OPT_SINGLE_MULTIPLIER_ACCUMULATOR::set_component_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                 const RTL_FAMILY_INFO*) {
  if (m_root_oper->get_oper_type() == CDB_OPER_ADDITION)
    set_text(c, e, "ACCUM_DIRECTION", m_root_subtracts ? "SUB" : "ADD");
  set_register_param(c, e, m_groups, "MULTIPLIER_REG", "MULTIPLIER_ACLR", m_mult_signals);
  // The output register holds the running sum, so an accumulator cannot exist without it.
  OPT_DSP_CHECK(opt_dsp_has_register(m_accumulator_signals), "this->m_accumulator_signals.clock_iterm != NULL");
  set_register_param(c, e, m_groups, "OUTPUT_REG", "OUTPUT_ACLR", m_accumulator_signals);
}

void OPT_SINGLE_MULTIPLIER_ACCUMULATOR::connect_component_inputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                 CDB_SGATE_NETLIST*) {
  CDB_SGATE_OPER_PORT_ENTRY* a = m_mult->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* b = m_mult->get_port(CDB_OPER_PORT_TYPE_B);
  // Bounded by the candidate's width as well as the port's, so that operand bits past the width
  // are not wired.
  for (unsigned i = 0; a && i < m_width_a && i < a->get_width(); ++i)
    rtl_connect_iterm_source_to_component(e, a->get_iterm(i), c, "dataa", 0, true, i);
  for (unsigned i = 0; b && i < m_width_b && i < b->get_width(); ++i)
    rtl_connect_iterm_source_to_component(e, b->get_iterm(i), c, "datab", 0, true, i);
  rtl_connect_iterm_source_to_component(e, m_addnsub_iterm, c, "addnsub", 0, false, 0);
  // The load term is wired inverted, so accum_sload is active when the recorded term is not.
  if (CDB_SGATE_ITERM* t = rtl_connect_iterm_source_to_component(e, m_load_iterm, c, "accum_sload", 0, false, 0))
    t->toggle_inverted();
}

void OPT_SINGLE_MULTIPLIER_ACCUMULATOR::connect_component_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                  CDB_SGATE_NETLIST* nl, CMP_FACADE* f) {
  // The result is taken from the accumulator registers, since they become part of the block, and
  // not from the root adder.
  move_register_outputs(m_result_regs, c, e, nl, f);
}

OPT_MULTIPLIER_ADDER_ACCUMULATOR::OPT_MULTIPLIER_ADDER_ACCUMULATOR(
    CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b, uint32_t representation,
    const OPT_DSP_CLOCK_GROUPS& groups, OPT_DSP_LOGIC* inner, const std::vector<CDB_SGATE_OTERM*>& result_regs,
    const OPT_SECONDARY_SIGNALS& accumulator_signals, CDB_SGATE_ITERM* load)
    : OPT_DSP_LOGIC(root, width_a, width_b, representation, groups),
      m_inner(inner),
      m_result_regs(result_regs),
      m_accumulator_signals(accumulator_signals),
      m_load_iterm(load) {
  // One result bit per accumulator register, whatever the width of the root.
  m_width_result = static_cast<uint32_t>(result_regs.size());
}

// A sum of two is only tested and not retimed. Its own retiming could move registers behind the
// adder, and under an accumulator that site is written as UNREGISTERED, so a stage would be lost.
// The other inner sums do their own moves.
bool OPT_MULTIPLIER_ADDER_ACCUMULATOR::retime_pipeline_registers(const RTL_FAMILY_INFO* family) {
  if (!m_inner->is_sum_of_two()) return m_inner->retime_pipeline_registers(family);
  auto* two = static_cast<OPT_SUM_OF_TWO_MULTIPLIER_ADDER*>(m_inner);
  return family->mac_has_multiplier_pipeline_registers() ||
         (!opt_dsp_has_register(*two->get_mult_a_pipeline_signals()) &&
          !opt_dsp_has_register(*two->get_mult_b_pipeline_signals()));
}

void OPT_MULTIPLIER_ADDER_ACCUMULATOR::set_component_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                const RTL_FAMILY_INFO* f) {
  // The inner sum goes first. It leaves the output register to this accumulator, which fills it in
  // below using the same groups.
  set_inner_parameters(m_inner, c, e, f);
  set_text(c, e, "ACCUMULATOR", "YES");
  OPT_DSP_CHECK(sutil_is_a_add_op(m_root_oper), "sutil_is_a_add_op(this->m_root_oper)");
  set_text(c, e, "ACCUM_DIRECTION", m_root_subtracts ? "SUB" : "ADD");
  OPT_DSP_CHECK(opt_dsp_has_register(m_accumulator_signals), "this->m_accumulator_signals.clock_iterm != NULL");
  set_register_param(c, e, m_groups, "OUTPUT_REGISTER", "OUTPUT_ACLR", m_accumulator_signals);
  set_text(c, e, "ACCUM_SLOAD_REGISTER", "UNREGISTERED");
  set_text(c, e, "ACCUM_SLOAD_PIPELINE_REGISTER", "UNREGISTERED");
}

void OPT_MULTIPLIER_ADDER_ACCUMULATOR::connect_component_inputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                CDB_SGATE_NETLIST* nl) {
  // The operands and add/sub controls belong to the inner sum, which wires them; the accumulator
  // adds just its load control.
  m_inner->connect_component_inputs(c, e, nl);
  if (CDB_SGATE_ITERM* t = rtl_connect_iterm_source_to_component(e, m_load_iterm, c, "accum_sload", 0, false, 0))
    t->toggle_inverted();
}

void OPT_MULTIPLIER_ADDER_ACCUMULATOR::connect_component_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e,
                                                                 CDB_SGATE_NETLIST* nl, CMP_FACADE* f) {
  move_register_outputs(m_result_regs, c, e, nl, f);
}

// ---------------------------------------------------------------------------------------------
// Chain adder
// ---------------------------------------------------------------------------------------------

OPT_CHAIN_ADDER::OPT_CHAIN_ADDER(CDB_SGATE_OPERATOR* root, uint32_t width_a, uint32_t width_b,
                                 uint32_t representation, const OPT_DSP_CLOCK_GROUPS& groups, OPT_DSP_LOGIC* inner,
                                 const OPT_SECONDARY_SIGNALS* output_signals,
                                 const OPT_SECONDARY_SIGNALS* chainout_signals, CDB_SGATE_ITERM* zero_chainout,
                                 const std::vector<CDB_SGATE_OTERM*>& outputs)
    : OPT_DSP_LOGIC(root, width_a, width_b, representation, groups),
      m_zero_chainout_iterm(zero_chainout),
      m_output_oterm_vec(outputs),
      m_inner(inner) {
  // Both register records may be passed as null, which means that there is no such register.
  if (chainout_signals) m_chainout_signals = *chainout_signals;
  // Only a sum of four keeps an output register below a chain adder, so the record is handed to it
  // and written out with its parameters. A different inner candidate with such a register is an
  // internal error.
  if (output_signals && opt_dsp_has_register(*output_signals)) {
    OPT_DSP_CHECK(inner->is_sum_of_four(), "Unexpected DSP logic");
    static_cast<OPT_SUM_OF_FOUR_MULTIPLIER_ADDER*>(inner)->output_signals() = *output_signals;
  }
  // Takes the largest of three widths. With operands of 18 bits, a root of 38 and 40 outputs the
  // result has 44 bits (18 + 18 + 8); with 48 outputs it would have 48.
  m_width_result = std::max<uint32_t>({width_a + width_b + 8, root_width(), static_cast<uint32_t>(outputs.size())});
}

void OPT_CHAIN_ADDER::set_component_parameters(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, const RTL_FAMILY_INFO* f) {
  set_inner_parameters(m_inner, c, e, f);
  set_text(c, e, "CHAINOUT_ADDER", "YES");
  // The chain input is as wide as this block's result. The previous block must have the same
  // result width, which connect_to_next_chain_logic checks.
  if (m_prev_chain_logic) rtl_set_component_int_parameter(c, e, "WIDTH_CHAININ", static_cast<int>(m_width_result));
  set_register_param(c, e, m_groups, "CHAINOUT_REGISTER", "CHAINOUT_ACLR", m_chainout_signals);
}

void OPT_CHAIN_ADDER::connect_component_inputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST* nl) {
  m_inner->connect_component_inputs(c, e, nl);
  // Creates the chain inputs without a source and remembers them in bit order. They get one when
  // the previous block runs connect_to_next_chain_logic. The terms are appended, so this should
  // run once per candidate.
  if (m_prev_chain_logic)
    for (unsigned i = 0; i < m_width_result; ++i)
      m_chainin_iterm_vec.push_back(rtl_create_component_iterm(e, c, "chainin", true, i));
  if (m_zero_chainout_iterm)
    if (CDB_SGATE_ITERM* t = rtl_connect_iterm_source_to_component(e, m_zero_chainout_iterm, c, "zero_chainout", 0,
                                                                   false, 0))
      t->toggle_inverted();
}

void OPT_CHAIN_ADDER::connect_component_outputs(CDB_SGATE_NODE* c, BASEX_ELABORATE_INFO* e, CDB_SGATE_NETLIST*,
                                                CMP_FACADE*) {
  OPT_DSP_CHECK(m_output_oterm_vec.size() > 0, "this->m_output_oterm_vec.size() > 0");
  OPT_DSP_CHECK(m_output_oterm_vec.size() <= m_width_result, "this->m_output_oterm_vec.size() <= this->m_width_result");
  // What the outputs leave behind goes with the closing sweep: the next block of the chain may
  // still read the logic in front of them.
  for (unsigned i = 0; i < m_output_oterm_vec.size(); ++i)
    m_comp_oterm_vec.push_back(rtl_component_output_adopt_fanouts(e, m_output_oterm_vec[i], c, "result", true, i));
  // Bits above the outputs in use get component outputs without readers, so that the vector holds
  // one entry per result bit and can drive the next block's whole chain input.
  for (unsigned i = static_cast<unsigned>(m_output_oterm_vec.size()); i < m_width_result; ++i)
    m_comp_oterm_vec.push_back(rtl_component_create_output(e, c, "result", true, i));
}

// To be called after the blocks of the chain have been built, because it joins outputs and inputs
// that were created during building. A candidate that was not built, or is the last of its chain,
// is skipped.
void OPT_CHAIN_ADDER::connect_to_next_chain_logic() {
  if (!m_implemented || !m_next_chain_logic) return;
  opt_debug("Connecting DSP %s to next DSP %s", opt_dsp_debug_name(m_root_oper),
            opt_dsp_debug_name(m_next_chain_logic->m_root_oper));
  OPT_DSP_CHECK(m_comp_oterm_vec.size() > 0, "this->m_comp_oterm_vec.size() > 0");
  // An empty list here means that the next block was not built yet or did not know it had a
  // predecessor.
  OPT_DSP_CHECK(m_next_chain_logic->m_chainin_iterm_vec.size() > 0,
                "this->m_next_chain_logic->m_chainin_iterm_vec.size() > 0");
  OPT_DSP_CHECK(m_comp_oterm_vec.size() == m_next_chain_logic->m_chainin_iterm_vec.size(),
                "this->m_comp_oterm_vec.size() == this->m_next_chain_logic->m_chainin_iterm_vec.size()");
  // Joins bit i to bit i; the size check above makes the shared index valid for both vectors.
  for (unsigned i = 0; i < m_comp_oterm_vec.size(); ++i)
    m_comp_oterm_vec[i]->insert_fanout(m_next_chain_logic->m_chainin_iterm_vec[i]);
}

// An absent port counts as width 0, so a loop over its bits simply does nothing.
unsigned opt_dsp_port_width(const CDB_SGATE_OPERATOR* op, unsigned port) {
  CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(port);
  return p ? p->get_width() : 0;
}

// Null past the port's width lets callers walk two ports of different widths with one index.
CDB_SGATE_ITERM* opt_dsp_in_bit(const CDB_SGATE_OPERATOR* op, unsigned port, unsigned i) {
  CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(port);
  return p && i < p->get_width() ? p->get_iterm(i) : nullptr;
}

// Counts bits of the raw O port, without the shift that root_width and move_root_outputs apply to
// a subtracting root.
CDB_SGATE_OTERM* opt_dsp_out_bit(const CDB_SGATE_OPERATOR* op, unsigned i) {
  CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(CDB_OPER_PORT_TYPE_O);
  return p && i < p->get_width() ? p->get_oterm(i) : nullptr;
}
