// Clock-network synthesis: the clock network of a netlist is found (forward from PLL outputs,
// backward from register clock inputs) and protected from the optimisations that follow.
// Registers that generate clocks may no longer be merged, clock nets get name buffers where they
// reach register clock pins, clock multiplexers get real names, are reported (19016, 19017),
// broken into 2:1 multiplexers and locked into LUTs (opt_clock_lock.cpp). On the first call of a
// script, gated clocks are converted first (opt_clock_gated.cpp).
//
// Ini switches: opt_clock_balance_duty_cycle (on), opt_everything_is_clock (off, testing).
// Project option 489 (section 12) turns the clock-mux protection on or off (absent: on).
// Cost: one walk of the node list and walks of the clock network that visit each node once.
#include "opt_clock.h"

#include <string>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "mem_tracked.h"
#include "msg_service.h"
#include "opt_msgs.h"
#include "opt_mux.h"
#include "rtl_host_calls.h"
#include "sutil_clock.h"
#include "sutil_dff.h"
#include "sutil_plm.h"
#include "sutil_rom.h"
#include "sutil_subnet.h"

namespace {

// Identification marks, kept in the aux word of a node's first output terminal. Output pins have
// no output terminal; they never join the network and read as unmarked.
constexpr uint32_t MARK_NONE = 0, MARK_FORWARD = 1, MARK_BACKWARD = 2, MARK_BOTH = 3;

bool is_output_pin(const CDB_SGATE_NODE* n) {
  const CDB_SGATE_IO* io = n->get_sgate_type() == CDB_SGATE_IO_ENUM ? static_cast<const CDB_SGATE_IO*>(n) : nullptr;
  return io && io->get_io_type() == CDB_IO_OUTPUT;
}
uint32_t mark_of(const CDB_SGATE_NODE* n) {
  const CDB_SGATE_OTERM* o = n->get_output_term(0);
  return o ? o->get_aux() : MARK_NONE;
}
// The node must have a first output terminal, since it is dereferenced unchecked.
// opt_identify_clock_network reports an internal error for a node without one, output pins
// excepted, before any walk starts.
void set_mark(CDB_SGATE_NODE* n, uint32_t m) { n->get_output_term(0)->set_aux(m); }

// Both tests matter because the backward walk pushes the source on its stack and dereferences it
// without looking again.
bool is_driven(const CDB_SGATE_ITERM* t) { return cdb_is_connected(t) && t->get_source() != nullptr; }

// These ports are where a backward walk starts from a WYSIWYG cell. The boundary test below uses a
// narrower set without INCLK, so a reader on that port is traced back but gets no name buffer.
bool is_wysiwyg_clock_port(unsigned p) {
  return p == DB_IPORT_CLK || p == DB_IPORT_INCLK || p == DB_IPORT_CLK0 || p == DB_IPORT_CLK1;
}
bool is_boundary_clock_port(unsigned p) { return p == DB_IPORT_CLK || p == DB_IPORT_CLK0 || p == DB_IPORT_CLK1; }

CDB_SGATE_WYSIWYG* as_wysiwyg(CDB_SGATE_NODE* n) { return n->is_wysiwyg() ? n->cast_to_wysiwyg() : nullptr; }

bool is_refused_family(unsigned family) {
  return family == 27 || family == 2 || family == 4 || family == 5 || family == 28;
}

bool is_nto1_mux_op(CDB_SGATE_NODE* n) {
  CDB_SGATE_OPERATOR* op = n->cast_to_operator();
  return op && op->get_type() == CDB_OPER_MUX;
}

// Keeps a register from being merged; true when its setting changed.
bool protect_register(CDB_SGATE_NODE* n) {
  if (CDB_SGATE_DFF* dff = n->cast_to_dff()) {
    // Returning false for a register that already refuses merging keeps the caller's count to
    // registers whose setting really changed, however often the walk meets them.
    if (!dff->merge_allowed()) return false;
    dff->m_merge_setting = 2;
    return true;
  }
  CDB_SGATE_WYSIWYG* w = as_wysiwyg(n);
  if (!w || !(w->is_lcell_ff() || w->is_ff()) || !w->merge_allowed()) return false;
  w->m_merge_setting = 2;
  return true;
}

// Nothing here filters duplicates. The callers append a node only while its mark is MARK_NONE and
// mark it right after, which keeps each node in the list once.
void append(OPT_CLOCK_NETWORK* network, CDB_SGATE_NODE* n) { network->push_back(n); }

}  // namespace

