/*
 * Works out how multi-bit ports are wired to each other. A node's port is first read into a vector
 * of terminals, then the reading bits are compared with the driving bits, and the offsets, length
 * and inversion of the matching run go into a SUTIL_BUS_INFO. sutil_get_bus_dst follows a bus
 * forward to its reader and sutil_get_bus_src back to its driver; both use bus_src_through_stages,
 * which also looks behind register stages. Adders shaped like subtractors have a helper bit at the
 * bottom, which the bus readers leave out. Smaller helpers compare, invert and extend inputs.
 */
#include "sutil_arith.h"

#include <chrono>

#include "gen_debug.h"
#include "sutil_adder.h"
#include "sutil_dsp.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// Null for a null node, a node that is no operator, or an operator without that port, so callers
// test one result.
CDB_SGATE_OPER_PORT_ENTRY* port_of(const CDB_SGATE_NODE* node, unsigned type) {
  CDB_SGATE_OPERATOR* op = node ? const_cast<CDB_SGATE_NODE*>(node)->cast_to_operator() : nullptr;
  return op ? op->get_port(type) : nullptr;
}

// Set during static initialisation, so sutil_dump_time counts from program or library load. The
// steady clock does not jump when the system time is changed.
const auto g_start = std::chrono::steady_clock::now();

// A cell's output port as a bus: its terminals of the port type in index order, up to the last
// one with a fanout (a cell's ports are as wide as the widest mode; the rest drive nothing).
void cell_output_bus(const CDB_SGATE_NODE* node, unsigned port_type, std::vector<CDB_SGATE_OTERM*>& bus) {
  // The node must be a WYSIWYG cell, as the cast is not tested, and bus must come in empty,
  // because used is taken from its size.
  const CDB_SGATE_WYSIWYG* w = const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg();
  size_t used = 0;
  for (unsigned i = 0; CDB_SGATE_OTERM* o = w->get_oterm_by_type(port_type, i); ++i) {
    bus.push_back(o);
    // Unread terminals below the last used one stay in, to keep bit positions. With fanout on bits
    // 0 and 2 of four, the bus has three entries.
    if (o->has_fanout()) used = bus.size();
  }
  bus.resize(used);
}

// A cell's result reads as signed when any of its operands is signed (MAC cells, parameters 6194
// to 6197); operators by their flag.
bool source_is_signed(const CDB_SGATE_NODE* src) {
  if (const CDB_SGATE_OPERATOR* op = const_cast<CDB_SGATE_NODE*>(src)->cast_to_operator()) return op->is_signed();
  const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(src);
  if (!g) return false;
  // Relies on the signed parameters having consecutive ids.
  for (unsigned p = WYS_PARAM_AX_SIGNED; p <= WYS_PARAM_BY_SIGNED; ++p)
    if (g->get_param_bool(p)) return true;
  return false;
}

}  // namespace

// Both results are written on failure too, as null, and either pointer may be null when the caller
// doesn't need it.
bool rtl_get_iterm_source(const CDB_SGATE_ITERM* iterm, CDB_SGATE_NODE** node, CDB_SGATE_OTERM** oterm) {
  CDB_SGATE_OTERM* src = iterm ? iterm->get_source() : nullptr;
  if (node) *node = src ? src->get_my_node() : nullptr;
  if (oterm) *oterm = src;
  return src != nullptr;
}

// Unconnected inputs are ruled out first, so two of them do not count as sharing a source.
bool rtl_iterms_have_same_source(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
  return a && b && a->is_connected() && b->is_connected() && sutil_same_source(a, b);
}

bool rtl_iterms_have_inverted_source(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
  return sutil_opposite_source(a, b);
}

