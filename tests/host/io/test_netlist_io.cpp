// Netlist files: lossless round trips of every node kind, forward references, names, fanout order,
// malformed files and the netlist dumper.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "gw_equiv.h"
#include "rtl_dump.h"
#include "sim_netlist.h"
#include "sutil_rand.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Structural comparison, independent of the file format
// ---------------------------------------------------------------------------------------------

long position_of(const CDB_SGATE_NODE* n, const void* term, bool input) {
  // Terminals are matched by address, through void pointers because inputs and outputs are
  // different classes. The result is the slot on the node, or -1 when the terminal is not there.
  unsigned count = input ? n->get_input_count() : n->get_output_count();
  for (unsigned i = 0; i < count; ++i)
    if ((input ? static_cast<const void*>(n->get_input_term(i)) : n->get_output_term(i)) == term) return i;
  return -1;
}

// The angle brackets keep an empty name, printed as "<>", apart from a missing one, printed as
// "none".
std::string inst_text(const HDB_INSTANCE_NAME* name) { return name ? "<" + name->get_string() + ">" : "none"; }

// A printable description of one node: everything a lossless round trip keeps.
std::string describe(const CDB_SGATE_NODE* n) {
  // Connections are printed as node id and terminal position, not as addresses, so two separate
  // copies of a netlist give equal text.
  std::ostringstream s;
  s << "id " << n->get_id() << " type " << unsigned(n->get_sgate_type()) << " wys " << n->is_wysiwyg() << " name <"
    << n->get_name() << "> inst " << inst_text(n->get_instance_name()) << " flags " << n->m_node_flags << " attr "
    << unsigned(n->m_attr[0]) << "," << unsigned(n->m_attr[1]) << " lutflags " << unsigned(n->m_lut_flags) << "\n";
  // Cells are left out because a WYSIWYG node may carry this sgate type without being a
  // CDB_SGATE_SIMPLE, and the static cast would then be wrong.
  if (n->get_sgate_type() == CDB_SGATE_IO_BUFFER_ENUM && !n->is_wysiwyg())
    s << " io buffer type " << static_cast<const CDB_SGATE_SIMPLE*>(n)->get_io_buffer_type() << "\n";
  for (unsigned i = 0; i < n->get_input_count(); ++i) {
    const CDB_SGATE_ITERM* t = n->get_input_term(i);
    s << " in " << i << ": ";
    // An absent terminal is a null slot. It differs from an open one, which exists but has no
    // source, and a round trip has to keep the two apart.
    if (!t) {
      s << "absent\n";
      continue;
    }
    if (const CDB_SGATE_OTERM* src = t->get_source())
      s << "from " << src->get_my_node()->get_id() << "." << position_of(src->get_my_node(), src, false);
    else
      s << (t->is_tied() ? "tied" : "open");
    s << " inv " << t->is_inverted() << " ptype " << t->get_port_type() << " index " << t->get_port_index() << "\n";
  }
  for (unsigned k = 0; k < n->get_output_count(); ++k) {
    const CDB_SGATE_OTERM* o = n->get_output_term(k);
    s << " out " << k << ": ";
    if (!o) {
      s << "absent\n";
      continue;
    }
    s << "flags " << o->get_flags() << " ptype " << o->get_port_type() << " inst " << inst_text(o->get_instance_name())
      << " fanouts";
    // The order of the fanouts is part of the text, so reconnecting the same inputs in another
    // order counts as a difference.
    for (const CDB_SGATE_ITERM* f : o->fanouts())
      s << " " << f->get_my_node()->get_id() << "[" << position_of(f->get_my_node(), f, true) << "]";
    s << "\n";
  }
  // The cast helpers are called through a non-const pointer; the node is only read here.
  auto* m = const_cast<CDB_SGATE_NODE*>(n);
  // Cells return before the switch because their sgate type can be that of another kind, as with
  // the registered cell in build_every_kind().
  if (n->is_wysiwyg()) {
    const CDB_SGATE_WYSIWYG* w = m->cast_to_wysiwyg();
    s << " cell " << w->get_wysiwyg_type() << " mask " << w->get_lut_mask() << " powerup " << unsigned(w->m_power_up)
      << " merge " << unsigned(w->m_merge_setting) << " modes";
    for (unsigned md : w->get_modes()) s << " " << md;
    s << "\n";
    return s.str();
  }
  switch (n->get_sgate_type()) {
    case CDB_SGATE_BUFFER_ENUM: s << " buffer " << m->cast_to_buffer()->get_buffer_type() << "\n"; break;
    case CDB_SGATE_COMB_ENUM: s << " comb " << unsigned(m->cast_to_comb()->get_comb_type()) << "\n"; break;
    case CDB_SGATE_IO_ENUM:
      s << " io " << unsigned(m->cast_to_io()->get_io_type()) << " pinflags " << m->cast_to_io()->m_pin_flags << "\n";
      break;
    case CDB_SGATE_LUT_ENUM:
      s << " lut " << m->cast_to_lut()->get_lut_mask().get_num_inputs() << " " << m->cast_to_lut()->get_lut_mask().get_value()
        << "\n";
      break;
    case CDB_SGATE_DFF_ENUM: {
      const CDB_SGATE_DFF* d = m->cast_to_dff();
      s << " dff powerup " << unsigned(d->m_power_up) << " control " << unsigned(d->m_control) << " merge "
        << unsigned(d->m_merge_setting) << "\n";
      break;
    }
    case CDB_SGATE_OPERATOR_ENUM: {
      const CDB_SGATE_OPERATOR* op = m->cast_to_operator();
      s << " op " << op->get_oper_type() << " signed " << op->is_signed() << " sel_dc " << op->m_sel_none_dont_care
        << " partition " << op->m_partition << " attribute " << op->m_attribute << " dedicated "
        << unsigned(op->m_dedicated_hardware) << "\n";
      // Ports are printed as positions among the node's own terminals. This exposes the order in
      // which they were made: if B's two bits came before A's, B shows 0 1 and A shows 2 3.
      for (const CDB_SGATE_OPER_PORT_ENTRY* p : op->port_entries()) {
        bool in = p->get_dir() == CDB_OPER_PORT_DIR_IN;
        s << "  port " << p->get_type() << (in ? " in" : " out") << ":";
        for (unsigned b = 0; b < p->get_width(); ++b)
          s << " " << (in ? position_of(op, p->get_iterm(b), true) : position_of(op, p->get_oterm(b), false));
        s << "\n";
      }
      break;
    }
    // The remaining kinds have no settings beyond the common part printed above.
    default: break;
  }
  return s.str();
}

void expect_same_structure(const CDB_SGATE_NETLIST* a, const CDB_SGATE_NETLIST* b) {
  EXPECT_EQ(a->get_name(), b->get_name());
  // The id counter is compared as well, since it decides the ids of nodes added after reading.
  EXPECT_EQ(a->next_id(), b->next_id());
  EXPECT_EQ(a->is_dirty(), b->is_dirty());
  EXPECT_EQ(a->m_is_subnet, b->m_is_subnet);
  EXPECT_EQ(a->m_is_temporary, b->m_is_temporary);
  EXPECT_EQ(a->m_verification_mode, b->m_verification_mode);
  EXPECT_EQ(a->m_high_speed_register_data, b->m_high_speed_register_data);
  EXPECT_EQ(a->m_partition_id, b->m_partition_id);
  EXPECT_EQ(a->m_node_debug_counter, b->m_node_debug_counter);
  // Nodes are paired by their place in the list, so a changed node order fails even if every node
  // is intact.
  std::vector<CDB_SGATE_NODE*> na = a->get_nodes(), nb = b->get_nodes();
  // This has to stop the function: the loop below indexes both lists with the size of the first.
  ASSERT_EQ(na.size(), nb.size());
  for (size_t i = 0; i < na.size(); ++i) EXPECT_EQ(describe(na[i]), describe(nb[i])) << "node " << i;
}

// The format tests read as written: their netlists show every feature of the format, valid or not.
std::unique_ptr<CDB_SGATE_NETLIST> read_text(const std::string& text, std::string* hier = nullptr) {
  // Read as written, the text skips the check that a default read makes, which would refuse
  // netlists such as the one from build_every_kind().
  return cdb_read_netlist_string(text, "test.gwn", hier, CDB_READ_AS_WRITTEN);
}

// ---------------------------------------------------------------------------------------------
// A netlist holding every node kind with every setting away from its default
// ---------------------------------------------------------------------------------------------

struct BUILDER {
  // The quotes and the pipe in the name make the netlist line itself go through quoting.
  std::unique_ptr<CDB_SGATE_NETLIST> nl = std::make_unique<CDB_SGATE_NETLIST>("every \"kind\" | of node");

  template <class T>
  T* add(T* n) {
    // Returns the node with its own type, so that a caller can create, add and set up a node in
    // one expression.
    nl->add_node(n);
    return n;
  }
  // Returns the pin's output terminal, because that is what other nodes connect to; the pin itself
  // is reached through get_my_node().
  CDB_SGATE_OTERM* input(const char* name) { return add(new CDB_SGATE_IO(name, CDB_IO_INPUT))->get_single_oterm(); }
  static void drive(CDB_SGATE_OTERM* src, CDB_SGATE_ITERM* t, bool inv = false) {
    // The inversion flag is written on each call, so driving a terminal without the third argument
    // also clears a flag set earlier.
    src->insert_fanout(t);
    t->set_inverted(inv);
  }
};