// Decides whether a walk may enter a node. LUTs, operators other than multiplexers and arithmetic
// cells are merely logged at debug level and still accepted; a false result is what ends a walk,
// as at a CDB_SGATE_DFF_ENUM register or a pin.
bool opt_is_allowed_in_clock_network(CDB_SGATE_NODE* node) {
  switch (node->get_sgate_type()) {
    case CDB_SGATE_LUT_ENUM:
      opt_debug_level(3, "Warning: %s is a lut in clock network.", node->get_string_hpath().c_str());
      return true;
    case CDB_SGATE_OPERATOR_ENUM:
      if (!is_nto1_mux_op(node))
        opt_debug_level(3, "Warning: %s is a none-mux operator in clock network.", node->get_string_hpath().c_str());
      return true;
    case CDB_SGATE_BUFFER_ENUM:
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_MUX_ENUM:
    case CDB_SGATE_CSUM_ENUM:
      return true;
    default:
      break;
  }
  if (!node->is_wysiwyg()) return false;
  if (sutil_is_plm_wys_comb(node) || sutil_is_q6_wys_comb(node)) {
    if (!sutil_is_plm_wys_comb_normal(node, true, true) && !sutil_is_q6_wys_comb_normal(node, true))
      opt_debug_level(3, "Warning: %s is arithmetic wys in clock network.", node->get_string_hpath().c_str());
    return true;
  }
  const CDB_SGATE_TYPE t = node->get_sgate_type();
  return t == CDB_SGATE_WYSIWYG_ENUM || t == CDB_SGATE_WYSIWYG_REG_ENUM || t == CDB_SGATE_WYSIWYG_OTHER_ENUM;
}

// Walks forward depth first with its own stack instead of recursion. A node is expanded only when
// it gains the forward mark, from none to 1 or from 2 to 3, so reconvergent paths and loops end.
// The start terminal's own node is not marked here; the caller does that.
void opt_add_clock_fanouts(CDB_SGATE_OTERM* start, OPT_CLOCK_NETWORK* network) {
  std::vector<CDB_SGATE_OTERM*> stack{start};
  while (!stack.empty()) {
    CDB_SGATE_OTERM* o = stack.back();
    stack.pop_back();
    for (CDB_SGATE_ITERM* f : o->fanouts()) {
      CDB_SGATE_NODE* n = f->get_my_node();
      if (!opt_is_allowed_in_clock_network(n)) continue;
      const uint32_t m = mark_of(n);
      if (m == MARK_FORWARD || m == MARK_BOTH) continue;
      if (m == MARK_NONE) {
        opt_debug_level(3, "\t Add %s to clock network", n->get_string_hpath().c_str());
        append(network, n);
        set_mark(n, MARK_FORWARD);
      } else {
        // The node was appended by an earlier backward walk, so only its mark changes, from 2 to
        // 3.
        set_mark(n, MARK_BOTH);
      }
      // Only clock-typed outputs carry the walk on. A node whose outputs are of other port types
      // joins the network but ends the path.
      for (CDB_SGATE_OTERM* out : n->oterms())
        if (out && out->get_port_type() == DB_OPORT_CLK && out->has_fanout()) stack.push_back(out);
    }
  }
}

