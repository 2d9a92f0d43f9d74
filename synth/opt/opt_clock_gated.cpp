// Gated-clock conversion: a base clock (a clock the timing analysis knows) that reaches register
// clock pins through AND, OR or 2:1 MUX gates is given back to the registers (and RAM blocks) of
// each gate tree, with a clock enable built from the gating conditions. A tree is converted only
// as a whole; a tree with an unsupported gate, cascaded gates whose off values disagree, a RAM
// block whose clock enable is in use or too old a RAM, or a cell or pin on the gated clock is left
// as it is and reported with its reason. The conversion posts 19018/19019 and writes the table
// "Gated Clock Conversion Details".
//
// Ini switches: opt_gated_clock_skip_assignment_check (off, testing),
// opt_change_every_clock_to_gated_clock (off, testing), opt_gated_clock_conversion_on_ram (on).
// Project option 490 on the clock's instance name asks for the conversion; STA mode is needed.
// Cost: one walk per gate tree over the fanouts of its gates.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "msg_service.h"
#include "opt_clock.h"
#include "opt_msgs.h"
#include "rdb_report.h"
#include "rtl_host_calls.h"
#include "sutil_clock.h"
#include "sutil_dff.h"
#include "sutil_netlist.h"
#include "sutil_plm.h"

namespace {

// A code describes a whole tree or a base clock, and 0 is the one value that means success.
// GC_NO_ASSIGNMENT, GC_NO_GATE and GC_TOO_BIG are filtered out by opt_convert_gated_clock before
// records are made, so reason_text has no case for them. A new code that can reach a record needs
// a case there, or the report stops with an internal error.
constexpr unsigned GC_CONVERTED = 0, GC_NO_ASSIGNMENT = 1, GC_NO_GATE = 2, GC_UNSUPPORTED = 3, GC_CASCADE = 4,
                   GC_RAM_ENABLE = 5, GC_RAM_OLD = 6, GC_WYSIWYG = 7, GC_IO = 8, GC_TOO_BIG = 9;
// The walk handles 10000 gates and gives up once it has finished the 10001st. Such a tree is
// neither converted nor reported.
constexpr unsigned GC_MAX_GATES = 10000;

// RAM mode flags.
constexpr unsigned RAM_FLAG_OUTPUT_CHECK = 9, RAM_FLAG_INPUT_CHECK = 11, RAM_FLAG_INPUT_ON_CLK1 = 24,
                   RAM_FLAG_OUTPUT_ON_CLK1 = 26, RAM_FLAG_OUT_ENA0 = 73, RAM_FLAG_OUT_ENA1 = 74;

// Code after a failed check relies on this call not returning: the default case of reason_text,
// for example, has no return statement of its own.
[[noreturn]] void internal_error(const char* condition, int line) {
  MSG_INTERNAL_ERROR::report(condition, "OPT", __FILE__, line);
}

// An option that is not set on the name counts as off.
bool option_490_on(const HDB_INSTANCE_NAME* name) {
  const HDB_BOOL_OPTION* o = HDB_BOOL_OPTION::get_bool_option(name, HDB_OPTION_SYNTH_GATED_CLOCK_CONVERSION);
  return o && o->get_value();
}

// The instance name a project option on this terminal is assigned to: its own, or for the output
// of an input pin (whose terminal the readers leave unnamed) the pin's name. Null when none.
std::unique_ptr<HDB_INSTANCE_NAME> option_name_of(const CDB_SGATE_OTERM* o) {
  if (o->get_instance_name()) return std::make_unique<HDB_INSTANCE_NAME>(*o->get_instance_name());
  const CDB_SGATE_NODE* n = o->get_my_node();
  if (n && n->get_sgate_type() == CDB_SGATE_IO_ENUM) return std::make_unique<HDB_INSTANCE_NAME>(n->get_string_hpath());
  return nullptr;
}

// Compares the pin as well as the node type, so a gated clock that reaches the data or enable pin
// of a register does not count as a register clock. The tree walk then refuses the tree, because
// such a use needs the gated waveform itself.
bool is_register_clock(CDB_SGATE_NODE* n, CDB_SGATE_ITERM* t) {
  if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM) return t == sutil_get_dff_clock(n);
  if (!n->is_wysiwyg()) return false;
  CDB_SGATE_WYSIWYG* w = n->cast_to_wysiwyg();
  return (w->is_lcell_ff() || w->is_ff()) && t == sutil_get_dff_clock(n);
}

// Returns null for anything but a RAM WYSIWYG. The static_cast is valid because is_ram is checked
// first.
CDB_SGATE_WYSIWYG_RAM_BLOCK* as_ram(CDB_SGATE_NODE* n) {
  if (!n->is_wysiwyg() || !n->cast_to_wysiwyg()->is_ram()) return nullptr;
  return static_cast<CDB_SGATE_WYSIWYG_RAM_BLOCK*>(n->cast_to_wysiwyg());
}

// Judges by ports instead of by a family name: a RAM that has any of the four listed input ports,
// or that lacks ENA2 or ENA3, is refused.
bool ram_is_too_old(CDB_SGATE_WYSIWYG_RAM_BLOCK* ram) {
  for (unsigned p : {365u, 366u, 367u, 368u})
    if (ram->get_iterm_by_type(p)) return true;
  return !ram->get_iterm_by_type(DB_IPORT_ENA2) || !ram->get_iterm_by_type(DB_IPORT_ENA3);
}

