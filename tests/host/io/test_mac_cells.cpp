// MAC cells: what the simulator makes of a cell's mode, and the cells carried by .gwn and written
// by the BLIF and Yosys JSON writers (both read back and compared with the simulator).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_blif.h"
#include "cdb_mac.h"
#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "gw_equiv.h"
#include "gw_net_builder.h"
#include "sim_netlist.h"

using gwnet::GND;
using gwnet::NB;
using gwnet::S;

namespace {

using gwnet::BITS;
using gwnet::ext;

// Builds a bare MAC cell whose output terminals are labelled from the port map, so that result()
// can find them by port type and bit. The caller adds the data inputs and signedness parameters
// afterwards.
CDB_SGATE_WYSIWYG_GENERIC* mac(NB& nb, unsigned kind, unsigned mode, unsigned sub_location) {
  CDB_SGATE_WYSIWYG* w = CDB_SGATE_WYSIWYG_FACTORY::create_wysiwyg(0, kind, nullptr, nullptr);
  auto* c = cdb_cast_to_wysiwyg_generic(w);
  nb.nl->add_node(c);
  const WYS_PORT_MAP* map = WYS_INFO::get_port_map(kind, 1);
  unsigned next = 0;
  for (unsigned i = 0; i < map->get_max_add_output(); ++i) {
    // Output entries follow the input entries in the port map, hence the offset by the maximum
    // input count.
    const unsigned type = map->entry(map->get_maximum_input() + i);
    // The terminal counter runs on from one port to the next, so each port takes a consecutive run
    // as long as its width.
    for (unsigned k = 0; k < map->get_output_port_width(type); ++k) c->get_output_term(next++)->set_port_type(type);
  }
  // The control inputs start at ground and exist from here on. PAIR later drives the subtract one
  // from a pin, and the "3197" case below ties that one to VCC.
  for (unsigned t : {DB_IPORT_MAC_SUB, DB_IPORT_MAC_NEGATE, DB_IPORT_MAC_3197}) c->create_input_term(t)->set_gnd();
  c->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(mode));
  c->set_param_int(WYS_PARAM_SUB_LOCATION, sub_location);
  return c;
}

// Adds one new terminal per bit, so the order of the vector becomes the bit order of the port.
void in_port(CDB_SGATE_WYSIWYG_GENERIC* c, unsigned type, const BITS& bits) {
  for (const S& s : bits) gwnet::connect(c->create_input_term(type), s);
}

// Both ends are included: result(m7, 0, 36) returns 37 bits.
BITS result(CDB_SGATE_WYSIWYG_GENERIC* c, unsigned lo, unsigned hi) {
  BITS r;
  for (unsigned k = lo; k <= hi; ++k) r.push_back(S{c->get_oterm_by_type(DB_OPORT_DATA_OUT_A, k)});
  return r;
}

// The operands must already be extended to w bits. The low w bits of a product are then the same
// for signed and unsigned operands, so the operator needs no signed setting.
BITS mult(NB& nb, const BITS& x, const BITS& y, unsigned w) {
  CDB_SGATE_OPERATOR* m = nb.op(CDB_OPER_MULTIPLY, "m");
  NB::port_in(m, CDB_OPER_PORT_TYPE_A, x);
  NB::port_in(m, CDB_OPER_PORT_TYPE_B, y);
  return NB::port_out(m, CDB_OPER_PORT_TYPE_O, w);
}

void outs(NB& nb, const char* stem, const BITS& y) {
  for (unsigned i = 0; i < y.size(); ++i) nb.out(gwnet::numbered(stem, i), y[i]);
}