// The order of the statements is part of the test data: ids, terminal positions and fanout order
// follow from it. EveryNodeKindIsKeptExactly looks for particular written forms, such as an absent
// preset, a port listed by positions and a fanout line, so the nodes that cause them have to stay.
std::unique_ptr<CDB_SGATE_NETLIST> build_every_kind() {
  BUILDER b;
  CDB_SGATE_NETLIST* nl = b.nl.get();
  // These settings differ from those of a plain new netlist, so one dropped by the writer or the
  // reader shows up as a difference.
  nl->m_is_subnet = true;
  nl->m_is_temporary = true;
  nl->m_verification_mode = true;
  nl->m_high_speed_register_data = true;
  nl->m_partition_id = 7;
  nl->m_node_debug_counter = 99;

  CDB_SGATE_OTERM* a = b.input("a");
  CDB_SGATE_OTERM* c = b.input("top|sub|c with spaces");
  // The format is line based, so the line break inside this name has to be escaped. The tab,
  // quotes, backslash, control bytes and bytes above 0x7F test the other escapes.
  CDB_SGATE_OTERM* clk = b.input("clk\t\"quoted\"\n\\back\x01\x7f\xc3\xa9");
  auto* a_pin = a->get_my_node();
  a_pin->set_instance_name("top|a");
  a_pin->cast_to_io()->m_pin_flags = 0x40;
  a->set_instance_name("top|a~out");

  // A register whose D input comes from logic defined after it (a forward reference).
  auto* reg = b.add(new CDB_SGATE_DFF("q_reg"));
  reg->set_power_up_high(true);
  reg->set_power_up_dont_care(true);
  reg->m_control = CDB_SGATE_DFF::CTRL_USER_CE | CDB_SGATE_DFF::CTRL_WRAPPED;
  reg->m_merge_setting = 2;
  reg->m_attr[0] = 0x04;
  reg->m_attr[1] = 0x18;
  BUILDER::drive(clk, reg->get_input_term(CDB_DFF_CLK));
  reg->get_input_term(CDB_DFF_ACLR)->set_gnd();
  BUILDER::drive(c, reg->get_input_term(CDB_DFF_ENA), true);
  reg->get_input_term(CDB_DFF_SCLR)->set_vcc();
  reg->get_input_term(CDB_DFF_SLOAD)->set_inverted(true);  // unconnected, inversion flag set
  reg->get_input_term(CDB_DFF_ADATA)->set_port_type(DB_IPORT_GENERIC);
  // Freeing the terminal and clearing its slot keeps the slot itself, so the later terminals stay
  // at their positions. Without the null the slot would still point to freed memory.
  delete reg->iterms()[CDB_DFF_PRESET];  // an absent terminal
  reg->iterms()[CDB_DFF_PRESET] = nullptr;
  reg->get_single_oterm()->set_instance_name("top|q");

  auto* g_and = b.add(new CDB_SGATE_COMB("g and", CDB_COMB_AND));
  g_and->insert_unordered_fanin(a, true);
  g_and->insert_unordered_fanin(reg->get_single_oterm());
  g_and->insert_unordered_fanin(nullptr);  // tied to VCC
  g_and->get_single_oterm()->set_inverted(true);
  g_and->m_node_flags = 1u << 22;
  // The gate reads the register and the register reads the gate. Whichever of the two comes first
  // in the file has to refer to the other before it is defined.
  BUILDER::drive(g_and->get_single_oterm(), reg->get_input_term(CDB_DFF_D));
  auto* g_or = b.add(new CDB_SGATE_COMB(nullptr, CDB_COMB_OR));
  g_or->insert_unordered_fanin(a);
  g_or->insert_unordered_fanin(c);
  // A null source gives a terminal tied to VCC, as above, so ground has to be set afterwards.
  g_or->insert_unordered_fanin(nullptr)->set_gnd();
  auto* g_xor = b.add(new CDB_SGATE_COMB(nullptr, CDB_COMB_XOR));
  g_xor->insert_unordered_fanin(g_or->get_single_oterm());
  g_xor->insert_unordered_fanin(c, true);
  auto* g_inv = b.add(new CDB_SGATE_COMB(nullptr, CDB_COMB_INV));
  g_inv->insert_unordered_fanin(g_xor->get_single_oterm());
  auto* g_odd = b.add(new CDB_SGATE_COMB(nullptr, static_cast<CDB_COMB_TYPE>(9)));
  g_odd->insert_unordered_fanin(a);

  // With one mask bit per input pattern, 0x96 has bits 1, 2, 4 and 7 set. Those are the patterns
  // with an odd number of ones, so this is a three-input XOR.
  auto* lut = b.add(new CDB_SGATE_LUT("lut", CDB_LUTMASK(3, 0x96)));
  lut->insert_unordered_fanin(a);
  lut->insert_unordered_fanin(c);
  lut->insert_unordered_fanin(g_inv->get_single_oterm(), true);
  for (unsigned i = 0; i < 3; ++i) lut->get_input_term(i)->set_port_type(DB_IPORT_DATAA + i);
  lut->m_lut_flags = 0x05;
  // Only bits 0 and 63 are set, so a mask cut to 32 bits or passed through a narrower type would
  // lose the upper one.
  auto* lut6 = b.add(new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(6, 0x8000000000000001ull)));
  for (int i = 0; i < 6; ++i) lut6->insert_unordered_fanin(i & 1 ? a : c);
  auto* lut_short = b.add(new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(4, 0xFFFE)));  // mask of 4, two inputs
  lut_short->insert_unordered_fanin(a);
  lut_short->insert_unordered_fanin(c);
  // Without inputs there is a single pattern, so the mask is one bit and the LUT is a constant 1.
  auto* lut0 = b.add(new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(0, 1)));
  (void)lut0;

  auto* mux = b.add(new CDB_SGATE_MUX("mux"));
  BUILDER::drive(lut->get_single_oterm(), mux->get_input_term(CDB_MUX_D0));
  BUILDER::drive(lut6->get_single_oterm(), mux->get_input_term(CDB_MUX_D1), true);
  BUILDER::drive(c, mux->get_input_term(CDB_MUX_SEL));

  const unsigned buffer_types[] = {CDB_BUFFER_PLAIN, CDB_BUFFER_CARRY, CDB_BUFFER_SOFT, CDB_BUFFER_DONT_CARE,
                                   CDB_BUFFER_OBSERVER, 200};
  // The last type is a bare number, so the number itself has to survive. Only the soft buffer gets
  // an inverted input.
  for (unsigned t : buffer_types) {
    auto* buf = b.add(new CDB_SGATE_BUFFER(nullptr, t));
    BUILDER::drive(mux->get_single_oterm(), buf->get_single_iterm(), t == CDB_BUFFER_SOFT);
  }

  auto* csum = b.add(new CDB_SGATE_CSUM("cs"));
  BUILDER::drive(a, csum->get_input_term(CDB_CSUM_SUM));
  BUILDER::drive(c, csum->get_input_term(CDB_CSUM_CARRY));

  // Simple kinds, with their own terminal counts.
  const CDB_SGATE_TYPE simple[] = {CDB_SGATE_STATE_ENUM,    CDB_SGATE_LATCH_ENUM, CDB_SGATE_RAM_ENUM,
                                   CDB_SGATE_SYNCHRONOUS_RAM, CDB_SGATE_IO_BUFFER_ENUM, CDB_SGATE_TRI_BUS_ENUM,
                                   CDB_SGATE_COMP_ENUM,     CDB_SGATE_BOUNDARY_ENUM, CDB_SGATE_TYPE6_ENUM};
  unsigned k = 0;
  for (CDB_SGATE_TYPE t : simple) {
    // The two counts run through 1 1, 2 2, 3 1, 1 2, 2 1 and 3 2 before they repeat. Neither is
    // ever 0, so the input driven below exists for each kind.
    auto* s = b.add(new CDB_SGATE_SIMPLE(t, ("simple" + std::to_string(k)).c_str(), k % 3 + 1, k % 2 + 1));
    if (t == CDB_SGATE_IO_BUFFER_ENUM) s->set_io_buffer_type(CDB_IO_BUFFER_CORE);
    BUILDER::drive(csum->get_output_term(k % 2), s->get_input_term(0));
    ++k;
  }

  // Operators: an adder with its ports in table order and an extra port.
  auto* add = b.add(new CDB_SGATE_OPERATOR("add|x", CDB_OPER_ADDITION));
  // Carry-in is made first, then A, B, O and carry-out, so that the terminals stand in port order.
  add->get_port(CDB_OPER_PORT_TYPE_CIN)->create_iterm(0)->set_gnd();
  for (unsigned i = 0; i < 4; ++i) BUILDER::drive(i & 1 ? a : c, add->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
  // Only bit 2 is high, so B is the constant 4.
  for (unsigned i = 0; i < 4; ++i) add->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i)->set_constant(i == 2);
  for (unsigned i = 0; i < 4; ++i) add->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
  add->get_port(CDB_OPER_PORT_TYPE_COUT)->create_oterm(0)->set_instance_name("top|carry out");
  add->get_port(CDB_OPER_PORT_TYPE_O)->get_oterm(2)->set_inverted(true);
  // An adder does not have this port by itself, so the file has to name it for the reader to add
  // it.
  BUILDER::drive(a, add->add_port(CDB_OPER_PORT_TYPE_DIST, CDB_OPER_PORT_DIR_IN)->create_iterm(0));
  add->m_partition = 3;
  add->m_attribute = 0xABCDEF;
  add->m_dedicated_hardware = 1;
  add->set_instance_name("top|add");
  // A signed comparator whose terminals were made out of port order: written in the indexed form.
  auto* lt = b.add(new CDB_SGATE_OPERATOR(nullptr, CDB_OPER_LESS_THAN));
  lt->set_signed(true);
  // B's bits are made before A's on purpose, which puts B's terminals first on the node.
  for (unsigned i = 0; i < 2; ++i) BUILDER::drive(c, lt->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i));
  for (unsigned i = 0; i < 2; ++i) BUILDER::drive(a, lt->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), i == 1);
  lt->get_port(CDB_OPER_PORT_TYPE_CIN)->create_iterm(0)->set_vcc();
  lt->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  // A port's terminals normally take the port's own type, so a different one has to be written out
  // to survive.
  lt->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(0)->set_port_type(77);
  // A selector with the don't-care semantics, a decoder, a BUSMUX, an N:1 MUX, a choice, ADDSUB.
  auto* sel = b.add(new CDB_SGATE_OPERATOR("sel", CDB_OPER_SELECT));
  sel->m_sel_none_dont_care = true;
  for (unsigned i = 0; i < 2; ++i) BUILDER::drive(i ? a : c, sel->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
  for (unsigned i = 0; i < 2; ++i) BUILDER::drive(add->get_output_term(i), sel->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i));
  sel->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  auto* dec = b.add(new CDB_SGATE_OPERATOR(nullptr, CDB_OPER_DECODE));
  for (unsigned i = 0; i < 2; ++i) BUILDER::drive(i ? a : c, dec->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
  // Two inputs need 2^2 = 4 outputs; the bad file table refuses a DECODE operator with another
  // count.
  for (unsigned i = 0; i < 4; ++i) dec->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
  auto* bm = b.add(new CDB_SGATE_OPERATOR(nullptr, CDB_OPER_BUSMUX));
  BUILDER::drive(a, bm->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(0));
  BUILDER::drive(c, bm->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(0));
  bm->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  BUILDER::drive(dec->get_output_term(3), bm->get_port(CDB_OPER_PORT_TYPE_SEL)->create_iterm(0));
  auto* nmux = b.add(new CDB_SGATE_OPERATOR(nullptr, CDB_OPER_MUX));
  // Port A of this operator holds the select bits. Three of them would need 2^3 = 8 data bits on B
  // and none are made, so this netlist has to be read as written.
  for (unsigned i = 0; i < 3; ++i) BUILDER::drive(a, nmux->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
  nmux->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  b.add(new CDB_SGATE_OPERATOR("", CDB_OPER_CHOICE));
  // Kind 12 has no name in the file format, and a default read refuses it, as the unnamed_op_kind
  // case shows.
  auto* odd_op = b.add(new CDB_SGATE_OPERATOR(nullptr, 12));
  odd_op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(0)->set_vcc();
  odd_op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(1)->set_gnd();
  // The terminal was tied just before, so this leaves it in place but open. The high bit of the
  // port is then dropped after its terminals were made.
  odd_op->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(0)->disconnect_from_source();
  odd_op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  odd_op->get_port(CDB_OPER_PORT_TYPE_A)->drop_high_bit();
  auto* as = b.add(new CDB_SGATE_OPERATOR(nullptr, CDB_OPER_ADDSUB));
  BUILDER::drive(c, as->get_port(CDB_OPER_PORT_TYPE_ADDSUB)->create_iterm(0));
  BUILDER::drive(a, as->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(0));
  BUILDER::drive(a, as->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(0));
  as->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);

  // WYSIWYG cells: an arithmetic cell and a registered cell of another sgate type.
  auto* w = b.add(new CDB_SGATE_WYSIWYG("cell", CDB_DWK_LCELL_ENUM));
  // A cell can hold several modes at once; describe() prints the whole list.
  w->set_mode(4);
  w->set_mode(CDB_WYSIWYG_SHARED_ARITH);
  w->set_mode(120);
  w->set_lut_mask(0x0000FFFF0000F0F0ull);
  BUILDER::drive(a, w->fetch_create_iterm(DB_IPORT_DATAA));
  BUILDER::drive(c, w->fetch_create_iterm(DB_IPORT_DATAB), true);
  w->fetch_create_iterm(DB_IPORT_CIN)->set_gnd();
  // Fetched but not connected: an open terminal of a cell has to be kept too.
  w->fetch_create_iterm(DB_IPORT_SHAREIN);
  // This port type, like output type 12345 below, is a bare number rather than a named constant,
  // so the file has to carry the number.
  w->fetch_create_iterm(9000)->set_vcc();
  w->fetch_create_oterm(DB_OPORT_SUM);
  w->fetch_create_oterm(DB_OPORT_COUT);
  // The highest of the 32 flag bits is set, which would expose a signed or narrower conversion.
  w->fetch_create_oterm(DB_OPORT_SHAREOUT)->set_flags(0x80000002u);
  w->fetch_create_oterm(12345);
  // The third argument gives the cell a register's sgate type, so its kind cannot be told from
  // that type alone.
  auto* wr = b.add(new CDB_SGATE_WYSIWYG(nullptr, 326, CDB_SGATE_WYSIWYG_REG_ENUM));
  wr->m_power_up = 0x02 | 0x08 | 0x40;
  wr->m_merge_setting = 1;
  BUILDER::drive(w->get_oterm_by_type(DB_OPORT_SUM), wr->fetch_create_iterm(DB_IPORT_DATAIN));
  BUILDER::drive(clk, wr->fetch_create_iterm(DB_IPORT_CLK));
  wr->fetch_create_oterm(DB_OPORT_REGOUT);
  wr->set_instance_name(new HDB_INSTANCE_NAME(""));  // an empty instance name is still a name

  // Pins: output, bidirectional and a pin of another I/O type; the output reads a later node.
  auto* out_pin = b.add(new CDB_SGATE_IO("out", CDB_IO_OUTPUT));
  auto* late = b.add(new CDB_SGATE_COMB("late", CDB_COMB_AND));
  late->insert_unordered_fanin(a);
  BUILDER::drive(late->get_single_oterm(), out_pin->get_single_iterm(), true);
  auto* bidir = b.add(new CDB_SGATE_IO("bi", CDB_IO_BIDIR));
  // The pin's own output drives its input, so the node refers to itself in the file.
  BUILDER::drive(bidir->get_single_oterm(), bidir->get_single_iterm());  // a loop through the pin
  b.add(new CDB_SGATE_IO("odd pin", static_cast<CDB_IO_TYPE>(5)));

  // Fanouts of c connected out of file order: a node that comes later in the list was connected first.
  auto* first = b.add(new CDB_SGATE_COMB(nullptr, CDB_COMB_AND));
  auto* second = b.add(new CDB_SGATE_COMB(nullptr, CDB_COMB_AND));
  CDB_SGATE_ITERM* f2 = second->create_input_term();
  CDB_SGATE_ITERM* f1 = first->create_input_term();
  // The reader would meet the input of "first" before that of "second", yet here the second is
  // connected first. The order therefore has to be stored in a fanout line.
  c->insert_fanout(f2);
  c->insert_fanout(f1);

  // Ids with gaps and a next id above them.
  auto* gap = new CDB_SGATE_COMB(nullptr, CDB_COMB_OR);
  // A node takes its id from the counter when it is added, so this one gets 1000. Raising the
  // counter again afterwards leaves a second gap, between the highest id and the next one.
  nl->set_next_id(1000);
  b.add(gap)->insert_unordered_fanin(a);
  nl->set_next_id(5000);
  // Cleared last, after every change to the netlist. A netlist read from a file without this
  // setting counts as dirty, so the clean state has to be written down.
  nl->set_dirty(false);
  // The pointer is a member of the builder, not a local variable, and a unique_ptr cannot be
  // copied, so the move must be explicit.
  return std::move(b.nl);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------------------------

TEST(NetlistIoRoundTrip, EveryNodeKindIsKeptExactly) {
  // The structure is compared first, without relying on the file format, and then the text. A
  // setting that the writer drops would leave both texts equal and be caught only by the first
  // comparison.
  auto nl = build_every_kind();
  std::string text = cdb_write_netlist_string(nl.get(), "top|h");
  std::string hier;
  auto back = read_text(text, &hier);
  EXPECT_EQ(hier, "top|h");
  expect_same_structure(nl.get(), back.get());
  EXPECT_EQ(cdb_write_netlist_string(back.get(), hier), text);
  // The file form of the features the netlist was built to show.
  EXPECT_NE(text.find("fanout 0 :"), std::string::npos) << text;
  // The equals sign introduces terminal positions instead of sources. It is needed for the
  // comparator, whose bits were not made in port order.
  EXPECT_NE(text.find("port A in = "), std::string::npos) << text;
  EXPECT_NE(text.find("port DIST in : "), std::string::npos) << text;
  EXPECT_NE(text.find("preset=absent"), std::string::npos) << text;
  // The dash is an unconnected input, and the tilde before it keeps the inversion flag that was
  // set on it.
  EXPECT_NE(text.find("sload=~-"), std::string::npos) << text;
  EXPECT_NE(text.find("inst=\"\""), std::string::npos) << text;
}

TEST(NetlistIoRoundTrip, StreamsFilesAndStringsAgree) {
  auto nl = build_every_kind();
  std::ostringstream os;
  cdb_write_netlist(nl.get(), os);
  std::string text = cdb_write_netlist_string(nl.get());
  EXPECT_EQ(os.str(), text);
  // The file goes to the build directory and is removed at the end of the test.
  std::string path = std::string(GW_BINARY_DIR) + "/netlist_io_round_trip.gwn";
  cdb_write_netlist_file(nl.get(), path);
  // All three reads have to accept the netlist as written, since it holds operators that a default
  // read refuses.
  auto from_file = cdb_read_netlist_file(path, nullptr, CDB_READ_AS_WRITTEN);
  std::istringstream is(text);
  auto from_stream = cdb_read_netlist(is, "stream", nullptr, CDB_READ_AS_WRITTEN);
  expect_same_structure(nl.get(), from_file.get());
  expect_same_structure(nl.get(), from_stream.get());
  std::remove(path.c_str());
}

TEST(NetlistIoRoundTrip, HierarchyNameComesFromTheNetlistsHierarchy) {
  CDB_SGATE_HIERARCHY h("top|inst");
  auto* nl = new CDB_SGATE_NETLIST("n");
  h.set_netlist(nl);
  EXPECT_NE(cdb_write_netlist_string(nl).find("hierarchy \"top|inst\"\n"), std::string::npos);
  // A name passed by the caller wins over the name of the hierarchy that holds the netlist.
  EXPECT_NE(cdb_write_netlist_string(nl, "other").find("hierarchy \"other\"\n"), std::string::npos);
  CDB_SGATE_NETLIST plain("p");
  // With neither a hierarchy nor an argument, the line is left out altogether.
  EXPECT_EQ(cdb_write_netlist_string(&plain).find("hierarchy"), std::string::npos);
}

// Text in the writer's own form reads and writes back unchanged: the documented syntax is the
// syntax the writer produces.
TEST(NetlistIoRoundTrip, HandWrittenCanonicalTextIsReproduced) {
  // Outputs of an operator are numbered through its ports in turn: in node 9, O takes 9.0 and 9.1,
  // so COUT is 9.2, which feeds the cin of cell 10. The next_id of 20 has to be kept although the
  // highest id is 13. Mask 0xE8 has bits 3, 5, 6 and 7 set, the majority of three inputs.
  const std::string text = R"(gwn 1
hierarchy "top"
netlist "demo" next_id=20
input 1 "a"
input 2 "b" inst="top|b"
input 3 "clk"
and 4 : 1.0 ~2.0 VCC
  out 0 ~ inst="top|nand"
xor 5 "x" : 4.0 ~8.0
lut 6 mask=0xE8 : 1.0@dataa 2.0@datab 5.0@datac
mux 7 : d0=1.0 d1=~6.0 sel=2.0
dff 8 "r" powerup=high,has_setting : d=7.0 clk=3.0 aclr=GND ena=~2.0 sclr=4.0
op 9 "add" kind=ADD signed
  port CIN in : GND
  port A in : 1.0 2.0
  port B in : 8.0 VCC
  port O out 2
  port COUT out 1
  out 1 inst="top|s1"
wys 10 cell=10 modes=4,118 mask=0x0000FFFF0000AAAA outs=2 : 1.0@dataa ~2.0@datab 9.2@cin
  out 0 type=sum
output 11 "o" : ~9.0
latch 12 : 1.0 3.0
output 13 "o2" : 12.0
end
)";
  std::string hier;
  auto nl = read_text(text, &hier);
  EXPECT_EQ(cdb_write_netlist_string(nl.get(), hier), text);
  // An empty string means that the check found no problem.
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
}