// Mirror of the forward walk, but it starts by examining the node that drives the given terminal,
// so that node itself can join the network. A node is expanded only when it gains the backward
// mark.
void opt_add_clock_fanins(CDB_SGATE_OTERM* start, OPT_CLOCK_NETWORK* network) {
  std::vector<CDB_SGATE_OTERM*> stack{start};
  unsigned protected_regs = 0;
  while (!stack.empty()) {
    CDB_SGATE_OTERM* o = stack.back();
    stack.pop_back();
    CDB_SGATE_NODE* n = o->get_my_node();
    const uint32_t m = mark_of(n);
    // A stop here means the walk reached a node that may not join or one already walked backward.
    // Either can be a register that generates the clock, so its merge setting is closed before
    // moving on.
    if (!opt_is_allowed_in_clock_network(n) || m == MARK_BACKWARD || m == MARK_BOTH) {
      if (protect_register(n)) ++protected_regs;
      continue;
    }
    if (m == MARK_NONE) {
      opt_debug_level(3, "\t Add %s to clock network", n->get_string_hpath().c_str());
      append(network, n);
      set_mark(n, MARK_BACKWARD);
    } else {
      set_mark(n, MARK_BOTH);
    }
    // All driven inputs are followed, not just clock inputs, so select and gating logic feeding a
    // clock path becomes part of the network too.
    for (CDB_SGATE_ITERM* t : n->iterms())
      if (t && is_driven(t)) stack.push_back(t->get_source());
  }
  if (protected_regs > 0) opt_debug_level(3, "\t Protect %d clock dffs from being merged", protected_regs);
}

// The resulting marks do not depend on node order. Take a PLL that the type check admits, driving
// a multiplexer that clocks a register. With the PLL first, the forward walk sets both to 1 and
// the register's backward walk raises both to 3. With the register first, both become 2 and the
// PLL's turn raises them to 3. Either way each is listed once.
void opt_identify_clock_network(CDB_SGATE_NETLIST* netlist, OPT_CLOCK_NETWORK* network) {
  opt_debug_level(3, "Identifing the clock network...");
  const bool everything = cfg_is_on("opt_everything_is_clock", false);
  if (everything) {
    opt_debug("INI opt_everything_is_clock is on!");
    opt_debug("\t This is for testing only!");
  }
  const std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
  // Marks are cleared for the whole netlist before the main loop, because a walk from one node can
  // reach nodes later in the list and leftovers from an earlier run would stop it.
  for (CDB_SGATE_NODE* n : nodes) {
    if (is_output_pin(n)) continue;
    if (n->get_output_count() == 0 || !n->get_output_term(0))
      MSG_INTERNAL_ERROR::report("Now we assume each sgate has at least one oterm.", "OPT", __FILE__, __LINE__);
    set_mark(n, MARK_NONE);
  }
  for (CDB_SGATE_NODE* n : nodes) {
    const uint32_t m = mark_of(n);
    const CDB_SGATE_TYPE type = n->get_sgate_type();
    // The testing switch replaces the walks: every node except pins, pin buffers and tri-state
    // buses is listed and marked 3.
    if (everything) {
      if (type == CDB_SGATE_IO_ENUM || type == CDB_SGATE_IO_BUFFER_ENUM || type == CDB_SGATE_TRI_BUS_ENUM) continue;
      opt_debug("\t Add node %s to clock network", n->get_string_hpath().c_str());
      append(network, n);
      set_mark(n, MARK_BOTH);
      continue;
    }
    CDB_SGATE_WYSIWYG* w = as_wysiwyg(n);
    // A PLL already marked forward is skipped because the walk that reached it has followed its
    // clock outputs.
    if (w && w->is_pll() && m != MARK_FORWARD && m != MARK_BOTH) {
      if (m == MARK_NONE) {
        opt_debug_level(3, "\t Add PLL %s to clock network", n->get_string_hpath().c_str());
        append(network, n);
        set_mark(n, MARK_FORWARD);
      } else {
        set_mark(n, MARK_BOTH);
      }
      for (CDB_SGATE_OTERM* out : n->oterms())
        if (out && out->get_port_type() == DB_OPORT_CLK && out->has_fanout()) opt_add_clock_fanouts(out, network);
    }
    // This tests the mark as read at the top of the iteration. A PLL marked forward just above
    // still has its clock inputs traced, while one with the backward mark is skipped because that
    // walk already took all its driven inputs.
    if (m == MARK_BACKWARD || m == MARK_BOTH) continue;
    // Only the clock input starts a walk, so the data and enable logic of an ordinary register
    // stays out unless it also feeds a clock path.
    if (type == CDB_SGATE_DFF_ENUM) {
      CDB_SGATE_ITERM* clk = sutil_get_dff_clock(n);
      if (clk && is_driven(clk)) opt_add_clock_fanins(clk->get_source(), network);
    } else if (w) {
      for (CDB_SGATE_ITERM* t : n->iterms())
        if (t && is_driven(t) && is_wysiwyg_clock_port(t->get_port_type()))
          opt_add_clock_fanins(t->get_source(), network);
    }
  }
}