// One netlist of cells: a mode-7 cell (family 48) whose subtract input is a pin, and a mode-12
// pair; and the same arithmetic from plain operators.
struct PAIR {
  // Both netlists get the same pin names, which lets a test compare one with the other. The cell
  // pointers are kept so that a test can alter a single cell after construction.
  NB cells, ref;
  CDB_SGATE_WYSIWYG_GENERIC* m7 = nullptr;
  CDB_SGATE_WYSIWYG_GENERIC* m12a = nullptr;
  CDB_SGATE_WYSIWYG_GENERIC* m12b = nullptr;
  PAIR() {
    for (NB* nb : {&cells, &ref}) {
      BITS a = nb->bus("a", 18), b = nb->bus("b", 19), c = nb->bus("c", 18), d = nb->bus("d", 19);
      S s = nb->in("s");
      BITS xl = nb->bus("xl", 18), xh = nb->bus("xh", 18), yl = nb->bus("yl", 18), yh = nb->bus("yh", 18);
      if (nb == &cells) {
        m7 = mac(cells, CDB_WYS_MAC_FAMILY_48, 7, 0);
        in_port(m7, DB_IPORT_DATA_AX, a);
        in_port(m7, DB_IPORT_DATA_AY, b);
        in_port(m7, DB_IPORT_DATA_BX, c);
        in_port(m7, DB_IPORT_DATA_BY, d);
        // mac() has already made this terminal, so it is looked up and driven; creating it again
        // would add a second one.
        gwnet::connect(m7->get_iterm_by_type(DB_IPORT_MAC_SUB, 0), s);
        for (unsigned p : {WYS_PARAM_AX_SIGNED, WYS_PARAM_AY_SIGNED, WYS_PARAM_BX_SIGNED, WYS_PARAM_BY_SIGNED})
          m7->set_param_bool(p, true);
        outs(cells, "y", result(m7, 0, 36));
        m12a = mac(cells, CDB_WYS_MAC_FAMILY_48, 12, 0);
        m12b = mac(cells, CDB_WYS_MAC_FAMILY_48, 12, 1);
        in_port(m12a, DB_IPORT_DATA_AX, xl);
        in_port(m12a, DB_IPORT_DATA_BX, xh);
        in_port(m12a, DB_IPORT_DATA_AY, yl);
        in_port(m12b, DB_IPORT_DATA_AY, yh);
        // Only the upper halves carry a sign. X is xh * 2^18 + xl with xl read as unsigned, and Y
        // is split in the same way.
        m12a->set_param_bool(WYS_PARAM_BX_SIGNED, true);
        m12b->set_param_bool(WYS_PARAM_AY_SIGNED, true);
        // The chain inputs are created in step with the chain outputs, so bit k of one cell meets
        // bit k of the other.
        for (unsigned k = 0; k < 64; ++k)
          m12a->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, k)->insert_fanout(m12b->create_input_term(DB_IPORT_MAC_CHAIN_IN));
        // The first cell gives the low 18 bits of the product and the second the upper 54,
        // together 72.
        BITS p = result(m12a, 0, 17);
        for (const S& x : result(m12b, 0, 53)) p.push_back(x);
        outs(cells, "p", p);
      } else {
        // y = c*d - a*b when s, else c*d + a*b (37 bits); p = X * Y of the two halves (72 bits).
        BITS ab = mult(ref, ext(a, 37, true), ext(b, 37, true), 37);
        BITS cd = mult(ref, ext(c, 37, true), ext(d, 37, true), 37);
        CDB_SGATE_OPERATOR* as = ref.op(CDB_OPER_ADDSUB, "as");
        // The order of the operands matters when subtracting: A holds c*d and B holds a*b.
        NB::port_in(as, CDB_OPER_PORT_TYPE_A, cd);
        NB::port_in(as, CDB_OPER_PORT_TYPE_B, ab);
        // The operator adds when its control is high, while the cell subtracts when s is high, so
        // the pin is inverted.
        NB::port_in(as, CDB_OPER_PORT_TYPE_ADDSUB, {~s});
        outs(ref, "y", NB::port_out(as, CDB_OPER_PORT_TYPE_O, 37));
        // Low halves come first because bit 0 is the first element of the vector.
        BITS x = xl, y = yl;
        for (const S& v : xh) x.push_back(v);
        for (const S& v : yh) y.push_back(v);
        outs(ref, "p", mult(ref, ext(x, 72, true), ext(y, 72, true), 72));
      }
    }
  }
};