// An enable is in use when it is connected and not tied to VCC.
bool enable_in_use(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && !t->is_vcc(); }

// Whether a gate input is driven by the base clock or by a gate of the tree (the gated clock).
bool fed_by_tree(const CDB_SGATE_ITERM* t, const CDB_SGATE_OTERM* base, const std::vector<CDB_SGATE_NODE*>& tree) {
  const CDB_SGATE_OTERM* src = t->get_source();
  if (!src) return false;
  if (src == base) return true;
  return std::find(tree.begin(), tree.end(), src->get_my_node()) != tree.end();
}

}  // namespace

// Decides for one group of four mode flags whether the enable belonging to clk is taken. f1 to f4
// select ENA0 to ENA3 in that order; a group on CLK0 looks at f1 and f3, one on CLK1 at f2 and f4.
// With flags 65 to 68 and a group on CLK1, the enable is in use if 66 is set and ENA1 is driven,
// or 68 is set and ENA3 is driven. A group clocked by the other clock pin gives false.
bool opt_ram_port_group_uses_clock_enable(CDB_SGATE_WYSIWYG_RAM_BLOCK* ram, CDB_SGATE_ITERM* clk, unsigned f1,
                                          unsigned f2, unsigned f3, unsigned f4, unsigned port) {
  if (!ram->ram_mode_is(RAM_FLAG_INPUT_CHECK, port)) return false;
  if (ram->ram_mode_is(RAM_FLAG_INPUT_ON_CLK1, port)) {
    if (clk != ram->get_iterm_by_type(DB_IPORT_CLK1)) return false;
    if (ram->ram_mode_is(f2, port) && enable_in_use(ram->get_iterm_by_type(DB_IPORT_ENA1))) return true;
    return ram->ram_mode_is(f4, port) && enable_in_use(ram->get_iterm_by_type(DB_IPORT_ENA3));
  }
  if (clk != ram->get_iterm_by_type(DB_IPORT_CLK0)) return false;
  if (ram->ram_mode_is(f1, port) && enable_in_use(ram->get_iterm_by_type(DB_IPORT_ENA0))) return true;
  return ram->ram_mode_is(f3, port) && enable_in_use(ram->get_iterm_by_type(DB_IPORT_ENA2));
}

// Output side of the same test. Here one enable belongs to each clock, ENA0 to CLK0 and ENA1 to
// CLK1, so ENA2 and ENA3 play no part.
bool opt_ram_output_group_uses_clock_enable(CDB_SGATE_WYSIWYG_RAM_BLOCK* ram, CDB_SGATE_ITERM* clk, unsigned port) {
  if (!ram->ram_mode_is(RAM_FLAG_OUTPUT_CHECK, port)) return false;
  if (ram->ram_mode_is(RAM_FLAG_OUTPUT_ON_CLK1, port))
    return clk == ram->get_iterm_by_type(DB_IPORT_CLK1) && ram->ram_mode_is(RAM_FLAG_OUT_ENA1, port) &&
           enable_in_use(ram->get_iterm_by_type(DB_IPORT_ENA1));
  return clk == ram->get_iterm_by_type(DB_IPORT_CLK0) && ram->ram_mode_is(RAM_FLAG_OUT_ENA0, port) &&
         enable_in_use(ram->get_iterm_by_type(DB_IPORT_ENA0));
}

// Checks both RAM ports, and for each the flag groups 65 to 68 and 69 to 72 and the output flags.
// A connected enable whose mode flag is not set does not count as in use. Since the test is made
// for one clock pin, an enable used with the other clock does not block the conversion.
bool opt_ram_has_in_use_clock_enable(CDB_SGATE_WYSIWYG_RAM_BLOCK* ram, CDB_SGATE_ITERM* clk) {
  for (unsigned port = 0; port < 2; ++port) {
    auto any = [&](unsigned first) {
      for (unsigned f = first; f < first + 4; ++f)
        if (ram->ram_mode_is(f, port)) return true;
      return false;
    };
    if (any(65) && opt_ram_port_group_uses_clock_enable(ram, clk, 65, 66, 67, 68, port)) return true;
    if (any(69) && opt_ram_port_group_uses_clock_enable(ram, clk, 69, 70, 71, 72, port)) return true;
    if ((ram->ram_mode_is(RAM_FLAG_OUT_ENA0, port) || ram->ram_mode_is(RAM_FLAG_OUT_ENA1, port)) &&
        opt_ram_output_group_uses_clock_enable(ram, clk, port))
      return true;
  }
  return false;
}

