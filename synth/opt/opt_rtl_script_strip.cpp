// The step strip_logic: the netlist shrinks to its periphery (pins and special device cells), the
// registers wired straight to it and those registers' clock networks. Everything else goes; the
// kept registers become no-prune and kept gates left without a load get observer buffers, so that
// later sweeps keep what was kept.
#include <unordered_set>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_rtl_script.h"
#include "sutil_dff.h"

namespace {

// The keep flag lives in the flag word of a node's first output terminal. Nodes without output
// terminals (output pins in this netlist database) keep it in a side set instead, so that every
// periphery node can carry it.
struct OPT_KEEP_FLAG {
  // Stays 0 until opt_strip_logic asks the netlist's flag manager for a bit. With a zero mask,
  // setting the flag on a terminal would change nothing and every test would read false.
  uint32_t m_mask = 0;
  std::unordered_set<const CDB_SGATE_NODE*> m_no_oterm;
};

bool opt_is_register(const CDB_SGATE_NODE* node) {
  if (node->get_sgate_type() == CDB_SGATE_DFF_ENUM) return true;
  if (!node->is_wysiwyg()) return false;
  auto* wys = const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg();
  return wys->is_lcell_ff() || wys->is_ff();
}

// The flag is ORed in because the same word holds other users' flags. opt_has_keep_flag must look
// in the same place, terminal 0 first and the side set second, or a kept pin would count as
// unflagged and be removed.
void opt_set_keep_flag(CDB_SGATE_NODE* node, OPT_KEEP_FLAG& flag) {
  if (CDB_SGATE_OTERM* t = node->get_output_term(0)) {
    t->set_flags(t->get_flags() | flag.m_mask);
  } else {
    flag.m_no_oterm.insert(node);
  }
}

bool opt_has_keep_flag(const CDB_SGATE_NODE* node, const OPT_KEEP_FLAG& flag) {
  if (const CDB_SGATE_OTERM* t = node->get_output_term(0)) return (t->get_flags() & flag.m_mask) != 0;
  return flag.m_no_oterm.count(node) != 0;
}

// Side-set entries need no clearing, as the set ends with the OPT_KEEP_FLAG object. The terminal
// bits outlive it and do need it.
void opt_clear_keep_flag(CDB_SGATE_NODE* node, const OPT_KEEP_FLAG& flag) {
  if (CDB_SGATE_OTERM* t = node->get_output_term(0)) t->set_flags(t->get_flags() & ~flag.m_mask);
}

// Flags the whole fan-in cone of node. A flagged node ends the walk; the walk keeps its own stack
// so that a deep clock network cannot exhaust the call stack.
void opt_flag_clock_cone(CDB_SGATE_NODE* node, OPT_KEEP_FLAG& flag, bool verbose) {
  std::vector<CDB_SGATE_NODE*> stack{node};
  while (!stack.empty()) {
    CDB_SGATE_NODE* n = stack.back();
    stack.pop_back();
    // Testing on removal from the stack covers a node pushed twice through different inputs. As
    // the flag is set before the inputs are pushed, a feedback loop also ends here.
    if (opt_has_keep_flag(n, flag)) continue;
    if (verbose)
      opt_debug("--> Sgate %s %s is flagged as part of clock network", n->get_type_name(),
                n->get_string_hpath().c_str());
    opt_set_keep_flag(n, flag);
    // Every driven input is followed, not just clock pins. A register first met inside a clock
    // network, such as a divider stage, therefore brings in its data and enable logic too.
    for (CDB_SGATE_ITERM* in : n->iterms())
      if (in && in->get_source()) stack.push_back(in->get_source()->get_my_node());
  }
}

// Starts at the driver of the clock pin, so the register itself is left for the caller to flag. A
// register with an undriven clock adds nothing.
void opt_flag_dff_clock_cone(CDB_SGATE_NODE* reg, OPT_KEEP_FLAG& flag, bool verbose) {
  CDB_SGATE_ITERM* clock = sutil_get_dff_clock(reg);
  if (clock && clock->get_source()) opt_flag_clock_cone(clock->get_source()->get_my_node(), flag, verbose);
}

void opt_flag_periphery_registers(CDB_SGATE_NODE* node, OPT_KEEP_FLAG& flag, bool verbose) {
  for (CDB_SGATE_ITERM* in : node->iterms()) {
    if (!in || !in->get_source()) continue;
    CDB_SGATE_NODE* reg = in->get_source()->get_my_node();
    // Just the direct driver counts. In a chain of register, gate and output pin, the pin's driver
    // is the gate, so neither gate nor register is kept on account of this pin.
    if (!opt_is_register(reg)) continue;
    if (verbose)
      opt_debug("DFF %s %s is flagged as connected to iterm of periphery node %s %s", reg->get_type_name(),
                reg->get_string_hpath().c_str(), node->get_type_name(), node->get_string_hpath().c_str());
    // The register is flagged before its clock cone is walked, so a clock path that leads back to
    // it stops there and does not pull in its data logic.
    opt_set_keep_flag(reg, flag);
    opt_flag_dff_clock_cone(reg, flag, verbose);
  }
  for (CDB_SGATE_OTERM* out : node->oterms()) {
    if (!out) continue;
    for (CDB_SGATE_ITERM* fanout : out->fanouts()) {
      CDB_SGATE_NODE* reg = fanout->get_my_node();
      // The load must be the register's data input. Without this test, an input pin that drives
      // the clock or reset of a thousand registers would keep all thousand.
      if (!opt_is_register(reg) || sutil_get_dff_data(reg) != fanout) continue;
      if (verbose)
        opt_debug("DFF %s %s is flagged as connected to oterm of periphery node %s %s", reg->get_type_name(),
                  reg->get_string_hpath().c_str(), node->get_type_name(), node->get_string_hpath().c_str());
      opt_set_keep_flag(reg, flag);
      opt_flag_dff_clock_cone(reg, flag, verbose);
    }
  }
}

void opt_flag_periphery(CDB_SGATE_NETLIST* netlist, OPT_KEEP_FLAG& flag, bool verbose) {
  for (CDB_SGATE_NODE* node : netlist->get_nodes()) {
    if (!opt_is_periphery_node(node)) continue;
    if (verbose)
      opt_debug("Sgate %s %s is flagged as periphery", node->get_type_name(), node->get_string_hpath().c_str());
    opt_set_keep_flag(node, flag);
    opt_flag_periphery_registers(node, flag, verbose);
  }
}

void opt_remove_unflagged_gates(CDB_SGATE_NETLIST* netlist, const OPT_KEEP_FLAG& flag) {
  const unsigned before = netlist->get_gate_count();
  // The nodes to remove are chosen in full before the first one is destroyed, so edits made by the
  // removal cannot influence the choice.
  std::vector<CDB_SGATE_NODE*> doomed;
  for (CDB_SGATE_NODE* node : netlist->get_nodes())
    if (!opt_has_keep_flag(node, flag)) doomed.push_back(node);
  for (CDB_SGATE_NODE* node : doomed) {
    for (CDB_SGATE_ITERM* in : node->iterms()) {
      if (!in || !in->is_connected()) continue;
      in->disconnect_from_source();
      in->set_gnd();
    }
    for (CDB_SGATE_OTERM* out : node->oterms()) {
      if (!out) continue;
      // Whatever read a removed gate now reads constant 0. A kept register whose data came from
      // removed logic loads 0, and an output pin fed by such logic is grounded.
      for (CDB_SGATE_ITERM* fanout : out->get_fanout_vector()) {
        fanout->disconnect_from_source();
        fanout->set_gnd();
      }
    }
    netlist->destroy_node(node);
  }
  opt_debug("Shrunk netlist from size %d to %d", static_cast<int>(before), static_cast<int>(netlist->get_gate_count()));
}

// The host's no-prune and keep bits of a register.
void opt_set_register_no_prune(CDB_SGATE_NODE* reg) {
  // The two cell kinds use different bit positions, with the wysiwyg masks one place higher. Bit
  // 0x04 is set in one branch and cleared in the other, so the branches cannot share code. For a
  // plain DFF, a first byte of 0x02 becomes 0x04 and a second byte of 0 becomes 0x18.
  if (reg->get_sgate_type() == CDB_SGATE_DFF_ENUM) {
    reg->m_attr[0] = static_cast<uint8_t>((reg->m_attr[0] | 0x04) & ~0x02);
    reg->m_attr[1] = static_cast<uint8_t>(reg->m_attr[1] | 0x18);
  } else {
    if (!reg->is_wysiwyg()) MSG_INTERNAL_ERROR::report("sgate->is_wysiwyg()", "OPT", __FILE__, __LINE__);
    reg->m_attr[0] = static_cast<uint8_t>((reg->m_attr[0] | 0x08) & ~0x04);
    reg->m_attr[1] = static_cast<uint8_t>(reg->m_attr[1] | 0x30);
  }
}

// An observer buffer driven by oterm.
void opt_insert_observer(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST* netlist) {
  auto* observer = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_OBSERVER);
  netlist->add_node(observer);
  oterm->insert_fanout(observer->get_input_term(0));
}