TEST(MacCells, SimulatedByTheirModes) {
  PAIR p;
  EXPECT_TRUE(expect_same_function(*p.ref.nl, *p.cells.nl));
  // The same cells under another reading of their parameters compute something else.
  p.m7->set_param_bool(WYS_PARAM_BY_SIGNED, false);
  // With d all ones and c = 1, the signed reading of c*d is -1 and the unsigned one is 524287, so
  // the netlists must differ.
  EXPECT_FALSE(expect_same_function(*p.ref.nl, *p.cells.nl));
}

TEST(MacCells, GwnCarriesCellsAndParameters) {
  PAIR p;
  const std::string text = cdb_write_netlist_string(p.cells.nl.get());
  EXPECT_NE(text.find("param 4611=\"sum_of_two_18x18\""), std::string::npos);
  EXPECT_NE(text.find("param 6194=true"), std::string::npos);
  std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_netlist_string(text, "cells.gwn");
  // Equal text shows that nothing written was lost; the comparison with the plain operators then
  // shows that the cells read back still compute the same function.
  EXPECT_EQ(cdb_write_netlist_string(back.get()), text);
  EXPECT_TRUE(expect_same_function(*p.ref.nl, *back));
}

TEST(MacCells, WritersLowerTheCells) {
  PAIR p;
  std::ostringstream blif;
  cdb_write_blif(p.cells.nl.get(), blif, "cells.blif");
  std::istringstream blif_in(blif.str());
  std::unique_ptr<CDB_SGATE_NETLIST> from_blif = cdb_read_blif(blif_in, "cells.blif");
  EXPECT_TRUE(expect_same_function(*p.ref.nl, *from_blif));
  std::ostringstream json;
  cdb_write_yosys_json(p.cells.nl.get(), json, "cells.json");
  std::unique_ptr<CDB_SGATE_NETLIST> from_json = cdb_read_yosys_json(json.str(), "cells.json");
  EXPECT_TRUE(expect_same_function(*p.ref.nl, *from_json));
}

// Cells the host cannot evaluate are refused by name, and a bad parameter line names its line.
TEST(MacCells, UnknownModesAndBrokenPairsAreRefused) {
  // One way to spoil a good PAIR, with a fragment of the problem text it must lead to.
  struct BREAK {
    const char* name;
    std::function<void(PAIR&)> spoil;
    const char* message;
  };
  const std::vector<BREAK> cases = {
      {"mode", [](PAIR& p) { p.m7->set_param_string(WYS_PARAM_BASIC_MODE, "no_such_mode"); }, "is not known"},
      {"no function", [](PAIR& p) { p.m7->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(3)); }, "has no function"},
      {"3197", [](PAIR& p) { p.m12a->get_iterm_by_type(DB_IPORT_MAC_3197, 0)->set_vcc(); }, "3197"},
      {"partner", [](PAIR& p) { p.m12b->set_param_int(WYS_PARAM_SUB_LOCATION, 0); }, "chain-out cell"},
  };
  for (const BREAK& b : cases) {
    // A fresh pair for each case, so that one fault cannot hide the next.
    PAIR p;
    b.spoil(p);
    const std::string problem = cdb_check_mac_cells(p.cells.nl.get());
    EXPECT_NE(problem.find(b.message), std::string::npos) << b.name << ": " << problem;
    // The simulator's constructor has to refuse what the checker reports, not just the checker
    // itself.
    EXPECT_THROW(SIM_NETLIST(*p.cells.nl), SIM_NETLIST_ERROR) << b.name;
  }
  PAIR p;
  std::string text = cdb_write_netlist_string(p.cells.nl.get());
  // 15 is the length of "param 6194=true", so only the value disappears and the rest of the line
  // stays.
  text.replace(text.find("param 6194=true"), 15, "param 6194=");
  try {
    cdb_read_netlist_string(text, "bad.gwn");
    ADD_FAILURE() << "read a parameter without a value";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("bad.gwn"), std::string::npos) << e.what();
  }
}

}  // namespace