// Moves the inversion of this input through its driving gate to the gate's own inputs. Each
// refusal comes before the first change, so false means the netlist is as it was.
bool rtl_push_invert_to_inputs(CDB_SGATE_ITERM* iterm) {
  if (!iterm || !iterm->is_inverted() || !iterm->get_source()) return false;
  CDB_SGATE_OTERM* src = iterm->get_source();
  CDB_SGATE_NODE* node = src->get_my_node();
  // The gate's output value is about to flip, so this input must be its one reader.
  if (!node || !src->has_fanout_exactly(1) || node->get_output_count() != 1) return false;
  if (sutil_is_a_mux(node)) {
    // Inverting both data inputs inverts the output whichever is selected; the select input stays
    // as it is.
    node->get_input_term(CDB_MUX_D0)->toggle_inverted();
    node->get_input_term(CDB_MUX_D1)->toggle_inverted();
  } else if (CDB_SGATE_COMB* comb = node->cast_to_comb()) {
    if (comb->get_input_count() == 0) return false;
    if (comb->get_comb_type() == CDB_COMB_XOR) {
      // Flipping one XOR input flips the result; flipping two would cancel out.
      comb->get_input_term(0)->toggle_inverted();
    } else if (comb->get_comb_type() == CDB_COMB_AND || comb->get_comb_type() == CDB_COMB_OR) {
      // NOT (a AND b) = NOT a OR NOT b, and the dual.
      comb->set_comb_type(comb->get_comb_type() == CDB_COMB_AND ? CDB_COMB_OR : CDB_COMB_AND);
      // The type change and the toggles belong together: an inverted read of a AND NOT b becomes a
      // plain read of NOT a OR b.
      for (CDB_SGATE_ITERM* t : comb->iterms())
        if (t) t->toggle_inverted();
    } else {
      return false;
    }
  } else {
    return false;
  }
  iterm->set_inverted(false);
  return true;
}

// A missing port counts as the constant 0 and succeeds, while a missing terminal inside the port
// fails. VCC on bits 0 and 2 gives 5. Value is written on success alone.
bool rtl_oper_port_has_constant_value(const CDB_SGATE_NODE* op, unsigned port_type, uint64_t* value) {
  const CDB_SGATE_OPER_PORT_ENTRY* p = port_of(op, port_type);
  uint64_t v = 0;
  const unsigned w = p ? p->get_width() : 0;
  for (unsigned i = 0; i < w; ++i) {
    const CDB_SGATE_ITERM* t = p->get_iterm(i);
    if (!t || !t->is_vcc_or_gnd()) return false;
    if (t->is_vcc()) {
      // GND bits from 64 up are harmless, but a VCC there does not fit the result.
      if (i >= 64) return false;
      v |= uint64_t{1} << i;
    }
  }
  if (value) *value = v;
  return true;
}

// Recognises a subtraction whose carry-in is made by an extra low bit: both operands have 1 there,
// so it carries into bit 1 and its own sum bit goes unread. For 5 - 3 on three data bits, A is
// 1011 and B is 1001 (NOT 3 = 100, then the 1); the four-bit sum is 0100, and dropping bit 0
// leaves 2. Whether B is really inverted is not tested.
bool rtl_oper_might_be_subtractor(const CDB_SGATE_NODE* adder) {
  if (!sutil_is_a_add_op(adder)) return false;
  const CDB_SGATE_OPER_PORT_ENTRY* pa = port_of(adder, CDB_OPER_PORT_TYPE_A);
  const CDB_SGATE_OPER_PORT_ENTRY* pb = port_of(adder, CDB_OPER_PORT_TYPE_B);
  const CDB_SGATE_OPER_PORT_ENTRY* po = port_of(adder, CDB_OPER_PORT_TYPE_O);
  if (!pa || !pb || !po) return false;
  const unsigned w = po->get_width();
  if (w < 2 || pa->get_width() != w || pb->get_width() != w) return false;
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
  if (cin && cin->is_connected() && !cin->is_gnd()) return false;
  const CDB_SGATE_ITERM* a0 = pa->get_iterm(0);
  const CDB_SGATE_ITERM* b0 = pb->get_iterm(0);
  const CDB_SGATE_OTERM* o0 = po->get_oterm(0);
  return a0 && b0 && a0->is_vcc() && b0->is_vcc() && (!o0 || !o0->has_fanout());
}

void sutil_dump_time() {
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
  msg_local_debug("SUTIL", 2, "time %.3f s", s);
}