// Needs the identification marks intact: an unmarked reader is what tells the edge of the network
// from its inside. It must therefore run before the marks are reset.
void opt_protect_clock_network_boundary(CDB_SGATE_NETLIST* netlist, OPT_CLOCK_NETWORK* network) {
  opt_debug_level(3, "Protecting clock network boundary...");
  const size_t count = network->size();
  for (size_t i = 0; i < count; ++i) {
    CDB_SGATE_NODE* n = (*network)[i];
    const CDB_SGATE_TYPE type = n->get_sgate_type();
    if (type == CDB_SGATE_OPERATOR_ENUM) {
      if (n->cast_to_operator()->get_type() == CDB_OPER_KIND_18) continue;
    } else if (type != CDB_SGATE_LUT_ENUM && type != CDB_SGATE_COMB_ENUM && type != CDB_SGATE_MUX_ENUM) {
      continue;
    }
    for (CDB_SGATE_OTERM* o : n->oterms()) {
      if (!o) continue;
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        CDB_SGATE_NODE* d = f->get_my_node();
        if (mark_of(d) != MARK_NONE) continue;
        const bool boundary = d->is_wysiwyg() ? is_boundary_clock_port(f->get_port_type())
                                              : d->get_sgate_type() == CDB_SGATE_DFF_ENUM && f == sutil_get_dff_clock(d);
        if (!boundary) continue;
        CDB_SGATE_BUFFER* buffer = sutil_insert_name_buffer(o, netlist, MEM_MANAGER::get_default_segment());
        opt_debug_level(3, "\t Insert name buffer %s after %s.", buffer ? buffer->get_string_hpath().c_str() : "",
                        n->get_string_hpath().c_str());
        // The first register clock pin found settles the matter, so an output terminal gets at
        // most one name buffer however many registers it clocks.
        break;
      }
    }
  }
}