// Tells whether clk can be separated from the gating condition. AND and OR gates qualify whatever
// drives their other inputs; a check for a second clock input is left to the tree walk.
bool opt_is_supported_gated_clock_gate(CDB_SGATE_NODE* gate, CDB_SGATE_ITERM* clk) {
  if (!gate || !clk) internal_error("gate_node && clk_iterm", __LINE__);
  if (clk->get_my_node() != gate) internal_error("clk_iterm->get_my_node() == gate_node", __LINE__);
  if (CDB_SGATE_COMB* comb = gate->cast_to_comb())
    return comb->get_comb_type() == CDB_COMB_AND || comb->get_comb_type() == CDB_COMB_OR;
  if (gate->get_sgate_type() != CDB_SGATE_MUX_ENUM) return false;
  CDB_SGATE_ITERM* d0 = gate->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = gate->get_input_term(CDB_MUX_D1);
  CDB_SGATE_ITERM* sel = gate->get_input_term(CDB_MUX_SEL);
  // A clock on the select pin is refused: it would choose between the data inputs and not be
  // passed through.
  if (clk != d0 && clk != d1) return false;
  CDB_SGATE_ITERM* other = clk == d0 ? d1 : d0;
  // The other data input must be constant, since it gives the level at which the clock rests while
  // it is off. The select must have a real source, because it becomes the clock enable.
  return other && other->is_vcc_or_gnd() && sel && cdb_is_connected(sel) && sel->get_source();
}

// Splits a gate into enable terms, an inversion and an off value, all seen from the clock input.
// m_off_value is the level at the source of the clock input that would give the same output as the
// blocked gate; m_inverted tells whether the output runs opposite to that source. The gate must
// have passed opt_is_supported_gated_clock_gate, otherwise the checks below stop with an internal
// error.
void opt_analyze_a_gated_clock(OPT_GATED_CLOCK_INFO* info) {
  if (!info) internal_error("gated_clock_info", __LINE__);
  CDB_SGATE_NODE* gate = info->m_gate;
  CDB_SGATE_ITERM* clk = info->m_clk_iterm;
  if (!gate || !clk) internal_error("gate_node && clk_iterm", __LINE__);
  if (clk->get_my_node() != gate) internal_error("clk_iterm->get_my_node() == gate_node", __LINE__);
  CDB_SGATE_OTERM* out = gate->get_output_term(0);
  if (!out) internal_error("clk_out", __LINE__);
  info->m_enable_terms.clear();
  info->m_inverted = false;
  CDB_SGATE_COMB* comb = gate->cast_to_comb();
  if (comb && (comb->get_comb_type() == CDB_COMB_AND || comb->get_comb_type() == CDB_COMB_OR)) {
    // An AND lets the clock through while its other inputs are 1 and is held at 0 otherwise; an OR
    // needs them at 0 and is held at 1. Each term records the level needed at the source, before
    // the pin's own inversion: a plain input of an OR is active low, an inverted one active high.
    const bool is_and = comb->get_comb_type() == CDB_COMB_AND;
    info->m_off_value = !is_and;
    for (CDB_SGATE_ITERM* t : gate->iterms())
      if (t && t != clk && cdb_is_connected(t))
        info->m_enable_terms.emplace_back(t, is_and ? !t->is_inverted() : t->is_inverted());
  } else if (gate->get_sgate_type() == CDB_SGATE_MUX_ENUM) {
    CDB_SGATE_ITERM* d0 = gate->get_input_term(CDB_MUX_D0);
    CDB_SGATE_ITERM* d1 = gate->get_input_term(CDB_MUX_D1);
    CDB_SGATE_ITERM* other = clk == d0 ? d1 : d0;
    if (!(other && other->is_vcc_or_gnd())) internal_error("non_clk_iterm && non_clk_iterm->is_vcc_or_gnd()", __LINE__);
    info->m_off_value = other->is_vcc();
    CDB_SGATE_ITERM* sel = gate->get_input_term(CDB_MUX_SEL);
    // The select must pick the data input that carries the clock: 1 for D1, 0 for D0. An inverted
    // select pin swaps this, so a clock on D0 with an inverted select gives an active-high term.
    bool active_high = clk == d1;
    if (sel->is_inverted()) active_high = !active_high;
    info->m_enable_terms.emplace_back(sel, active_high);
  } else {
    internal_error("Unsupported gated clock type found in opt_analyze_a_gated_clock", __LINE__);
  }
  // The off value was found behind the pin's inversion and must be turned back to the level at the
  // source. An AND with an inverted clock pin is blocked at 0 inside the gate, which corresponds
  // to a source level of 1.
  if (clk->is_inverted()) {
    info->m_inverted = true;
    info->m_off_value = !info->m_off_value;
  }
  // An inverted output changes the polarity passed on to the fanouts but not the off value, as
  // that is measured at the clock input.
  if (out->is_inverted()) info->m_inverted = !info->m_inverted;
}

