// Bit-parallel netlist simulation (semantics in sim_netlist.h).
//
// The netlist is compiled into evaluation units in topological order. Every output terminal owns a
// signal: words() value words (and as many unknown words when the netlist has don't cares). Two
// further signals are the constants 0 and 1. An input operand is a signal and an inversion word,
// so a unit reads (signal XOR inversion) without looking at the netlist again.
#include "sim_netlist.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "cdb_component.h"
#include "cdb_mac.h"
#include "cdb_rom_node.h"
#include "sim_ram.h"
#include "cdb_wysiwyg_cells.h"

namespace {

// Signals 0 and 1 exist in any compiled netlist: m_num_sigs starts at 2, and allocate fills the
// words of signal 1 with ones while signal 0 stays zero. Because SIG_ZERO is 0, a default OPND
// reads constant 0, which is what an unconnected input gets.
constexpr uint32_t SIG_ZERO = 0;
constexpr uint32_t SIG_ONE = 1;
// Marks a signal that no unit writes: the two constants, the netlist inputs, the shared unknown
// signal and the extra outputs of a register. Ordering and clock tracing stop at such signals.
constexpr uint32_t NO_UNIT = UINT32_MAX;

// A reader computes (signal XOR m_inv). m_inv is either 0 or all ones, so one word of it serves
// for all the patterns. operand() folds the inversion of the driving terminal and that of the
// reading terminal into it, so a signal itself holds the value before the output inversion.
struct OPND {
  uint32_t m_sig = SIG_ZERO;
  uint64_t m_inv = 0;
};

enum UNIT_KIND : uint8_t {
  U_BUF,    // output k = input k
  U_AND,
  U_OR,
  U_XOR,
  U_NAND,
  U_LUT,    // m_aux = mask, m_lut_n inputs
  U_MUX,    // inputs d0, d1, sel
  U_REGQ,   // register output; m_aux = register index
  U_LATCH,  // latch output; m_aux = latch index; inputs clr, pre (its only dependencies)
  U_OPER,   // m_aux = operator index
  U_WYS,    // m_aux = cell index
  U_RAM,    // m_aux = RAM block index; operands: the inputs its outputs follow
};

// The operand, output and dependency ranges are start and count pairs into m_opnds and m_outsigs.
// They are indices, not pointers, because both vectors keep growing during compilation. m_aux
// selects the record in m_regs, m_latches, m_opers, m_cells or m_rams, and holds the mask for a
// LUT.
struct UNIT {
  UNIT_KIND m_kind = U_BUF;
  uint8_t m_lut_n = 0;
  uint32_t m_node = 0;        // index into m_nodes
  uint32_t m_in0 = 0, m_nin = 0;    // operands
  uint32_t m_out0 = 0, m_nout = 0;  // output signals
  // Kept apart from the operand range because the two can differ. A register output may depend on
  // a shorter prefix of its operands, and a narrowed cell gets a fresh range at the end of
  // m_opnds, while evaluation still reads the full operand range.
  uint32_t m_dep0 = 0, m_ndep = 0;  // operands the unit depends on (for ordering)
  uint64_t m_aux = 0;
};

// The output unit U_REGQ uses the asynchronous operands, while take_edges uses the clock, the data
// and the synchronous controls. Both kinds of compiled register give m_sdata and m_adata the same
// operand. m_high is the power-up value that reset() loads, before m_q_inv is applied.
struct REG {
  uint32_t m_q = 0;  // signal of the register output (before its output inversion)
  uint64_t m_q_inv = 0;
  OPND m_clk, m_d, m_ena, m_sclr, m_sload, m_sdata, m_aclr, m_preset, m_aload, m_adata;
  bool m_high = false;
  std::string m_name;
};

// m_clr and m_pre act on the visible output at once through the U_LATCH unit. m_d and m_en are
// read by update_latches alone, which is why they are stored here and are not operands of the
// unit.
struct LATCH {
  uint32_t m_q = 0;  // signal of the latch output (before its output inversion)
  OPND m_d, m_en, m_clr, m_pre;
  uint32_t m_node = 0;  // index into m_nodes, for messages
};

// Operands and outputs are grouped by port type as ranges into m_opnds and m_outsigs. The ranges
// over everything also cover ports of an unrecognized type and outputs outside any port, so
// clearing the outputs and spreading unknowns reach those too.
struct OPER {
  unsigned m_kind = 0;
  bool m_signed = false;
  uint32_t m_in0[CDB_OPER_NUM_PORT_TYPES] = {}, m_nin[CDB_OPER_NUM_PORT_TYPES] = {};
  uint32_t m_out0[CDB_OPER_NUM_PORT_TYPES] = {}, m_nout[CDB_OPER_NUM_PORT_TYPES] = {};
  uint32_t m_all_in0 = 0, m_all_nin = 0;   // every input operand
  uint32_t m_all_out0 = 0, m_all_nout = 0; // every output signal
};

// Roles that the cell does not connect keep the default operand, constant 0. The register data
// roles in m_out carry the result of the combinational part to the cell's registers.
struct CELL {
  CDB_WYS_CELL_MODEL m_model;
  OPND m_in[CDB_WYS_NUM_IN_ROLES];
  uint32_t m_out[CDB_WYS_NUM_OUT_ROLES];  // signal per output role, or UINT32_MAX
};

// The carry of a full adder, worked on 64 patterns at once: a bit is 1 where at least two of the
// three inputs are 1, so 1, 0, 1 gives 1.
inline uint64_t maj(uint64_t a, uint64_t b, uint64_t c) { return (a & b) | (a & c) | (b & c); }

// Three-valued 2:1 selection o = s ? a : b; values are 0 where unknown.
inline void tmux(uint64_t sv, uint64_t sx, uint64_t av, uint64_t ax, uint64_t bv, uint64_t bx,
                 uint64_t& ov, uint64_t& ox) {
  // An unknown select still gives a known result where both data are known and equal: with a = b =
  // 1 the term (av ^ bv) is 0, so ox is 0 and ov is 1. With a = 1 and b = 0 the result is unknown.
  // Masking ov with ~ox keeps the rule that a value bit is 0 where its unknown bit is set, which
  // the callers rely on.
  ox = (sx & (ax | bx | (av ^ bv))) | (~sx & ((sv & ax) | (~sv & bx)));
  ov = ((sv & av) | (~sv & bv)) & ~ox;
}

std::string node_text(const CDB_SGATE_NODE* n) {
  return "UID " + n->get_debug_name() + " (" + n->get_type_name() + ")";
}

// Takes the first name that is not empty, in the order instance name, node name, debug identifier,
// so the result is usable in lists and messages even for an unnamed node.
std::string name_of_node(const CDB_SGATE_NODE* n) {
  if (n->get_instance_name() && !n->get_instance_name()->get_string().empty())
    return n->get_instance_name()->get_string();
  if (!n->get_name().empty()) return n->get_name();
  return "UID " + n->get_debug_name();
}

}  // namespace

std::string sim_pin_name(const CDB_SGATE_NODE* pin) { return name_of_node(pin); }

// The instance name of the output terminal wins over that of the node. Bit 1 exists only for a
// WYSIWYG cell; when its terminal has no name, the suffix [1] keeps it apart from bit 0 of the
// same cell.
std::string sim_register_name(const CDB_SGATE_NODE* reg, unsigned bit) {
  const CDB_SGATE_OTERM* q = nullptr;
  if (reg->is_wysiwyg()) {
    const auto* w = static_cast<const CDB_SGATE_WYSIWYG*>(reg);
    q = w->get_oterm_by_type(bit ? DB_OPORT_REGOUT1 : DB_OPORT_REGOUT);
  } else if (bit == 0) {
    q = reg->get_output_term(0);
  }
  if (q && q->get_instance_name() && !q->get_instance_name()->get_string().empty())
    return q->get_instance_name()->get_string();
  return bit ? name_of_node(reg) + "[1]" : name_of_node(reg);
}

// Everything is held in flat vectors that refer to one another by index. Compilation fills the
// structural ones once; allocate sizes the value and state vectors from them, so the word count
// can change later without compiling again.
struct SIM_NETLIST::IMPL {
  unsigned m_words = 16;
  // When set, each signal also has unknown words and the three-valued templates run. Compilation
  // turns it on for the whole netlist as soon as one node can give an unknown value, so it is
  // final only after the last node has been compiled.
  bool m_ternary = false;
  // Don't-care buffers (buffer type 10) read an unknown value instead of their constant; their
  // outputs all read m_unknown_sig (0 until the first one is met), unknown in every pattern.
  bool m_dont_cares_unknown = false;
  uint32_t m_unknown_sig = 0;
  // Choice check: A and B of every choice operator are compared on every evaluation.
  bool m_check_choices = false;
  // Counts differing bits over patterns and output bits, and adds up over evaluations. Settling
  // may evaluate the same inputs several times, so one difference can be counted more than once;
  // zero or not zero is the firm part of the answer.
  uint64_t m_choice_mismatches = 0;
  std::vector<const CDB_SGATE_NODE*> m_nodes;
  std::vector<UNIT> m_units;  // in evaluation order after compilation
  std::vector<OPND> m_opnds;
  std::vector<uint32_t> m_outsigs;
  std::vector<REG> m_regs;
  std::vector<LATCH> m_latches;
  std::vector<OPER> m_opers;
  std::vector<CELL> m_cells;
  // RAM blocks: the model, its inputs in terminal order and its output signals.
  struct RAM {
    std::unique_ptr<SIM_RAM_MODEL> m_model;
    std::vector<OPND> m_in;
    std::vector<uint32_t> m_out;
  };
  std::vector<RAM> m_rams;
  // Copies the present input signals into the model. It has to run before the model evaluates,
  // takes edges or samples its clocks, because the model works on its own copy of the inputs.
  void ram_inputs(RAM& r) {
    for (unsigned i = 0; i < r.m_in.size(); ++i)
      for (unsigned w = 0; w < m_words; ++w) {
        r.m_model->in_v(i)[w] = rdv(r.m_in[i], w);
        r.m_model->in_x(i)[w] = rdx(r.m_in[i], w);
      }
  }
  uint32_t m_num_sigs = 2;
  // Word w of signal s is at s * m_words + w: with 16 words, word 2 of signal 3 is element 50.
  // m_xs stays empty in a two-valued netlist, so it must not be indexed unless m_ternary is set.
  std::vector<uint64_t> m_vals, m_xs;
  // m_state is what a register holds apart from its asynchronous controls, and m_last_clk is the
  // clock value seen at the last look, kept per pattern because patterns may clock at different
  // times.
  std::vector<uint64_t> m_state, m_state_x, m_last_clk, m_last_clk_x;
  std::vector<uint64_t> m_lstate, m_lstate_x;
  uint32_t m_changed_latch = 0;  // a latch that changed in the last update_latches
  std::vector<uint64_t> m_reg_out, m_reg_out_x;  // register outputs with output inversion
  // Keyed by the terminals of the netlist that was compiled. For a lowered netlist these are
  // terminals of the clone, so a terminal of the caller's netlist must pass through lookup()
  // first.
  std::unordered_map<const CDB_SGATE_OTERM*, uint32_t> m_sig_of;
  // A netlist with components is compiled in its lowered form (cdb_lower_components); the output
  // terminals of the netlist given are looked up through m_lowered_oterm.
  std::unique_ptr<CDB_SGATE_NETLIST> m_lowered;
  std::unordered_map<const CDB_SGATE_OTERM*, const CDB_SGATE_OTERM*> m_lowered_oterm;
  // Without lowering a terminal stands for itself. With lowering, a terminal that has no
  // counterpart gives null, and the public accessors then find no signal for it.
  const CDB_SGATE_OTERM* lookup(const CDB_SGATE_OTERM* o) const {
    if (!m_lowered) return o;
    auto it = m_lowered_oterm.find(o);
    return it == m_lowered_oterm.end() ? nullptr : it->second;
  }
  // Pins.
  std::vector<std::string> m_in_names, m_out_names;
  std::vector<uint32_t> m_in_sigs;
  std::vector<OPND> m_out_opnds;
  std::vector<bool> m_in_clock;
  std::vector<uint64_t> m_out_vals, m_out_xs;
  // Scratch.
  std::vector<uint64_t> m_scratch;
  std::vector<uint64_t> m_ta, m_tb, m_tc, m_td, m_te;