// ---------------------------------------------------------------------------------------------
// Reading: forward references, names, constants and defaults
// ---------------------------------------------------------------------------------------------

TEST(NetlistIoRead, SourcesMayBeDefinedLaterInTheFile) {
  // The output pin, the register and the gate all name nodes defined further down, so the reader
  // can connect inputs only once it knows the later nodes. The gate and the register also feed
  // each other.
  auto nl = read_text(R"(gwn 1
netlist
output 1 "o" : ~3.0
dff 2 "r" : d=3.0 clk=4.0
and 3 : 2.0 4.0
input 4 "clk"
end
)");
  // The list keeps the order of the file, so the index used below is the position of the node's
  // line.
  std::vector<CDB_SGATE_NODE*> nodes = nl->get_nodes();
  ASSERT_EQ(nodes.size(), 4u);
  CDB_SGATE_NODE* out = nodes[0];
  CDB_SGATE_NODE* reg = nodes[1];
  CDB_SGATE_NODE* g = nodes[2];
  CDB_SGATE_NODE* clk = nodes[3];
  EXPECT_EQ(out->get_single_iterm()->get_source(), g->get_single_oterm());
  EXPECT_TRUE(out->get_single_iterm()->is_inverted());
  EXPECT_EQ(reg->get_input_term(CDB_DFF_D)->get_source(), g->get_single_oterm());
  EXPECT_EQ(reg->get_input_term(CDB_DFF_CLK)->get_source(), clk->get_single_oterm());
  EXPECT_EQ(g->get_input_term(0)->get_source(), reg->get_single_oterm());
  EXPECT_EQ(g->get_input_term(1)->get_source(), clk->get_single_oterm());
  // One fanout is the register's clock and the other the second input of the gate.
  EXPECT_EQ(clk->get_single_oterm()->get_fanout_count(), 2u);
  // Without next_id= in the file, the counter is set just above the highest id, here 4 + 1.
  EXPECT_EQ(nl->next_id(), 5u);
  EXPECT_TRUE(nl->is_dirty());
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
}