// Appends the supported gates that the clock feeds directly, which become the roots of the trees;
// deeper gates are found later by opt_convert_a_gated_clock_tree. GC_CONVERTED here means only
// that there are roots to try.
unsigned opt_find_gated_clocks_of_base_clock(CDB_SGATE_OTERM* base, std::vector<CDB_SGATE_NODE*>* gates,
                                             CDB_SGATE_NETLIST* netlist) {
  if (!base) internal_error("base_clock", __LINE__);
  if (!cfg_is_on("opt_gated_clock_skip_assignment_check", false)) {
    std::unique_ptr<HDB_INSTANCE_NAME> name = option_name_of(base);
    // Only a clock with a name can be held back by a missing option; one for which option_name_of
    // gives null goes on to the search.
    if (name && !option_490_on(name.get())) return GC_NO_ASSIGNMENT;
  }
  for (CDB_SGATE_ITERM* f : base->fanouts()) {
    CDB_SGATE_NODE* n = f->get_my_node();
    // A gate fed by the clock on two inputs is listed once.
    if (opt_is_supported_gated_clock_gate(n, f) && std::find(gates->begin(), gates->end(), n) == gates->end())
      gates->push_back(n);
  }
  if (!gates->empty()) return GC_CONVERTED;
  if (!cfg_is_on("opt_change_every_clock_to_gated_clock", false)) return GC_NO_GATE;
  opt_debug("changing every non-gated base clock to gated clock....");
  auto* vcc = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_VCC_LCELL);
  vcc->get_input_term(0)->set_vcc();
  sutil_create_synthesized_name(vcc, base->get_my_node(), "vcc_lcell");
  auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
  sutil_create_synthesized_name(gate, base->get_my_node(), "combine_ena");
  netlist->add_node(vcc, true);
  netlist->add_node(gate, true);
  // The fanouts must move before the base clock is connected to the new gate. In the other order
  // the gate's own clock input would be among the base clock's fanouts and would end up on the
  // gate's output, closing a loop.
  gate->get_output_term(0)->adopt_fanouts(base, false);
  gate->add_unordered_fanin_from_oterm(0, false, vcc->get_output_term(0));
  gate->add_unordered_fanin_from_oterm(0, false, base);
  gates->push_back(gate);
  return GC_CONVERTED;
}