// Must run after the removal, because that is when kept gates lose their loads and has_fanout
// gives the final answer.
void opt_protect_kept_gates(CDB_SGATE_NETLIST* netlist, const OPT_KEEP_FLAG& flag) {
  int observers = 0, no_prune = 0;
  for (CDB_SGATE_NODE* node : netlist->get_nodes()) {
    // Observer buffers added by this loop were never flagged, so they get no observers of their
    // own.
    if (!opt_has_keep_flag(node, flag)) continue;
    if (opt_is_register(node)) {
      ++no_prune;
      opt_set_register_no_prune(node);
      // The removal grounds an enable whose logic was not kept, which would stop the register from
      // loading. Tying it high lets it take its data at each active clock edge.
      if (CDB_SGATE_ITERM* ena = sutil_get_dff_enable(node)) {
        if (ena->get_source()) ena->disconnect_from_source();
        ena->set_vcc();
      }
    } else if (node->get_sgate_type() != CDB_SGATE_IO_ENUM && !node->has_fanout()) {
      CDB_SGATE_OTERM* oterm = node->get_output_term(0);
      if (!oterm) MSG_INTERNAL_ERROR::report("oterm != 0", "OPT", __FILE__, __LINE__);
      opt_insert_observer(oterm, netlist);
      ++observers;
    }
  }
  opt_debug("Inserted %d observer buffers. Marked %d registers as no-prune", observers, no_prune);
}

}  // namespace