TEST(NetlistIoRead, NamesWithSpacesQuotesPipesAndEscapes) {
  // The raw string passes the backslashes on to the reader, so it is the reader that turns \x41
  // into A. A hash inside quotes belongs to the name; outside them it starts a comment.
  auto nl = read_text(R"(gwn 1
netlist "n \"1\""
input 1 "top|a b|\"c\"" inst="top|x\\y|z\tw\x41"  # a comment with "quotes"
buf 2 "#not a comment" type=soft : 1.0
  out 0 inst="  spaced  |  "
output 3 "" : 2.0
end
)");
  EXPECT_EQ(nl->get_name(), "n \"1\"");
  std::vector<CDB_SGATE_NODE*> nodes = nl->get_nodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]->get_name(), "top|a b|\"c\"");
  ASSERT_NE(nodes[0]->get_instance_name(), nullptr);
  EXPECT_EQ(nodes[0]->get_instance_name()->get_string(), "top|x\\y|z\twA");
  EXPECT_EQ(nodes[1]->get_name(), "#not a comment");
  EXPECT_EQ(nodes[1]->cast_to_buffer()->get_buffer_type(), unsigned(CDB_BUFFER_SOFT));
  EXPECT_EQ(nodes[1]->get_single_oterm()->get_instance_name()->get_string(), "  spaced  |  ");
  EXPECT_EQ(nodes[2]->get_name(), "");
  // Every byte value survives a round trip inside a name.
  std::string all;
  // The zero byte is added after the others. A std::string keeps it, while code that measured the
  // name as a C string would lose it and fail the comparison.
  for (int ch = 1; ch < 256; ++ch) all.push_back(static_cast<char>(ch));
  all.push_back('\0');
  nodes[2]->set_string_name(all);
  nodes[2]->set_instance_name(all);
  auto back = read_text(cdb_write_netlist_string(nl.get()));
  EXPECT_EQ(back->get_nodes()[2]->get_name(), all);
  EXPECT_EQ(back->get_nodes()[2]->get_instance_name()->get_string(), all);
}

TEST(NetlistIoRead, ConstantsInversionsAndDefaults) {
  // Read as written because the register has no clock, which a default read refuses.
  auto nl = read_text(R"(gwn 1
netlist
input 1
and 2 : VCC GND ~VCC ~GND - ~- ~1.0 1.0@9662
dff 3
op 4 kind=EQUAL
  port A in : 1.0
  port B in : 1.0
  port O out 1
end
)");
  std::vector<CDB_SGATE_NODE*> nodes = nl->get_nodes();
  CDB_SGATE_NODE* g = nodes[1];
  // The gate takes one terminal for each item after the colon, so the open ones marked with a dash
  // count too and keep their places.
  ASSERT_EQ(g->get_input_count(), 8u);
  EXPECT_TRUE(g->get_input_term(0)->is_vcc());
  EXPECT_TRUE(g->get_input_term(1)->is_gnd());
  // The inversion is folded into the constant instead of being left for the user of the terminal
  // to apply.
  EXPECT_TRUE(g->get_input_term(2)->is_gnd());  // an inverted VCC is GND
  EXPECT_TRUE(g->get_input_term(3)->is_vcc());
  EXPECT_FALSE(g->get_input_term(4)->is_connected());
  EXPECT_FALSE(g->get_input_term(4)->is_inverted());
  EXPECT_FALSE(g->get_input_term(5)->is_connected());
  EXPECT_TRUE(g->get_input_term(5)->is_inverted());
  EXPECT_TRUE(g->get_input_term(6)->is_inverted());
  // The port type after the @ may be a plain number instead of a name such as dataa.
  EXPECT_EQ(g->get_input_term(7)->get_port_type(), unsigned(DB_IPORT_GENERIC));
  // A register without inputs has its nine terminals, all unconnected.
  CDB_SGATE_NODE* reg = nodes[2];
  ASSERT_EQ(reg->get_input_count(), 9u);
  for (unsigned i = 0; i < 9; ++i) EXPECT_FALSE(reg->get_input_term(i)->is_connected());
  EXPECT_FALSE(reg->cast_to_dff()->has_power_up_setting());
  // Operator ports left out of the file exist with width 0; listed ones have their bits.
  CDB_SGATE_OPERATOR* op = nodes[3]->cast_to_operator();
  EXPECT_EQ(op->get_port(CDB_OPER_PORT_TYPE_CIN)->get_width(), 0u);
  // The type comes from the port that lists the terminal, so no @ label is needed in the file.
  EXPECT_EQ(op->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(0)->get_port_type(), unsigned(CDB_OPER_PORT_TYPE_A));
  EXPECT_EQ(op->get_port(CDB_OPER_PORT_TYPE_O)->get_width(), 1u);
}