// The order is identify, convert gated clocks, name, report and break up multiplexers, guard the
// boundary, then lock. The network list holds plain node pointers, so each step that changes and
// sweeps the netlist is followed by a fresh identification.
void opt_clock_network_synthesis(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                                 bool first_call) {
  HDB_ACTION_PT* action_pt = facade ? facade->get_action_point() : nullptr;
  HDB_SECTION* section = action_pt ? action_pt->find_section(HDB_DEFAULT_SECTION) : nullptr;
  // A null facade or action point also ends up as a null section, so it is reported here before
  // the facade is dereferenced below.
  if (!section) MSG_INTERNAL_ERROR::report("default_section", "OPT", __FILE__, __LINE__);
  bool mux_protection = true;
  if (const HDB_BOOL_OPTION* o = HDB_BOOL_OPTION::get_bool_option(section, HDB_OPTION_SYNTH_CLOCK_MUX_PROTECTION))
    mux_protection = o->get_value();
  else
    opt_debug("WARNING - Can't read the SYNTH_CLOCK_MUX_PROTECTION setting");
  const bool balance = cfg_is_on("opt_clock_balance_duty_cycle", true);

  if (is_refused_family(facade->get_device_family())) {
    opt_debug_level(3, "Unsupported family, Clock network synthesis skipped.");
    SUTIL_SSC::ssc_debug_trip(facade, netlist);
    return;
  }

  opt_debug_level(3, "Starting clock network synthesis...");
  OPT_CLOCK_NETWORK network;
  opt_identify_clock_network(netlist, &network);
  bool changed = false;
  if (first_call && opt_convert_gated_clock(hierarchy, netlist, facade, &network)) {
    opt_debug_level(3, "Netlist has been changed by opt_convert_gated_clock, sweeping...");
    netlist->sweep();
    network.clear();
    opt_identify_clock_network(netlist, &network);
    changed = true;
  }

  if (network.empty()) {
    opt_debug_level(3, "Nothing in the clock network");
  } else {
    MSG_POST* parent = nullptr;
    bool any_sub = false, any_real = false;
    if (mux_protection) {
      parent = opt_msg_opt_protect_a_clock_mux();
      opt_debug_level(3, "Unmapping nto1 mux to 2:1 mux...");
      const size_t count = network.size();
      for (size_t i = 0; i < count; ++i) {
        CDB_SGATE_NODE* n = network[i];
        const bool nto1 = is_nto1_mux_op(n);
        // Other protectable multiplexers are named and reported like the n-to-1 operators, but
        // only the latter are broken up at the end of the loop body.
        if (!nto1 && !opt_is_protectable_clock_mux(n)) continue;
        CDB_SGATE_OTERM* out = n->get_output_term(0);
        if (out->get_flags() & 0x02u) {
          if (cdb_sgate_synthesis_is_running_in_parallel()) {
            opt_debug("Can't create real name for sgate %s %s that is used as a clock mux due to parallel synthesis",
                      n->get_type_name(), n->get_debug_name().c_str());
          } else {
            sutil_create_real_name_for_oterm(out);
            opt_debug("Created real name %s for clock mux %s %s", out->get_string_hpath().c_str(), n->get_type_name(),
                      n->get_debug_name().c_str());
          }
        }
        // Read after the real name may have been created, so that the message can show it.
        const std::string path = n->get_string_hpath();
        MSG_POST* sub = opt_msg_opt_protect_a_clock_mux_sub(n->get_instance_name(), path.c_str());
        any_sub = true;
        if (!any_real && !sub->is_null()) any_real = true;
        sutil_add_location(sub, n);
        parent->add_msg(sub);
        // Comes last because naming and reporting still need the original operator.
        if (nto1) {
          opt_decompose_mux_op(netlist, n);
          changed = true;
        }
      }
    }
    // Also true after a gated clock conversion, so the sweep and rebuild then run even if no
    // multiplexer was broken up. The rebuild lets the new 2:1 multiplexers join the network.
    if (changed) {
      netlist->sweep();
      network.clear();
      opt_identify_clock_network(netlist, &network);
    }
    opt_protect_clock_network_boundary(netlist, &network);
    // The identification marks mean nothing from here on; locking keeps its own states there.
    for (CDB_SGATE_NODE* n : network) set_mark(n, MARK_NONE);
    if (mux_protection) {
      opt_protect_clock_muxes(netlist, &network, balance);
      // The parent message is posted only if at least one sub-message is not null, but it is
      // deleted in either case.
      if (any_sub && any_real) parent->post();
      delete parent;
    }
  }
  network.clear();
  opt_debug_level(3, "Clock network synthesis done.");
  SUTIL_SSC::ssc_debug_trip(facade, netlist);
}