  uint64_t* val(uint32_t sig) { return &m_vals[size_t(sig) * m_words]; }
  uint64_t* xval(uint32_t sig) { return &m_xs[size_t(sig) * m_words]; }
  // Gives the raw value. Where a signal is unknown its stored value bit is 0, so an inverted
  // operand reads 1 there; code that needs unknown bits cleared uses rdv instead.
  uint64_t rd(const OPND& o, unsigned w) { return m_vals[size_t(o.m_sig) * m_words + w] ^ o.m_inv; }
  uint64_t rdx(const OPND& o, unsigned w) {
    return m_ternary ? m_xs[size_t(o.m_sig) * m_words + w] : 0;
  }
  // Value with unknown bits cleared.
  uint64_t rdv(const OPND& o, unsigned w) { return rd(o, w) & ~rdx(o, w); }

  [[noreturn]] void fail(const std::string& text) { throw SIM_NETLIST_ERROR(text); }

  // ----- compilation -----
  uint32_t new_sig() { return m_num_sigs++; }
  // A signal is created at the first mention of its terminal, whether by the node that drives it
  // or by one that reads it. Nodes can therefore be compiled in the order in which the netlist
  // lists them.
  uint32_t sig_of(const CDB_SGATE_OTERM* o) {
    auto it = m_sig_of.find(o);
    if (it != m_sig_of.end()) return it->second;
    uint32_t s = new_sig();
    m_sig_of.emplace(o, s);
    return s;
  }
  // A driven terminal reads its source, a tied one reads constant 1, and one that is neither reads
  // constant 0 with connected set to false. Inversions on both ends cancel, which is why they are
  // compared: an inverted input on an inverted output gets m_inv 0. A tied terminal that is
  // inverted reads 0.
  OPND operand(const CDB_SGATE_NETLIST& nl, const CDB_SGATE_ITERM* t, bool* connected = nullptr) {
    OPND o;
    if (connected) *connected = false;
    if (!t) return o;
    if (const CDB_SGATE_OTERM* src = t->get_source()) {
      const CDB_SGATE_NODE* d = src->get_my_node();
      if (!d || d->get_netlist() != &nl)
        fail("input " + std::to_string(t->get_port_index()) + " of " + node_text(t->get_my_node()) +
             " is driven from outside the netlist");
      o.m_sig = sig_of(src);
      o.m_inv = (t->is_inverted() != src->is_inverted()) ? ~0ull : 0;
      if (connected) *connected = true;
    } else if (t->is_tied()) {
      o.m_sig = SIG_ONE;
      o.m_inv = t->is_inverted() ? ~0ull : 0;
      if (connected) *connected = true;
    }
    return o;
  }
  // A register control: its operand when connected, else the inactive constant.
  OPND control(const CDB_SGATE_NETLIST& nl, const CDB_SGATE_ITERM* t, bool inactive_one) {
    bool c = false;
    OPND o = operand(nl, t, &c);
    if (!c) o = OPND{inactive_one ? SIG_ONE : SIG_ZERO, 0};
    return o;
  }

  // The unit's ranges start at the current ends of m_opnds and m_outsigs, so its operands and
  // outputs must be pushed before another unit is added. The returned reference is good only until
  // the next add_unit, which may move the vector.
  UNIT& add_unit(UNIT_KIND kind, uint32_t node) {
    m_units.emplace_back();
    UNIT& u = m_units.back();
    u.m_kind = kind;
    u.m_node = node;
    u.m_in0 = static_cast<uint32_t>(m_opnds.size());
    u.m_out0 = static_cast<uint32_t>(m_outsigs.size());
    return u;
  }
  void push_in(UNIT& u, const OPND& o) {
    m_opnds.push_back(o);
    ++u.m_nin;
  }
  void push_out(UNIT& u, uint32_t sig) {
    m_outsigs.push_back(sig);
    ++u.m_nout;
  }
  // Dependencies = the unit's own operands.
  void deps_are_inputs(UNIT& u) {
    u.m_dep0 = u.m_in0;
    u.m_ndep = u.m_nin;
  }

  void compile(const CDB_SGATE_NETLIST& nl);
  void compile_node(const CDB_SGATE_NETLIST& nl, const CDB_SGATE_NODE* n, uint32_t idx);
  void compile_operator(const CDB_SGATE_NETLIST& nl, const CDB_SGATE_OPERATOR* op, uint32_t idx);
  void compile_cell(const CDB_SGATE_NETLIST& nl, const CDB_SGATE_WYSIWYG* cell, uint32_t idx);
  void order_units();
  bool order_units_once(bool narrowed);
  bool narrow_cell_deps(UNIT& u);
  void find_clocks();
  void allocate();

  // ----- evaluation -----
  template <bool T> void eval_all();
  template <bool T> void eval_unit(const UNIT& u);
  template <bool T> void eval_lut(uint64_t mask, unsigned n, const OPND* ins, uint64_t* ov,
                                  uint64_t* ox, uint64_t* scratch);
  void eval_oper_word(const OPER& op, unsigned w);
  void eval_cell_word(const CELL& c, unsigned w);
  void commit_states();
  bool update_latches();
  void settle_latches();
  bool take_edges();
  void observe();
};

// ---------------------------------------------------------------------------------------------
// Compilation
// ---------------------------------------------------------------------------------------------

void SIM_NETLIST::IMPL::compile(const CDB_SGATE_NETLIST& nl) {
  // UNIT::m_node indexes this copy of the node list, and error messages read the nodes through it.
  // The compiled netlist must therefore outlive this object.
  for (CDB_SGATE_NODE* n : nl.get_nodes()) m_nodes.push_back(n);
  for (uint32_t i = 0; i < m_nodes.size(); ++i) compile_node(nl, m_nodes[i], i);
  // The order matters: ordering may narrow the dependencies that find_clocks walks, and allocate
  // needs the final signal count and the final m_ternary, both of which compile_node can still
  // change.
  order_units();
  find_clocks();
  allocate();
}

void SIM_NETLIST::IMPL::compile_node(const CDB_SGATE_NETLIST& nl, const CDB_SGATE_NODE* n,
                                     uint32_t idx) {
  const CDB_SGATE_TYPE type = n->get_sgate_type();
  if (const CDB_SGATE_BLACK_BOX* box = cdb_cast_to_black_box(n)) {
    // Cut: every output bit is a free input of the netlist, every input bit is observed.
    for (const CDB_BLACK_BOX_PORT& p : box->ports())
      for (unsigned b = 0; b < p.m_width; ++b) {
        if (p.m_output) {
          const CDB_SGATE_OTERM* o = n->get_output_term(p.m_first + b);
          m_in_names.push_back(box->bit_name(p, b));
          // A missing terminal still gets a signal, so that m_in_names and m_in_sigs keep the same
          // length and one index serves both.
          m_in_sigs.push_back(o ? sig_of(o) : new_sig());
        } else {
          m_out_names.push_back(box->bit_name(p, b));
          m_out_opnds.push_back(operand(nl, n->get_input_term(p.m_first + b)));
        }
      }
    return;
  }
  if (const CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = cdb_cast_to_ram_block(n)) {
    std::string problem = ram->check();
    if (!problem.empty()) fail(node_text(n) + ": " + problem);
    RAM r;
    r.m_model = std::make_unique<SIM_RAM_MODEL>(*ram);
    // One RAM that can return undefined data switches the whole netlist to three-valued
    // evaluation, including nodes compiled earlier, since the evaluation mode is picked at run
    // time.
    if (r.m_model->can_read_undefined()) m_ternary = true;
    // Unconnected controls read inactive: a read enable and the clock ports' enables 1, the rest 0.
    for (const CDB_SGATE_ITERM* t : n->iterms()) {
      const unsigned type = t->get_port_type();
      const bool high = type == CDB_RAM_IPORT_RD_EN || (type >= DB_IPORT_ENA0 && type <= DB_IPORT_ENA3);
      r.m_in.push_back(control(nl, t, high));
    }
    UNIT& u = add_unit(U_RAM, idx);
    u.m_aux = m_rams.size();
    // Only the inputs that the outputs follow directly become operands, and so ordering
    // dependencies. The others are read through r.m_in at a clock edge, so a path from the RAM's
    // output back to such an input closes no combinational cycle.
    for (unsigned i : r.m_model->comb_inputs()) push_in(u, r.m_in[i]);
    deps_are_inputs(u);
    for (const CDB_SGATE_OTERM* o : n->oterms()) push_out(u, sig_of(o));
    r.m_out.assign(m_outsigs.begin() + u.m_out0, m_outsigs.begin() + u.m_out0 + u.m_nout);
    m_rams.push_back(std::move(r));
    return;
  }
  if (n->is_wysiwyg()) {
    const auto* cell = static_cast<const CDB_SGATE_WYSIWYG*>(n);
    if (cell->is_pll() || cell->is_clkbuf()) {
      // A clock cell passes its input clock to every output, without delay or phase shift.
      UNIT& u = add_unit(U_BUF, idx);
      const OPND clk = operand(nl, cell->get_iterm_by_type(DB_IPORT_INCLK));
      // U_BUF copies input k to output k, so the one clock operand is pushed once for each output.
      for (unsigned k = 0; k < n->get_output_count(); ++k) push_in(u, clk);
      deps_are_inputs(u);
      // Outputs are matched to operands by position, so a missing terminal gets a signal of its
      // own instead of being left out, which would shift the later ones.
      for (const CDB_SGATE_OTERM* o : n->oterms()) push_out(u, o ? sig_of(o) : new_sig());
      return;
    }
    compile_cell(nl, cell, idx);
    return;
  }
  auto all_inputs = [&](UNIT& u) {
    // Keeps the terminal order, which U_BUF needs for its pairing; open terminals are included and
    // read 0.
    for (const CDB_SGATE_ITERM* t : n->iterms()) push_in(u, operand(nl, t));
    deps_are_inputs(u);
  };
  auto all_outputs = [&](UNIT& u) {
    for (const CDB_SGATE_OTERM* o : n->oterms()) push_out(u, o ? sig_of(o) : new_sig());
  };
  switch (type) {
    case CDB_SGATE_IO_ENUM: {
      const auto* io = static_cast<const CDB_SGATE_IO*>(n);
      const CDB_IO_TYPE t = io->get_io_type();
      if (t != CDB_IO_INPUT && t != CDB_IO_OUTPUT && t != CDB_IO_BIDIR)
        fail(node_text(n) + " has I/O type " + std::to_string(unsigned(t)) + ", which cannot be simulated");
      // A bidirectional pin goes into both lists under the same name: its output terminal is a
      // free input that the caller drives, and the value at its input terminal is observed.
      if (t == CDB_IO_INPUT || t == CDB_IO_BIDIR) {
        const CDB_SGATE_OTERM* o = n->get_output_term(0);
        m_in_names.push_back(sim_pin_name(n));
        m_in_sigs.push_back(o ? sig_of(o) : new_sig());
      }
      if (t == CDB_IO_OUTPUT || t == CDB_IO_BIDIR) {
        m_out_names.push_back(sim_pin_name(n));
        m_out_opnds.push_back(operand(nl, n->get_input_term(0)));
      }
      return;
    }
    case CDB_SGATE_BUFFER_ENUM:
      if (m_dont_cares_unknown &&
          static_cast<const CDB_SGATE_BUFFER*>(n)->get_buffer_type() == CDB_BUFFER_DONT_CARE) {
        m_ternary = true;
        // 0 can mean that no such signal exists yet because it is the id of SIG_ZERO, which
        // new_sig cannot return. The don't-care buffers share one signal, and allocate sets its
        // unknown words to all ones.
        if (m_unknown_sig == 0) m_unknown_sig = new_sig();
        UNIT& u = add_unit(U_BUF, idx);
        for (uint32_t k = 0; k < n->get_output_count(); ++k) push_in(u, OPND{m_unknown_sig, 0});
        all_outputs(u);
        return;
      }
      [[fallthrough]];
    case CDB_SGATE_IO_BUFFER_ENUM:
    case CDB_SGATE_BOUNDARY_ENUM:
    case CDB_SGATE_STATE_ENUM:
    case CDB_SGATE_CSUM_ENUM: {
      UNIT& u = add_unit(U_BUF, idx);
      all_inputs(u);
      all_outputs(u);
      return;
    }
    case CDB_SGATE_COMB_ENUM: {
      const CDB_COMB_TYPE ct = static_cast<const CDB_SGATE_COMB*>(n)->get_comb_type();
      // The accepted types other than AND, OR and XOR become U_NAND. With a single input, NAND is
      // plain inversion, so an inverter needs no unit kind of its own. Types above CDB_COMB_INV
      // are refused before a unit is made.
      UNIT_KIND k = ct == CDB_COMB_AND ? U_AND : ct == CDB_COMB_OR ? U_OR : ct == CDB_COMB_XOR ? U_XOR : U_NAND;
      if (ct > CDB_COMB_INV)
        fail(node_text(n) + " has comb type " + std::to_string(unsigned(ct)) + ", which cannot be simulated");
      UNIT& u = add_unit(k, idx);
      all_inputs(u);
      all_outputs(u);
      return;
    }
    case CDB_SGATE_LUT_ENUM: {
      const CDB_LUTMASK& m = static_cast<const CDB_SGATE_LUT*>(n)->get_lut_mask();
      UNIT& u = add_unit(U_LUT, idx);
      // Row r of the mask is the output for the input combination in which input i equals bit i of
      // r, so with two inputs mask 8 is an AND. eval_lut depends on the operands being pushed in
      // this order, with the last one as the highest row bit.
      u.m_aux = m.get_value();
      u.m_lut_n = static_cast<uint8_t>(m.get_num_inputs());
      for (unsigned i = 0; i < u.m_lut_n; ++i) push_in(u, operand(nl, n->get_input_term(i)));
      deps_are_inputs(u);
      all_outputs(u);
      return;
    }
    case CDB_SGATE_MUX_ENUM: {
      UNIT& u = add_unit(U_MUX, idx);
      // The positions are fixed: 0 and 1 are the data and 2 is the select, which eval_unit reads
      // as in[2].
      for (unsigned i = 0; i < 3; ++i) push_in(u, operand(nl, n->get_input_term(i)));
      deps_are_inputs(u);
      all_outputs(u);
      return;
    }
    case CDB_SGATE_DFF_ENUM: {
      const auto* d = static_cast<const CDB_SGATE_DFF*>(n);
      REG r;
      const CDB_SGATE_OTERM* q = n->get_output_term(0);
      // The register needs a signal even without an output terminal, because commit_states and
      // observe read its value from there.
      r.m_q = q ? sig_of(q) : new_sig();
      // Kept separately because the signal holds the value before inversion. Readers inside the
      // netlist get the inversion through operand(), and observe applies this word for the values
      // reported to the caller.
      r.m_q_inv = (q && q->is_inverted()) ? ~0ull : 0;
      r.m_d = operand(nl, n->get_input_term(CDB_DFF_D));
      r.m_clk = control(nl, n->get_input_term(CDB_DFF_CLK), false);
      r.m_aclr = control(nl, n->get_input_term(CDB_DFF_ACLR), false);
      r.m_preset = control(nl, n->get_input_term(CDB_DFF_PRESET), false);
      r.m_ena = control(nl, n->get_input_term(CDB_DFF_ENA), true);
      // One terminal supplies the data for both loads; whether it is used at once or at a clock
      // edge depends on m_aload and m_sload.
      r.m_adata = r.m_sdata = operand(nl, n->get_input_term(CDB_DFF_ADATA));
      r.m_aload = control(nl, n->get_input_term(CDB_DFF_ALOAD), false);
      r.m_sclr = control(nl, n->get_input_term(CDB_DFF_SCLR), false);
      r.m_sload = control(nl, n->get_input_term(CDB_DFF_SLOAD), false);
      // A register whose power-up value is a don't care starts at 0, as a known value.
      r.m_high = d->powers_up_high() && !d->power_up_dont_care();
      r.m_name = sim_register_name(n, 0);
      UNIT& u = add_unit(U_REGQ, idx);
      u.m_aux = m_regs.size();
      // eval_unit reads these by position: in[0] clear, in[1] preset, in[2] load, in[3] load data.
      // The load data must stay last, since the step below drops it from the dependencies by
      // shortening the count by one. It remains an operand and is still read.
      push_in(u, r.m_aclr);
      push_in(u, r.m_preset);
      push_in(u, r.m_aload);
      push_in(u, r.m_adata);
      deps_are_inputs(u);
      // Without an asynchronous load that can load, the load data is synchronous load data (a
      // register may read its own output there to hold) and no dependency of the output.
      if (r.m_aload.m_sig == SIG_ZERO || (r.m_aload.m_sig == SIG_ONE && r.m_aload.m_inv == ~0ull)) --u.m_ndep;
      push_out(u, r.m_q);
      for (unsigned i = 1; i < n->get_output_count(); ++i)  // extra outputs of a register read 0
        if (n->get_output_term(i)) sig_of(n->get_output_term(i));
      m_regs.push_back(r);
      return;
    }
    case CDB_SGATE_LATCH_ENUM: {
      // The output shows the state through the asynchronous clear and preset at once; data and
      // enable reach the state only when the latches settle (settle_latches), so a loop through
      // them is no combinational cycle.
      LATCH l;
      l.m_d = operand(nl, n->get_input_term(0));
      l.m_en = operand(nl, n->get_input_term(1));
      l.m_clr = control(nl, n->get_input_term(2), false);
      l.m_pre = control(nl, n->get_input_term(3), false);
      l.m_node = idx;
      UNIT& u = add_unit(U_LATCH, idx);
      u.m_aux = m_latches.size();
      push_in(u, l.m_clr);
      push_in(u, l.m_pre);
      deps_are_inputs(u);
      all_outputs(u);
      // Evaluation writes the first output of a latch without looking at the count, so a latch
      // without output terminals gets a signal pushed for it here.
      l.m_q = u.m_nout ? m_outsigs[u.m_out0] : new_sig();
      if (!u.m_nout) push_out(u, l.m_q);
      m_latches.push_back(l);
      return;
    }
    case CDB_SGATE_OPERATOR_ENUM:
      compile_operator(nl, static_cast<const CDB_SGATE_OPERATOR*>(n), idx);
      return;
    default:
      fail(node_text(n) + " is a node of sgate type " + std::to_string(unsigned(type)) +
           ", which the simulator does not know");
  }
}