TEST(NetlistIoWrite, InputsDrivenFromOutsideTheNetlistAreWrittenUnconnected) {
  CDB_SGATE_NETLIST other("other");
  auto* src = new CDB_SGATE_IO("x", CDB_IO_INPUT);
  other.add_node(src);
  // Declared after the other netlist and so destroyed before it, while the node that drives its
  // input still exists.
  CDB_SGATE_NETLIST nl("n");
  auto* g = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
  nl.add_node(g);
  // References in a file are ids within one netlist. The id of a node elsewhere could match an
  // unrelated node here, so the writer leaves the input open.
  g->insert_unordered_fanin(src->get_single_oterm(), true);
  std::string text = cdb_write_netlist_string(&nl);
  // The lost connection is recorded in a comment line, which the reader skips.
  EXPECT_NE(text.find("# note: input 0 of node 1 is driven from outside this netlist"), std::string::npos) << text;
  auto back = read_text(text);
  EXPECT_FALSE(back->get_nodes()[0]->get_input_term(0)->is_connected());
}

// ---------------------------------------------------------------------------------------------
// Malformed files
// ---------------------------------------------------------------------------------------------

namespace {

struct BAD_CASE {
  // Used as the test's name, so it may hold only letters, digits and underscores and must be
  // unique in the table.
  const char* label;
  // The leading '!' is a marker for the test and not part of the file; it lets a case replace the
  // two opening lines.
  const char* body;  // after "gwn 1\nnetlist\n" (lines 1 and 2) unless it starts with '!'
  size_t line;
  const char* problem;  // a part of the problem text
};

// Seventeen short lines asking for 65535 outputs each: more than a file this small may describe.
const char k_many_wide_nodes[] =
    "sgate 1 type=7 outs=65535\n"
    "sgate 2 type=7 outs=65535\n"
    "sgate 3 type=7 outs=65535\n"
    "sgate 4 type=7 outs=65535\n"
    "sgate 5 type=7 outs=65535\n"
    "sgate 6 type=7 outs=65535\n"
    "sgate 7 type=7 outs=65535\n"
    "sgate 8 type=7 outs=65535\n"
    "sgate 9 type=7 outs=65535\n"
    "sgate 10 type=7 outs=65535\n"
    "sgate 11 type=7 outs=65535\n"
    "sgate 12 type=7 outs=65535\n"
    "sgate 13 type=7 outs=65535\n"
    "sgate 14 type=7 outs=65535\n"
    "sgate 15 type=7 outs=65535\n"
    "sgate 16 type=7 outs=65535\n"
    "sgate 17 type=7 outs=65535\n"
    "end\n";

const BAD_CASE k_bad_cases[] = {
    {"unknown_keyword", "input 1\nfrobnicate 2\nend\n", 4, "unknown keyword 'frobnicate'"},
    {"bad_id", "input x1\nend\n", 3, "bad number 'x1' for node id"},
    {"id_zero", "input 0\nend\n", 3, "node id 0 is not allowed"},
    {"id_too_large", "input 4294967295\nend\n", 3, "too large"},
    {"bad_output_index", "input 1\noutput 2 : 1.x\nend\n", 4, "bad number 'x' for output index"},
    {"bad_input", "input 1\noutput 2 : one\nend\n", 4, "bad input 'one'"},
    {"unknown_node", "input 1\nand 2 : 1.0\nand 3 : 2.0 7.0\nend\n", 5, "reference to unknown node 7"},
    {"missing_output_index", "input 1\nand 2 : 1.0 1.1\nend\n", 4, "node 1 has no output 1 (it has only output 0)"},
    {"duplicate_id", "input 1\ninput 2\nand 1 : 2.0\nend\n", 5, "duplicate node id 1 (first defined on line 3)"},
    {"buffer_operands", "input 1\nbuf 2 : 1.0 1.0\nend\n", 4, "a buffer takes 1 input, found 2"},
    {"mux_operands", "input 1\nmux 2 : 1.0 1.0 1.0 1.0\nend\n", 4, "a 2:1 MUX takes 3 inputs, found 4"},
    {"inverter_operands", "input 1\ninv 2 : 1.0 1.0\nend\n", 4, "an inverter takes 1 input, found 2"},
    {"input_pin_operands", "input 1\ninput 2 : 1.0\nend\n", 4, "an input pin takes 0 inputs, found 1"},
    {"register_operands", "input 1\ndff 2 : 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0\nend\n", 4,
     "a register takes 9 inputs, found 10"},
    {"lut_operands", "input 1\nlut 2 mask=0x1 : 1.0 1.0 1.0 1.0 1.0 1.0 1.0\nend\n", 4, "covers at most 6 inputs"},
    {"unterminated_string", "input 1 \"abc\nend\n", 3, "unterminated string"},
    {"unterminated_escape", "input 1 \"abc\\\nend\n", 3, "unterminated string"},
    {"bad_escape", "input 1 \"a\\qb\"\nend\n", 3, "unknown escape '\\q'"},
    {"bad_hex_escape", "input 1 \"a\\x4\"\nend\n", 3, "\\x needs two hex digits"},
    {"lut_mask_too_wide", "input 1\nlut 2 mask=0x1FF : 1.0 1.0 1.0\nend\n", 4, "too wide for 3 inputs (at most 8 bits)"},
    {"wys_mask_too_wide", "wys 1 cell=10 mask=0x1FFFFFFFFFFFFFFFF\nend\n", 3, "more than 64 bits"},
    {"lut_without_mask", "input 1\nlut 2 : 1.0\nend\n", 4, "a LUT needs mask="},
    {"unknown_attribute", "input 1 colour=red\nend\n", 3, "unknown attribute 'colour' for a pin"},
    {"attribute_twice", "input 1 pinflags=1 pinflags=2\nend\n", 3, "attribute 'pinflags' given twice"},
    {"flag_with_value", "op 1 kind=ADD signed=1\nend\n", 3, "attribute 'signed' takes no value"},
    {"unknown_op_kind", "op 1 kind=FROB\nend\n", 3, "unknown operator kind 'FROB' (known: ADD, MULT,"},
    {"unnamed_op_kind", "input 1\nop 2 kind=12\nend\n", 4, "unknown operator kind '12' (known: ADD,"},
    {"op_kind_past_names", "op 1 kind=20\nend\n", 3, "unknown operator kind '20'"},
    {"source_without_outputs", "input 1\noutput 2 : 1.0\nand 3 : 2.0\nend\n", 5, "node 2 has no outputs"},
    {"byte_order_mark", "!\xEF\xBB\xBFgwn 1\nnetlist\nend\n", 1, "the file starts with a UTF-8 byte-order mark"},
    {"op_without_kind", "op 1\nend\n", 3, "an operator needs kind="},
    {"unknown_label", "input 1\nmux 2 : d0=1.0 d2=1.0\nend\n", 4, "unknown input label 'd2' for a 2:1 MUX"},
    {"label_on_lut", "input 1\nlut 2 mask=0x2 : a=1.0\nend\n", 4, "inputs of a LUT take no labels"},
    {"input_twice", "input 1\ndff 2 : clk=1.0 d=1.0 1.0\nend\n", 4, "input clk given twice"},
    {"out_outside_node", "  out 0 ~\nend\n", 3, "'out' line outside a node"},
    {"out_index_missing", "input 1\n  out 3 ~\nend\n", 4, "node 1 has 1 output terminal; there is no output 3"},
    {"out_twice", "input 1\n  out 0 ~\n  out 0 inst=\"x\"\nend\n", 5, "output 0 of node 1 described twice"},
    {"port_on_non_operator", "input 1\n  port A in : 1.0\nend\n", 4, "not an operator"},
    {"port_direction", "input 1\nop 2 kind=ADD\n  port O in : 1.0\nend\n", 5, "port O of an ADD operator is an output port"},
    {"port_twice", "input 1\nop 2 kind=ADD\n  port A in : 1.0\n  port A in : 1.0\nend\n", 6, "port A of node 2 given twice"},
    {"port_position", "input 1\nop 2 kind=ADD : 1.0\n  port A in = 0 1\nend\n", 5, "no input terminal at position 1"},
    {"fanout_not_driven", "input 1\n  fanout 0 : 2[0] 3[0]\nand 2 : 1.0\nand 3 : VCC\nend\n", 4, "input 3[0] is not driven by 1.0"},
    {"fanout_incomplete", "input 1\n  fanout 0 : 2[0]\nand 2 : 1.0\nand 3 : 1.0\nend\n", 4, "lists 1 inputs, but the output drives 2"},
    {"fanout_twice", "input 1\n  fanout 0 : 2[0] 2[0]\nand 2 : 1.0\nand 3 : 1.0\nend\n", 4, "lists an input twice"},
    {"sgate_with_own_kind", "sgate 1 type=5\nend\n", 3, "sgate type 5 has a keyword of its own"},
    {"cell_with_comb_type", "wys 1 cell=10 sgate=1\nend\n", 3, "a WYSIWYG cell cannot have sgate type 1"},
    {"huge_output_counts", k_many_wide_nodes, 19, "more terminals than a file of this size"},
    {"too_many_outputs", "op 1 kind=ADD outs=65535\n  port O out 1\nend\n", 4, "node 1 has more than 65535 output terminals"},
    {"next_id_too_small", "!gwn 1\nnetlist next_id=3\ninput 1\ninput 5\nend\n", 2, "next_id 3 is not above the highest node id 5"},
    {"missing_end", "input 1\n", 3, "missing 'end' line"},
    {"text_after_end", "end\ninput 1\n", 4, "text after the 'end' line"},
    {"missing_format_line", "!netlist\nend\n", 1, "expected the format line 'gwn 1' first"},
    {"wrong_version", "!gwn 2\nnetlist\nend\n", 1, "unsupported format version '2'"},
    {"empty_file", "!", 1, "empty file"},
    {"node_before_netlist", "!gwn 1\ninput 1\nend\n", 2, "the 'netlist' line must come before the first node"},
    {"quote_inside_word", "input 1 ab\"c\"\nend\n", 3, "unexpected '\"' inside a word"},
    {"name_in_wrong_place", "input 1 pinflags=1 \"late\"\nend\n", 3, "a node's name goes right after its id"},
    {"value_out_of_range", "dff 1 control=256\nend\n", 3, "control '256' is too large (at most 255)"},
    {"negative_number", "input 1 pinflags=-1\nend\n", 3, "bad number '-1' for pinflags"},
    {"powerup_name", "dff 1 powerup=high,warm\nend\n", 3, "unknown power-up 'warm'"},
    {"absent_with_inversion", "and 1 : ~absent\nend\n", 3, "'absent' takes no '~'"},
    // Netlists the library cannot take: refused at read time, at the offending node's line.
    {"select_without_a", "input 1\nop 2 kind=SELECT\n  port B in : 1.0\n  port O out 1\nend\n", 4,
     "node UID 2 (SELECT): the SELECT operator needs its A port"},
    {"select_with_carry", "input 1\nop 2 kind=SELECT\n  port CIN in : GND\n  port A in : 1.0\n  port B in : 1.0\n  port O out 1\nend\n",
     4, "the SELECT operator has no CIN port"},
    {"select_widths", "input 1\nop 2 kind=SELECT\n  port A in : 1.0 1.0\n  port B in : 1.0\n  port O out 1\nend\n", 4,
     "ports A and B of the SELECT operator differ in width (2 and 1)"},
    {"decode_outputs", "input 1\nop 2 kind=DECODE\n  port A in : 1.0 1.0\n  port O out 3\nend\n", 4,
     "a DECODE operator with 2 inputs needs 2^2 outputs, not 3"},
    {"decode_too_wide", "input 1\nop 2 kind=DECODE\n  port A in : 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0\n  port O out 1\nend\n",
     4, "port A of the DECODE operator has 17 bits (at most 16)"},
    {"mux_op_data", "input 1\nop 2 kind=MUX\n  port A in : 1.0 1.0\n  port B in : 1.0 1.0 1.0\n  port O out 1\nend\n", 4,
     "2 select bits needs 2^2 data bits, not 3"},
    {"add_wide_carry", "input 1\nop 2 kind=ADD\n  port CIN in : 1.0 1.0\n  port A in : 1.0\n  port B in : 1.0\n  port O out 1\nend\n",
     4, "port CIN of the ADD operator has 2 bits (at most 1)"},
    {"addsub_control", "input 1\nop 2 kind=ADDSUB\n  port A in : 1.0\n  port B in : 1.0\n  port O out 1\n  port ADDSUB in : 1.0 1.0\nend\n",
     4, "port ADDSUB of the ADDSUB operator has 2 bits (at most 1)"},
    {"shift_without_distance", "input 1\nop 2 kind=SHL\n  port A in : 1.0\n  port O out 1\nend\n", 4,
     "the SHL operator needs its DIST port"},
    {"port_of_another_kind", "input 1\nop 2 kind=MULT\n  port A in : 1.0\n  port B in : 1.0\n  port O out 1\n  port DIST in : 1.0\nend\n",
     4, "the MULT operator has no DIST port"},
    {"operator_bit_open", "input 1\nop 2 kind=MULT\n  port A in : 1.0 -\n  port B in : 1.0\n  port O out 2\nend\n", 4,
     "node UID 2 (MULT): input 1 is neither driven nor tied"},
    {"mux_select_absent", "input 1\nmux 2 : d0=1.0 d1=1.0 sel=absent\nend\n", 4, "node UID 2 (MUX21): input 2 is absent"},
    {"mux_select_open", "input 1\nmux 2 : d0=1.0 d1=1.0\nend\n", 4, "node UID 2 (MUX21): input 2 is neither driven nor tied"},
    {"register_terminal_absent", "input 1\ndff 2 : d=1.0 clk=1.0 aclr=absent\nend\n", 4, "node UID 2 (DFF): input 2 is absent"},
    {"register_without_clock", "input 1\ndff 2 : d=1.0\nend\n", 4, "node UID 2 (DFF): input 1 is neither driven nor tied"},
    {"output_pin_open", "output 1 \"y\"\nend\n", 3, "input 0 is neither driven nor tied"},
    {"gate_without_output", "input 1\nand 2 outs=0 : 1.0\nend\n", 4, "node UID 2 (AND): has 0 outputs; it needs 1"},
    {"duplicate_input_names", "input 1 \"a\"\ninput 2 inst=\"a\"\nend\n", 4,
     "a second input pin named \"a\" (the first is UID 1)"},
    {"duplicate_output_names", "input 1 \"a\"\noutput 2 \"y\" : 1.0\noutput 3 \"y\" : ~1.0\nend\n", 5,
     "a second output pin named \"y\""},
    {"combinational_cycle", "and 1 : 2.0\nand 2 : 1.0\nend\n", 3, "node UID 1 lies on a combinational cycle"},
    {"loop_through_async_clear", "input 1 \"c\"\ninput 2 \"d\"\ndff 3 : d=2.0 clk=1.0 aclr=4.0\nand 4 : 3.0 2.0\nend\n", 5,
     "node UID 3 (DFF): a loop through the register's asynchronous inputs is a combinational cycle"},
    {"loop_through_two_registers_load", "input 1 \"c\"\ndff 2 : d=1.0 clk=1.0 aload=3.0 adata=1.0\ndff 3 : d=1.0 clk=1.0 preset=~2.0\nend\n",
     4, "a loop through the register's asynchronous inputs"},
    {"next_id_spent", "!gwn 1\nnetlist next_id=4294967295\ninput 1\nend\n", 2, "no node ids are left for new nodes"},
    {"highest_id_spends_the_counter", "input 4294967294\nend\n", 3, "no node ids are left for new nodes"},
};

// Holds no state of its own; it only gives the table rows a test suite to run in.
class NetlistIoBadFile : public ::testing::TestWithParam<BAD_CASE> {};

}  // namespace