bool opt_is_periphery_node(const CDB_SGATE_NODE* node) {
  switch (node->get_sgate_type()) {
    case CDB_SGATE_IO_ENUM:
    case CDB_SGATE_TRI_BUS_ENUM:
    case CDB_SGATE_IO_BUFFER_ENUM:
      return true;
    case CDB_SGATE_BUFFER_ENUM:
      // A buffer is decided here by its kind alone and does not reach the wysiwyg test below.
      return const_cast<CDB_SGATE_NODE*>(node)->cast_to_buffer()->get_buffer_type() == CDB_BUFFER_PERIPHERY;
    default:
      break;
  }
  if (!node->is_wysiwyg()) return false;
  auto* wys = const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg();
  // The test works by exclusion: logic cells, registers, multiplier blocks and memories are core,
  // and every other wysiwyg cell is periphery. A new kind of core cell has to be added here, or
  // strip_logic will keep it.
  return !(wys->is_lcell_comb() || wys->is_lcell() || wys->is_lcell_ff() || wys->is_ff() || wys->is_mac() ||
           wys->is_mac_mult() || wys->is_mac_out() || wys->is_ram() || wys->is_lutram());
}

void opt_strip_logic(CDB_SGATE_NETLIST* netlist) {
  const bool verbose = cfg_is_on("synth_strip_logic_verbose", false);
  GEN_DYN_FLAG_MANAGER& flags = netlist->get_dyn_flag_manager();
  OPT_KEEP_FLAG flag;
  flag.m_mask = flags.create_flag("keep_flag");
  opt_flag_periphery(netlist, flag, verbose);
  opt_remove_unflagged_gates(netlist, flag);
  opt_protect_kept_gates(netlist, flag);
  // The bit is wiped from the surviving nodes before it goes back to the flag manager. Otherwise a
  // later flag given the same bit would start out set on them.
  for (CDB_SGATE_NODE* node : netlist->get_nodes()) opt_clear_keep_flag(node, flag);
  flags.destroy_flag(flag.m_mask);
}