// Works in two phases. The walk only reads the netlist and collects gates, terms and registers;
// the rewiring starts after the whole tree has passed, so a refused tree is left unchanged. On
// return, gates holds the gates to report, while bad and bad_dest name the offending nodes. Both
// must be null on entry, since they are written only when a fault is found.
unsigned opt_convert_a_gated_clock_tree(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* root, CDB_SGATE_OTERM* base,
                                        std::vector<CDB_SGATE_NODE*>* gates, CDB_SGATE_NODE** bad,
                                        CDB_SGATE_NODE** bad_dest) {
  const bool on_ram = cfg_is_on("opt_gated_clock_conversion_on_ram", true);
  if (!root) internal_error("root_gate", __LINE__);
  // The walk needs one clock input for the root, and the caller must have taken the root from the
  // fanouts of this same base clock.
  CDB_SGATE_ITERM* clk = nullptr;
  bool clock_twice = false;
  for (CDB_SGATE_ITERM* t : root->iterms()) {
    if (!t || t->get_source() != base) continue;
    if (clk) clock_twice = true;
    else clk = t;
  }
  if (!clk) internal_error("clk_iterm != 0", __LINE__);
  // A gate that receives the clock on two inputs cannot be split into clock and enable.
  if (clock_twice) {
    gates->push_back(root);
    *bad = root;
    return GC_UNSUPPORTED;
  }
  std::vector<OPT_GATED_CLOCK_INFO> infos;  // by index: a gate's info stays put while others are added
  infos.reserve(16);
  infos.push_back(OPT_GATED_CLOCK_INFO());
  infos[0].m_gate = root;
  infos[0].m_clk_iterm = clk;
  infos[0].m_base_clock = base;
  opt_analyze_a_gated_clock(&infos[0]);
  // The root is fed by the base clock itself, so its values already refer to the base clock.
  infos[0].m_eff_off_value = infos[0].m_off_value;
  infos[0].m_eff_inverted = infos[0].m_inverted;
  std::vector<CDB_SGATE_NODE*> tree{root};
  // Both lists hold indexes into infos, because push_back may move the elements. A parent enters
  // done before its children.
  std::vector<size_t> stack{0}, done;
  unsigned code = GC_CONVERTED, handled = 0;
  while (!stack.empty()) {
    const size_t pi = stack.back();
    stack.pop_back();
    for (CDB_SGATE_ITERM* f : infos[pi].m_gate->get_output_term(0)->fanouts()) {
      CDB_SGATE_NODE* n = f->get_my_node();
      const CDB_SGATE_TYPE type = n->get_sgate_type();
      if (type == CDB_SGATE_COMB_ENUM || type == CDB_SGATE_MUX_ENUM) {
        // A gate reached on a second input was seen on the first one (and refused there).
        if (std::find(tree.begin(), tree.end(), n) != tree.end()) continue;
        OPT_GATED_CLOCK_INFO info;
        info.m_gate = n;
        info.m_clk_iterm = f;
        info.m_base_clock = base;
        tree.push_back(n);
        // After a failure the walk still follows the remaining gates and registers, so that the
        // report can list them, but it no longer analyses gates. Their effective values stay at
        // the defaults and are not used.
        if (code == GC_CONVERTED) {
          bool gated_twice = false;
          for (CDB_SGATE_ITERM* t : n->iterms())
            if (t && t != f && fed_by_tree(t, base, tree)) gated_twice = true;
          if (opt_is_supported_gated_clock_gate(n, f) && !gated_twice) {
            const OPT_GATED_CLOCK_INFO& p = infos[pi];
            opt_analyze_a_gated_clock(&info);
            // Translates the child's values from its own clock input to the base clock by applying
            // the inversion gathered above it. Take an AND root with an inverted output: its off
            // value is 0 and it rests at 1. An OR below it has the off value 1, which the
            // inversion turns into 0, so the two agree.
            info.m_eff_off_value = info.m_off_value != p.m_eff_inverted;
            info.m_eff_inverted = info.m_inverted != p.m_eff_inverted;
            // Both gates must block the clock at the same base clock level, or one enable cannot
            // stand for the pair. For two plain gates, AND after AND agrees, while OR after AND
            // gives 1 against 0 and is refused.
            if (info.m_eff_off_value == p.m_eff_off_value) {
              // The parent's list already contains the terms of the gates above it, so one level
              // of copying is enough. With a root gated by a and a child gated by b, registers on
              // the child get b AND a, and those on the root get a alone.
              info.m_enable_terms.insert(info.m_enable_terms.end(), p.m_enable_terms.begin(), p.m_enable_terms.end());
            } else {
              code = GC_CASCADE;
              *bad = p.m_gate;
              *bad_dest = n;
            }
          } else {
            code = GC_UNSUPPORTED;
            *bad = n;
          }
        }
        infos.push_back(std::move(info));
        stack.push_back(infos.size() - 1);
      } else if (is_register_clock(n, f)) {
        infos[pi].m_registers.push_back(n);
      } else if (CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = on_ram ? as_ram(n) : nullptr) {
        // The RAM is added once for each pin the gate feeds, so one with both clocks on the same
        // gate is listed twice.
        infos[pi].m_registers.push_back(n);
        if (ram_is_too_old(ram)) {
          // RAM reasons replace a code found earlier, unlike the other reasons, which keep the
          // first one. bad_dest is cleared because an earlier cascade may have set it, and the
          // record would then name a second, unrelated node.
          code = GC_RAM_OLD;
          *bad = n;
          *bad_dest = nullptr;
        } else if (opt_ram_has_in_use_clock_enable(ram, f)) {
          code = GC_RAM_ENABLE;
          *bad = n;
          *bad_dest = nullptr;
        }
      } else if (code == GC_CONVERTED) {
        // With RAM conversion switched off, a RAM block also ends up here and is reported as an
        // unsupported WYSIWYG.
        code = n->is_wysiwyg() ? GC_WYSIWYG : type == CDB_SGATE_IO_ENUM ? GC_IO : GC_UNSUPPORTED;
        *bad = n;
      }
    }
    done.push_back(pi);
    if (++handled > GC_MAX_GATES) {
      code = GC_TOO_BIG;
      break;
    }
  }
  if (code != GC_CONVERTED) {
    // A refused tree is reported through the gates that drive registers or RAM blocks directly;
    // for GC_WYSIWYG every handled gate is listed. With another code and no such gate, the tree
    // gives no record.
    for (size_t i : done)
      if (!infos[i].m_registers.empty() || code == GC_WYSIWYG) gates->push_back(infos[i].m_gate);
    return code;
  }
  // Each gate with registers gets its own enable. A gate without any is skipped, since its terms
  // have already been passed to the gates below it. The gates stay in the netlist; they just lose
  // these fanouts.
  for (size_t i : done) {
    OPT_GATED_CLOCK_INFO& info = infos[i];
    if (info.m_registers.empty()) continue;
    CDB_SGATE_COMB* ena = opt_create_gated_clock_enable(&info.m_enable_terms);
    if (!ena) internal_error("ena_and", __LINE__);
    sutil_create_synthesized_name(ena, base->get_my_node(), "auto_ena");
    netlist->add_node(ena, true);
    opt_convert_gated_clock_registers(ena->get_output_term(0), base, info.m_gate, &info.m_registers,
                                      info.m_eff_inverted, netlist);
    gates->push_back(info.m_gate);
  }
  return GC_CONVERTED;
}

// Quick test that avoids building the timing data when nothing asks for the conversion. The
// sources of the inputs are looked at as well, so an assignment on a driver outside the given list
// is also found.
bool opt_has_gated_clock_conversion_assignment(const OPT_CLOCK_NETWORK* network) {
  for (CDB_SGATE_NODE* n : *network) {
    for (CDB_SGATE_OTERM* o : n->oterms()) {
      if (!o) continue;
      std::unique_ptr<HDB_INSTANCE_NAME> name = option_name_of(o);
      if (name && option_490_on(name.get())) return true;
    }
    for (CDB_SGATE_ITERM* t : n->iterms()) {
      if (!t || !cdb_is_connected(t) || !t->get_source()) continue;
      std::unique_ptr<HDB_INSTANCE_NAME> name = option_name_of(t->get_source());
      if (name && option_490_on(name.get())) return true;
    }
  }
  return false;
}