void SIM_NETLIST::IMPL::compile_operator(const CDB_SGATE_NETLIST& nl, const CDB_SGATE_OPERATOR* op,
                                         uint32_t idx) {
  const unsigned kind = op->get_oper_type();
  // Refused here because evaluation leaves the outputs of a kind it has no case for at 0, which
  // would look like a real result.
  if (!cdb_oper_kind_has_function(kind))
    fail("operator " + node_text(op) + " is of kind " + std::to_string(kind) +
         ", which has no defined function");
  OPER rec;
  rec.m_kind = kind;
  rec.m_signed = op->is_signed();
  // A SELECT can give unknown values (none or several selects active), whatever the node's
  // m_sel_none_dont_care says.
  if (kind == CDB_OPER_SELECT) m_ternary = true;
  UNIT& u = add_unit(U_OPER, idx);
  u.m_aux = m_opers.size();
  rec.m_all_in0 = u.m_in0;
  rec.m_all_out0 = u.m_out0;
  // Despite its name, this collects the output terminals that belong to a port. It is sorted below
  // so that binary_search can tell which terminals of the operator are still without a signal in
  // the unit.
  std::vector<const CDB_SGATE_OTERM*> in_ports;
  for (const CDB_SGATE_OPER_PORT_ENTRY* p : op->port_entries()) {
    const unsigned t = p->get_type();
    const bool known = t < CDB_OPER_NUM_PORT_TYPES;
    if (p->get_dir() == CDB_OPER_PORT_DIR_IN) {
      if (known) {
        // The start of the range has to be taken before the bits of the port are pushed. Ports of
        // an unrecognized type get no range here but are pushed all the same, so they count as
        // dependencies and pass on unknowns.
        rec.m_in0[t] = static_cast<uint32_t>(m_opnds.size());
        rec.m_nin[t] = p->get_width();
      }
      for (unsigned b = 0; b < p->get_width(); ++b) push_in(u, operand(nl, p->get_iterm(b)));
    } else {
      if (known) {
        rec.m_out0[t] = static_cast<uint32_t>(m_outsigs.size());
        rec.m_nout[t] = p->get_width();
      }
      for (unsigned b = 0; b < p->get_width(); ++b) {
        const CDB_SGATE_OTERM* o = p->get_oterm(b);
        push_out(u, o ? sig_of(o) : new_sig());
        if (o) in_ports.push_back(o);
      }
    }
  }
  // Terminals that belong to no port still get signals; they read 0.
  std::sort(in_ports.begin(), in_ports.end());
  for (const CDB_SGATE_OTERM* o : op->oterms())
    if (o && !std::binary_search(in_ports.begin(), in_ports.end(), o)) push_out(u, sig_of(o));
  deps_are_inputs(u);
  rec.m_all_nin = u.m_nin;
  rec.m_all_nout = u.m_nout;
  m_opers.push_back(rec);
}

// The inputs of a cell's combinational part, in the order of its unit's operands.
const CDB_WYS_IN_ROLE k_cell_data_roles[] = {
    CDB_WYS_IN_DATAA,  CDB_WYS_IN_DATAB,  CDB_WYS_IN_DATAC,  CDB_WYS_IN_DATAD,   CDB_WYS_IN_DATAE,
    CDB_WYS_IN_DATAF,  CDB_WYS_IN_DATAG,  CDB_WYS_IN_CIN,    CDB_WYS_IN_SHAREIN, CDB_WYS_IN_INVERTA,
    CDB_WYS_IN_DATAC1, CDB_WYS_IN_DATAD1, CDB_WYS_IN_DATAIN};

// One cell becomes several units: a U_REGQ for each register, one U_WYS for the combinational part
// and a U_BUF for each repeated output. Splitting them lets a register output feed the logic of
// its own cell without closing a cycle, as the register data is picked up later by take_edges.
void SIM_NETLIST::IMPL::compile_cell(const CDB_SGATE_NETLIST& nl, const CDB_SGATE_WYSIWYG* cell,
                                     uint32_t idx) {
  CELL c;
  std::string error;
  if (!cdb_wys_build_model(cell, &c.m_model, &error)) fail(error);
  const CDB_WYS_CELL_MODEL& m = c.m_model;
  for (unsigned r = 0; r < CDB_WYS_NUM_IN_ROLES; ++r)
    if (m.m_in_index[r] >= 0) c.m_in[r] = operand(nl, cell->get_input_term(m.m_in_index[r]));
  for (unsigned r = 0; r < CDB_WYS_NUM_OUT_ROLES; ++r) c.m_out[r] = UINT32_MAX;
  // Signals of the outputs; a second output of the same port type reads the same value.
  std::vector<std::pair<uint32_t, uint32_t>> copies;  // (from, to) signals
  for (const CDB_SGATE_OTERM* o : cell->oterms()) {
    if (!o) continue;
    CDB_WYS_OUT_ROLE r = cdb_wys_out_role_of_port(o->get_port_type());
    uint32_t s = sig_of(o);
    // The first terminal of a role gets the signal that the cell writes; a further one has its own
    // signal, filled by a buffer unit below.
    if (c.m_out[r] == UINT32_MAX) c.m_out[r] = s;
    else copies.emplace_back(c.m_out[r], s);
  }
  // Registers of the cell.
  for (unsigned bit = 0; bit < 2; ++bit) {
    if (!m.m_has_reg[bit]) continue;
    const CDB_WYS_OUT_ROLE qrole = bit ? CDB_WYS_OUT_REGOUT1 : CDB_WYS_OUT_REGOUT;
    const CDB_WYS_OUT_ROLE drole = bit ? CDB_WYS_OUT_REG_D1 : CDB_WYS_OUT_REG_D0;
    if (c.m_out[qrole] == UINT32_MAX) c.m_out[qrole] = new_sig();
    // An internal signal with no terminal. The U_WYS unit writes it, and the register reads it as
    // m_d at a clock edge.
    c.m_out[drole] = new_sig();
    const CDB_SGATE_OTERM* q = cell->get_oterm_by_type(cdb_wys_out_role_port(qrole));
    // Does what control() does, but goes by the connection flags of the model, because the
    // operands were already built and an open one reads 0. An unconnected enable would otherwise
    // block the register.
    auto ctl = [&](CDB_WYS_IN_ROLE role, bool inactive_one) {
      if (m.m_in_connected[role]) return c.m_in[role];
      return OPND{inactive_one ? SIG_ONE : SIG_ZERO, 0};
    };
    REG r;
    r.m_q = c.m_out[qrole];
    r.m_q_inv = (q && q->is_inverted()) ? ~0ull : 0;
    r.m_d = OPND{c.m_out[drole], 0};
    r.m_clk = ctl(CDB_WYS_IN_CLK, false);
    r.m_ena = ctl(CDB_WYS_IN_ENA, true);
    r.m_aclr = ctl(CDB_WYS_IN_ACLR, false);
    r.m_preset = ctl(CDB_WYS_IN_PRESET, false);
    r.m_aload = ctl(CDB_WYS_IN_ALOAD, false);
    r.m_sclr = ctl(CDB_WYS_IN_SCLR, false);
    r.m_sload = ctl(CDB_WYS_IN_SLOAD, false);
    // The model says which input role holds the load data of this register; the same operand
    // serves the synchronous and the asynchronous load.
    r.m_sdata = r.m_adata = c.m_in[m.m_reg_load_data[bit]];
    r.m_high = m.m_powers_up_high;
    r.m_name = sim_register_name(cell, bit);
    UNIT& u = add_unit(U_REGQ, idx);
    u.m_aux = m_regs.size();
    push_in(u, r.m_aclr);
    push_in(u, r.m_preset);
    push_in(u, r.m_aload);
    push_in(u, r.m_adata);
    deps_are_inputs(u);
    // The load data reaches the output only through an asynchronous load in use; without one it
    // is synchronous load data, which a cell may read from its own output (a hold through the
    // load), and no dependency of the output.
    if (!m.m_in_connected[CDB_WYS_IN_ALOAD]) --u.m_ndep;
    push_out(u, r.m_q);
    m_regs.push_back(r);
  }
  // The combinational part: depends on the data inputs only.
  UNIT& u = add_unit(U_WYS, idx);
  u.m_aux = m_cells.size();
  // The whole list of roles is pushed, connected or not. Open ones read constant 0, which has no
  // producer, so they add no ordering constraint.
  for (CDB_WYS_IN_ROLE r : k_cell_data_roles) push_in(u, c.m_in[r]);
  deps_are_inputs(u);
  for (unsigned r = 0; r < CDB_WYS_NUM_OUT_ROLES; ++r) {
    // The register outputs are written by the U_REGQ units above. Listing them here too would give
    // their signals a second producer and confuse the ordering.
    if (r == CDB_WYS_OUT_REGOUT || r == CDB_WYS_OUT_REGOUT1) continue;
    if (c.m_out[r] != UINT32_MAX) push_out(u, c.m_out[r]);
  }
  // Duplicated outputs: a buffer unit copies the first one.
  for (const auto& [from, to] : copies) {
    UNIT& b = add_unit(U_BUF, idx);
    // No inversion is applied: both signals hold the value before output inversion, and a reader
    // applies the inversion of the terminal it is connected to.
    push_in(b, OPND{from, 0});
    deps_are_inputs(b);
    push_out(b, to);
  }
  m_cells.push_back(std::move(c));
}