// Cells are looked up by port_kind and operators by port_type; the other argument is ignored. An
// operator bit without a terminal goes in as null, so positions hold.
bool sutil_get_bus_src_oterms(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port_type,
                              std::vector<CDB_SGATE_OTERM*>& bus) {
  bus.clear();
  if (node && node->is_wysiwyg()) {
    cell_output_bus(node, port_kind, bus);
    return !bus.empty();
  }
  const CDB_SGATE_OPER_PORT_ENTRY* p = port_of(node, port_type);
  if (!p || p->get_dir() != CDB_OPER_PORT_DIR_OUT) return false;
  // For a subtractor shape, entry 0 of the bus is bit 1 of the port, and all offsets computed from
  // the bus count from there.
  const bool skip_low = rtl_oper_might_be_subtractor(node);
  for (unsigned i = skip_low ? 1 : 0; i < p->get_width(); ++i) bus.push_back(p->get_oterm(i));
  return !bus.empty();
}

bool sutil_get_bus_dst_iterms(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port_type,
                              std::vector<CDB_SGATE_ITERM*>& bus) {
  bus.clear();
  if (node && node->is_wysiwyg()) {
    // A cell's input port: the kind argument is the cell's port type, its terminals in index order.
    const CDB_SGATE_WYSIWYG* w = const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg();
    for (unsigned i = 0; CDB_SGATE_ITERM* t = w->get_iterm_by_type(port_kind, i); ++i) bus.push_back(t);
    return !bus.empty();
  }
  const CDB_SGATE_OPER_PORT_ENTRY* p = port_of(node, port_type);
  if (!p || p->get_dir() != CDB_OPER_PORT_DIR_IN) return false;
  // Just the operands carry the helper bit; other input ports, such as the carry-in, are read from
  // bit 0.
  const bool skip_low = (port_type == CDB_OPER_PORT_TYPE_A || port_type == CDB_OPER_PORT_TYPE_B) &&
                        rtl_oper_might_be_subtractor(node);
  for (unsigned i = skip_low ? 1 : 0; i < p->get_width(); ++i) bus.push_back(p->get_iterm(i));
  return !bus.empty();
}

// Describes the first run of destination bits that read consecutive source bits with one
// inversion. With four source bits s0 to s3 and a destination of GND, s0, s1, s3, the destination
// offset is 1, the source offset 0, the length 2, and s3 is one stray. False, with default info,
// when no destination bit reads the source.
bool sutil_check_bus_connection(const std::vector<CDB_SGATE_OTERM*>& src, const std::vector<CDB_SGATE_ITERM*>& dst,
                                SUTIL_BUS_INFO* info, bool, const CDB_SGATE_NODE*, const CDB_SGATE_NODE*) {
  SUTIL_BUS_INFO r;
  // Gives the lowest matching source index, or -1 for a missing, constant or foreign bit.
  auto src_index = [&](const CDB_SGATE_ITERM* t) -> int {
    if (!t || !t->get_source()) return -1;
    for (size_t j = 0; j < src.size(); ++j)
      if (src[j] == t->get_source()) return static_cast<int>(j);
    return -1;
  };
  size_t d = 0;
  int s = -1;
  for (; d < dst.size(); ++d)
    if ((s = src_index(dst[d])) >= 0) break;
  if (s < 0) {
    if (info) *info = r;
    return false;
  }
  r.m_dst_offset = static_cast<unsigned>(d);
  r.m_src_offset = static_cast<unsigned>(s);
  r.m_inverted = dst[d]->is_inverted();
  size_t n = 0;
  // The bounds tests must come first, as they guard the indexing that follows. A change of
  // inversion ends the run as much as a wrong source does.
  while (d + n < dst.size() && size_t(s) + n < src.size() && dst[d + n] && dst[d + n]->get_source() == src[s + n] &&
         dst[d + n]->is_inverted() == r.m_inverted)
    ++n;
  r.m_length = static_cast<unsigned>(n);
  // Destination bits above the run that all copy the source's top bit (a carry or sign copy)
  // belong to the connection.
  bool top_copies = d + n < dst.size() && size_t(s) + n == src.size() - 1;
  for (size_t j = d + n; top_copies && j < dst.size(); ++j)
    top_copies = dst[j] && dst[j]->get_source() == src.back();
  r.m_whole = d + n == dst.size() || size_t(s) + n == src.size() || top_copies;
  if (!top_copies)
    for (size_t j = d + n; j < dst.size(); ++j)
      if (src_index(dst[j]) >= 0) ++r.m_stray_count;
  if (info) *info = r;
  return true;
}