TEST_P(NetlistIoBadFile, ErrorNamesFileLineAndProblem) {
  const BAD_CASE& c = GetParam();
  // The marker is skipped, so a body of just "!" becomes an empty file.
  std::string text = c.body[0] == '!' ? std::string(c.body + 1) : "gwn 1\nnetlist\n" + std::string(c.body);
  try {
    // A default read, because the rows about what the library cannot take pass the syntax and fail
    // only in the check that follows it.
    auto nl = cdb_read_netlist_string(text, "bad.gwn");
    // Reached only when nothing was thrown, so a bad file that loads without complaint fails here.
    ADD_FAILURE() << "no error for:\n" << text;
  } catch (const CDB_NETLIST_FILE_ERROR& e) {
    EXPECT_EQ(e.file(), "bad.gwn");
    EXPECT_EQ(e.line(), c.line) << e.what();
    EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
    // The full message is put together from the three parts, so a tool can rely on the form
    // file:line: problem.
    EXPECT_EQ(std::string(e.what()), "bad.gwn:" + std::to_string(c.line) + ": " + e.problem());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NetlistIoBadFile, ::testing::ValuesIn(k_bad_cases),
                         [](const ::testing::TestParamInfo<BAD_CASE>& info) { return std::string(info.param.label); });

// Every prefix of a valid file, cut anywhere, is either a whole valid file or a clean error.
TEST(NetlistIoBadFiles, TruncatedFilesNeverHalfLoad) {
  std::string text = cdb_write_netlist_string(build_every_kind().get());
  // The bound leaves out the cut that would remove only the final line break, because that text
  // still ends in a whole 'end' line. Steps of 7 keep the run short while the cuts still fall at
  // varying places in a line.
  for (size_t cut = 0; cut + 1 < text.size(); cut += 7) {
    try {
      // The first cut is at 0, so the empty file is covered as well.
      auto nl = cdb_read_netlist_string(std::string_view(text).substr(0, cut), "cut.gwn");
      ADD_FAILURE() << "a file cut at byte " << cut << " was read";
    } catch (const CDB_NETLIST_FILE_ERROR& e) {
      EXPECT_EQ(e.file(), "cut.gwn");
    }
  }
}

// Mutated files (bytes replaced, ranges cut, lines repeated or swapped) either fail with a file
// error or read into a netlist that writes, reads and writes again to the same text and that the
// database can check, order and sweep.
TEST(NetlistIoBadFiles, MutatedFilesFailCleanlyOrRoundTrip) {
  // The first seed shows every feature but includes operators that only a read as written takes.
  // The examples added below are valid, so some of their mutants can pass the check.
  std::vector<std::string> seeds = {cdb_write_netlist_string(build_every_kind().get())};
  for (const char* name : {"comb_lut_mux", "registers", "operators"}) {
    std::ifstream f(std::string(GW_SOURCE_DIR) + "/examples/" + name + ".gwn");
    seeds.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // Seeding from a fixed text makes the mutations the same in each run, so a failure can be
  // repeated.
  sutil_rand_reseed("netlist_io_mutations");
  // Joins four random bytes into one number and reduces it to the range 0 to n - 1. Bytes 0, 0, 1
  // and 2 give 258, and rnd(5) then returns 3. For n = 0 it returns 0 instead of dividing by zero.
  auto rnd = [](size_t n) {
    size_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<size_t>(sutil_rand_byte());
    return n ? v % n : 0;
  };
  // Mostly characters with a meaning in the format, so that more mutants get past the first word
  // of a line than with random bytes.
  const std::string interesting = "0123456789~.\"\\:=@ \n#[],-xabsent";
  // Sets b and e to the bounds of a randomly picked line, its line break included, so that lines
  // can be copied and moved whole. A position on the last line break gives an empty span at the
  // end of the text, which the callers can still copy or erase.
  auto line_span = [&](const std::string& t, size_t& b, size_t& e) {
    b = t.rfind('\n', rnd(t.size()));
    b = b == std::string::npos ? 0 : b + 1;
    e = t.find('\n', b);
    e = e == std::string::npos ? t.size() : e + 1;
  };
  unsigned read_ok = 0;
  for (unsigned iter = 0; iter < 4000; ++iter) {
    std::string t = seeds[iter % seeds.size()];
    // One to three mutations are applied on top of each other.
    for (unsigned m = 0, count = 1 + static_cast<unsigned>(rnd(3)); m < count; ++m) {
      size_t b, e;
      switch (rnd(5)) {
        case 0: t[rnd(t.size())] = interesting[rnd(interesting.size())]; break;
        case 1: t.insert(rnd(t.size()), 1, interesting[rnd(interesting.size())]); break;
        // Removes up to 11 characters; erase() stops at the end of the text by itself.
        case 2: b = rnd(t.size()); t.erase(b, rnd(12)); break;
        // Puts a copy of the line in front of itself, which leads to duplicate nodes, ports or
        // outputs.
        case 3: line_span(t, b, e); t.insert(b, t.substr(b, e - b)); break;
        default: {
          // Moves a line: it is cut out and put back behind another one. The second span has to be
          // picked after the cut, since the earlier positions no longer fit the text.
          line_span(t, b, e);
          std::string first = t.substr(b, e - b);
          t.erase(b, e - b);
          line_span(t, b, e);
          t.insert(e, first);
        }
      }
    }
    try {
      auto nl = cdb_read_netlist_string(t, "mutant.gwn", nullptr, CDB_READ_AS_WRITTEN);
      ++read_ok;
      // The checked read takes exactly the mutants that pass the check, and names their line.
      const std::string problem = cdb_check_netlist(nl.get());
      // This inner try keeps an expected refusal of the checked read away from the outer handler,
      // which accepts only errors that name mutant.gwn.
      try {
        (void)cdb_read_netlist_string(t, "checked.gwn");
        EXPECT_EQ(problem, "") << t;
      } catch (const CDB_NETLIST_FILE_ERROR& e) {
        EXPECT_NE(problem, "") << e.what();
        EXPECT_GT(e.line(), 0u) << e.what();
      }
      // The mutant itself need not be in the writer's own form, so the text compared is that of
      // the first rewrite, not the mutant.
      std::string w = cdb_write_netlist_string(nl.get());
      auto again = cdb_read_netlist_string(w, "rewritten.gwn", nullptr, CDB_READ_AS_WRITTEN);
      ASSERT_EQ(cdb_write_netlist_string(again.get()), w) << "unstable round trip of:\n" << t;
      (void)cdb_check_netlist(nl.get());
      // Sorting and sweeping change the netlist, so they come after the text comparison. Their
      // results are not examined; they only have to get through odd but readable netlists.
      nl->sort_by_dag_order(0);
      nl->sweep();
    } catch (const CDB_NETLIST_FILE_ERROR& e) {
      ASSERT_EQ(e.file(), "mutant.gwn") << e.what() << "\n" << t;
      ASSERT_GT(e.line(), 0u);
    } catch (const std::exception& e) {
      // Another exception type means that some input got past the reader's own error handling.
      FAIL() << "unexpected exception " << e.what() << " for:\n" << t;
    }
  }
  // Without this, a reader that refused everything would pass and the round-trip half of the loop
  // would not be tested.
  EXPECT_GT(read_ok, 0u);  // some mutants are still valid files
}

TEST(NetlistIoBadFiles, MissingFileIsAFileError) {
  try {
    cdb_read_netlist_file("/nonexistent/dir/x.gwn");
    ADD_FAILURE() << "no error";
  } catch (const CDB_NETLIST_FILE_ERROR& e) {
    EXPECT_EQ(e.line(), 0u);
    // Searching backwards from position 0 and expecting 0 tests that the message starts with this
    // text.
    EXPECT_EQ(std::string(e.what()).rfind("/nonexistent/dir/x.gwn: cannot open", 0), 0u) << e.what();
  }
  CDB_SGATE_NETLIST nl("n");
  // Writing reports a path that cannot be opened with the same exception class as reading.
  EXPECT_THROW(cdb_write_netlist_file(&nl, "/nonexistent/dir/x.gwn"), CDB_NETLIST_FILE_ERROR);
}

// ---------------------------------------------------------------------------------------------
// The netlist dumper
// ---------------------------------------------------------------------------------------------

TEST(NetlistIoDump, FileNamesStayInTheWorkingDirectory) {
  EXPECT_EQ(rtl_dump_file_name("entry_unswept"), "entry_unswept.gwn");
  EXPECT_EQ(rtl_dump_file_name("STANDARD_3_pre_sweep"), "STANDARD_3_pre_sweep.gwn");
  // Slashes become underscores while dots stay, so the result is one plain file name without any
  // directory part.
  EXPECT_EQ(rtl_dump_file_name("../../etc/passwd"), ".._.._etc_passwd.gwn");
  EXPECT_EQ(rtl_dump_file_name("a b|c\\d:e"), "a_b_c_d_e.gwn");
  // An empty and a null name both fall back to a fixed name, so the result is usable in either
  // case.
  EXPECT_EQ(rtl_dump_file_name(""), "netlist.gwn");
  EXPECT_EQ(rtl_dump_file_name(nullptr), "netlist.gwn");
}

TEST(NetlistIoDump, DumpWritesTheNetlistWithItsHierarchy) {
  CDB_SGATE_HIERARCHY h("top|core");
  h.set_netlist(build_every_kind().release());
  const char* name = "netlist_io/dump test";
  std::string file = rtl_dump_file_name(name);
  // A file left by an earlier run would make the check below pass even if nothing were dumped.
  std::filesystem::remove(file);
  // With no netlist given, the dumper takes the one held by the hierarchy and writes the
  // hierarchy's name with it.
  rtl_dump_sgate_netlist(&h, nullptr, name);  // the hierarchy's netlist
  ASSERT_TRUE(std::filesystem::exists(file));
  std::string hier;
  auto back = cdb_read_netlist_file(file, &hier, CDB_READ_AS_WRITTEN);
  EXPECT_EQ(hier, "top|core");
  expect_same_structure(h.get_netlist(), back.get());
  std::filesystem::remove(file);
  // The file was removed just before, so its absence afterwards shows that a call without
  // hierarchy and netlist writes nothing.
  rtl_dump_sgate_netlist(nullptr, nullptr, name);  // nothing to dump
  EXPECT_FALSE(std::filesystem::exists(file));
}

// ---------------------------------------------------------------------------------------------
// The shipped examples
// ---------------------------------------------------------------------------------------------

namespace {
std::vector<std::string> example_files() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(GW_SOURCE_DIR) + "/examples"))
    if (e.path().extension() == ".gwn") files.push_back(e.path().string());
  // A directory is listed in no particular order; sorting makes the tests take the files in the
  // same order each time.
  std::sort(files.begin(), files.end());
  return files;
}
}  // namespace