// Narrows the dependencies of a cell's combinational part to the connected data inputs that can
// change one of its outputs (its register data included) for some value of the others, tried on
// every value of them. A cell whose register takes DATAC as load data may leave DATAC out of its
// LUT and read its own output there: no combinational cycle, though every data input is wired to
// the part. True when a dependency went.
bool SIM_NETLIST::IMPL::narrow_cell_deps(UNIT& u) {
  const CELL& c = m_cells[u.m_aux];
  const CDB_WYS_CELL_MODEL& m = c.m_model;
  std::vector<CDB_WYS_IN_ROLE> roles;
  for (CDB_WYS_IN_ROLE r : k_cell_data_roles)
    if (m.m_in_connected[r]) roles.push_back(r);
  const size_t k = roles.size();
  // The first six inputs take the six patterns of a word, the others one bit of the word index.
  static const uint64_t pattern[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                      0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
  // Each word covers 64 input combinations, the six patterns counting through them like the
  // columns of a truth table. With 8 connected inputs there are 2^2 = 4 words for the 256
  // combinations; the role list has 13 entries, so 128 words is the most.
  const uint64_t words = k > 6 ? uint64_t{1} << (k - 6) : 1;
  std::vector<bool> needed(k, false);
  size_t found = 0;
  uint64_t in[CDB_WYS_NUM_IN_ROLES] = {};
  uint64_t base[CDB_WYS_NUM_OUT_ROLES], flipped[CDB_WYS_NUM_OUT_ROLES];
  for (uint64_t w = 0; w < words && found < k; ++w) {
    for (size_t j = 0; j < k; ++j) in[roles[j]] = j < 6 ? pattern[j] : (((w >> (j - 6)) & 1) ? ~0ull : 0);
    // The outputs for 64 combinations serve as the reference. Inverting one input in all of them
    // and evaluating again shows whether that input matters while the others stay as they are.
    // Operand inversions need no attention, since both levels of each input are tried.
    cdb_wys_eval_comb(m, in, base);
    for (size_t j = 0; j < k; ++j) {
      if (needed[j]) continue;
      in[roles[j]] = ~in[roles[j]];
      cdb_wys_eval_comb(m, in, flipped);
      in[roles[j]] = ~in[roles[j]];
      for (unsigned r = 0; r < CDB_WYS_NUM_OUT_ROLES; ++r)
        if (base[r] != flipped[r]) {
          needed[j] = true;
          ++found;
          break;
        }
    }
  }
  // Nothing to gain when every connected input matters and the present range holds just those.
  // Cells that still list open inputs pass this test and get a new, shorter range.
  if (found == k && k == u.m_ndep) return false;
  // The new range is appended to m_opnds and the operand range is left alone, so evaluation still
  // sees its inputs in role order. The shorter list also limits which unknown inputs spread to the
  // outputs in eval_unit.
  u.m_dep0 = static_cast<uint32_t>(m_opnds.size());
  u.m_ndep = 0;
  for (size_t j = 0; j < k; ++j)
    if (needed[j]) {
      m_opnds.push_back(c.m_in[roles[j]]);
      ++u.m_ndep;
    }
  return true;
}

// Kahn's order over units; a unit depends on the producers of its dependency signals. When the
// units close a cycle, the cells' combinational parts are narrowed to the inputs they can depend
// on and the order is tried once more.
void SIM_NETLIST::IMPL::order_units() {
  // Runs at most twice. The first pass may return false after narrowing; with narrowed set,
  // order_units_once either succeeds or throws.
  for (bool narrowed = false;; narrowed = true) {
    if (order_units_once(narrowed)) return;
  }
}

bool SIM_NETLIST::IMPL::order_units_once(bool narrowed) {
  const size_t nu = m_units.size();
  // Maps a signal to the unit that writes it. Register and latch outputs have producers too, but
  // those units depend on asynchronous inputs alone, which is what breaks the loops through state.
  std::vector<uint32_t> producer(m_num_sigs, NO_UNIT);
  for (uint32_t i = 0; i < nu; ++i)
    for (uint32_t k = 0; k < m_units[i].m_nout; ++k) producer[m_outsigs[m_units[i].m_out0 + k]] = i;
  std::vector<uint32_t> pending(nu, 0);
  std::vector<std::vector<uint32_t>> users(nu);
  for (uint32_t i = 0; i < nu; ++i) {
    const UNIT& u = m_units[i];
    for (uint32_t k = 0; k < u.m_ndep; ++k) {
      uint32_t p = producer[m_opnds[u.m_dep0 + k].m_sig];
      if (p == NO_UNIT) continue;
      // A unit that reads the same producer twice is counted twice and also listed twice among its
      // users, so the decrements below come out even.
      ++pending[i];
      users[p].push_back(i);
    }
  }
  std::vector<uint32_t> order;
  order.reserve(nu);
  for (uint32_t i = 0; i < nu; ++i)
    if (pending[i] == 0) order.push_back(i);
  // The list serves as the queue and grows during the loop, so it is walked by index. A unit
  // enters once its last pending producer has been placed.
  for (size_t h = 0; h < order.size(); ++h)
    for (uint32_t v : users[order[h]])
      if (--pending[v] == 0) order.push_back(v);
  // Units were left over, so some of them wait on a cycle. Narrowing is tried on the cells just
  // once, and if a range changed the caller starts over, because producer counts and user lists
  // were built from the old dependencies.
  if (order.size() != nu && !narrowed) {
    bool any = false;
    for (UNIT& u : m_units)
      if (u.m_kind == U_WYS && narrow_cell_deps(u)) any = true;
    if (any) return false;
  }
  if (order.size() != nu) {
    // Walk back from a unit left over: each has a left-over producer; the walk closes a cycle.
    uint32_t cur = 0;
    while (pending[cur] == 0) ++cur;
    std::vector<uint32_t> path;
    std::vector<int> seen(nu, -1);
    // seen holds the position of a unit in the path. The inner loop finds a producer that is
    // itself left over; there is one, since a left-over unit still has a pending count above zero.
    // With finitely many units the walk must come back to one already visited.
    while (seen[cur] < 0) {
      seen[cur] = static_cast<int>(path.size());
      path.push_back(cur);
      const UNIT& u = m_units[cur];
      uint32_t next = cur;
      for (uint32_t k = 0; k < u.m_ndep; ++k) {
        uint32_t p = producer[m_opnds[u.m_dep0 + k].m_sig];
        if (p != NO_UNIT && pending[p] > 0) {
          next = p;
          break;
        }
      }
      cur = next;
    }
    std::string text = "combinational cycle:";
    size_t start = seen[cur];
    for (size_t i = path.size(); i-- > start;) {
      text += ' ';
      text += node_text(m_nodes[m_units[path[i]].m_node]);
      text += " ->";
    }
    text += ' ';
    text += node_text(m_nodes[m_units[cur].m_node]);
    fail(text);
  }
  std::vector<UNIT> sorted;
  sorted.reserve(nu);
  // Only the unit records change place. Their ranges and m_aux refer to vectors that are not
  // reordered, so nothing else has to be adjusted.
  for (uint32_t i : order) sorted.push_back(m_units[i]);
  m_units.swap(sorted);
  return true;
}

// Clock pins: input pins reached backwards from register clock inputs through units other than
// register outputs (through latches by all their inputs).
void SIM_NETLIST::IMPL::find_clocks() {
  std::vector<uint32_t> producer(m_num_sigs, NO_UNIT);
  for (uint32_t i = 0; i < m_units.size(); ++i)
    for (uint32_t k = 0; k < m_units[i].m_nout; ++k) producer[m_outsigs[m_units[i].m_out0 + k]] = i;
  std::vector<char> seen_sig(m_num_sigs, 0);
  std::vector<uint32_t> work;
  for (const REG& r : m_regs) work.push_back(r.m_clk.m_sig);
  for (const RAM& r : m_rams)
    for (unsigned i : r.m_model->clock_inputs()) work.push_back(r.m_in[i].m_sig);
  while (!work.empty()) {
    uint32_t s = work.back();
    work.pop_back();
    // Each signal is expanded once, which also ends the walk on loops through latches.
    if (seen_sig[s]) continue;
    seen_sig[s] = 1;
    uint32_t p = producer[s];
    if (p == NO_UNIT) continue;
    const UNIT& u = m_units[p];
    // A clock made by a register, such as a divided one, ends the trace here. The pin that clocks
    // that register is still found, because the register's own clock input was put on the work
    // list at the start.
    if (u.m_kind == U_REGQ) continue;
    if (u.m_kind == U_LATCH) {  // a transparent latch passes its data and enable on
      work.push_back(m_latches[u.m_aux].m_d.m_sig);
      work.push_back(m_latches[u.m_aux].m_en.m_sig);
    }
    // Uses the dependencies rather than the operands, so an input that a narrowed cell ignores
    // does not turn a pin into a clock. For a latch these are the clear and the preset.
    for (uint32_t k = 0; k < u.m_ndep; ++k) work.push_back(m_opnds[u.m_dep0 + k].m_sig);
  }
  m_in_clock.assign(m_in_sigs.size(), false);
  for (size_t i = 0; i < m_in_sigs.size(); ++i) m_in_clock[i] = seen_sig[m_in_sigs[i]] != 0;
}

// Sizes everything for the current word count and clears it, input words and states included.
// Power-up values are not set here; that is done by reset().
void SIM_NETLIST::IMPL::allocate() {
  const size_t w = m_words;
  m_vals.assign(size_t(m_num_sigs) * w, 0);
  std::fill(m_vals.begin() + w, m_vals.begin() + 2 * w, ~0ull);
  if (m_ternary) m_xs.assign(size_t(m_num_sigs) * w, 0);
  if (m_unknown_sig != 0) std::fill_n(xval(m_unknown_sig), w, ~0ull);
  m_state.assign(m_regs.size() * w, 0);
  m_last_clk.assign(m_regs.size() * w, 0);
  m_lstate.assign(m_latches.size() * w, 0);
  m_reg_out.assign(m_regs.size() * w, 0);
  m_out_vals.assign(m_out_opnds.size() * w, 0);
  if (m_ternary) {
    m_state_x.assign(m_regs.size() * w, 0);
    m_last_clk_x.assign(m_regs.size() * w, 0);
    m_lstate_x.assign(m_latches.size() * w, 0);
    m_reg_out_x.assign(m_regs.size() * w, 0);
    m_out_xs.assign(m_out_opnds.size() * w, 0);
  }
  // eval_lut takes four blocks of w words at each level of recursion. A mask of 64 bits has at
  // most 6 inputs, so at most 6 levels need space and 7 are provided.
  m_scratch.assign(4 * 7 * w, 0);
  // A memory is held per pattern; one that would take more than 1 GiB is refused.
  for (RAM& r : m_rams) {
    // The limit counts 64-bit words: 2^27 words of 8 bytes are 1 GiB. It depends on the word
    // count, so a netlist accepted with few words can still be refused when set_words runs this
    // again.
    if (r.m_model->memory_words(m_words) > (uint64_t(1) << 27))
      fail("a RAM block of " + std::to_string(r.m_model->memory_words(1) / 2) + " bits is too large to simulate at " +
           std::to_string(m_words) + " words per signal");
    r.m_model->set_words(m_words, m_ternary);
  }
}

// ---------------------------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------------------------

template <bool T>
void SIM_NETLIST::IMPL::eval_lut(uint64_t mask, unsigned n, const OPND* ins, uint64_t* ov,
                                 uint64_t* ox, uint64_t* scratch) {
  const unsigned W = m_words;
  const unsigned rows = 1u << n;
  // With 6 inputs there are 64 rows, and shifting a 64-bit one by 64 is undefined, so that case is
  // set apart.
  const uint64_t all = rows == 64 ? ~0ull : ((1ull << rows) - 1);
  mask &= all;
  // All rows agree, so bit 0 stands for the whole mask and the inputs do not matter, even unknown
  // ones. This is also where the recursion ends at n = 0.
  if (n == 0 || mask == 0 || mask == all) {
    const uint64_t c = (mask & 1) ? ~0ull : 0;
    for (unsigned w = 0; w < W; ++w) ov[w] = c;
    if (T) std::fill(ox, ox + W, 0);
    return;
  }
  const unsigned half = rows / 2;
  const uint64_t half_bits = (1ull << half) - 1;
  // Splits on the last input: lo holds the rows where it is 0 and hi those where it is 1.
  const uint64_t lo = mask & half_bits, hi = (mask >> half) & half_bits;
  // Equal halves mean the last input has no influence and can be dropped. Mask 0x88 with 3 inputs
  // splits into 8 and 8 and becomes the 2-input mask 8. In three-valued evaluation this also stops
  // an unknown on that input from reaching the output.
  if (lo == hi) {
    eval_lut<T>(lo, n - 1, ins, ov, ox, scratch);
    return;
  }
  // A shortcut for two-valued evaluation only, since it has no notion of unknown inputs. It spares
  // the last two levels of recursion for the common small masks.
  if (!T && n == 2) {
    // Two inputs: the sum of the four minterms.
    const uint64_t m0 = (mask & 1) ? ~0ull : 0, m1 = (mask & 2) ? ~0ull : 0;
    const uint64_t m2 = (mask & 4) ? ~0ull : 0, m3 = (mask & 8) ? ~0ull : 0;
    for (unsigned w = 0; w < W; ++w) {
      const uint64_t a = rd(ins[0], w), b = rd(ins[1], w);
      ov[w] = (~b & ((~a & m0) | (a & m1))) | (b & ((~a & m2) | (a & m3)));
    }
    return;
  }
  // Both recursive calls get the same remaining scratch area, which works because the first leaves
  // its result in lv and lx, which belong to this level, before the second starts.
  uint64_t *lv = scratch, *hv = scratch + W, *lx = scratch + 2 * W, *hx = scratch + 3 * W;
  eval_lut<T>(lo, n - 1, ins, lv, lx, scratch + 4 * W);
  eval_lut<T>(hi, n - 1, ins, hv, hx, scratch + 4 * W);
  const OPND& s = ins[n - 1];
  for (unsigned w = 0; w < W; ++w) {
    if (T) {
      tmux(rdv(s, w), rdx(s, w), hv[w], hx[w], lv[w], lx[w], ov[w], ox[w]);
    } else {
      const uint64_t sv = rd(s, w);
      ov[w] = (sv & hv[w]) | (~sv & lv[w]);
    }
  }
}

// Writes the outputs of one unit for the whole set of words. Inputs are read straight from the
// signals, so the units it depends on must have run before. With T set, each case stores value
// bits as 0 where the unknown bit is 1.
template <bool T>
void SIM_NETLIST::IMPL::eval_unit(const UNIT& u) {
  const unsigned W = m_words;
  const OPND* in = m_opnds.data() + u.m_in0;
  const uint32_t* out = m_outsigs.data() + u.m_out0;
  switch (u.m_kind) {
    case U_BUF:
      for (uint32_t k = 0; k < u.m_nout; ++k) {
        uint64_t* o = val(out[k]);
        uint64_t* ox = T ? xval(out[k]) : nullptr;
        for (unsigned w = 0; w < W; ++w) {
          // Outputs without a matching input read a known 0.
          o[w] = k < u.m_nin ? (T ? rdv(in[k], w) : rd(in[k], w)) : 0;
          if (T) ox[w] = k < u.m_nin ? rdx(in[k], w) : 0;
        }
      }
      return;
    case U_AND:
    case U_NAND:
    case U_OR:
    case U_XOR: {
      if (u.m_nout == 0) return;
      uint64_t* o = val(out[0]);
      uint64_t* ox = T ? xval(out[0]) : nullptr;
      const bool is_and = u.m_kind == U_AND || u.m_kind == U_NAND;
      if (!T) {
        // The starting value is the neutral element, so a gate without inputs gives 1 for AND and
        // 0 for OR and XOR.
        const uint64_t init = is_and ? ~0ull : 0;
        for (unsigned w = 0; w < W; ++w) o[w] = init;
        for (uint32_t k = 0; k < u.m_nin; ++k) {
          const uint64_t* p = val(in[k].m_sig);
          const uint64_t inv = in[k].m_inv;
          if (is_and)
            for (unsigned w = 0; w < W; ++w) o[w] &= p[w] ^ inv;
          else if (u.m_kind == U_OR)
            for (unsigned w = 0; w < W; ++w) o[w] |= p[w] ^ inv;
          else
            for (unsigned w = 0; w < W; ++w) o[w] ^= p[w] ^ inv;
        }
        if (u.m_kind == U_NAND)
          for (unsigned w = 0; w < W; ++w) o[w] = ~o[w];
        return;
      }
      for (unsigned w = 0; w < W; ++w) {
        uint64_t v, x;
        if (u.m_kind == U_XOR) {
          v = 0;
          x = 0;
          for (uint32_t k = 0; k < u.m_nin; ++k) {
            v ^= rd(in[k], w);
            x |= rdx(in[k], w);
          }
          // An unknown input can flip a parity either way, so one is enough to make the XOR
          // unknown.
          v &= ~x;
        } else if (is_and) {
          uint64_t all1 = ~0ull, any0 = 0;
          for (uint32_t k = 0; k < u.m_nin; ++k) {
            const uint64_t kv = rd(in[k], w), kx = rdx(in[k], w);
            all1 &= kv & ~kx;
            any0 |= ~kv & ~kx;
          }
          v = all1;
          // A known 0 decides an AND whatever the other inputs are: for 0 and unknown, any0 is
          // set, so x is 0 and v is 0. For 1 and unknown neither all1 nor any0 is set, and the
          // result is unknown.
          x = ~all1 & ~any0;
          if (u.m_kind == U_NAND) v = ~v & ~x;
        } else {
          uint64_t any1 = 0, all0 = ~0ull;
          for (uint32_t k = 0; k < u.m_nin; ++k) {
            const uint64_t kv = rd(in[k], w), kx = rdx(in[k], w);
            any1 |= kv & ~kx;
            all0 &= ~kv & ~kx;
          }
          v = any1;
          // The mirror image of the AND: a known 1 decides the result, and a known 0 needs a known
          // 0 on every input.
          x = ~any1 & ~all0;
        }
        o[w] = v;
        ox[w] = x;
      }
      return;
    }
    case U_LUT:
      if (u.m_nout == 0) return;
      eval_lut<T>(u.m_aux, u.m_lut_n, in, val(out[0]), T ? xval(out[0]) : nullptr, m_scratch.data());
      return;
    case U_MUX: {
      if (u.m_nout == 0) return;
      uint64_t* o = val(out[0]);
      uint64_t* ox = T ? xval(out[0]) : nullptr;
      for (unsigned w = 0; w < W; ++w) {
        if (T) {
          tmux(rdv(in[2], w), rdx(in[2], w), rdv(in[1], w), rdx(in[1], w), rdv(in[0], w),
               rdx(in[0], w), o[w], ox[w]);
        } else {
          const uint64_t s = rd(in[2], w);
          o[w] = (s & rd(in[1], w)) | (~s & rd(in[0], w));
        }
      }
      return;
    }
    case U_REGQ: {
      const uint64_t* st = &m_state[u.m_aux * W];
      uint64_t* o = val(out[0]);
      for (unsigned w = 0; w < W; ++w) {
        if (T) {
          const uint64_t* stx = &m_state_x[u.m_aux * W];
          uint64_t v1, x1, v2, x2;
          // The overrides are layered from weakest to strongest: asynchronous load over state,
          // preset over that, clear over everything. The state itself is left unchanged here;
          // commit_states copies the output back into it later.
          tmux(rdv(in[2], w), rdx(in[2], w), rdv(in[3], w), rdx(in[3], w), st[w], stx[w], v1, x1);
          tmux(rdv(in[1], w), rdx(in[1], w), ~0ull, 0, v1, x1, v2, x2);
          tmux(rdv(in[0], w), rdx(in[0], w), 0, 0, v2, x2, o[w], xval(out[0])[w]);
        } else {
          CDB_REG_SIGNALS s;
          s.m_aclr = rd(in[0], w);
          s.m_preset = rd(in[1], w);
          s.m_aload = rd(in[2], w);
          s.m_load_data = rd(in[3], w);
          o[w] = cdb_reg_output(st[w], s);
        }
      }
      return;
    }
    case U_LATCH: {
      const uint64_t* st = &m_lstate[u.m_aux * W];
      uint64_t* o = val(out[0]);
      for (unsigned w = 0; w < W; ++w) {
        if (T) {
          const uint64_t* stx = &m_lstate_x[u.m_aux * W];
          uint64_t v1, x1;
          tmux(rdv(in[1], w), rdx(in[1], w), ~0ull, 0, st[w], stx[w], v1, x1);
          tmux(rdv(in[0], w), rdx(in[0], w), 0, 0, v1, x1, o[w], xval(out[0])[w]);
        } else {
          // Clear wins over preset: with both at 1 the output is 0. This shows the stored state
          // with its overrides, while update_latches computes the new state.
          o[w] = (st[w] | rd(in[1], w)) & ~rd(in[0], w);
        }
      }
      return;
    }
    case U_OPER: {
      const OPER& op = m_opers[u.m_aux];
      for (unsigned w = 0; w < W; ++w) eval_oper_word(op, w);
      return;
    }
    case U_RAM: {
      RAM& r = m_rams[u.m_aux];
      // Copies all the inputs, although the ordering covers only those the outputs follow. The
      // others are copied again before edges are taken, when their signals are final.
      ram_inputs(r);
      r.m_model->evaluate();
      for (uint32_t k = 0; k < u.m_nout; ++k) {
        std::copy_n(r.m_model->out_v(k), W, val(out[k]));
        if (T) std::copy_n(r.m_model->out_x(k), W, xval(out[k]));
      }
      return;
    }
    case U_WYS: {
      const CELL& c = m_cells[u.m_aux];
      // Runs on raw input values, so the result is arbitrary where an input is unknown; the step
      // below clears those bits.
      for (unsigned w = 0; w < W; ++w) eval_cell_word(c, w);
      if (T) {
        // Any unknown input the part depends on makes every combinational output unknown.
        const OPND* dep = m_opnds.data() + u.m_dep0;
        for (unsigned w = 0; w < W; ++w) {
          uint64_t x = 0;
          for (uint32_t k = 0; k < u.m_ndep; ++k) x |= rdx(dep[k], w);
          for (uint32_t k = 0; k < u.m_nout; ++k) {
            xval(out[k])[w] = x;
            val(out[k])[w] &= ~x;
          }
        }
      }
      return;
    }
  }
}

void SIM_NETLIST::IMPL::eval_cell_word(const CELL& c, unsigned w) {
  uint64_t in[CDB_WYS_NUM_IN_ROLES];
  uint64_t out[CDB_WYS_NUM_OUT_ROLES];
  for (unsigned r = 0; r < CDB_WYS_NUM_IN_ROLES; ++r)
    in[r] = c.m_model.m_in_connected[r] ? rd(c.m_in[r], w) : 0;
  cdb_wys_eval_comb(c.m_model, in, out);
  for (unsigned r = 0; r < CDB_WYS_NUM_OUT_ROLES; ++r) {
    // Register outputs are left to their own units; writing them here would overwrite what U_REGQ
    // computed.
    if (r == CDB_WYS_OUT_REGOUT || r == CDB_WYS_OUT_REGOUT1 || c.m_out[r] == UINT32_MAX) continue;
    m_vals[size_t(c.m_out[r]) * m_words + w] = out[r];
  }
}

// One word of an operator. Unknown inputs make every output unknown (SELECT is finer).
void SIM_NETLIST::IMPL::eval_oper_word(const OPER& op, unsigned w) {
  auto n_in = [&](unsigned port) { return op.m_nin[port]; };
  auto n_out = [&](unsigned port) { return op.m_nout[port]; };
  // Bits beyond the width of the port, or of a port the operator lacks, read 0, so the cases below
  // need no width checks of their own.
  auto bit = [&](unsigned port, unsigned i) -> uint64_t {
    return i < op.m_nin[port] ? rdv(m_opnds[op.m_in0[port] + i], w) : 0;
  };
  // Operand bit i extended to any width.
  auto ext = [&](unsigned port, unsigned i) -> uint64_t {
    const unsigned wp = op.m_nin[port];
    if (i < wp) return bit(port, i);
    return (op.m_signed && wp > 0) ? bit(port, wp - 1) : 0;
  };
  // Bits beyond the port are dropped, so a loop may run over a wider range than the output has.
  auto put = [&](unsigned port, unsigned i, uint64_t v) {
    if (i < op.m_nout[port]) m_vals[size_t(m_outsigs[op.m_out0[port] + i]) * m_words + w] = v;
  };
  // Every output starts at 0.
  for (uint32_t k = 0; k < op.m_all_nout; ++k)
    m_vals[size_t(m_outsigs[op.m_all_out0 + k]) * m_words + w] = 0;
  const unsigned wa = n_in(CDB_OPER_PORT_TYPE_A), wb = n_in(CDB_OPER_PORT_TYPE_B);
  const unsigned wo = n_out(CDB_OPER_PORT_TYPE_O);
  std::vector<uint64_t>& ta = m_ta;
  std::vector<uint64_t>& tb = m_tb;
  std::vector<uint64_t>& tc = m_tc;
  switch (op.m_kind) {
    case CDB_OPER_ADDITION:
    case CDB_OPER_ADDSUB: {
      const unsigned n = std::max({wa, wb, wo});
      // A 1 on the ADDSUB port adds and a 0 subtracts. Subtraction inverts B and the carry in:
      // with no carry in, 5 - 3 in four bits is 5 + 12 + 1 = 18, giving 2 with carry 1.
      const uint64_t sub = op.m_kind == CDB_OPER_ADDSUB ? ~bit(CDB_OPER_PORT_TYPE_ADDSUB, 0) : 0;
      uint64_t c = bit(CDB_OPER_PORT_TYPE_CIN, 0) ^ sub;
      for (unsigned i = 0; i < n; ++i) {
        const uint64_t a = ext(CDB_OPER_PORT_TYPE_A, i), b = ext(CDB_OPER_PORT_TYPE_B, i) ^ sub;
        put(CDB_OPER_PORT_TYPE_O, i, a ^ b ^ c);
        c = maj(a, b, c);
      }
      // This is the carry out of the widest of A, B and O, not of A and B alone: with 4-bit
      // operands and a 5-bit result it leaves bit 4.
      put(CDB_OPER_PORT_TYPE_COUT, 0, c);
      break;
    }
    case CDB_OPER_MULTIPLY: {
      // Shift and add, kept to the width of the result. Sign extension to that width makes signed
      // products come out right modulo 2^wo: -1 * 3 in four bits is 15 * 3 = 45, and 45 mod 16 is
      // 13, which is -3.
      ta.assign(wo, 0);
      for (unsigned i = 0; i < wo; ++i) {
        const uint64_t ai = ext(CDB_OPER_PORT_TYPE_A, i);
        // Skips the row when none of the 64 patterns has this bit of A set, as it would add
        // nothing.
        if (!ai) continue;
        uint64_t c = 0;
        for (unsigned j = i; j < wo; ++j) {
          const uint64_t p = ai & ext(CDB_OPER_PORT_TYPE_B, j - i);
          const uint64_t s = ta[j] ^ p ^ c;
          c = maj(ta[j], p, c);
          ta[j] = s;
        }
      }
      for (unsigned i = 0; i < wo; ++i) put(CDB_OPER_PORT_TYPE_O, i, ta[i]);
      break;
    }
    case CDB_OPER_DIVIDE:
    case CDB_OPER_MODULO: {
      const unsigned n = std::max({wa, wb, wo});
      if (n == 0) break;
      ta.resize(n);
      tb.resize(n + 1);
      for (unsigned i = 0; i < n; ++i) {
        ta[i] = ext(CDB_OPER_PORT_TYPE_A, i);
        tb[i] = ext(CDB_OPER_PORT_TYPE_B, i);
      }
      // The divisor gets a zero top bit because the shifted remainder can need n + 1 bits in the
      // comparison.
      tb[n] = 0;
      const uint64_t sa = op.m_signed ? ta[n - 1] : 0, sb = op.m_signed ? tb[n - 1] : 0;
      // Conditional two's complement of x (n bits) where m is set.
      auto negate = [n](std::vector<uint64_t>& x, uint64_t m) {
        // Inverts and adds one where m is set, and leaves x alone elsewhere. 1101 (-3) becomes
        // 0010 + 1 = 0011. The most negative value maps to itself, which is the right magnitude
        // when read as unsigned.
        uint64_t carry = m;
        for (unsigned i = 0; i < n; ++i) {
          const uint64_t t = x[i] ^ m;
          x[i] = t ^ carry;
          carry = t & carry;
        }
      };
      negate(ta, sa);
      negate(tb, sb);
      uint64_t zero_b = ~0ull;
      for (unsigned i = 0; i < n; ++i) zero_b &= ~tb[i];
      // Restoring division of the magnitudes: remainder tc (n + 1 bits), quotient in td.
      tc.assign(n + 1, 0);
      m_td.assign(n, 0);
      m_te.resize(n + 1);
      // Brings down one bit of the dividend at a time, from the top. For 7 / 2 in three bits the
      // remainders before subtraction are 1, 3 and 3, so the quotient bits are 0, 1, 1 and the
      // remainder ends at 1.
      for (unsigned i = n; i-- > 0;) {
        for (unsigned k = n; k > 0; --k) tc[k] = tc[k - 1];
        tc[0] = ta[i];
        uint64_t borrow = 0;
        for (unsigned k = 0; k <= n; ++k) {
          const uint64_t r = tc[k], b = tb[k];
          m_te[k] = r ^ b ^ borrow;
          borrow = (~r & b) | (~(r ^ b) & borrow);
        }
        // A borrow out of the top bit means the divisor was larger. Where it was not, the
        // difference is kept and the quotient bit is 1.
        const uint64_t ge = ~borrow;
        for (unsigned k = 0; k <= n; ++k) tc[k] = (ge & m_te[k]) | (~ge & tc[k]);
        m_td[i] = ge;
      }
      std::vector<uint64_t>& res = op.m_kind == CDB_OPER_DIVIDE ? m_td : tc;
      res.resize(n);
      // The quotient is negative when the signs differ, and the remainder takes the sign of the
      // dividend: -7 / 2 gives -3 with remainder -1, rounding toward zero.
      negate(res, op.m_kind == CDB_OPER_DIVIDE ? (sa ^ sb) : sa);
      // Where the divisor is 0 the result is forced to 0, for the quotient and for the remainder.
      for (unsigned i = 0; i < wo; ++i) put(CDB_OPER_PORT_TYPE_O, i, res[i] & ~zero_b);
      break;
    }
    case CDB_OPER_SHIFT_LEFT:
    case CDB_OPER_SHIFT_RIGHT: {
      const unsigned n = wa;
      const bool left = op.m_kind == CDB_OPER_SHIFT_LEFT;
      // A right shift works at the wider of A and O so that upper bits of A can move down into a
      // narrower result. A left shift can drop whatever lies above O, since bits do not come back
      // down.
      const unsigned len = left ? wo : std::max(n, wo);
      const uint64_t fill = bit(CDB_OPER_PORT_TYPE_CIN, 0);
      ta.resize(len);
      for (unsigned j = 0; j < len; ++j) ta[j] = j < n ? bit(CDB_OPER_PORT_TYPE_A, j) : fill;
      const unsigned k = n_in(CDB_OPER_PORT_TYPE_DIST);
      for (unsigned t = 0; t < k; ++t) {
        const uint64_t st = bit(CDB_OPER_PORT_TYPE_DIST, t);
        if (!st) continue;
        // Stage t moves by 2^t, so a distance of 5 uses stages 0 and 2. For t of 63 and above the
        // amount is capped to a huge one, which replaces everything by the fill and avoids an
        // undefined shift.
        const uint64_t sh = t < 63 ? (1ull << t) : ~0ull;
        if (left) {
          // Working in place, a left shift must run from the top down, so that ta[i - sh] still
          // holds the value from before this stage. The right shift below runs upward for the same
          // reason.
          for (unsigned i = len; i-- > 0;) {
            const uint64_t src = i >= sh ? ta[i - sh] : fill;
            ta[i] = (st & src) | (~st & ta[i]);
          }
        } else {
          for (unsigned i = 0; i < len; ++i) {
            // Compared this way round because i + sh could overflow for the capped amount.
            const uint64_t src = sh < len - i ? ta[i + sh] : fill;
            ta[i] = (st & src) | (~st & ta[i]);
          }
        }
      }
      for (unsigned i = 0; i < wo; ++i) put(CDB_OPER_PORT_TYPE_O, i, ta[i]);
      break;
    }
    case CDB_OPER_ROTATE_LEFT:
    case CDB_OPER_ROTATE_RIGHT: {
      const unsigned n = wa;
      if (n == 0) break;
      const bool left = op.m_kind == CDB_OPER_ROTATE_LEFT;
      ta.resize(n);
      tb.resize(n);
      for (unsigned j = 0; j < n; ++j) ta[j] = bit(CDB_OPER_PORT_TYPE_A, j);
      const unsigned k = n_in(CDB_OPER_PORT_TYPE_DIST);
      // Kept modulo n, so widths that are not a power of two also work: for n = 6 the steps are 1,
      // 2, 4, 2, 4. A step of 0 is a full turn and is skipped.
      unsigned step = 1 % n;  // 2^t mod n
      for (unsigned t = 0; t < k; ++t, step = (step * 2) % n) {
        const uint64_t st = bit(CDB_OPER_PORT_TYPE_DIST, t);
        if (!st || step == 0) continue;
        for (unsigned i = 0; i < n; ++i) {
          const unsigned src = left ? (i + n - step) % n : (i + step) % n;
          // Each stage writes to a second buffer and then swaps, since a rotation in place would
          // read positions it had already replaced.
          tb[i] = (st & ta[src]) | (~st & ta[i]);
        }
        ta.swap(tb);
      }
      // A result wider than A repeats A from its lowest bit.
      for (unsigned i = 0; i < wo; ++i) put(CDB_OPER_PORT_TYPE_O, i, ta[i % n]);
      break;
    }
    case CDB_OPER_LESS_THAN:
    case CDB_OPER_EQUAL: {
      const unsigned n = std::max(wa, wb);
      if (op.m_kind == CDB_OPER_EQUAL) {
        uint64_t eq = ~0ull;
        for (unsigned i = 0; i < n; ++i) eq &= ~(ext(CDB_OPER_PORT_TYPE_A, i) ^ ext(CDB_OPER_PORT_TYPE_B, i));
        put(CDB_OPER_PORT_TYPE_O, 0, eq);
        break;
      }
      // Equal operands leave the starting value, so a 1 on CIN turns less-than into less-or-equal.
      // The scan goes from the lowest bit up, and a higher bit that differs overrides the lower
      // ones.
      uint64_t lt = bit(CDB_OPER_PORT_TYPE_CIN, 0);
      for (unsigned i = 0; i < n; ++i) {
        uint64_t a = ext(CDB_OPER_PORT_TYPE_A, i), b = ext(CDB_OPER_PORT_TYPE_B, i);
        // A set sign bit means smaller, the reverse of the other bits, so it is inverted in both
        // operands. For -1 (1111) against 1 (0001) the top bits become 0 and 1, and the result is
        // 1.
        if (op.m_signed && i == n - 1) {
          a = ~a;
          b = ~b;
        }
        lt = (~a & b) | (~(a ^ b) & lt);
      }
      put(CDB_OPER_PORT_TYPE_O, 0, lt);
      break;
    }
    case CDB_OPER_MUX: {
      // In this kind of operator, port A holds the select bits and port B the data.
      const unsigned s = n_in(CDB_OPER_PORT_TYPE_A), d = n_in(CDB_OPER_PORT_TYPE_B);
      if (d == 0) break;
      if (m_ternary) {
        // Known selects pass the chosen datum (an unknown datum that is not chosen does not
        // matter); an unknown select gives an unknown output.
        const OPND* sel = m_opnds.data() + op.m_in0[CDB_OPER_PORT_TYPE_A];
        const OPND* dat = m_opnds.data() + op.m_in0[CDB_OPER_PORT_TYPE_B];
        ta.resize(2 * size_t(d));
        uint64_t* tv = ta.data();
        uint64_t* tx = ta.data() + d;
        for (unsigned j = 0; j < d; ++j) {
          tv[j] = rdv(dat[j], w);
          tx[j] = rdx(dat[j], w);
        }
        size_t m = d;
        for (unsigned t = 0; t < s; ++t) {
          const uint64_t sv = rdv(sel[t], w), sx = rdx(sel[t], w);
          const size_t next = (m + 1) / 2;
          for (size_t j = 0; j < next; ++j) {
            const bool has_hi = 2 * j + 1 < m;
            const uint64_t hv = has_hi ? tv[2 * j + 1] : 0, hx = has_hi ? tx[2 * j + 1] : 0;
            const uint64_t lv = tv[2 * j], lx = tx[2 * j];
            // Unlike tmux, an unknown select makes the result unknown even where both data agree.
            tx[j] = sx | (sv & hx) | (~sv & lx);
            tv[j] = ((sv & hv) | (~sv & lv)) & ~tx[j];
          }
          m = next;
        }
        put(CDB_OPER_PORT_TYPE_O, 0, tv[0] & ~tx[0]);
        if (n_out(CDB_OPER_PORT_TYPE_O))
          m_xs[size_t(m_outsigs[op.m_out0[CDB_OPER_PORT_TYPE_O]]) * m_words + w] = tx[0];
        // Returns instead of breaking, because the rule after the switch would overwrite this
        // finer result with unknown for an unknown datum that was not chosen.
        return;
      }
      ta.resize(d);
      for (unsigned j = 0; j < d; ++j) ta[j] = bit(CDB_OPER_PORT_TYPE_B, j);
      size_t m = d;
      for (unsigned t = 0; t < s; ++t) {
        const uint64_t st = bit(CDB_OPER_PORT_TYPE_A, t);
        // Each select bit halves the list, and a missing partner reads 0. With 3 data, select 2
        // keeps d0 and d2 and then picks d2, while select 3 arrives at a missing entry and gives
        // 0. Entry j is built from entries 2j and 2j + 1, so the list can be reduced in place.
        const size_t next = (m + 1) / 2;
        for (size_t j = 0; j < next; ++j) {
          const uint64_t hi = 2 * j + 1 < m ? ta[2 * j + 1] : 0;
          ta[j] = (st & hi) | (~st & ta[2 * j]);
        }
        m = next;
      }
      put(CDB_OPER_PORT_TYPE_O, 0, ta[0]);
      break;
    }
    case CDB_OPER_SELECT: {
      // Known only where every select is known and exactly one is active; then the data of that
      // pair (unknown when the data is).
      const unsigned n = std::max(wa, wb);
      const OPND* sel = m_opnds.data() + op.m_in0[CDB_OPER_PORT_TYPE_A];
      const OPND* dat = m_opnds.data() + op.m_in0[CDB_OPER_PORT_TYPE_B];
      uint64_t v = 0, x = 0, seen1 = 0, seen2 = 0;
      for (unsigned i = 0; i < n; ++i) {
        const uint64_t sv = i < wa ? rdv(sel[i], w) : 0, sx = i < wa ? rdx(sel[i], w) : 0;
        const uint64_t dv = i < wb ? rdv(dat[i], w) : 0, dx = i < wb ? rdx(dat[i], w) : 0;
        // Must come before seen1 is updated, so that it sees only the earlier selects. With two
        // active selects, the second finds seen1 set and marks the pattern.
        seen2 |= seen1 & sv;
        seen1 |= sv;
        v |= sv & dv;
        x |= sx | (sv & dx);
      }
      x |= ~seen1 | seen2;
      put(CDB_OPER_PORT_TYPE_O, 0, v & ~x);
      if (n_out(CDB_OPER_PORT_TYPE_O))
        m_xs[size_t(m_outsigs[op.m_out0[CDB_OPER_PORT_TYPE_O]]) * m_words + w] = x;
      return;
    }
    case CDB_OPER_DECODE: {
      const unsigned n = wa;
      for (unsigned k = 0; k < wo; ++k) {
        uint64_t v = ~0ull;
        for (unsigned j = 0; j < n; ++j) {
          // Output k is 1 where A equals k. k has 32 bits, so address bits from 32 up are required
          // to be 0 and are not used as a shift distance, which would be undefined.
          const bool one = j < 32 && ((k >> j) & 1);
          const uint64_t b = bit(CDB_OPER_PORT_TYPE_A, j);
          v &= one ? b : ~b;
        }
        put(CDB_OPER_PORT_TYPE_O, k, v);
      }
      break;
    }
    case CDB_OPER_BUSMUX: {
      // A select of 1 takes B and a select of 0 takes A.
      const uint64_t s = bit(CDB_OPER_PORT_TYPE_SEL, 0);
      for (unsigned i = 0; i < wo; ++i)
        put(CDB_OPER_PORT_TYPE_O, i, (s & bit(CDB_OPER_PORT_TYPE_B, i)) | (~s & bit(CDB_OPER_PORT_TYPE_A, i)));
      break;
    }
    case CDB_OPER_CHOICE:
      for (unsigned i = 0; i < wo; ++i) {
        // The result follows input A; B is read only for the comparison.
        put(CDB_OPER_PORT_TYPE_O, i, bit(CDB_OPER_PORT_TYPE_A, i));
        if (m_check_choices)
          m_choice_mismatches += static_cast<uint64_t>(
              __builtin_popcountll(bit(CDB_OPER_PORT_TYPE_A, i) ^ bit(CDB_OPER_PORT_TYPE_B, i)));
      }
      break;
    default:
      break;
  }
  // The rule works pattern by pattern: one unknown operand bit makes every output bit unknown for
  // that pattern, and the other patterns in the word keep their values.
  if (m_ternary) {
    uint64_t x = 0;
    for (uint32_t k = 0; k < op.m_all_nin; ++k) x |= rdx(m_opnds[op.m_all_in0 + k], w);
    for (uint32_t k = 0; k < op.m_all_nout; ++k) {
      const size_t at = size_t(m_outsigs[op.m_all_out0 + k]) * m_words + w;
      m_xs[at] = x;
      m_vals[at] &= ~x;
    }
  }
}

template <bool T>
void SIM_NETLIST::IMPL::eval_all() {
  // One pass is enough because order_units has placed each unit after the producers of its
  // dependencies.
  for (const UNIT& u : m_units) eval_unit<T>(u);
}

// Registers and latches take the values their outputs show (asynchronous controls stick).
void SIM_NETLIST::IMPL::commit_states() {
  const unsigned W = m_words;
  for (size_t r = 0; r < m_regs.size(); ++r) {
    // Needs an evaluation beforehand, since it copies the signal that U_REGQ wrote. Without this
    // copy a register would fall back to its old state as soon as its clear was released.
    std::copy_n(val(m_regs[r].m_q), W, &m_state[r * W]);
    if (m_ternary) std::copy_n(xval(m_regs[r].m_q), W, &m_state_x[r * W]);
  }
}

// Every latch takes its next state: clear ? 0 : preset ? 1 : enable ? D : state. True when a
// state changed; the first latch that changed is remembered for the message of settle_latches.
bool SIM_NETLIST::IMPL::update_latches() {
  const unsigned W = m_words;
  bool changed = false;
  for (size_t li = 0; li < m_latches.size(); ++li) {
    const LATCH& l = m_latches[li];
    uint64_t* st = &m_lstate[li * W];
    bool this_changed = false;
    for (unsigned w = 0; w < W; ++w) {
      if (!m_ternary) {
        const uint64_t en = rd(l.m_en, w);
        // Reads signals, which stay fixed during this function, and writes states. The latches
        // therefore update together and their order does not affect the result.
        const uint64_t next = (((en & rd(l.m_d, w)) | (~en & st[w])) | rd(l.m_pre, w)) & ~rd(l.m_clr, w);
        if (next != st[w]) this_changed = true;
        st[w] = next;
        continue;
      }
      uint64_t* stx = &m_lstate_x[li * W];
      uint64_t v1, x1, v2, x2, nv, nx;
      tmux(rdv(l.m_en, w), rdx(l.m_en, w), rdv(l.m_d, w), rdx(l.m_d, w), st[w], stx[w], v1, x1);
      tmux(rdv(l.m_pre, w), rdx(l.m_pre, w), ~0ull, 0, v1, x1, v2, x2);
      tmux(rdv(l.m_clr, w), rdx(l.m_clr, w), 0, 0, v2, x2, nv, nx);
      if (nv != st[w] || nx != stx[w]) this_changed = true;
      st[w] = nv;
      stx[w] = nx;
    }
    if (this_changed && !changed) m_changed_latch = static_cast<uint32_t>(li);
    changed |= this_changed;
  }
  return changed;
}

// Evaluates until no latch changes its state: a transparent latch passes its data on, through
// the logic behind it, to further latches. A netlist whose latches still change after
// 2 * latches + 8 evaluations does not settle (a transparent latch feeding its own inverse):
// that is an error naming the latch.
void SIM_NETLIST::IMPL::settle_latches() {
  // Each round carries a value through at least one more transparent latch in a chain. With 3
  // latches the limit is 14 evaluations.
  const size_t limit = 2 * m_latches.size() + 8;
  for (size_t iter = 0;; ++iter) {
    if (m_ternary) eval_all<true>();
    else eval_all<false>();
    // Returning only when no state changed means that the signals just evaluated agree with the
    // latch states.
    if (!update_latches()) return;
    if (iter + 1 >= limit)
      fail("the latches do not settle: " + node_text(m_nodes[m_latches[m_changed_latch].m_node]) +
           " keeps changing while it is transparent (a loop through it inverts its data)");
  }
}

// Registers whose clock rose since the last look take their next state. True when a state changed.
bool SIM_NETLIST::IMPL::take_edges() {
  const unsigned W = m_words;
  bool changed = false;
  for (size_t ri = 0; ri < m_regs.size(); ++ri) {
    const REG& r = m_regs[ri];
    uint64_t* st = &m_state[ri * W];
    uint64_t* last = &m_last_clk[ri * W];
    for (unsigned w = 0; w < W; ++w) {
      const uint64_t clk = rdv(r.m_clk, w);
      if (!m_ternary) {
        const uint64_t rise = clk & ~last[w];
        // Stored before the early exit so that a falling clock is recorded too; otherwise the next
        // rise would be missed.
        last[w] = clk;
        if (!rise) continue;
        CDB_REG_SIGNALS s;
        s.m_d = rd(r.m_d, w);
        s.m_ena = rd(r.m_ena, w);
        s.m_sclr = rd(r.m_sclr, w);
        s.m_sload = rd(r.m_sload, w);
        s.m_load_data = rd(r.m_sdata, w);
        // A word mixes patterns with and without a rising clock; those without keep their state.
        const uint64_t next = (rise & cdb_reg_next_state(st[w], s)) | (~rise & st[w]);
        if (next != st[w]) changed = true;
        st[w] = next;
        continue;
      }
      uint64_t* stx = &m_state_x[ri * W];
      uint64_t* lastx = &m_last_clk_x[ri * W];
      const uint64_t clkx = rdx(r.m_clk, w);
      const uint64_t rise_v = clk & ~clkx & ~last[w] & ~lastx[w];
      const uint64_t no_rise = (~clk & ~clkx) | (last[w] & ~lastx[w]);
      // What is neither a certain rise nor certainly none. A clock going from 0 to unknown falls
      // here, while one that was 1 before or is 0 now cannot have risen.
      const uint64_t rise_x = ~rise_v & ~no_rise;
      last[w] = clk;
      lastx[w] = clkx;
      if (!(rise_v | rise_x)) continue;
      uint64_t v1, x1, v2, x2, nv, nx, ov, ox;
      // Builds the next state in layers: the load replaces the data, the synchronous clear
      // overrides the load, and the enable gates both, so a clear with the enable at 0 does
      // nothing.
      tmux(rdv(r.m_sload, w), rdx(r.m_sload, w), rdv(r.m_sdata, w), rdx(r.m_sdata, w),
           rdv(r.m_d, w), rdx(r.m_d, w), v1, x1);
      tmux(rdv(r.m_sclr, w), rdx(r.m_sclr, w), 0, 0, v1, x1, v2, x2);
      tmux(rdv(r.m_ena, w), rdx(r.m_ena, w), v2, x2, st[w], stx[w], nv, nx);
      // Where the edge is only possible, the state stays known if the next state is known and
      // equal to the present one; otherwise it becomes unknown.
      tmux(rise_v, rise_x, nv, nx, st[w], stx[w], ov, ox);
      if (ov != st[w] || ox != stx[w]) changed = true;
      st[w] = ov;
      stx[w] = ox;
    }
  }
  for (RAM& r : m_rams) {
    // Register signals have not moved yet, so a RAM clocked together with a register that feeds it
    // sees the old value of that register.
    ram_inputs(r);
    if (r.m_model->take_edges()) changed = true;
  }
  return changed;
}

// Takes a snapshot for the accessors, so the reported outputs and registers belong to the last
// evaluation even if the caller has since changed the input words.
void SIM_NETLIST::IMPL::observe() {
  const unsigned W = m_words;
  for (size_t i = 0; i < m_out_opnds.size(); ++i)
    for (unsigned w = 0; w < W; ++w) {
      m_out_vals[i * W + w] = rdv(m_out_opnds[i], w);
      if (m_ternary) m_out_xs[i * W + w] = rdx(m_out_opnds[i], w);
    }
  for (size_t r = 0; r < m_regs.size(); ++r)
    for (unsigned w = 0; w < W; ++w) {
      const uint64_t x = m_ternary ? xval(m_regs[r].m_q)[w] : 0;
      // The inversion comes first and the mask second, because inverting an unknown bit, stored as
      // 0, would otherwise leave a 1 behind.
      m_reg_out[r * W + w] = (val(m_regs[r].m_q)[w] ^ m_regs[r].m_q_inv) & ~x;
      if (m_ternary) m_reg_out_x[r * W + w] = x;
    }
}

// ---------------------------------------------------------------------------------------------
// SIM_NETLIST
// ---------------------------------------------------------------------------------------------

SIM_NETLIST::SIM_NETLIST(const CDB_SGATE_NETLIST& netlist, unsigned words, bool dont_cares_unknown)
    : m_impl(std::make_unique<IMPL>()) {
  m_impl->m_words = std::max(1u, words);
  m_impl->m_dont_cares_unknown = dont_cares_unknown;
  if (!cdb_netlist_has_components(&netlist) && !cdb_netlist_has_mac_cells(&netlist) &&
      !cdb_netlist_has_rom_nodes(&netlist)) {
    m_impl->compile(netlist);
    return;
  }
  if (std::string problem = cdb_check_mac_cells(&netlist); !problem.empty()) throw SIM_NETLIST_ERROR(problem);
  IMPL& im = *m_impl;
  for (CDB_SGATE_NODE* n : netlist.get_nodes())
    if (CDB_SGATE_COMPONENT* c = cdb_cast_to_component(n)) {
      std::string problem = cdb_check_component(c);
      if (!problem.empty()) throw SIM_NETLIST_ERROR(node_text(n) + ": " + problem);
    }
  // The clone is owned by the implementation and has to live as long as it does, since the node
  // list and the signal map point into it.
  im.m_lowered.reset(netlist.clone(0, true, true));
  std::vector<CDB_LOWERED_OUTPUT> moved;
  cdb_lower_components(im.m_lowered.get(), &moved);
  // Output terminals are matched by position between a cloned node and the one it came from. Nodes
  // without a source node are skipped.
  for (CDB_SGATE_NODE* c : im.m_lowered->get_nodes())
    if (const CDB_SGATE_NODE* from = c->m_source_node)
      for (unsigned i = 0; i < from->get_output_count() && i < c->get_output_count(); ++i)
        im.m_lowered_oterm[from->get_output_term(i)] = c->get_output_term(i);
  std::unordered_map<uint32_t, const CDB_SGATE_NODE*> by_id;
  for (CDB_SGATE_NODE* n : netlist.get_nodes()) by_id[n->get_id()] = n;
  // Runs after the general mapping so that outputs which lowering moved to another terminal
  // replace any entry made above. They are reported by node id, hence the table of the original
  // nodes.
  for (const CDB_LOWERED_OUTPUT& m : moved)
    im.m_lowered_oterm[by_id.at(m.m_id)->get_output_term(m.m_output)] = m.m_oterm;
  im.compile(*im.m_lowered);
}

// Defined here because destroying the unique_ptr needs the complete type IMPL.
SIM_NETLIST::~SIM_NETLIST() = default;

unsigned SIM_NETLIST::words() const { return m_impl->m_words; }

// The count restarts whether the check is switched on or off, so it has to be read before
// switching off.
void SIM_NETLIST::set_check_choices(bool on) {
  m_impl->m_check_choices = on;
  m_impl->m_choice_mismatches = 0;
}

uint64_t SIM_NETLIST::choice_mismatches() const { return m_impl->m_choice_mismatches; }

// Allocating again clears inputs and states and may move the storage. Pointers handed out earlier
// must be fetched again, the inputs written again, and reset() called for the power-up values.
void SIM_NETLIST::set_words(unsigned words) {
  m_impl->m_words = std::max(1u, words);
  m_impl->allocate();
}
unsigned SIM_NETLIST::num_inputs() const { return static_cast<unsigned>(m_impl->m_in_names.size()); }
const std::string& SIM_NETLIST::input_name(unsigned i) const { return m_impl->m_in_names.at(i); }
bool SIM_NETLIST::input_is_clock(unsigned i) const { return m_impl->m_in_clock.at(i); }
unsigned SIM_NETLIST::num_outputs() const { return static_cast<unsigned>(m_impl->m_out_names.size()); }
const std::string& SIM_NETLIST::output_name(unsigned i) const { return m_impl->m_out_names.at(i); }
unsigned SIM_NETLIST::num_registers() const { return static_cast<unsigned>(m_impl->m_regs.size()); }
const std::string& SIM_NETLIST::register_name(unsigned i) const { return m_impl->m_regs.at(i).m_name; }
bool SIM_NETLIST::is_sequential() const {
  return !m_impl->m_regs.empty() || !m_impl->m_latches.empty() || !m_impl->m_rams.empty();
}
// Tells whether the netlist was compiled for three-valued evaluation, not whether a value is
// unknown at the moment.
bool SIM_NETLIST::has_unknowns() const { return m_impl->m_ternary; }

// Gives the first match, or -1 when there is none. The search is linear, so keep the index when a
// name is used repeatedly.
static int sim_find(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}
int SIM_NETLIST::find_input(const std::string& name) const { return sim_find(m_impl->m_in_names, name); }
int SIM_NETLIST::find_output(const std::string& name) const { return sim_find(m_impl->m_out_names, name); }
int SIM_NETLIST::find_register(const std::string& name) const {
  for (size_t i = 0; i < m_impl->m_regs.size(); ++i)
    if (m_impl->m_regs[i].m_name == name) return static_cast<int>(i);
  return -1;
}

// Points straight at the input's signal, so writing there is how the caller applies patterns; they
// take effect at the next evaluate or settle. Inputs have no way to be set unknown. The pointer
// holds until set_words.
uint64_t* SIM_NETLIST::input_words(unsigned i) { return m_impl->val(m_impl->m_in_sigs.at(i)); }

void SIM_NETLIST::set_clocks(bool high) {
  for (size_t i = 0; i < m_impl->m_in_sigs.size(); ++i)
    if (m_impl->m_in_clock[i]) std::fill_n(input_words(static_cast<unsigned>(i)), words(), high ? ~0ull : 0);
}

// Settles the logic and the latches and takes the snapshot, but does not react to clock edges or
// store asynchronous register values. settle() does that as well.
void SIM_NETLIST::evaluate() {
  m_impl->settle_latches();
  m_impl->observe();
}

// Brings the state to power-up while keeping the input words, so the inputs should be set first:
// an active clear or preset, and the clock levels taken as the starting point, come from them.
void SIM_NETLIST::reset() {
  IMPL& im = *m_impl;
  const unsigned W = im.m_words;
  for (size_t r = 0; r < im.m_regs.size(); ++r)
    std::fill_n(&im.m_state[r * W], W, im.m_regs[r].m_high ? ~0ull : 0);
  std::fill(im.m_lstate.begin(), im.m_lstate.end(), 0);
  std::fill(im.m_state_x.begin(), im.m_state_x.end(), 0);
  std::fill(im.m_lstate_x.begin(), im.m_lstate_x.end(), 0);
  for (IMPL::RAM& r : im.m_rams) r.m_model->power_up();
  // Evaluating and committing lets an active asynchronous control replace the power-up value
  // before anything else sees it.
  evaluate();
  im.commit_states();
  for (IMPL::RAM& r : im.m_rams) {
    im.ram_inputs(r);
    r.m_model->sample_clocks();
  }
  for (size_t r = 0; r < im.m_regs.size(); ++r)
    for (unsigned w = 0; w < W; ++w) {
      // Records the present clock levels as already seen, so a clock that is high at reset does
      // not count as a rising edge. It has to follow the evaluation, because a clock may come from
      // logic or from another register.
      im.m_last_clk[r * W + w] = im.rdv(im.m_regs[r].m_clk, w);
      if (im.m_ternary) im.m_last_clk_x[r * W + w] = im.rdx(im.m_regs[r].m_clk, w);
    }
}

// The step to call after changing inputs or clocks. A round evaluates, stores the asynchronous
// results and takes the edges; a state change may clock further registers, as in a ripple counter,
// so the rounds repeat until nothing changes. The last round changed no state, so the snapshot is
// current. With 3 registers the limit is 14 rounds.
void SIM_NETLIST::settle() {
  IMPL& im = *m_impl;
  const size_t limit = 2 * im.m_regs.size() + 8;
  for (size_t iter = 0; iter < limit; ++iter) {
    evaluate();
    im.commit_states();
    if (!im.take_edges()) return;
  }
  throw SIM_NETLIST_ERROR("the register clocks do not settle: registers keep clocking each other");
}

const uint64_t* SIM_NETLIST::output_words(unsigned i) const {
  return &m_impl->m_out_vals.at(size_t(i) * m_impl->m_words);
}
// Gives null for a two-valued netlist, where the values are known throughout, so the caller has to
// test for it.
const uint64_t* SIM_NETLIST::output_unknown(unsigned i) const {
  return m_impl->m_ternary ? &m_impl->m_out_xs.at(size_t(i) * m_impl->m_words) : nullptr;
}
// Unlike oterm_words, this gives the value after the output inversion of the register.
const uint64_t* SIM_NETLIST::register_words(unsigned i) const {
  return &m_impl->m_reg_out.at(size_t(i) * m_impl->m_words);
}
const uint64_t* SIM_NETLIST::register_unknown(unsigned i) const {
  return m_impl->m_ternary ? &m_impl->m_reg_out_x.at(size_t(i) * m_impl->m_words) : nullptr;
}
// Gives the live signal, which holds the value before the terminal's own output inversion. The
// result is null for a terminal that has no signal, such as one that lowering left without a
// counterpart.
const uint64_t* SIM_NETLIST::oterm_words(const CDB_SGATE_OTERM* oterm) const {
  auto it = m_impl->m_sig_of.find(m_impl->lookup(oterm));
  if (it == m_impl->m_sig_of.end()) return nullptr;
  return m_impl->val(it->second);
}
const uint64_t* SIM_NETLIST::oterm_unknown(const CDB_SGATE_OTERM* oterm) const {
  // Null has two meanings here: a two-valued netlist, or a terminal without a signal. oterm_words
  // tells them apart, as it is null only in the second case.
  if (!m_impl->m_ternary) return nullptr;
  auto it = m_impl->m_sig_of.find(m_impl->lookup(oterm));
  if (it == m_impl->m_sig_of.end()) return nullptr;
  return m_impl->xval(it->second);
}