bool opt_get_base_clocks_from_sta(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                                  std::vector<CDB_SGATE_OTERM*>* base_clocks) {
  if (!(netlist && facade && base_clocks)) internal_error("netlist && cmp && base_clocks", __LINE__);
  if (!base_clocks->empty()) internal_error("base_clocks->empty()", __LINE__);
  // SUTIL_SSC keeps its in-use state in a static member, so no other instance may be active. After
  // construction the same flag tells whether the setup worked.
  if (SUTIL_SSC::is_in_use()) internal_error("!SUTIL_SSC::is_in_use()", __LINE__);
  SUTIL_SSC ssc(facade, hierarchy, netlist, 0, nullptr, true);
  if (!SUTIL_SSC::m_in_use) return false;
  ssc.create_base_clock_oterm_list(base_clocks);
  return true;
}

// Returns true only if at least one gate was converted. The checks run from cheap to costly:
// option, STA mode, then the base clocks from the timing analysis.
bool opt_convert_gated_clock(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                             OPT_CLOCK_NETWORK* network) {
  if (!cfg_is_on("opt_gated_clock_skip_assignment_check", false) && !opt_has_gated_clock_conversion_assignment(network)) {
    opt_debug("Didn't find SYNTH_GATED_CLOCK_CONVERSION assginment, skip gated clock conversion.");
    return false;
  }
  if (!tdc_get_accessories()->is_sta_mode()) {
    opt_debug("Not in STA mode, skip gated clock conversion.");
    return false;
  }
  opt_debug("Gated Clock: Start gated clock conversion");
  std::vector<CDB_SGATE_OTERM*> bases;
  if (!opt_get_base_clocks_from_sta(hierarchy, netlist, facade, &bases)) {
    opt_debug("Error: fail to build TDB netlist or read SDC constraint in gated clock conversion.");
    // The run goes on with no base clocks, so the reporting below sees an empty list and the
    // function returns false.
    bases.clear();
  } else {
    // Outputs of clock buffers count as base clocks too. They are appended while the loop runs and
    // the size is read again each time, so chains of buffers are followed; an index is needed
    // because push_back would invalidate iterators.
    for (size_t i = 0; i < bases.size(); ++i)
      for (CDB_SGATE_ITERM* f : bases[i]->fanouts()) {
        CDB_SGATE_NODE* n = f->get_my_node();
        if (n->is_wysiwyg() && n->cast_to_wysiwyg()->is_clkbuf()) bases.push_back(n->get_output_term(0));
      }
    opt_debug("Got base clock info from STA, with %d base clocks", static_cast<int>(bases.size()));
  }
  std::vector<OPT_GATED_CLOCK_MSG*> records;
  unsigned converted = 0, untouched = 0;
  for (CDB_SGATE_OTERM* base : bases) {
    std::vector<CDB_SGATE_NODE*> roots;
    const unsigned found = opt_find_gated_clocks_of_base_clock(base, &roots, netlist);
    if (found != GC_CONVERTED) continue;
    for (CDB_SGATE_NODE* root : roots) {
      std::vector<CDB_SGATE_NODE*> gates;
      CDB_SGATE_NODE* bad = nullptr;
      CDB_SGATE_NODE* bad_dest = nullptr;
      const unsigned code = opt_convert_a_gated_clock_tree(netlist, root, base, &gates, &bad, &bad_dest);
      // No record may be made for this code, as reason_text would end in an internal error.
      if (code == GC_TOO_BIG) continue;
      // Counts and records are per gate, not per tree: a converted tree with registers on three
      // gates gives three records. All gates of a refused tree share its code and offending nodes.
      for (CDB_SGATE_NODE* g : gates) {
        auto* r = new OPT_GATED_CLOCK_MSG;
        r->m_base_clock = base;
        r->m_gated_clock = g->get_output_term(0);
        r->m_result = code;
        if (code != GC_CONVERTED) {
          if (bad) r->m_offending.push_back(bad);
          if (bad_dest) r->m_offending.push_back(bad_dest);
          ++untouched;
        } else {
          ++converted;
        }
        records.push_back(r);
      }
    }
  }
  opt_post_conversion_msg_and_report(&records, facade);
  // The records are owned here and can be freed only after the messages and the table have read
  // them.
  for (OPT_GATED_CLOCK_MSG* r : records) delete r;
  if (converted > 0) {
    opt_debug("Gated Clock: Gated clock conversion done. Converted %d gated clocks, untouched %d",
              static_cast<int>(converted), static_cast<int>(untouched));
    return true;
  }
  opt_debug("Gated Clock: Gated clock conversion done. But no gated clock is converted. Untouched %d",
            static_cast<int>(untouched));
  return false;
}

// ---------------------------------------------------------------------------------------------
// Rewiring
// ---------------------------------------------------------------------------------------------

CDB_SGATE_COMB* opt_create_gated_clock_enable(const OPT_ENABLE_TERMS* terms) {
  // The result is a new AND that is not yet part of the netlist; the caller names and adds it. A
  // single term gives an AND with one input.
  if (!terms || terms->empty()) internal_error("ena_info && !ena_info->empty()", __LINE__);
  auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
  for (const auto& [t, active_high] : *terms) {
    if (!t) internal_error("ena_iterm", __LINE__);
    // An active-low term is inverted at the input, so the AND is 1 exactly when every gate lets
    // the clock through. The plain input s of an OR gate enters as NOT s.
    CDB_SGATE_ITERM* in = gate->add_unordered_fanin_from_oterm(0, !active_high, t->get_source());
    // A tied term lets the clock through exactly when it is active high.
    if (!t->get_source()) in->set_constant(active_high);
  }
  return gate;
}