static CDB_SGATE_NODE* bus_src_through_stages(const std::vector<CDB_SGATE_ITERM*>& dst, unsigned* port_type,
                                              SUTIL_BUS_INFO* info);

// Returns the one node that reads the whole bus. An unread or missing bit, or a second reading
// node, gives null. For a reader that is no operator, the node comes back with port type 0 and
// default info.
CDB_SGATE_NODE* sutil_get_bus_dst(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port,
                                  unsigned* port_type, SUTIL_BUS_INFO* info) {
  if (port_type) *port_type = 0;
  if (info) *info = SUTIL_BUS_INFO();
  std::vector<CDB_SGATE_OTERM*> src;
  if (!sutil_get_bus_src_oterms(node, port_kind, port, src)) return nullptr;
  CDB_SGATE_NODE* dst = nullptr;
  for (const CDB_SGATE_OTERM* o : src) {
    if (!o || !o->has_fanout()) return nullptr;
    for (const CDB_SGATE_ITERM* f : o->fanouts()) {
      if (dst && f->get_my_node() != dst) return nullptr;
      dst = f->get_my_node();
    }
  }
  // The loop above has shown that src[0] exists and has a fanout. That one input decides which
  // port of the reader is reported, even if other bits go to another port.
  const CDB_SGATE_ITERM* first = src[0]->first_fanout();
  CDB_SGATE_OPERATOR* op = dst ? dst->cast_to_operator() : nullptr;
  if (!op) return dst;
  for (CDB_SGATE_OPER_PORT_ENTRY* p : op->port_entries()) {
    if (!p || p->get_dir() != CDB_OPER_PORT_DIR_IN) continue;
    for (unsigned i = 0; i < p->get_width(); ++i)
      if (p->get_iterm(i) == first) {
        std::vector<CDB_SGATE_ITERM*> bus;
        if (port_type) *port_type = p->get_type();
        if (sutil_get_bus_dst_iterms(dst, DB_MAX_INPUT_PORT_TYPE, p->get_type(), bus)) {
          // Must run before the trace results are copied, because it assigns the whole of info and
          // would wipe them.
          sutil_check_bus_connection(src, bus, info, false, node, dst);
          SUTIL_BUS_INFO traced;
          // The trace looks behind registers and may end at a different node; its fields are taken
          // over when it comes back to this one.
          if (info && bus_src_through_stages(bus, nullptr, &traced) == node) {
            info->m_src_bits = traced.m_src_bits;
            info->m_port_width = traced.m_port_width;
            info->m_complete = traced.m_complete;
            info->m_irregular = traced.m_irregular;
          }
        }
        return dst;
      }
  }
  return dst;
}