TEST(NetlistIoExamples, ExamplesAreValidAndRoundTrip) {
  std::vector<std::string> files = example_files();
  // An empty or wrong directory would otherwise pass, since the loop would have nothing to check.
  EXPECT_GE(files.size(), 3u);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    // A default read, so an example that the library cannot take already fails here by exception;
    // only the rewritten text is read as written.
    auto nl = cdb_read_netlist_file(f);
    EXPECT_EQ(cdb_check_netlist(nl.get()), "");
    std::string text = cdb_write_netlist_string(nl.get());
    auto back = read_text(text);
    expect_same_structure(nl.get(), back.get());
    EXPECT_EQ(cdb_write_netlist_string(back.get()), text);
  }
}

TEST(NetlistIoExamples, ExamplesKeepTheirFunctionThroughARoundTrip) {
  SIM_EQUIV_OPTIONS options;
  // The state of the registers is compared too, not only what reaches the output pins.
  options.m_compare_registers = true;
  for (const std::string& f : example_files()) {
    SCOPED_TRACE(f);
    auto nl = cdb_read_netlist_file(f);
    auto back = read_text(cdb_write_netlist_string(nl.get()));
    EXPECT_TRUE(expect_same_function(*nl, *back, options));
  }
}

// The examples compute what their comments say. This checks the reader's reading of masks,
// labels, inversions and operator ports, which a round trip alone cannot.
namespace {

std::unique_ptr<CDB_SGATE_NETLIST> read_example(const char* name) {
  return cdb_read_netlist_file(std::string(GW_SOURCE_DIR) + "/examples/" + name + ".gwn");
}

// Pattern p gives input i the value of bit i of p, over 2^inputs patterns.
void drive_every_vector(SIM_NETLIST& sim, const std::vector<std::string>& inputs) {
  for (unsigned i = 0; i < inputs.size(); ++i) {
    int k = sim.find_input(inputs[i]);
    // A misspelt name stops the helper here, before the negative index is used.
    ASSERT_GE(k, 0) << inputs[i];
    uint64_t* w = sim.input_words(static_cast<unsigned>(k));
    for (unsigned word = 0; word < sim.words(); ++word) {
      w[word] = 0;
      // Each 64-bit word holds 64 patterns. Bit 3 of word 1 is pattern 67, binary 1000011, so
      // inputs 0, 1 and 6 are high in it. If there are more patterns than input combinations, they
      // repeat: with 4 inputs, pattern 16 equals pattern 0.
      for (unsigned b = 0; b < 64; ++b)
        if (((word * 64 + b) >> i) & 1) w[word] |= uint64_t(1) << b;
    }
  }
}

bool output_bit(const SIM_NETLIST& sim, const char* name, unsigned pattern) {
  int k = sim.find_output(name);
  EXPECT_GE(k, 0) << name;
  // The failure is already recorded above; returning here avoids using -1 as an index.
  if (k < 0) return false;
  // Pattern 70, for example, is bit 6 of word 1.
  return (sim.output_words(static_cast<unsigned>(k))[pattern / 64] >> (pattern % 64)) & 1;
}

}  // namespace