namespace {

// Moves a clock input to the base clock and an enable input to the new enable.
void rewire(CDB_SGATE_ITERM* ena_iterm, CDB_SGATE_OTERM* ena, CDB_SGATE_ITERM* clk_iterm, CDB_SGATE_OTERM* base,
            bool inverted) {
  // The pin's own inversion is read before the pin is disconnected, then combined with that of the
  // gates. A register on the falling edge behind an inverting gate gives true != true, so it uses
  // the base clock without inversion.
  const bool clk_inverted = clk_iterm->is_inverted();
  ena_iterm->disconnect_from_source(2);
  clk_iterm->disconnect_from_source(2);
  ena->insert_fanout(ena_iterm);
  base->insert_fanout(clk_iterm);
  // Any inversion the old enable had must be cleared: the polarity of the new enable is already
  // settled in the gate that drives it.
  ena_iterm->set_inverted(false);
  clk_iterm->set_inverted(clk_inverted != inverted);
}

}  // namespace

// Moves everything in registers from the output of gate to base and hands ena to the matching
// enable inputs. For a cascade, inverted must be the effective inversion from the base clock, not
// that of this gate alone.
void opt_convert_gated_clock_registers(CDB_SGATE_OTERM* ena, CDB_SGATE_OTERM* base, CDB_SGATE_NODE* gate,
                                       const std::vector<CDB_SGATE_NODE*>* registers, bool inverted,
                                       CDB_SGATE_NETLIST* netlist) {
  if (!(ena && base && registers && !registers->empty()))
    internal_error("ena && base_clk && reg_wys_list && !reg_wys_list->empty()", __LINE__);
  unsigned in_use = 0;
  for (CDB_SGATE_NODE* r : *registers) {
    if (CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = as_ram(r)) {
      // Finds the RAM's clock pins through the gate's fanouts, so both clocks are handled in one
      // pass. When a RAM is listed twice, the second pass finds no pin left on the gate and does
      // nothing.
      for (CDB_SGATE_ITERM* t : gate->get_output_term(0)->get_fanout_vector()) {
        if (t->get_my_node() != r) continue;
        CDB_SGATE_ITERM* clock0 = ram->get_iterm_by_type(DB_IPORT_CLK0);
        CDB_SGATE_ITERM* clock1 = ram->get_iterm_by_type(DB_IPORT_CLK1);
        CDB_SGATE_ITERM* enable0 = ram->get_iterm_by_type(DB_IPORT_ENA0);
        CDB_SGATE_ITERM* enable1 = ram->get_iterm_by_type(DB_IPORT_ENA1);
        if (t != clock0 && t != clock1) internal_error("clock_port1 == clk_ram_iterm", __LINE__);
        if (!(enable0 && clock0 && enable1 && clock1))
          internal_error("enable0 && clock_port0 && enable1 && clock_port1", __LINE__);
        const bool on_clk1 = t == clock1;
        // ENA0 goes with CLK0 and ENA1 with CLK1. The enable must be free, because it is
        // overwritten here and not combined as for registers.
        CDB_SGATE_ITERM* right = on_clk1 ? enable1 : enable0;
        if (!(!cdb_is_connected(right) || right->is_vcc()))
          internal_error("!cdb_is_connected(right_enable) || (right_enable)-> is_vcc()", __LINE__);
        rewire(right, ena, t, base, inverted);
        // Connecting the enable is not enough: the mode flags tell which groups obey it. They are
        // set just for groups that run on the moved clock, 66 and 70 for CLK1 or 65 and 69 for
        // CLK0; setting them for a group on the other clock would gate logic that this gate did
        // not control.
        for (unsigned port = 0; port < 2; ++port) {
          if (ram->ram_mode_is(RAM_FLAG_INPUT_CHECK, port)) {
            const bool group_on_clk1 = ram->ram_mode_is(RAM_FLAG_INPUT_ON_CLK1, port);
            if (group_on_clk1 && on_clk1) {
              ram->set_ram_mode(66, port);
              ram->set_ram_mode(70, port);
            } else if (!group_on_clk1 && !on_clk1) {
              ram->set_ram_mode(65, port);
              ram->set_ram_mode(69, port);
            }
          }
          if (ram->ram_mode_is(RAM_FLAG_OUTPUT_CHECK, port)) {
            const bool out_on_clk1 = ram->ram_mode_is(RAM_FLAG_OUTPUT_ON_CLK1, port);
            if (out_on_clk1 && on_clk1) ram->set_ram_mode(RAM_FLAG_OUT_ENA1, port);
            else if (!out_on_clk1 && !on_clk1) ram->set_ram_mode(RAM_FLAG_OUT_ENA0, port);
          }
        }
      }
      continue;
    }
    CDB_SGATE_ITERM* e = sutil_get_dff_enable(r);
    CDB_SGATE_OTERM* n = ena;
    // An enable already in use must still hold, so it is combined with the new one by an AND. Its
    // inversion is moved to the AND's input, because rewire clears it on the register pin. An
    // unconnected enable or one tied to VCC is simply replaced.
    if (e && cdb_is_connected(e) && !e->is_vcc()) {
      auto* combine = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
      CDB_SGATE_ITERM* first = combine->add_unordered_fanin_from_oterm(0, e->is_inverted(), e->get_source());
      if (!e->get_source()) first->set_constant(!e->is_inverted());  // a register enable tied to GND
      combine->add_unordered_fanin_from_oterm(0, false, ena);
      sutil_create_synthesized_name(combine, ena->get_my_node(), "combine_ena");
      netlist->add_node(combine, true);
      n = combine->get_output_term(0);
      ++in_use;
    } else if (!e && r->get_sgate_type() == CDB_SGATE_DFF_ENUM) {
      e = new CDB_SGATE_ITERM(r);
      e->set_port_type(DB_IPORT_GENERIC);
      r->set_ordered_input_term(e, CDB_DFF_ENA);
    } else if (!e) {
      if (!r->is_wysiwyg()) internal_error("cur_reg->is_wysiwyg()", __LINE__);
      e = sutil_fetch_create_wys_iterm(r->cast_to_wysiwyg(), DB_IPORT_ENA);
    }
    CDB_SGATE_ITERM* c = sutil_get_dff_clock(r);
    if (!(e && c)) internal_error("ena_iterm && clk_reg_iterm", __LINE__);
    rewire(e, n, c, base, inverted);
  }
  opt_debug("\tconvert %d gated clock with in use clock enable.", static_cast<int>(in_use));
}