namespace {

// A plain register stage: a register whose data is driven and whose only controls in use are the
// clock, the enable and the asynchronous clear.
bool plain_stage(const CDB_SGATE_NODE* n, OPT_SECONDARY_SIGNALS* s) {
  // Reads the register's inputs by position: 0 data, 1 clock, 2 clear, 4 enable. The signals are
  // filled in after the last test, so a refused register leaves them untouched.
  if (!n || n->get_sgate_type() != CDB_SGATE_DFF_ENUM) return false;
  const CDB_SGATE_ITERM* d = n->get_input_term(0);
  if (!d || !d->get_source()) return false;
  // These inputs may be absent, unconnected or tied to GND; anything else disqualifies the
  // register.
  for (unsigned i : {3u, 6u, 7u, 8u}) {
    const CDB_SGATE_ITERM* t = n->get_input_term(i);
    if (t && t->is_connected() && !t->is_gnd()) return false;
  }
  const CDB_SGATE_ITERM* clk = n->get_input_term(1);
  if (!clk || !clk->is_connected()) return false;
  s->clock_iterm = clk;
  // An unconnected enable or clear is stored as null, so it looks the same as an absent one when
  // groups are compared.
  s->ena_iterm = n->get_input_term(4) && n->get_input_term(4)->is_connected() ? n->get_input_term(4) : nullptr;
  s->clr_iterm = n->get_input_term(2) && n->get_input_term(2)->is_connected() ? n->get_input_term(2) : nullptr;
  return true;
}

// An input bus read through register stages: each driven bit's driver behind its stages, and its
// inversion (the input's, toggled by every stage's data input).
struct TRACED_BIT {
  const CDB_SGATE_OTERM* m_src = nullptr;
  bool m_inverted = false;
  bool m_constant = false;
  bool m_value = false;  // the constant's value as the input reads it
};

}  // namespace

// Gathers registers with equal controls: start with an empty group, whose first accepted register
// fills it, and later ones are compared with that. A null clock marks the group as empty, which
// works because plain_stage refuses registers without a clock.
bool opt_check_reg_secondary(const CDB_SGATE_NODE* reg, OPT_SECONDARY_SIGNALS* group) {
  OPT_SECONDARY_SIGNALS s;
  if (!group || !plain_stage(reg, &s)) return false;
  if (!group->clock_iterm) {
    *group = s;
    return true;
  }
  return opt_compare_secondary_signals(*group, s);
}