TEST(NetlistIoExamples, CombinationalExampleComputesItsTruthTable) {
  auto nl = read_example("comb_lut_mux");
  // One word gives 64 patterns, more than the 16 that four inputs need.
  SIM_NETLIST sim(*nl, 1);
  drive_every_vector(sim, {"a", "b", "cin", "sel"});
  sim.evaluate();
  for (unsigned p = 0; p < 16; ++p) {
    // The bits are taken in the order of the names passed to drive_every_vector(), so the two
    // lists have to be changed together.
    bool a = p & 1, b = p & 2, cin = p & 4, sel = p & 8;
    bool sum = a ^ b ^ cin, carry = (a && b) || (a && cin) || (b && cin);
    EXPECT_EQ(output_bit(sim, "sum_o", p), sum) << p;
    EXPECT_EQ(output_bit(sim, "cout_o", p), carry) << p;
    EXPECT_EQ(output_bit(sim, "mux_o", p), sel ? carry : sum) << p;
    EXPECT_EQ(output_bit(sim, "nand_o", p), !(a && b)) << p;
    EXPECT_EQ(output_bit(sim, "a_and_not_b_o", p), a && !b) << p;
  }
}

TEST(NetlistIoExamples, OperatorExampleComputesItsTruthTable) {
  auto nl = read_example("operators");
  // 32 words of 64 patterns are 2048, exactly the 2^11 combinations of the eleven inputs.
  SIM_NETLIST sim(*nl, 32);
  drive_every_vector(sim, {"a[0]", "a[1]", "a[2]", "a[3]", "b[0]", "b[1]", "b[2]", "b[3]", "cin", "s[0]", "s[1]"});
  sim.evaluate();
  for (unsigned p = 0; p < 2048; ++p) {
    // Splits the pattern number the way the inputs were listed: a in bits 0 to 3, b in 4 to 7, cin
    // in 8 and s in 9 and 10.
    unsigned a = p & 15, b = (p >> 4) & 15, cin = (p >> 8) & 1, s = (p >> 9) & 3;
    unsigned sum = a + b + cin;
    // The comparator is signed, so four-bit values from 8 up stand for negative numbers: 13 is -3.
    int sa = a >= 8 ? int(a) - 16 : int(a), sb = b >= 8 ? int(b) - 16 : int(b);
    for (unsigned i = 0; i < 4; ++i) {
      EXPECT_EQ(output_bit(sim, ("sum[" + std::to_string(i) + "]").c_str(), p), bool((sum >> i) & 1)) << p;
      EXPECT_EQ(output_bit(sim, ("dec[" + std::to_string(i) + "]").c_str(), p), s == i) << p;
    }
    // The sum needs a fifth bit from 16 on: 15 + 1 leaves all four sum bits at 0 and sets the
    // carry.
    EXPECT_EQ(output_bit(sim, "cout", p), sum >= 16) << p;
    EXPECT_EQ(output_bit(sim, "lt", p), sa < sb) << p;
    EXPECT_EQ(output_bit(sim, "mux", p), bool((a >> s) & 1)) << p;
    EXPECT_EQ(output_bit(sim, "sel", p), bool((b >> s) & 1)) << p;
    EXPECT_EQ(output_bit(sim, "a3_inv", p), !(a & 8)) << p;
    EXPECT_TRUE(output_bit(sim, "one", p));
  }
}

TEST(NetlistIoExamples, RegisterExampleStepsAsDescribed) {
  auto nl = read_example("registers");
  SIM_NETLIST sim(*nl, 1);
  // Sets all 64 patterns of the single word alike, which is why looking at pattern 0 is enough in
  // state().
  auto set = [&](const char* name, bool v) { *sim.input_words(static_cast<unsigned>(sim.find_input(name))) = v ? ~0ull : 0; };
  // Packs all observed outputs into one string with the high counter bit first, so that a failure
  // shows the whole state at once.
  auto state = [&]() {
    return std::to_string(output_bit(sim, "cnt1", 0)) + std::to_string(output_bit(sim, "cnt0", 0)) + " sticky " +
           std::to_string(output_bit(sim, "sticky_o", 0)) + " pipe " + std::to_string(output_bit(sim, "pipe_o", 0));
  };
  // One clock cycle with the given inputs: clock low, inputs applied, clock high.
  auto cycle = [&](bool ena, bool sclr, bool rst_n, bool d) {
    // The clock goes low and settles first, so that raising it later is a real edge even after a
    // cycle that ended high.
    sim.set_clocks(false);
    sim.settle();
    set("ena", ena);
    set("sclr", sclr);
    set("rst_n", rst_n);
    set("d", d);
    // The new inputs must reach the registers' data and enable pins before the clock rises.
    sim.settle();
    sim.set_clocks(true);
    sim.settle();
    return state();
  };
  for (const char* in : {"ena", "sclr", "rst_n", "d"}) set(in, false);
  set("rst_n", true);
  // The clock is low before the reset, so the first cycle starts from the power-up state with no
  // edge behind it.
  sim.set_clocks(false);
  sim.reset();
  EXPECT_EQ(state(), "00 sticky 1 pipe 0");  // sticky powers up high, pipe's don't care reads low
  EXPECT_EQ(cycle(true, false, true, true), "01 sticky 1 pipe 1");
  EXPECT_EQ(cycle(true, false, true, true), "10 sticky 1 pipe 1");
  // This is the first cycle with d low. It clears sticky, which then stays 0 in the cycles below
  // although d is high again.
  EXPECT_EQ(cycle(true, false, true, false), "11 sticky 0 pipe 0");
  EXPECT_EQ(cycle(false, false, true, true), "11 sticky 0 pipe 0");  // no enable: the counter and pipe hold
  // The clear wins over the enable for the counter, while pipe still takes in d.
  EXPECT_EQ(cycle(true, true, true, true), "00 sticky 0 pipe 1");    // synchronous clear
  EXPECT_EQ(cycle(true, false, true, true), "01 sticky 0 pipe 1");
  // Lowering the clock first rules out a rising edge as the cause of what follows.
  sim.set_clocks(false);
  set("rst_n", false);  // asynchronous clear, without a clock edge
  sim.settle();
  // Only the counter reacts to rst_n; pipe keeps the 1 from the last cycle.
  EXPECT_EQ(state(), "00 sticky 0 pipe 1");
}

TEST(NetlistIoRoundTrip, MultiInputInverterTypeIsWrittenInTheGeneralForm) {
  // Comb type 3 with several inputs is a NAND; it must survive a round trip.
  CDB_SGATE_NETLIST nl("nand");
  auto* a = new CDB_SGATE_IO("a", CDB_IO_INPUT);
  nl.add_node(a);
  auto* g = new CDB_SGATE_COMB(nullptr, CDB_COMB_INV);
  nl.add_node(g);
  // The same pin feeds both inputs, once inverted. The plain inverter form takes exactly one
  // input, so the writer cannot use it for this gate.
  g->insert_unordered_fanin(a->get_single_oterm());
  g->insert_unordered_fanin(a->get_single_oterm(), true);
  std::string text = cdb_write_netlist_string(&nl);
  std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_netlist_string(text, "nand.gwn", nullptr, CDB_READ_AS_WRITTEN);
  EXPECT_EQ(cdb_write_netlist_string(back.get()), text);
}