// ---------------------------------------------------------------------------------------------
// Messages and the report
// ---------------------------------------------------------------------------------------------

namespace {

std::string reason_text(const OPT_GATED_CLOCK_MSG& r) {
  auto node = [&](size_t i) {
    // A missing or null node gives an empty name, so a record without offending nodes still yields
    // a text.
    return i < r.m_offending.size() && r.m_offending[i] ? r.m_offending[i]->get_string_hpath() : std::string();
  };
  switch (r.m_result) {
    case GC_CONVERTED:
      return " ";
    case GC_UNSUPPORTED:
      return "Found unsupported gate " + node(0) + " in the gated clock tree";
    case GC_CASCADE:
      return "Found unsupported cascaded clock from " + node(0) + " to " + node(1);
    case GC_RAM_ENABLE:
      return "This gated clock conversion involves ram: Found ram " + node(0) +
             " fed by the gated clock tree has in-use clock enable";
    case GC_RAM_OLD:
      return "This gated clock conversion involves ram: The ram's family is too old to support gated clock conversion";
    case GC_WYSIWYG:
      return "Found unsupported WYSIWYG " + node(0) + " fed by the gated clock tree";
    case GC_IO:
      return "Found unconvertable I/O pin " + node(0) + " fed by the gated clock tree";
    default:
      internal_error("Unsupported conversion result found in opt_post_conversion_msg_and_report", __LINE__);
  }
}

}  // namespace

// The table lists every record with its reason, the message only the converted clocks. The table
// is skipped during parallel synthesis or without a current report, but the message is still
// posted.
void opt_post_conversion_msg_and_report(const std::vector<OPT_GATED_CLOCK_MSG*>* records, CMP_FACADE*) {
  if (!records) internal_error("msg_list", __LINE__);
  RDB_REPORT* report = rdb_get_current_report();
  if (!cdb_sgate_synthesis_is_running_in_parallel() && report) {
    RDB_FOLDER* current = report->get_current_folder();
    if (!current) internal_error("current_folder != NULL", __LINE__);
    RDB_FOLDER* results = rdb_get_folder_by_name(
        current, current->get_name() + " " + RDB_SYNTHESIS_OPTIMIZATION_RESULTS, true);
    if (!results) internal_error("results_folder != NULL", __LINE__);
    RDB_TABLE_OBJECT* table = wcu_get_table_object(
        results, OPT_GATED_CLOCK_TABLE, {"Gated Clock", "Base Clock", "Converted to Clock Enable", "Reason not Converted"});
    if (!table) internal_error("convt_clk_table != NULL", __LINE__);
    for (const OPT_GATED_CLOCK_MSG* r : *records) {
      const std::string reason = reason_text(*r);
      wcu_add_data_row_to_report_table(table, {r->m_gated_clock->get_string_hpath(), r->m_base_clock->get_string_hpath(),
                                               r->m_result == GC_CONVERTED ? RDB_CAP_Y_YES : RDB_CAP_N_NO, reason});
    }
    table->sort_rows(0);
    // With no records the table has no rows and is taken out again.
    wcu_check_and_remove_empty_table(results, table);
  }
  MSG_POST* parent = opt_msg_opt_convert_gated_clock();
  bool any = false;
  for (const OPT_GATED_CLOCK_MSG* r : *records) {
    if (r->m_result != GC_CONVERTED) continue;
    MSG_POST* sub = opt_msg_opt_convert_gated_clock_sub(r->m_gated_clock->get_string_hpath().c_str());
    sutil_add_location(sub, r->m_gated_clock->get_my_node());
    parent->add_msg(sub);
    any = true;
  }
  // The parent message is posted only if it has at least one converted clock below it, but is
  // deleted in either case.
  if (any) parent->post();
  delete parent;
}