// Looks through register stages; fills the extended fields of info. Null when the driven bits
// reach no single node.
static CDB_SGATE_NODE* bus_src_through_stages(const std::vector<CDB_SGATE_ITERM*>& dst, unsigned* port_type,
                                              SUTIL_BUS_INFO* info) {
  SUTIL_BUS_INFO r;
  r.m_port_width = unsigned(dst.size());
  std::vector<TRACED_BIT> bits(dst.size());
  // -1 means no driven bit has been seen yet; 0 is a valid count for a direct connection.
  int stages = -1;
  // Entry k holds the controls at depth k, counted back from the inputs, as set by the first bit
  // to get that deep. Other bits are compared with it at the same depth.
  std::vector<OPT_SECONDARY_SIGNALS> first;
  for (size_t i = 0; i < dst.size(); ++i) {
    const CDB_SGATE_ITERM* t = dst[i];
    if (!t || !t->is_connected()) return nullptr;
    if (!t->get_source()) {
      bits[i].m_constant = true;
      bits[i].m_value = t->is_vcc();
      continue;
    }
    const CDB_SGATE_OTERM* o = t->get_source();
    // The inversion that counts is the input's combined with the driver terminal's; each further
    // stage adds those of its data input and of the next driver, so two inversions cancel.
    bool inv = t->is_inverted() != o->is_inverted();
    int k = 0;
    OPT_SECONDARY_SIGNALS s;
    // The limit of 100 stages ends the walk when registers form a ring.
    while (k < 100 && plain_stage(o->get_my_node(), &s)) {
      if (size_t(k) >= first.size()) first.push_back(s);
      else if (!opt_compare_secondary_signals(first[size_t(k)], s)) r.m_irregular = true;
      const CDB_SGATE_ITERM* d = o->get_my_node()->get_input_term(0);
      inv = inv != d->is_inverted();
      o = d->get_source();
      inv = inv != o->is_inverted();
      ++k;
    }
    // Bits behind different numbers of stages are still traced, but the bus is marked irregular
    // and the latency reported is that of the last driven bit.
    if (stages >= 0 && stages != k) r.m_irregular = true;
    stages = k;
    bits[i].m_src = o;
    bits[i].m_inverted = inv;
  }
  // With constants alone there is no source to name.
  if (stages < 0) return nullptr;
  CDB_SGATE_NODE* src = nullptr;
  for (const TRACED_BIT& b : bits)
    if (b.m_src) {
      if (src && b.m_src->get_my_node() != src) return nullptr;
      src = b.m_src->get_my_node();
    }
  r.m_latency = unsigned(stages);
  // The controls of the stage nearest the inputs stand for the whole chain.
  if (!first.empty()) r.m_signals = first[0];
  CDB_SGATE_OPER_PORT_ENTRY* out = nullptr;
  unsigned index = 0;
  std::vector<CDB_SGATE_OTERM*> bus;
  // The source port is found from bit 0. If that bit is a constant, the source bus stays empty and
  // the length is 0, though the source node is still returned.
  const bool has_port = sutil_get_oterm_port_and_index(bits[0].m_src ? bits[0].m_src : nullptr, &out, &index) && out;
  if (has_port && port_type) *port_type = out->get_type();
  if (has_port) sutil_get_bus_src_oterms(src, DB_MAX_OUTPUT_PORT_TYPE, out->get_type(), bus);
  else if (src && src->is_wysiwyg() && bits[0].m_src) {
    cell_output_bus(src, bits[0].m_src->get_port_type(), bus);
    if (port_type) *port_type = bits[0].m_src->get_port_type();
  }
  // Bits in order from the source's bit 0, one inversion, then extension bits: copies of the top
  // bit, or constants reading as the complement of nothing (0, or 1 behind an inverted bus).
  const bool inv = bits[0].m_src ? bits[0].m_inverted : false;
  r.m_inverted = inv;
  size_t n = 0;
  while (n < bits.size() && n < bus.size() && bits[n].m_src == bus[n] && bits[n].m_inverted == inv) ++n;
  r.m_length = unsigned(n);
  size_t covered = n;
  // Extension bits count once the run has used up the source bus. An unsigned 8-bit source feeding
  // ten bits, with GND on the top two, gives a length of 8 and 10 covered bits.
  if (n > 0 && n == bus.size()) {
    const bool is_signed = source_is_signed(src);
    for (size_t j = n; j < bits.size(); ++j) {
      const TRACED_BIT& b = bits[j];
      const bool sign_copy = is_signed && b.m_src == bus.back() && b.m_inverted == inv;
      // Behind an inverted bus a zero extension reads as 1, so the constant is compared with the
      // bus inversion.
      const bool zero = !is_signed && b.m_constant && b.m_value == inv;
      if (!sign_copy && !zero) break;
      ++covered;
    }
  }
  for (const TRACED_BIT& b : bits)
    if (b.m_src && b.m_inverted != inv) r.m_irregular = true;
  r.m_src_bits = unsigned(covered);
  // Complete when the run reaches the end of either bus: a narrow port reading the low bits of a
  // wide source qualifies, as does a wide port that uses up a narrow source.
  r.m_complete = n > 0 && (n == bus.size() || n == bits.size());
  if (info) *info = r;
  return src;
}

// Takes the direct route when all bits are driven by one node that is no register. A constant,
// missing or foreign bit, or a register as the driver, sends the whole bus to the trace through
// stages instead.
CDB_SGATE_NODE* sutil_get_bus_src(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port,
                                  unsigned* port_type, SUTIL_BUS_INFO* info) {
  if (port_type) *port_type = 0;
  if (info) *info = SUTIL_BUS_INFO();
  std::vector<CDB_SGATE_ITERM*> dst;
  if (!sutil_get_bus_dst_iterms(node, port_kind, port, dst)) return nullptr;
  CDB_SGATE_NODE* src = nullptr;
  for (const CDB_SGATE_ITERM* t : dst) {
    if (!t || !t->get_source() || (src && t->get_source()->get_my_node() != src))
      return bus_src_through_stages(dst, port_type, info);
    src = t->get_source()->get_my_node();
  }
  if (src && src->get_sgate_type() == CDB_SGATE_DFF_ENUM) return bus_src_through_stages(dst, port_type, info);
  if (info) {
    SUTIL_BUS_INFO traced;
    // On the direct route too, the extended fields come from the trace; the run fields are filled
    // in further down.
    bus_src_through_stages(dst, nullptr, &traced);
    info->m_src_bits = traced.m_src_bits;
    info->m_port_width = traced.m_port_width;
    info->m_complete = traced.m_complete;
    info->m_irregular = traced.m_irregular;
  }
  CDB_SGATE_OPER_PORT_ENTRY* out = nullptr;
  unsigned index = 0;
  std::vector<CDB_SGATE_OTERM*> bus;
  // sutil_check_bus_connection overwrites its whole result, so it gets a local one and the fields
  // already traced into info survive.
  SUTIL_BUS_INFO run;
  if (!sutil_get_oterm_port_and_index(dst[0]->get_source(), &out, &index) || !out) {
    // The driver has neither an operator port nor a cell port, so the run fields and port type
    // stay at their defaults.
    if (!src->is_wysiwyg()) return src;
    // A cell's output port.
    const unsigned type = dst[0]->get_source()->get_port_type();
    if (port_type) *port_type = type;
    cell_output_bus(src, type, bus);
    if (!bus.empty()) sutil_check_bus_connection(bus, dst, &run, false, src, node);
  } else {
    if (port_type) *port_type = out->get_type();
    if (sutil_get_bus_src_oterms(src, DB_MAX_OUTPUT_PORT_TYPE, out->get_type(), bus))
      sutil_check_bus_connection(bus, dst, &run, false, src, node);
  }
  if (info) {
    info->m_src_offset = run.m_src_offset;
    info->m_dst_offset = run.m_dst_offset;
    info->m_length = run.m_length;
    info->m_stray_count = run.m_stray_count;
    info->m_inverted = run.m_inverted;
    info->m_whole = run.m_whole;
  }
  return src;
}

// All bits are compared with bit 0, which exists because the getter fails on an empty bus. A
// missing terminal gives false, and inverted is then left alone.
bool sutil_bus_has_consistent_inversion(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port,
                                        bool* inverted) {
  std::vector<CDB_SGATE_ITERM*> dst;
  if (!sutil_get_bus_dst_iterms(node, port_kind, port, dst)) return false;
  for (const CDB_SGATE_ITERM* t : dst)
    if (!t || t->is_inverted() != dst[0]->is_inverted()) return false;
  if (inverted) *inverted = dst[0]->is_inverted();
  return true;
}

// Gives the bus as pairs of driver and inversion, one per bit. A bit without a driver has the flag
// alone: not inverted stands for 1, inverted for 0.
bool sutil_get_virtual_bus(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port,
                           std::vector<SUTIL_VIRTUAL_ITERM>& bus) {
  bus.clear();
  std::vector<CDB_SGATE_ITERM*> dst;
  if (!sutil_get_bus_dst_iterms(node, port_kind, port, dst)) return false;
  for (const CDB_SGATE_ITERM* t : dst) {
    SUTIL_VIRTUAL_ITERM v;
    if (t && t->get_source()) {
      v.oterm = t->get_source();
      v.inverted = t->is_inverted();
    } else {
      v.inverted = !(t && t->is_vcc());  // a missing or unconnected bit reads 0
    }
    bus.push_back(v);
  }
  return true;
}

// Widens an input port and never narrows it. Each new bit copies the one below, so growing from 4
// to 6 bits repeats bit 3 in bits 4 and 5. Without extend_top, or when the bit below has no
// terminal, the new bit is tied to GND.
void sutil_extend_bus(CDB_SGATE_NODE*, CDB_SGATE_OPER_PORT_ENTRY* port, unsigned width, bool extend_top) {
  if (!port || port->get_dir() != CDB_OPER_PORT_DIR_IN) return;
  while (port->get_width() < width) {
    const unsigned w = port->get_width();
    // Fetched before the new terminal is created, while w - 1 is still the port's top bit.
    const CDB_SGATE_ITERM* top = w ? port->get_iterm(w - 1) : nullptr;
    CDB_SGATE_ITERM* t = port->create_iterm(w);
    if (extend_top && top) sutil_copy_fanin(top, t);
    else t->set_gnd();
  }
}
